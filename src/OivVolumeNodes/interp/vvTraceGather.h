#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/interp/vvInterpStatus.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"

#include <cstddef>
#include <cstdint>
#include <string>

class vvBrickedSeismicReader;

// Whole traces of one level at scattered grid positions, as physical float values. Each
// column block that holds a wanted trace is read once per brick down the column, however
// many of the wanted traces it holds, and no other block is read: a path across a survey
// costs the blocks it crosses, not the bricks. Through the file's view where the store has
// one, only the wanted traces' bytes are touched.
//
// Liveness as the reader's box reads see it: at level 0 the stored trace mask decides; at
// coarser levels every trace of a column with a mask tile is live; a column without a tile
// (or a file without masks, whose traces are all live) is dead. Dead traces come out as
// NaN, and so do the samples of bricks that the file does not hold.
class OIVVN_API vvTraceGather {
public:
    // The reader must be open; it is used, not owned, and serves one call at a time.
    explicit vvTraceGather(vvBrickedSeismicReader& reader);

    // Reads `count` traces of `level` at grid positions (ij[2n], ij[2n + 1]) of that level,
    // each inside the level's grid (BAD_REQUEST otherwise). `out` receives count * samples
    // floats, trace after trace, samples being the level's size along axis 2; `live` one
    // byte per trace (1 live, 0 dead). READ_FAILED when a block or tile that the file holds
    // could not be read; the outputs are then incomplete.
    // With `rows`, trace n goes to row rows[n] of out and live instead (rows may repeat
    // traces, never rows).
    vvInterpStatus gather(int level, const std::int32_t* ij, std::size_t count, float* out,
                          std::uint8_t* live, const std::size_t* rows = nullptr);

    // The reasons of a read that failed, naming the brick column or brick and the level.
    static std::string unreadMask(int bx, int by, int level);
    static std::string unreadBrick(int bx, int by, int bz, int level);
    static std::string failedView(int bx, int by, int bz);

    // The physical value of every sample of a constant brick (the store's fill code,
    // converted), worked out on first need.
    struct ConstantValue {
        bool known = false;
        float value = 0;
    };
    // Whether the file marks brick (bx, by, bz) of a level constant; if so *value is the
    // value of all its samples.
    static bool constantBrick(vvBrickedSeismicReader& reader, const vvSampleConversion& conversion,
                              int bx, int by, int bz, int level, ConstantValue* value);
    const std::string& error() const { return m_error; }

private:
    vvInterpStatus fail(vvInterpStatus status, const std::string& why);

    // The stages of a gather (defined with it).
    struct Pass;
    vvInterpStatus checkRequest(int level);
    vvInterpStatus planTraces(Pass& pass, int n0, int n1, const std::int32_t* ij, std::size_t count,
                              const std::size_t* rows);
    vvInterpStatus markLive(const Pass& pass, std::size_t first, std::size_t last, int bx, int by,
                            int part, bool* anyLive);
    vvInterpStatus copyColumn(Pass& pass, std::size_t first, std::size_t last, int bx, int by,
                              int part);

    vvBrickedSeismicReader& m_reader;
    vvSampleConversion m_conversion;
    ConstantValue m_constant;
    std::string m_error;
};
