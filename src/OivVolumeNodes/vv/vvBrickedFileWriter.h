#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class vvBrickedSeismicInfo;

// Writes a complete bricked volume file from samples fed one slab at a time: a slab is 64
// lines along axis 0 (inlines) or along axis 1 (crosslines), every trace of those lines
// and every sample of each trace. As each slab arrives its level-0 bricks and mask tiles
// are written; a coarser level's slab is reduced from the finer one as soon as both of
// its halves are in, and written in turn. So memory holds about two slabs of level 0
// whatever the number of lines, and the file is complete after finish().
//
// What the writer produces, and `bvx check` verifies:
// - Level 0 in the file's format; dead traces and the padding of edge bricks hold the fill
//   code, the code whose physical value is zero as the library's reader derives it.
// - Coarser levels: level k + 1 sample (X, Y, Z) is the average of the level-k samples
//   (2X + i, 2Y + j, 2Z + l), i, j, l in {0, 1}, that lie inside the level-k grid and belong
//   to live traces; a coarser trace is live when any of its level-k traces is, a dead one
//   holds the fill code. Integer codes are summed exactly and the mean rounded once to the
//   nearest code, ties to even; floats are summed in double in a fixed order (trace by
//   trace, x before y, each trace's two samples in z order) and the mean narrowed to float.
// - Constant bricks: only a brick whose every sample is the fill code is marked constant.
// - Trace masks: one tile per brick column of every level.
// - Histogram: 256 bins of the live samples of level 0 over the value range; an 8-bit code
//   is its own bin, a 16-bit code falls into bin (code - lowest) / 256, a float v into
//   floor((v - min) * 256 / (max - min)) clamped to 0..255 (bin 0 when max <= min).
//
// The writer starts no thread unless Options::threads asks for more than one; the threads
// it starts for a slab are joined before the call returns.
class OIVVN_API vvBrickedFileWriter {
public:
    enum SlabAxis { SLAB_INLINES = 0, SLAB_CROSSLINES = 1 };
    enum : int { SLAB_LINES = 64, HISTOGRAM_BINS = 256 };

    struct Options {
        SlabAxis slabAxis = SLAB_INLINES;
        // Threads for packing, coarser levels and the histogram; 1 works on the caller's
        // thread alone. Writing to the file stays on the caller's thread.
        int threads = 1;
    };

    // Bytes the writer holds for a volume of `size` samples in `format` with `options`: a
    // pending slab and mask per coarser level, two brick buffers per thread and, when slabs
    // come as physical values of an integer format (`values`), the slab of codes and each
    // thread's encoding scratch. The caller's own slabs are not counted.
    static std::uint64_t memoryNeeded(const std::int32_t size[3], int format,
                                      const Options& options, bool values);

    vvBrickedFileWriter();
    // An unfinished file is closed as it stands (not a valid volume); the caller removes it.
    ~vvBrickedFileWriter();
    vvBrickedFileWriter(const vvBrickedFileWriter&) = delete;
    vvBrickedFileWriter& operator=(const vvBrickedFileWriter&) = delete;

    // Creates the file. From `info`: sizes (each at least 1), starts, steps, corners, unit,
    // the sample format (int8, uint8, int16, uint16 or float32) and the value range
    // [m_minValue, m_maxValue]: the physical values of the lowest and highest codes (an
    // integer format needs m_minValue < m_maxValue). False with error() set otherwise.
    bool create(const char* fileName, const vvBrickedSeismicInfo& info, const Options& options);

    // Slabs in feeding order, and the lines of one (64, fewer for the last).
    int slabCount() const;
    int slabLines(int slab) const;
    // Traces of one slab: slabLines(slab) times the size of the other lateral axis.
    std::size_t slabTraces(int slab) const;
    int nextSlab() const { return m_nextSlab; }

    // Feeds the next slab as storage codes of the file's format (host byte order). Trace
    // (line l of the slab, position p along the other lateral axis) is trace number
    // l * (other axis size) + p; its samples start at that number times size[2]. `live`
    // holds one byte per trace in the same order, non-zero for a trace that carries data;
    // the samples of dead traces are not read. False (error() says why) on a write
    // failure or when every slab has been fed already.
    bool writeSlab(const void* codes, const unsigned char* live);
    // The same from physical values, encoded as the library's conversions encode them:
    // values outside the range saturate at the lowest or highest code, NaN gives the
    // lowest. Float files store the values as given.
    bool writeSlabValues(const float* values, const unsigned char* live);

    // After the last slab: stores the histogram, the directories and the header and closes
    // the file. False when a slab is missing or a write failed.
    bool finish();

    const char* error() const;
    int levelCount() const;
    std::uint64_t brickCount() const;
    std::uint64_t constantBrickCount() const;
    std::uint64_t liveTraceCount() const;
    // The fill code of the file (as a double; 0 for float files).
    double fillCode() const;
    // The histogram counted so far, at full 64-bit width (the file saturates at 32 bits).
    const std::uint64_t* histogram() const;
    // Bytes the writer holds for its slabs and bricks: about two level-0 slabs.
    std::size_t workingBytes() const;

    // The coarser-level rule above on a whole grid whose trace (x, y) starts at
    // (x * dims[1] + y) * dims[2]; masks one byte per trace in the same order. dst holds
    // ceil(dims / 2) samples per axis. For `bvx check` and tests.
    static void reduce(const std::int8_t* src, const std::uint8_t* srcMask, const int dims[3],
                       std::int8_t fill, std::int8_t* dst, std::uint8_t* dstMask);
    static void reduce(const std::uint8_t* src, const std::uint8_t* srcMask, const int dims[3],
                       std::uint8_t fill, std::uint8_t* dst, std::uint8_t* dstMask);
    static void reduce(const std::int16_t* src, const std::uint8_t* srcMask, const int dims[3],
                       std::int16_t fill, std::int16_t* dst, std::uint8_t* dstMask);
    static void reduce(const std::uint16_t* src, const std::uint8_t* srcMask, const int dims[3],
                       std::uint16_t fill, std::uint16_t* dst, std::uint8_t* dstMask);
    static void reduce(const float* src, const std::uint8_t* srcMask, const int dims[3], float fill,
                       float* dst, std::uint8_t* dstMask);

    // The histogram rule above: adds `count` samples of `format` to bins[256].
    static void addToHistogram(int format, const void* samples, std::size_t count, double lo,
                               double hi, std::uint64_t bins[256]);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
    int m_nextSlab;
};
