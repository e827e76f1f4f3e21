#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/interp/vvInterpStatus.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class vvBrickedSeismicReader;
class vvSurveyGrid;

// Values and attributes along a horizon: a surface of times (or depths, on the trace axis's
// own scale) over every inline and crossline of the survey, NaN where nothing was picked.
//
// value is the sample on the surface, linear in time between the two samples around it.
// The other attributes take the samples whose time lies in [top + above, top + below], or
// with a bottom surface in [top + above, bottom + below], both ends included: mean, rms,
// min, max, maxabs (the largest magnitude), sum and energy (the sum of squares), summed in
// double precision. Samples outside the trace, or in bricks the file does not hold, are
// left out; a cell without a pick (on either surface), on a dead trace, or whose window
// holds no sample is NaN. All attributes of a request come from one pass over the data.
//
// The surfaces and the maps have the survey's level-0 shape whatever the level read: at
// level k a cell takes the level's trace (i / 2^k, j / 2^k) and its samples every 2^k-th
// time. Each brick that some cell's window (or value) touches is read once per 64 x 64
// cells of the surface; no other brick is read.
class OIVVN_API vvHorizonReader {
public:
    // Of a fixed type, so that a number from outside (Python, a table) is a value to refuse.
    enum Attribute : int { VALUE, MEAN, RMS, MIN, MAX, MAXABS, SUM, ENERGY, ATTRIBUTE_COUNT };

    // "value", "mean", ...; null outside the enumeration.
    static const char* attributeName(int attribute);
    // False for a name that is no attribute.
    static bool attributeOf(const std::string& name, Attribute* attribute);
    // The names, comma separated, for messages.
    static std::string attributeNames();

    struct Request {
        // Cell (i, j) at i * columns + j; rows x columns must be the survey's inlines x
        // crosslines.
        const float* top = nullptr;
        const float* bottom = nullptr; // optional
        std::size_t rows = 0, columns = 0;
        double above = 0, below = 0; // window offsets on the trace axis's scale
        std::vector<Attribute> attributes;
        int level = 0;
    };

    // The reader must be open; it is used, not owned, and serves one call at a time.
    explicit vvHorizonReader(vvBrickedSeismicReader& reader);
    ~vvHorizonReader();
    vvHorizonReader(const vvHorizonReader&) = delete;
    vvHorizonReader& operator=(const vvHorizonReader&) = delete;

    // What one cell of the surface has gathered of its window (defined with the reads).
    struct Cell;

    // One map per requested attribute, in request order, each rows x columns. On failure
    // *maps is left as it was and error() says why: BAD_REQUEST for a surface of another
    // shape, no attribute or one outside the enumeration, a window with above > below or an
    // offset that is not finite, a level the file lacks; READ_FAILED for a brick or mask
    // tile that the file holds but could not deliver.
    vvInterpStatus read(const Request& request, std::vector<std::vector<float>>* maps);
    const std::string& error() const { return m_error; }

    // A surface of the survey's shape (NaN where no row names a cell) from `count` rows of
    // (inline, crossline, time), three doubles each, as interpretation exports list picks.
    // BAD_REQUEST for line numbers that name no trace of the survey, an infinite time, or a
    // cell named twice; a NaN time is a cell without a pick.
    static vvInterpStatus surfaceFromRows(const vvSurveyGrid& grid, const double* rows,
                                          std::size_t count, std::vector<float>* surface,
                                          std::string* error);

private:
    vvInterpStatus fail(vvInterpStatus status, const std::string& why);
    vvInterpStatus readTile(const Request& request, const vvSurveyGrid& grid, int i0, int j0,
                            std::vector<std::vector<float>>& maps);
    // The stages of a tile (defined with it).
    struct Tile;
    bool planCells(const Request& request, const vvSurveyGrid& grid, const Tile& tile,
                   bool wantsWindow, std::vector<std::uint8_t>& needed);
    vvInterpStatus orderCells(const Tile& tile);
    vvInterpStatus addBricks(const Tile& tile, const std::vector<std::uint8_t>& needed, bool sums,
                             bool extremes);
    void fillMaps(const Request& request, const Tile& tile,
                  std::vector<std::vector<float>>& maps) const;

    vvBrickedSeismicReader& m_reader;
    vvSampleConversion m_conversion;
    std::vector<unsigned char> m_brick;
    std::vector<Cell> m_cells; // one tile's
    std::vector<std::uint8_t> m_live;
    std::vector<std::uint32_t> m_order;
    std::string m_error;
};
