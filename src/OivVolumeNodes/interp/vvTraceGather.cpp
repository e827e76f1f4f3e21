/*
 * Reads scattered traces of one level into rows of floats, visiting the bricked store one column
 * block at a time. gather checks the request, sorts the wanted traces by block, and for each run
 * of traces sharing a block first settles which are live and then copies their samples down the
 * column. Liveness has to come first, because the copying stages skip rows by the live flags, and
 * dead rows have by then been filled with NaN. A failure ends the gather at once, and rows already
 * written stay written.
 */
#include "OivVolumeNodes/interp/vvTraceGather.h"

#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int EDGE = vvBrickLayout::BRICK_EDGE;
constexpr float NOT_A_VALUE = std::numeric_limits<float>::quiet_NaN();

// One wanted trace and where it goes.
struct Wanted {
    // Sorting on this one number also groups the blocks of a column, since the column is its high
    // part and the block within the brick its low part.
    std::uint64_t block; // (column, column block) key: traces of one block sort together
    int trace;           // place of the trace within its column block
    std::size_t row;     // trace number in the output
};

// The traces of one column block, copied out of one brick.
struct BlockCopy {
    const vvSampleConversion* conversion; // inactive: float samples, taken as they are
    const unsigned char* block;           // the block's stored bytes
    std::size_t storedBytes;
    // A half-open range of the sorted wanted list; all its traces lie in this block.
    const Wanted* first;
    const Wanted* last;
    const std::uint8_t* live; // per output row
    float* out;
    std::size_t samples; // per output row
    std::size_t k0;      // first sample of the brick in the trace
    std::size_t n;       // samples of the brick inside the trace
};

// Copies the live traces' share of one brick to their rows, converting or taking the floats as
// stored. Dead rows are skipped because markLive has already filled them with NaN.
void copyBlock(const BlockCopy& c) {
    for (const Wanted* w = c.first; w != c.last; ++w) {
        if (!c.live[w->row])
            continue;
        // Stored traces are EDGE samples apart even where the level ends inside the brick, so the
        // stride is EDGE and not c.n.
        const unsigned char* in = c.block + std::size_t(w->trace) * EDGE * c.storedBytes;
        float* to = c.out + w->row * c.samples + c.k0;
        if (c.conversion->isActive())
            c.conversion->convert(in, to, c.n);
        else
            std::memcpy(to, in, c.n * sizeof(float));
    }
}

// Gives copyBlock the signature that runOnView calls; context must point to a BlockCopy that
// outlives the call.
void copyBlockOnView(void* context) {
    copyBlock(*static_cast<const BlockCopy*>(context));
}

// n copies of v, a trace-length block at a time (the compiler makes each a few wide stores).
void fillWith(float* to, std::size_t n, float v) {
    float block[EDGE];
    std::fill(block, block + EDGE, v);
    for (; n >= EDGE; n -= EDGE, to += EDGE)
        std::memcpy(to, block, sizeof block);
    // The loop leaves n below EDGE, so this cannot read past block, and n = 0 copies nothing.
    std::memcpy(to, block, n * sizeof(float));
}

void fillNaN(float* to, std::size_t n) {
    fillWith(to, n, NOT_A_VALUE);
}

} // namespace

vvTraceGather::vvTraceGather(vvBrickedSeismicReader& reader) : m_reader(reader) {}

// Stores the reason and hands the status back, so that a stage can fail in a single return
// statement.
vvInterpStatus vvTraceGather::fail(vvInterpStatus status, const std::string& why) {
    m_error = why;
    return status;
}

std::string vvTraceGather::unreadMask(int bx, int by, int level) {
    return "the trace mask of brick column (" + std::to_string(bx) + ", " + std::to_string(by) +
           ") of level " + std::to_string(level) + " could not be read";
}

std::string vvTraceGather::unreadBrick(int bx, int by, int bz, int level) {
    return "brick (" + std::to_string(bx) + ", " + std::to_string(by) + ", " + std::to_string(bz) +
           ") of level " + std::to_string(level) + " could not be read";
}

std::string vvTraceGather::failedView(int bx, int by, int bz) {
    return "the file failed under its view at brick (" + std::to_string(bx) + ", " +
           std::to_string(by) + ", " + std::to_string(bz) + ")";
}

// Tells whether a brick is marked constant and, if so, supplies its float value. False also covers
// a fill that could not be read; copyColumn then goes on to its ordinary view or read, which
// settles the outcome for that brick.
bool vvTraceGather::constantBrick(vvBrickedSeismicReader& reader,
                                  const vvSampleConversion& conversion, int bx, int by, int bz,
                                  int level, ConstantValue* value) {
    vvBrickStore& store = reader.m_store;
    const vvLevelGeometry& levels = store.levelGeometry();
    if (!store.brickEntry(levels.brickIndex(bx, by, bz, levels.slotOfLevel(level)))
             .isConstantMarker())
        return false;
    // Tested after the marker, because a known value says nothing about whether this brick is
    // constant. One value serves all constant bricks of a gather.
    if (value->known)
        return true;
    // The store's own fill of a block, converted: the one place that knows the fill code.
    unsigned char block[vvBrickLayout::BLOCK_SAMPLES * 4];
    if (!store.readBrick(bx, by, bz, level, block, 0))
        return false;
    // One sample is enough, as the whole block holds the same fill.
    if (conversion.isActive())
        conversion.convert(block, &value->value, 1);
    else
        std::memcpy(&value->value, block, sizeof(float));
    value->known = true;
    return true;
}

// One gather's level, outputs and wanted traces, as its stages share them.
struct vvTraceGather::Pass {
    int level = 0;
    std::size_t samples = 0; // per trace
    int bricksY = 0, bricksZ = 0;
    std::size_t storedBytes = 0;
    // Whether the header gives a trace mask directory; without one, every wanted trace counts as
    // live.
    bool masked = false;
    float* out = nullptr;
    std::uint8_t* live = nullptr;
    // Sorted by planTraces; the later stages refer to it by index ranges, so its order must not
    // change after that.
    std::vector<Wanted> wanted;
    std::vector<unsigned char> buffer; // one block, for a brick read without a view
};

// ij holds count pairs of indices in the level's own grid. Trace n goes to row rows[n], or to row
// n when rows is null; out needs a full trace of samples for each row up to the highest, and live
// one byte. Asking for a trace twice under different rows fills both.
vvInterpStatus vvTraceGather::gather(int level, const std::int32_t* ij, std::size_t count,
                                     float* out, std::uint8_t* live, const std::size_t* rows) {
    m_error.clear();
    const vvInterpStatus checked = checkRequest(level);
    if (checked != vvInterpStatus::OK)
        return checked;
    vvBrickStore& store = m_reader.m_store;
    // Built only after checkRequest, which has made sure that m_info is set.
    const vvSurveyGrid grid(*m_reader.m_info);
    Pass pass;
    pass.level = level;
    pass.samples = static_cast<std::size_t>(grid.levelSize(2, level));
    pass.bricksY = store.levelBricks(level, 1);
    pass.bricksZ = store.levelBricks(level, 2);
    pass.storedBytes = static_cast<std::size_t>(store.bytesPerSample());
    pass.out = out;
    pass.live = live;
    const vvInterpStatus planned =
        planTraces(pass, grid.levelSize(0, level), grid.levelSize(1, level), ij, count, rows);
    if (planned != vvInterpStatus::OK)
        return planned;
    // Known before the first block, since markLive decides by it whether a mask has to be read.
    pass.masked = !store.header().traceMaskDirectoryPosition.isZero();
    pass.buffer.resize(std::size_t(vvBrickLayout::BLOCK_SAMPLES) * pass.storedBytes);

    const std::vector<Wanted>& wanted = pass.wanted;
    for (std::size_t first = 0; first < wanted.size();) {
        std::size_t last = first;
        // Finds the end of the run with the same key. The run holds at least its first trace, so
        // the outer loop always advances.
        while (last < wanted.size() && wanted[last].block == wanted[first].block)
            ++last;
        // Undoes the key made in planTraces. With bricksY = 5, brick (2, 3) became column 2 * 5 +
        // 3 = 13, and here 13 / 5 = 2 and 13 % 5 = 3 give it back.
        const std::uint64_t column = wanted[first].block / vvBrickLayout::BLOCKS_PER_BRICK;
        const int part = static_cast<int>(wanted[first].block % vvBrickLayout::BLOCKS_PER_BRICK);
        const int bx = static_cast<int>(column / std::uint64_t(pass.bricksY));
        const int by = static_cast<int>(column % std::uint64_t(pass.bricksY));
        bool anyLive = false;
        const vvInterpStatus marked = markLive(pass, first, last, bx, by, part, &anyLive);
        if (marked != vvInterpStatus::OK)
            return marked;
        // With no live trace in the run its rows are already complete, so no brick of the column
        // is touched.
        if (anyLive) {
            const vvInterpStatus copied = copyColumn(pass, first, last, bx, by, part);
            if (copied != vvInterpStatus::OK)
                return copied;
        }
        first = last;
    }
    return vvInterpStatus::OK;
}

// Refuses what cannot be read and, on the way, prepares the conversion and resets the constant
// value that the later stages use.
vvInterpStatus vvTraceGather::checkRequest(int level) {
    if (!m_reader.m_isOpen || !m_reader.m_info)
        return fail(vvInterpStatus::NOT_OPEN, "the reader has no open file");
    if (level < 0 || level >= m_reader.getLevelCount())
        return fail(vvInterpStatus::BAD_REQUEST,
                    "level " + std::to_string(level) + " is not in the file (it has " +
                        std::to_string(m_reader.getLevelCount()) + " levels)");
    const int format = m_reader.m_info->m_sampleFormat;
    // Prepared anew for each gather from the reader's current value range; the cached constant is
    // dropped with it, because it was converted under the earlier range.
    m_conversion.prepare(format, SAMPLE_FLOAT32, m_reader.m_valueMin, m_reader.m_valueMax);
    m_constant = ConstantValue(); // the file's fill, for this read's range
    // An inactive conversion means the stored bytes are copied as floats, which holds only when
    // the file stores floats.
    if (!m_conversion.isActive() && format != SAMPLE_FLOAT32)
        return fail(vvInterpStatus::BAD_REQUEST,
                    "samples of format " + std::to_string(format) + " have no float values");
    return vvInterpStatus::OK;
}

// Each trace keyed by its column block, sorted so that one block's traces come together.
vvInterpStatus vvTraceGather::planTraces(Pass& pass, int n0, int n1, const std::int32_t* ij,
                                         std::size_t count, const std::size_t* rows) {
    std::vector<Wanted>& wanted = pass.wanted;
    wanted.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        const int i = ij[2 * n], j = ij[2 * n + 1];
        // Checked before the divisions below, so that a negative index cannot turn into a huge
        // unsigned key.
        if (i < 0 || i >= n0 || j < 0 || j >= n1)
            return fail(vvInterpStatus::BAD_REQUEST, "trace (" + std::to_string(i) + ", " +
                                                         std::to_string(j) +
                                                         ") is outside the level's grid");
        const std::uint64_t column =
            std::uint64_t(i / EDGE) * std::uint64_t(pass.bricksY) + j / EDGE;
        wanted[n].block = column * vvBrickLayout::BLOCKS_PER_BRICK +
                          vvBrickLayout::blockIndex(i % EDGE, j % EDGE);
        wanted[n].trace = vvBrickLayout::traceInBlock(i % EDGE, j % EDGE);
        wanted[n].row = rows ? rows[n] : n;
    }
    // The row breaks ties, so within a block the output is written in ascending order, and the
    // result does not depend on how std::sort treats equal keys.
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
        return a.block != b.block ? a.block < b.block : a.row < b.row;
    });
    return vvInterpStatus::OK;
}

// Liveness of one block's wanted traces; the dead ones are NaN whole.
vvInterpStatus vvTraceGather::markLive(const Pass& pass, std::size_t first, std::size_t last,
                                       int bx, int by, int part, bool* anyLive) {
    vvBrickStore& store = m_reader.m_store;
    unsigned char mask[vvBrickLayout::MASK_BLOCK_BYTES];
    // Stays true when there is no mask, which makes all traces live.
    bool tile = true;
    if (pass.masked && !store.readTraceMaskTile(bx, by, pass.level, mask, part)) {
        // A tile that the store holds but cannot deliver is an error; one it does not hold means
        // that the block has no live traces.
        if (store.holdsMaskTile(bx, by, pass.level))
            return fail(vvInterpStatus::READ_FAILED, unreadMask(bx, by, pass.level));
        tile = false;
    }
    for (std::size_t w = first; w < last; ++w) {
        const Wanted& at = pass.wanted[w];
        // The order of the tests matters: mask is filled only when pass.masked is set. Above level
        // 0 its bytes are not consulted, and the presence of the tile alone makes a trace live.
        const bool on = tile && (!pass.masked || pass.level > 0 || mask[at.trace] != 0);
        pass.live[at.row] = on ? 1 : 0;
        *anyLive = *anyLive || on;
        if (!on)
            fillNaN(pass.out + at.row * pass.samples, pass.samples);
    }
    return vvInterpStatus::OK;
}

// One block's live traces, brick by brick down the column.
vvInterpStatus vvTraceGather::copyColumn(Pass& pass, std::size_t first, std::size_t last, int bx,
                                         int by, int part) {
    vvBrickStore& store = m_reader.m_store;
    const int level = pass.level;
    const std::size_t samples = pass.samples;
    const std::vector<Wanted>& wanted = pass.wanted;
    // Each brick takes the first route that fits: constant fill, copy from a view, read into the
    // buffer, or NaN when the store does not hold it. Each route writes the same span of samples,
    // k0 to k0 + n, so a live row ends up filled from top to bottom.
    for (int bz = 0; bz < pass.bricksZ; ++bz) {
        const std::size_t k0 = std::size_t(bz) * EDGE;
        if (k0 >= samples)
            break;
        // Filled in the order of BlockCopy's fields; block stays null until a view or a read
        // supplies the bytes. The last count clips the bottom brick: if EDGE were 64, a level of
        // 150 samples would take 64, 64 and then 150 - 128 = 22.
        BlockCopy copy{&m_conversion,
                       nullptr,
                       pass.storedBytes,
                       wanted.data() + first,
                       wanted.data() + last,
                       pass.live,
                       pass.out,
                       samples,
                       k0,
                       std::min<std::size_t>(EDGE, samples - k0)};
        if (constantBrick(m_reader, m_conversion, bx, by, bz, level, &m_constant)) {
            const float constant = m_constant.value;
            for (std::size_t w = first; w < last; ++w)
                if (pass.live[wanted[w].row]) {
                    float* to = pass.out + wanted[w].row * samples + k0;
                    fillWith(to, copy.n, constant);
                }
            continue;
        }
        // A view covers the whole brick, so the wanted block is found by skipping the blocks
        // before it. A null view falls through to the read below.
        if (const unsigned char* brick = store.brickView(bx, by, bz, level)) {
            copy.block =
                brick + std::size_t(part) * vvBrickLayout::BLOCK_SAMPLES * pass.storedBytes;
            // The copy runs inside runOnView so that a file failing under the view comes back as
            // false and is reported as READ_FAILED.
            if (!store.runOnView(copyBlockOnView, &copy))
                return fail(vvInterpStatus::READ_FAILED, failedView(bx, by, bz));
            continue;
        }
        if (!store.readBrick(bx, by, bz, level, pass.buffer.data(), part)) {
            // As with the mask tiles, a brick that is held but unreadable fails the gather. One
            // that is not held leaves NaN in its span only, and the traces remain marked live.
            if (store.holdsBrick(bx, by, bz, level))
                return fail(vvInterpStatus::READ_FAILED, unreadBrick(bx, by, bz, level));
            for (std::size_t w = first; w < last; ++w)
                if (pass.live[wanted[w].row])
                    fillNaN(pass.out + wanted[w].row * samples + k0, copy.n);
            continue;
        }
        // readBrick was asked for this one block, so its samples start at the front of the buffer
        // and no offset by part is added.
        copy.block = pass.buffer.data();
        copyBlock(copy);
    }
    return vvInterpStatus::OK;
}
