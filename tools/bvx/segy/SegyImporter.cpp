/*
 * Imports a SEG-Y file of one trace per inline/crossline position into a bricked volume file, in
 * two passes over the traces. SegyImporter::import runs the stages of one ImportRun in a fixed
 * order, and each stage reads what the earlier ones left in its members. The first pass gathers
 * line numbers, coordinates and, when the coding needs it, the value range; from these come the
 * grid, the corner fit, the slab plan and the final coding. The second pass decodes traces in
 * parallel into slab buffers, which SlabPipeline passes one at a time to the writer. Worker
 * threads keep separate counters and sums, merged after each pass, and failures leave as BvxError.
 */
#include "segy/SegyImporter.h"

#include "OivVolumeNodes/vv/vvSampleFormats.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"
#include "segy/SegyFile.h"
#include "segy/SegyTextHeader.h"
#include "segy/SegyTraceReader.h"
#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"
#include "OivVolumeNodes/vv/vvLevelGeometry.h"
#include "OivVolumeNodes/vv/vvParallel.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"
#include "OivVolumeNodes/vv/vvSeismicInfo.h"

#include <segyio/segy.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int SLAB = vvBrickedFileWriter::SLAB_LINES;
// Size of the blocks asked of the trace reader, 8 MiB. heldBytes() uses the same constant, so the
// memory estimate follows a change here.
constexpr std::size_t BLOCK_BYTES = std::size_t(8) << 20;
constexpr int TRACE_ID_DEAD = 2;

// Regular numbering of one axis: first value, step and count of the lines in `values`.
struct LineAxis {
    std::int32_t first = 0;
    std::int32_t step = 1;
    int count = 1;

    long long indexOf(std::int32_t number) const {
        return (static_cast<long long>(number) - first) / step;
    }
};

// Finds the smallest gap between distinct numbers and demands that all of them lie on that step.
// 100, 110, 115 give step 5 and count 4, with 105 as a hole; 100, 104, 110 are refused, since 10
// is no multiple of 4. Takes its list by value because it sorts it, while the caller's must stay
// in trace order. Needs at least one value.
LineAxis lineAxis(std::vector<std::int32_t> values, const char* what) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    LineAxis axis;
    axis.first = values.front();
    // A single line has no gap to measure, so the step stays 1, which also keeps indexOf() from
    // dividing by zero.
    if (values.size() == 1)
        return axis;
    long long step = std::numeric_limits<long long>::max();
    for (std::size_t k = 1; k < values.size(); ++k)
        step = std::min(step, static_cast<long long>(values[k]) - values[k - 1]);
    for (std::size_t k = 1; k < values.size(); ++k) {
        if ((static_cast<long long>(values[k]) - values.front()) % step != 0)
            throw BvxError(std::string("irregular ") + what +
                           " numbering: " + std::to_string(values[k]) + " is off the step of " +
                           std::to_string(step) + " from " + std::to_string(values.front()));
    }
    // Counts the holes too: it is the number of grid positions from the first line to the last,
    // not the number of distinct lines.
    const long long count = (static_cast<long long>(values.back()) - values.front()) / step + 1;
    if (count > std::numeric_limits<int>::max() || step > std::numeric_limits<std::int32_t>::max())
        throw BvxError(std::string(what) + " numbers out of range");
    axis.step = static_cast<std::int32_t>(step);
    axis.count = static_cast<int>(count);
    return axis;
}

// Sums of a least-squares affine fit v = c0 + c1 a + c2 b, gathered trace by trace.
struct FitSums {
    // Running totals only, so a worker needs no more memory for a million traces than for one, and
    // the totals of several workers can simply be added.
    double n = 0, a = 0, b = 0, aa = 0, ab = 0, bb = 0, v = 0, av = 0, bv = 0;

    void add(double ai, double bi, double vi) {
        n += 1;
        a += ai, b += bi, v += vi;
        aa += ai * ai, ab += ai * bi, bb += bi * bi;
        av += ai * vi, bv += bi * vi;
    }
    void merge(const FitSums& o) {
        n += o.n, a += o.a, b += o.b, v += o.v, aa += o.aa, ab += o.ab, bb += o.bb;
        av += o.av, bv += o.bv;
    }
    // c0, c1, c2; a degenerate axis (one line) gets no slope.
    void solve(double out[3]) const {
        // Moves the sums to the means, which leaves a 2 x 2 system for the slopes. Needs at least
        // one trace, as n divides. Two traces at a = 0 and 1 with v = 0 and 25 give saa = 0.5 and
        // sav = 12.5, hence c1 = 25 and c0 = 0.
        const double ma = a / n, mb = b / n, mv = v / n;
        const double saa = aa - n * ma * ma, sab = ab - n * ma * mb, sbb = bb - n * mb * mb;
        const double sav = av - n * ma * mv, sbv = bv - n * mb * mv;
        double c1 = 0.0, c2 = 0.0;
        const double det = saa * sbb - sab * sab;
        // The determinant vanishes when there is one line on an axis, and also when the traces all
        // lie along one diagonal. The test is relative to the size of the sums, so that rounding
        // left over in large surveys is not taken for a second direction. Below it, the variation
        // is put on the first axis that has some.
        if (det > 1e-9 * std::max(1.0, saa * sbb)) {
            c1 = (sav * sbb - sbv * sab) / det;
            c2 = (sbv * saa - sav * sab) / det;
        } else if (saa > 0.0) {
            c1 = sav / saa;
        } else if (sbb > 0.0) {
            c2 = sbv / sbb;
        }
        out[0] = mv - c1 * ma - c2 * mb;
        out[1] = c1;
        out[2] = c2;
    }
};

// Applies the SEG-Y coordinate scalar: positive multiplies, negative divides, 0 leaves the value
// alone. 4567890 with scalar -10 is 456789.
double scaled(std::int32_t coordinate, std::int32_t scalar) {
    if (scalar > 0)
        return static_cast<double>(coordinate) * scalar;
    // The scalar becomes a double before it is negated, because the most negative 32-bit integer
    // has no positive counterpart.
    if (scalar < 0)
        return static_cast<double>(coordinate) / -static_cast<double>(scalar);
    return coordinate;
}

// Native samples of one trace as floats; NaN and infinities become 0 and are counted.
std::uint64_t widen(int format, const unsigned char* in, int count, float* out) {
    std::uint64_t nonFinite = 0;
    switch (format) {
    case SEGY_SIGNED_INTEGER_4_BYTE:
        for (int k = 0; k < count; ++k) {
            std::int32_t v;
            std::memcpy(&v, in + 4 * k, 4);
            // A float holds integers exactly up to 2^24, so larger samples are rounded: 16777217
            // becomes 16777216.
            out[k] = static_cast<float>(v);
        }
        break;
    case SEGY_SIGNED_SHORT_2_BYTE:
        for (int k = 0; k < count; ++k) {
            std::int16_t v;
            std::memcpy(&v, in + 2 * k, 2);
            out[k] = v;
        }
        break;
    case SEGY_SIGNED_CHAR_1_BYTE:
        for (int k = 0; k < count; ++k)
            out[k] = static_cast<std::int8_t>(in[k]);
        break;
    // Expects samples that toNative() has already converted; the raw bytes of an IBM float would
    // be misread here.
    default: // IBM and IEEE floats are native floats by now
        std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
        for (int k = 0; k < count; ++k) {
            if (!std::isfinite(out[k])) {
                // Zero rather than a skipped sample, so the later minimum, maximum and comparisons
                // never meet a NaN.
                out[k] = 0.0f;
                ++nonFinite;
            }
        }
        break;
    }
    return nonFinite;
}

std::string number(double v) {
    char text[32];
    // Nine significant digits are enough to tell any two floats apart, so a range printed in a
    // message can be given back unchanged.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

bool anyNonZero(const unsigned char* bytes, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (bytes[k])
            return true;
    }
    return false;
}

bool anyNonZero(const float* v, int n) {
    for (int k = 0; k < n; ++k) {
        // Negative zero compares equal to zero, so a trace of mixed zeros still counts as empty.
        if (v[k] != 0.0f)
            return true;
    }
    return false;
}

// What the header pass learns: a trace index of 9 bytes per trace and the sums of the fit.
struct HeaderScan {
    // Both lists are indexed by trace number in the file and keep that order; the axes are worked
    // out on copies.
    std::vector<std::int32_t> inlines, crosslines;
    // One byte per trace instead of a vector<bool>, whose neighbouring bits share a word: pool
    // threads write the entries of different traces at the same time.
    std::vector<std::uint8_t> flagged;
    FitSums x, y;
    bool hasCoordinates = false;
    int delay = 0;                            // the first trace's delay recording time
    int timeScalar = 0;                       // and the scalar of its times (0: none)
    std::int32_t inline0 = 0, crossline0 = 0; // the fit runs relative to the first trace
    double x0 = 0.0, y0 = 0.0;
    // Starts inverted, so the first live sample replaces both ends. If lo is still above hi after
    // the pass, there was no live sample, which finishCoding() tests.
    float lo = INFINITY, hi = -INFINITY; // of the live samples, when asked for
    std::uint64_t nonFinite = 0;
    std::uint64_t offCard = 0; // live samples the range card does not hold
};

// How the samples go into the file.
struct Coding {
    // CODES8 and CODES16 put the source's own integers in the slab buffer unchanged. VALUES puts
    // floats there, whatever the format of the file; for an integer format the writer then encodes
    // them.
    enum Mode { CODES8, CODES16, VALUES };
    Mode mode = VALUES;
    int format = SAMPLE_FLOAT32;
    // Makes the header pass read the samples as well, and finishCoding() take lo and hi from them
    // unless the range card holds.
    bool needsDataRange = false;
    bool clip = false;         // float file with a given range
    bool countOutside = false; // --range: samples outside it are counted
    // The range card of a bvx export: trusted only once every live sample is seen to lie in
    // it and, when its format is kept, to decode from its code exactly.
    bool checkCard = false;
    bool cardExact = false;
    float lo = 0.0f, hi = 0.0f;

    // Size of a sample in the slab buffer, not in the file: a 16-bit file in VALUES mode still
    // takes 4 bytes here.
    std::size_t elementBytes() const {
        return mode == CODES8 ? 1 : mode == CODES16 ? 2 : sizeof(float);
    }
};

// Which traces make each slab, in reading order.
struct SlabPlan {
    int axis = 0;
    int slabs = 0;
    bool fileOrder = true;           // slabs follow each other in the file: no order needed
    std::vector<std::int32_t> order; // trace numbers by slab, file order within a slab
    // Running totals: slabs of 3, 0 and 2 traces have ends 3, 3 and 5, so an empty slab repeats
    // the end before it.
    std::vector<std::size_t> ends;   // end of each slab in the order
};

// Two slab buffers: one slab is decoded while the writer works through the one before on a
// thread of its own, so that reading and decoding never wait for the bricks.
class SlabPipeline {
public:
    // `bytes` and `traces` are those of a full slab, so a shorter last slab fits as well. The
    // writer is kept by reference and must outlive the pipeline.
    SlabPipeline(vvBrickedFileWriter& writer, std::size_t bytes, std::size_t traces, bool encode,
                 std::string path)
        : m_writer(writer), m_encode(encode), m_path(std::move(path)) {
        for (int k = 0; k < 2; ++k) {
            m_samples[k].resize(bytes);
            m_live[k].assign(traces, 0);
        }
    }
    ~SlabPipeline() {
        // An exception during the import can arrive here with the thread still running; destroying
        // a joinable std::thread would end the program.
        if (m_thread.joinable())
            m_thread.join();
    }
    SlabPipeline(const SlabPipeline&) = delete;
    SlabPipeline& operator=(const SlabPipeline&) = delete;

    // Both accessors point into the buffer being filled, and handOff() switches it, so their
    // results must be fetched again after each hand-off.
    unsigned char* samples() { return m_samples[m_fill].data(); }
    std::uint8_t* live() { return m_live[m_fill].data(); }

    // Gives the slab filled so far to the writer and starts on the other buffer.
    void handOff() {
        // One writer thread at a time: this keeps the slabs in order, and it frees the other
        // buffer before decoding moves on to it. An earlier slab's failure is thrown here, before
        // another one starts.
        wait();
        const int k = m_fill;
        // The buffer number is captured by value, since m_fill changes while the thread runs.
        m_thread = std::thread([this, k] {
            m_written =
                m_encode
                    ? m_writer.writeSlabValues(reinterpret_cast<const float*>(m_samples[k].data()),
                                               m_live[k].data())
                    : m_writer.writeSlab(m_samples[k].data(), m_live[k].data());
        });
        m_fill = 1 - m_fill;
        // Only the live flags are cleared. The samples of a position without a trace keep what an
        // older slab left there, so the flag is what tells the two apart.
        std::fill(m_live[m_fill].begin(), m_live[m_fill].end(), 0);
    }
    // Waits for the writer; throws when it failed.
    void wait() {
        if (m_thread.joinable())
            m_thread.join();
        // Read only after the join, which makes the thread's result visible without a lock.
        if (!m_written)
            throw BvxError("cannot write " + m_path + ": " + m_writer.error() +
                           " (is the disk full?)");
    }

private:
    vvBrickedFileWriter& m_writer;
    bool m_encode;
    std::string m_path;
    std::vector<unsigned char> m_samples[2];
    std::vector<std::uint8_t> m_live[2];
    int m_fill = 0;
    // True from the start, so the first hand-off, with no slab written before it, passes wait().
    bool m_written = true;
    std::thread m_thread;
};

// One import: the stages, in the order they run, over what they share.
class ImportRun {
public:
    // Opens the SEG-Y file at once, so an unreadable one is refused before any stage runs. A
    // thread count of 0 or less means all the hardware threads.
    ImportRun(const std::string& path, const SegyImporter::Options& options, ProgressBar& progress)
        : m_path(path), m_options(options), m_progress(progress), m_segy(path),
          m_workers(options.threads > 0 ? options.threads : vvParallel::hardwareThreads()),
          m_pool(m_workers) {}

    void checkFields() const;
    Coding chooseCoding();
    void scanHeaders(bool withRange);
    void layOutGrid();
    void fitCorners();
    void planSlabs();
    void finishCoding();
    std::size_t heldBytes() const;
    // What the writer is given: the slab axis of the plan and the run's threads.
    vvBrickedFileWriter::Options writerOptions() const;
    std::vector<std::string> notes() const;
    void writeFile(const std::string& bvxPath);

    // Filled piece by piece as the stages run; complete only after writeFile() and notes().
    SegyImporter::Result result;

private:
    template <class Work> void forEachBlock(SegyTraceReader& reader, const Work& work);
    void readHeaders(const unsigned char* trace, std::int32_t t, std::vector<FitSums>& fits, int w);
    void scanSamples(const unsigned char* trace, std::int32_t t, int w);
    void decodeTrace(const unsigned char* trace, std::int32_t t, unsigned char* slab,
                     std::uint8_t* live, int slabIndex, int w);
    std::size_t slabPosition(std::int32_t t, int slabIndex) const;
    Coding codingOfSamples() const;
    int firstSample() const;
    [[noreturn]] void refuseDuplicate(std::size_t trace) const;
    void streamSlabs(vvBrickedFileWriter& writer, const std::string& bvxPath);

    std::string m_path;
    SegyImporter::Options m_options;
    ProgressBar& m_progress;
    SegyFile m_segy;
    // Must stay declared before m_pool: members are initialised in declaration order, and the pool
    // is built from this count.
    int m_workers;
    vvParallel m_pool; // decodes each block of traces the reader delivers
    HeaderScan m_scan;
    LineAxis m_inlines, m_crosslines;
    Coding m_coding;
    SlabPlan m_plan;
    // One entry per worker, so that counting needs no locks; each pass resets the ones it uses and
    // adds them up at its end.
    std::vector<std::uint64_t> m_dead, m_nonFinite, m_hasCoordinates, m_offCard, m_saturated,
        m_outside;
    std::vector<std::vector<float>> m_roundTrip; // codes of a trace decoded again, per worker
    float m_cardLo = 0.0f, m_cardHi = 0.0f;
    int m_cardFormat = -1;
    std::vector<float> m_lows, m_highs;
    std::vector<std::vector<float>> m_scratch;     // a trace of floats per worker
    std::vector<std::vector<unsigned char>> m_raw; // a trace as stored per worker
};

void ImportRun::checkFields() const {
    const struct {
        int byte;
        const char* what;
    } fields[] = {{m_options.inlineByte, "inline"},
                  {m_options.crosslineByte, "crossline"},
                  {m_options.xByte, "x coordinate"},
                  {m_options.yByte, "y coordinate"},
                  {m_options.scalarByte, "coordinate scalar"}};
    // Done before any trace is read: field() would throw for such a byte too, but here the message
    // can say which option is wrong.
    for (const auto& f : fields) {
        if (!m_segy.isField(f.byte))
            throw BvxError("byte " + std::to_string(f.byte) + " (" + f.what +
                           ") is not a trace header field");
    }
}

Coding ImportRun::codingOfSamples() const {
    const int source = m_segy.format();
    Coding c;
    // A negative option means the user chose no format, and the file keeps the source's integer
    // width; 32-bit integers and both float kinds go to float.
    if (m_options.sampleFormat >= 0)
        c.format = m_options.sampleFormat;
    else if (source == SEGY_SIGNED_SHORT_2_BYTE)
        c.format = SAMPLE_INT16;
    else if (source == SEGY_SIGNED_CHAR_1_BYTE)
        c.format = SAMPLE_INT8;
    else
        c.format = SAMPLE_FLOAT32;
    // Codes can be copied only when source and target have the same width. A 16-bit source asked
    // for as 8-bit takes the last branch and is scaled over its data range.
    if (c.format == SAMPLE_INT16 && source == SEGY_SIGNED_SHORT_2_BYTE) {
        // Every code its own integer: the step (hi - lo) / 65535 is exactly 1.
        c.mode = Coding::CODES16, c.lo = -32768.0f, c.hi = 32767.0f;
    } else if (c.format == SAMPLE_INT8 && source == SEGY_SIGNED_CHAR_1_BYTE) {
        // The same for 8 bits: 255 steps from -128 to 127 make the step exactly 1.
        c.mode = Coding::CODES8, c.lo = -128.0f, c.hi = 127.0f;
    } else {
        c.needsDataRange = true;
    }
    return c;
}

Coding ImportRun::chooseCoding() {
    int recordedFormat = -1;
    float recordedLo = 0.0f, recordedHi = 0.0f;
    const bool recorded =
        SegyTextHeader::findRange(m_segy.textHeader(), &recordedFormat, &recordedLo, &recordedHi) &&
        vvSampleFormats::isWritable(recordedFormat);
    result.littleEndian = m_segy.isLittleEndian();
    Coding c;
    // A range given by the user wins over the card and over the source's own codes. It leaves
    // needsDataRange unset, so the first pass reads headers only, and the mode stays VALUES even
    // for an integer source.
    if (m_options.hasRange) {
        c.format = m_options.sampleFormat >= 0 ? m_options.sampleFormat : codingOfSamples().format;
        c.lo = m_options.lo, c.hi = m_options.hi;
        c.clip = c.format == SAMPLE_FLOAT32;
        c.countOutside = true;
    } else if (recorded) {
        // The card's codes, if the samples turn out to be those it describes (the header pass
        // sees them all); else the samples' own coding, with the range they span.
        c.format = m_options.sampleFormat >= 0 ? m_options.sampleFormat : recordedFormat;
        c.lo = recordedLo, c.hi = recordedHi;
        c.clip = c.format == SAMPLE_FLOAT32;
        c.checkCard = c.needsDataRange = true;
        // The exact round trip is asked for only when the file will use the card's own integer
        // format. With another format, or a float one, it is enough that each sample lies within
        // the card's range.
        c.cardExact = c.format == recordedFormat && c.format != SAMPLE_FLOAT32;
        m_cardFormat = recordedFormat;
        m_cardLo = recordedLo, m_cardHi = recordedHi;
    } else {
        c = codingOfSamples();
    }
    m_coding = c;
    return c;
}

// Gives `work` the block's group, its trace count and two accessors: the bytes of its k-th trace
// and that trace's number in the file. The bytes are good only during the call, because the block
// then goes back to the reader.
template <class Work> void ImportRun::forEachBlock(SegyTraceReader& reader, const Work& work) {
    const std::size_t stride = static_cast<std::size_t>(m_segy.traceStride());
    while (std::unique_ptr<SegyTraceReader::Block> block = reader.next()) {
        SegyTraceReader::Block& b = *block;
        work(
            b.group, b.traces.size(), [&](std::size_t k) { return b.data + k * stride; },
            [&](std::size_t k) { return b.traces[k]; });
        m_progress.advance(b.traces.size());
        // Last, since `b` refers to the block that is moved away here.
        reader.recycle(std::move(block));
    }
}

// Runs on pool threads: it writes only the entries of its own trace and the sums of its own
// worker. Sums for x are at 2w and for y at 2w + 1. Dead traces count in the fit too.
void ImportRun::readHeaders(const unsigned char* h, std::int32_t t, std::vector<FitSums>& fits,
                            int w) {
    const std::size_t k = static_cast<std::size_t>(t);
    m_scan.inlines[k] = m_segy.field(h, m_options.inlineByte);
    m_scan.crosslines[k] = m_segy.field(h, m_options.crosslineByte);
    m_scan.flagged[k] = m_segy.field(h, SEGY_TR_TRACE_ID) == TRACE_ID_DEAD;
    const std::int32_t scalar = m_segy.field(h, m_options.scalarByte);
    const double x = scaled(m_segy.field(h, m_options.xByte), scalar);
    const double y = scaled(m_segy.field(h, m_options.yByte), scalar);
    // One non-zero coordinate anywhere is enough; a file with zeros throughout gets no coordinate
    // unit later.
    if (x != 0.0 || y != 0.0)
        m_hasCoordinates[static_cast<std::size_t>(w)] = 1;
    // Converted before subtracting, so that line numbers far apart cannot overflow 32 bits.
    const double a = static_cast<double>(m_scan.inlines[k]) - m_scan.inline0;
    const double b = static_cast<double>(m_scan.crosslines[k]) - m_scan.crossline0;
    fits[2 * static_cast<std::size_t>(w)].add(a, b, x - m_scan.x0);
    fits[2 * static_cast<std::size_t>(w) + 1].add(a, b, y - m_scan.y0);
}

// Widens a copy of the trace's samples and adds them to its worker's range. Needs readHeaders() to
// have run for the same trace, since it looks at the dead flag.
void ImportRun::scanSamples(const unsigned char* trace, std::int32_t t, int w) {
    const int samples = m_segy.samples();
    std::vector<float>& values = m_scratch[static_cast<std::size_t>(w)];
    unsigned char* raw = m_raw[static_cast<std::size_t>(w)].data();
    // Copied first because toNative() converts in place and the reader's block is read-only here.
    std::memcpy(raw, trace + m_segy.traceHeaderBytes(),
                static_cast<std::size_t>(m_segy.traceBytes()));
    m_segy.toNative(raw, samples);
    m_nonFinite[static_cast<std::size_t>(w)] += widen(m_segy.format(), raw, samples, values.data());
    // Flagged and all-zero traces stay out of the range, by the same test that decodeTrace() uses
    // for live traces. Otherwise the zeros of a dead trace would stretch a range of 1500 to 4500
    // down to 0.
    if (m_scan.flagged[static_cast<std::size_t>(t)] || !anyNonZero(values.data(), samples))
        return;
    const auto mm = std::minmax_element(values.begin(), values.end());
    float& lo = m_lows[static_cast<std::size_t>(w)];
    float& hi = m_highs[static_cast<std::size_t>(w)];
    lo = std::min(lo, *mm.first);
    hi = std::max(hi, *mm.second);
    if (!m_coding.checkCard)
        return;
    std::uint64_t off = 0;
    if (!m_coding.cardExact) {
        for (int k = 0; k < samples; ++k)
            off += !(values[static_cast<std::size_t>(k)] >= m_cardLo &&
                     values[static_cast<std::size_t>(k)] <= m_cardHi);
    } else {
        // Through the card's codes and back, as the writer encodes and the reader decodes:
        // a sample off the codes, or beyond them, does not come back. (The top code may
        // decode a rounding above the card's upper end.)
        std::vector<float>& back = m_roundTrip[static_cast<std::size_t>(w)];
        // Both conversions work in place, so the codes and the decoded floats share this one
        // buffer. With a 16-bit card from 0 to 65535 the step is 1: a sample of 12 comes back as
        // 12, one of 12.5 does not and is counted.
        std::copy(values.begin(), values.end(), back.begin());
        vvSelectSampleConversion(SAMPLE_FLOAT32, m_coding.format)(back.data(), samples, m_cardLo,
                                                                  m_cardHi);
        vvSelectSampleConversion(m_coding.format, SAMPLE_FLOAT32)(back.data(), samples, m_cardLo,
                                                                  m_cardHi);
        for (int k = 0; k < samples; ++k)
            off += back[static_cast<std::size_t>(k)] != values[static_cast<std::size_t>(k)];
    }
    m_offCard[static_cast<std::size_t>(w)] += off;
}

// The first pass. With `withRange` false it decodes no samples, and the range stays empty.
void ImportRun::scanHeaders(bool withRange) {
    const int traces = m_segy.traceCount();
    const std::size_t workers = static_cast<std::size_t>(m_workers);
    m_scan.inlines.resize(static_cast<std::size_t>(traces));
    m_scan.crosslines.resize(m_scan.inlines.size());
    m_scan.flagged.resize(m_scan.inlines.size());
    m_hasCoordinates.assign(workers, 0);
    m_nonFinite.assign(workers, 0);
    m_lows.assign(workers, INFINITY);
    m_highs.assign(workers, -INFINITY);
    m_offCard.assign(workers, 0);
    if (withRange)
        m_scratch.assign(workers, std::vector<float>(static_cast<std::size_t>(m_segy.samples())));
    // cardExact is set only along with needsDataRange, so the scratch traces copied here have been
    // sized just above.
    if (m_coding.cardExact)
        m_roundTrip = m_scratch;
    m_raw.assign(workers,
                 std::vector<unsigned char>(static_cast<std::size_t>(m_segy.traceBytes())));
    std::vector<FitSums> fits(2 * workers);
    // Empty, because there are no slabs yet: traces come in file order and the callback ignores
    // the group.
    const std::vector<std::size_t> oneGroup;
    SegyTraceReader reader(m_path, m_segy.firstTraceOffset(), m_segy.traceStride(), traces, nullptr,
                           oneGroup, BLOCK_BYTES);
    m_progress.start(withRange ? "scanning headers and value range" : "scanning headers",
                     static_cast<std::uint64_t>(traces));
    bool first = true;
    forEachBlock(reader, [&](int, std::size_t n, auto traceAt, auto numberOf) {
        // Has to happen before the pool starts on the block, since readHeaders() subtracts these
        // origins on the worker threads.
        if (first) {
            // The fit runs relative to the first trace, so that its sums stay small.
            const unsigned char* h = traceAt(0);
            m_scan.inline0 = m_segy.field(h, m_options.inlineByte);
            m_scan.crossline0 = m_segy.field(h, m_options.crosslineByte);
            const std::int32_t scalar = m_segy.field(h, m_options.scalarByte);
            m_scan.x0 = scaled(m_segy.field(h, m_options.xByte), scalar);
            m_scan.y0 = scaled(m_segy.field(h, m_options.yByte), scalar);
            m_scan.delay = m_segy.field(h, SEGY_TR_DELAY_REC_TIME);
            m_scan.timeScalar = m_segy.field(h, SEGY_TR_SCALAR_TRACE_HEADER);
            first = false;
        }
        m_pool.forRange(n, [&](std::size_t k0, std::size_t k1, int w) {
            for (std::size_t k = k0; k < k1; ++k) {
                readHeaders(traceAt(k), numberOf(k), fits, w);
                if (withRange)
                    scanSamples(traceAt(k), numberOf(k), w);
            }
        });
    });
    m_progress.finish();
    // Done once the reading is over, when no worker touches its entries any more.
    for (std::size_t w = 0; w < workers; ++w) {
        m_scan.x.merge(fits[2 * w]);
        m_scan.y.merge(fits[2 * w + 1]);
        m_scan.hasCoordinates = m_scan.hasCoordinates || m_hasCoordinates[w];
        m_scan.nonFinite += m_nonFinite[w];
        m_scan.offCard += m_offCard[w];
        m_scan.lo = std::min(m_scan.lo, m_lows[w]);
        m_scan.hi = std::max(m_scan.hi, m_highs[w]);
    }
}

void ImportRun::layOutGrid() {
    // Both axes are needed by every later stage, which turns line numbers into indices through
    // them.
    m_inlines = lineAxis(m_scan.inlines, "inline");
    m_crosslines = lineAxis(m_scan.crosslines, "crossline");
    const std::uint64_t traces = m_scan.inlines.size();
    // A grid far larger than the traces it holds comes from broken headers, not a survey.
    const std::uint64_t grid = static_cast<std::uint64_t>(m_inlines.count) *
                               static_cast<std::uint64_t>(m_crosslines.count);
    // Up to three quarters of a large grid may be empty, and the 64 leaves room for tiny files:
    // 100 traces may span at most 464 positions. The check comes before the allocation below,
    // whose size follows the grid.
    if (grid > 4 * traces + 64)
        throw BvxError("inline/crossline numbers span " + std::to_string(m_inlines.count) + " x " +
                       std::to_string(m_crosslines.count) + " positions for " +
                       std::to_string(traces) + " traces; check the header byte positions");
    // One bit per position, enough to notice a second trace at the same place. Later stages rely
    // on this: it gives each trace a slab position of its own, so threads can decode into one slab
    // without locks.
    std::vector<bool> taken(static_cast<std::size_t>(grid), false);
    for (std::size_t k = 0; k < traces; ++k) {
        const std::size_t at =
            static_cast<std::size_t>(m_inlines.indexOf(m_scan.inlines[k]) * m_crosslines.count +
                                     m_crosslines.indexOf(m_scan.crosslines[k]));
        if (taken[at])
            refuseDuplicate(k);
        taken[at] = true;
    }
    result.traces = traces;
    // Cannot go below zero, since no two traces share a position by now.
    result.missingTraces = grid - traces;

    vvSurveyGeometry& g = result.geometry;
    g.size[0] = m_inlines.count;
    g.size[1] = m_crosslines.count;
    g.size[2] = m_segy.samples();
    g.firstInline = m_inlines.first;
    g.inlineStep = m_inlines.step;
    g.firstCrossline = m_crosslines.first;
    g.crosslineStep = m_crosslines.step;
    const double interval = m_segy.sampleIntervalMicroseconds();
    const double step = interval / m_options.microsecondsPerStep;
    // 4000 us is a step of 4 in milliseconds; 500 us would be 0.5 and 2500 us 2.5, and both are
    // refused there but fit in microseconds. The negated comparison also catches NaN.
    if (!(step >= 1.0) || step != std::floor(step) || step > std::numeric_limits<int>::max())
        throw BvxError(
            "sample interval of " + std::to_string(std::lround(interval)) + " us is not a whole " +
            (m_options.microsecondsPerStep == 1000 ? "number of milliseconds (try --sample-unit us)"
                                                   : "number of microseconds"));
    g.sampleInterval = static_cast<int>(step);
    g.firstSample = firstSample();
}

int ImportRun::firstSample() const {
    // The delay in milliseconds is delay * scalar, or delay / -scalar for a negative scalar
    // (SEG-Y's rule for the time scalar; 0 means none); kept exact as a fraction.
    long long numerator = m_scan.delay, denominator = 1;
    if (m_scan.timeScalar > 0)
        numerator *= m_scan.timeScalar;
    else if (m_scan.timeScalar < 0)
        denominator = -static_cast<long long>(m_scan.timeScalar);
    const bool ms = m_options.microsecondsPerStep == 1000;
    // A delay of 25 with scalar -10 is 25/10 ms, refused in milliseconds; in microseconds it is
    // 25000/10 = 2500 exactly.
    numerator *= ms ? 1 : 1000;
    const std::string delay = "delay recording time " + std::to_string(m_scan.delay) +
                              (m_scan.timeScalar != 0 && m_scan.timeScalar != 1
                                   ? " with time scalar " + std::to_string(m_scan.timeScalar)
                                   : std::string());
    if (numerator % denominator != 0)
        throw BvxError("the first trace's " + delay + " is not a whole number of " +
                       (ms ? "milliseconds (try --sample-unit us)" : "microseconds"));
    const long long first = numerator / denominator;
    if (first < std::numeric_limits<int>::min() || first > std::numeric_limits<int>::max())
        throw BvxError("the first trace's " + delay + " is out of range");
    return static_cast<int>(first);
}

void ImportRun::refuseDuplicate(std::size_t trace) const {
    // The grid marks do not say which trace came first, so it is searched for, at a cost paid only
    // on failure. The message counts traces from 1.
    std::size_t earlier = 0;
    while (earlier < trace && (m_scan.inlines[earlier] != m_scan.inlines[trace] ||
                               m_scan.crosslines[earlier] != m_scan.crosslines[trace]))
        ++earlier;
    throw BvxError("traces " + std::to_string(earlier + 1) + " and " + std::to_string(trace + 1) +
                   " are both at inline " + std::to_string(m_scan.inlines[trace]) + ", crossline " +
                   std::to_string(m_scan.crosslines[trace]) +
                   ": pre-stack data (not supported) or a duplicated trace");
}

std::vector<std::string> ImportRun::notes() const {
    // Meant for after the write: all the counts but the card's come from the second pass.
    std::vector<std::string> lines;
    if (result.staleCardSamples)
        lines.push_back("the textual header's range card (" +
                        std::string(vvSampleFormats::name(m_cardFormat)) + " " + number(m_cardLo) +
                        " to " + number(m_cardHi) + ") does not describe the samples (" +
                        std::to_string(result.staleCardSamples) +
                        " outside it or off its codes): ignored, the samples' own range used");
    if (result.samplesOutsideRange)
        lines.push_back(std::to_string(result.samplesOutsideRange) +
                        " live samples outside --range " + number(m_options.lo) + " " +
                        number(m_options.hi) + " were clipped to it");
    if (result.saturatedSamples)
        lines.push_back(std::to_string(result.saturatedSamples) +
                        " IBM samples beyond float's range were saturated to +-" +
                        number(std::numeric_limits<float>::max()));
    if (result.nonFiniteSamples)
        lines.push_back(std::to_string(result.nonFiniteSamples) +
                        " NaN or infinite samples were read as 0");
    return lines;
}

void ImportRun::fitCorners() {
    vvSurveyGeometry& g = result.geometry;
    // The fit is in line numbers relative to the first trace; the grid counts indices.
    double fx[3], fy[3];
    m_scan.x.solve(fx);
    m_scan.y.solve(fy);
    // Offset from the first trace in the file to the lowest line numbers, which need not be the
    // same: with a first trace at inline 110 and an axis from 100 it is -10.
    const double a0 = static_cast<double>(m_inlines.first) - m_scan.inline0;
    const double b0 = static_cast<double>(m_crosslines.first) - m_scan.crossline0;
    // Value at grid index (0, 0), then the change per index on each axis. The fit's slopes are per
    // line number, so 12.5 per number and a step of 2 make 25 per index.
    const double x[3] = {m_scan.x0 + fx[0] + fx[1] * a0 + fx[2] * b0, fx[1] * m_inlines.step,
                         fx[2] * m_crosslines.step};
    const double y[3] = {m_scan.y0 + fy[0] + fy[1] * a0 + fy[2] * b0, fy[1] * m_inlines.step,
                         fy[2] * m_crosslines.step};
    g.setAffine(x, y);
    const int system = m_segy.measurementSystem();
    // 0 stands for an unknown unit: either the header names neither metres nor feet, or there are
    // no coordinates for it to describe.
    g.coordinateUnit = m_scan.hasCoordinates && (system == 1 || system == 2) ? system : 0;
    if (m_options.convertFeet) {
        // A temporary vvSeismicInfo lends its conversion. The unit goes in with the corners and is
        // read back with them, so that the two stay in agreement.
        vvSeismicInfo corners;
        std::copy_n(g.cornerX, 4, corners.m_cornerX);
        std::copy_n(g.cornerY, 4, corners.m_cornerY);
        corners.m_coordinateUnit = g.coordinateUnit;
        corners.convertToMetres();
        std::copy_n(corners.m_cornerX, 4, g.cornerX);
        std::copy_n(corners.m_cornerY, 4, g.cornerY);
        g.coordinateUnit = corners.m_coordinateUnit;
    }
}

void ImportRun::planSlabs() {
    const std::size_t traces = m_scan.inlines.size();
    // Slab of a trace along an axis (0 inlines, 1 crosslines). With 64 lines to a slab, index 70
    // is in slab 1.
    auto slabOf = [&](std::size_t k, int axis) {
        return static_cast<int>(axis == 0 ? m_inlines.indexOf(m_scan.inlines[k]) / SLAB
                                          : m_crosslines.indexOf(m_scan.crosslines[k]) / SLAB);
    };
    // The axis along which the file changes slab least often is the one it is sorted by.
    std::uint64_t changes[2] = {0, 0};
    bool rising[2] = {true, true};
    // In a file sorted by inline, the inline slab changes once per slab, while the crossline slab
    // runs through its whole range on every inline.
    for (std::size_t k = 1; k < traces; ++k) {
        for (int a = 0; a < 2; ++a) {
            const int before = slabOf(k - 1, a), now = slabOf(k, a);
            changes[a] += before != now;
            rising[a] = rising[a] && now >= before;
        }
    }
    SlabPlan& p = m_plan;
    // Inlines win a tie.
    p.axis = changes[1] < changes[0] ? 1 : 0;
    // Rounded up, so a partial last slab counts: 130 lines in slabs of 64 make 3.
    p.slabs = ((p.axis == 0 ? m_inlines.count : m_crosslines.count) + SLAB - 1) / SLAB;
    // It is enough that the slab number never falls; lines within one slab may come in any order,
    // because each trace is placed by its own numbers.
    p.fileOrder = rising[p.axis];
    std::vector<std::size_t> counts(static_cast<std::size_t>(p.slabs), 0);
    for (std::size_t k = 0; k < traces; ++k)
        ++counts[static_cast<std::size_t>(slabOf(k, p.axis))];
    p.ends.resize(counts.size());
    std::size_t sum = 0;
    for (std::size_t s = 0; s < counts.size(); ++s)
        p.ends[s] = sum += counts[s];
    if (!p.fileOrder) {
        // A trace index by slab, in file order within each slab: 4 bytes per trace.
        p.order.resize(traces);
        // Starts each slab where the one before ends, then places the traces in one sweep.
        // Sweeping in file order keeps the reads within a slab moving forward.
        std::vector<std::size_t> next(counts.size(), 0);
        for (std::size_t s = 1; s < counts.size(); ++s)
            next[s] = p.ends[s - 1];
        for (std::size_t k = 0; k < traces; ++k)
            p.order[next[static_cast<std::size_t>(slabOf(k, p.axis))]++] =
                static_cast<std::int32_t>(k);
    }
    result.slabAxis = p.axis;
    result.fileOrder = p.fileOrder;
}

void ImportRun::finishCoding() {
    Coding& c = m_coding;
    // The card's range is already in lo and hi. If every live sample fits it, those stay; if not,
    // the whole coding is replaced, card limits and clipping included. The pass has measured the
    // data range in both cases, ready for the replacement.
    if (c.checkCard) {
        if (m_scan.offCard == 0) {
            c.needsDataRange = false;
        } else {
            result.staleCardSamples = m_scan.offCard;
            c = codingOfSamples();
        }
    }
    // Not reached with a range from the user or with copied integer codes, whose limits are fixed
    // already.
    if (c.needsDataRange) {
        float mn = m_scan.lo, mx = m_scan.hi;
        if (mn > mx)
            mn = mx = 0.0f; // no live sample at all
        // Integer codes need a non-empty range; a float file may keep a single value.
        if (c.format != SAMPLE_FLOAT32 && !(mx > mn)) {
            mn -= 1.0f;
            mx += 1.0f;
        }
        // A float file keeps any finite range; integer codes need a step that a float
        // width can give (saturated IBM extremes of both signs have none).
        if (c.format != SAMPLE_FLOAT32 && !std::isfinite(mx - mn))
            throw BvxError("the samples span " + number(mn) + " to " + number(mx) +
                           ", a range wider than a float can hold; give --range");
        c.lo = mn, c.hi = mx;
    }
    result.sampleFormat = c.format;
    result.lo = c.lo;
    result.hi = c.hi;
}

vvBrickedFileWriter::Options ImportRun::writerOptions() const {
    vvBrickedFileWriter::Options options;
    options.slabAxis =
        m_plan.axis == 0 ? vvBrickedFileWriter::SLAB_INLINES : vvBrickedFileWriter::SLAB_CROSSLINES;
    options.threads = m_workers;
    return options;
}

// Estimate of what the import holds during the second pass. It depends on the slab axis and the
// final coding, so planSlabs() and finishCoding() must have run.
std::size_t ImportRun::heldBytes() const {
    const vvSurveyGeometry& g = result.geometry;
    const std::size_t traces = m_scan.inlines.size();
    // Nine bytes per trace are its two line numbers and the dead flag; the last term is the grid's
    // one bit per position.
    std::size_t bytes =
        traces * 9 + m_plan.order.size() * 4 + static_cast<std::size_t>(g.size[0]) * g.size[1] / 8;
    const std::size_t other = static_cast<std::size_t>(g.size[1 - m_plan.axis]);
    const std::size_t samples = static_cast<std::size_t>(g.size[2]);
    // Two slab buffers, with one live byte per trace. Slabs of 64 lines by 1000 traces of 1500
    // floats take 2 * 64 * 1000 * 6001 bytes, about 733 MiB.
    bytes += 2 * SLAB * other * (samples * m_coding.elementBytes() + 1);
    // The writer's own, as it counts them.
    bytes += vvBrickedFileWriter::memoryNeeded(g.size, m_coding.format, writerOptions(),
                                               m_coding.mode == Coding::VALUES);
    bytes += SegyTraceReader::heldBytes(BLOCK_BYTES, m_segy.traceStride());
    return bytes;
}

std::size_t ImportRun::slabPosition(std::int32_t t, int slabIndex) const {
    const std::size_t k = static_cast<std::size_t>(t);
    const long long i = m_inlines.indexOf(m_scan.inlines[k]);
    const long long j = m_crosslines.indexOf(m_scan.crosslines[k]);
    const long long first = static_cast<long long>(slabIndex) * SLAB;
    // Lines of the slab axis follow one another, each with its traces along the other axis. With
    // slabs of 64 inlines and 300 crosslines, inline index 70 and crossline index 5 in slab 1 are
    // at 6 * 300 + 5 = 1805.
    if (m_plan.axis == 0)
        return static_cast<std::size_t>((i - first) * m_crosslines.count + j);
    return static_cast<std::size_t>((j - first) * m_inlines.count + i);
}

// Runs on pool threads, each writing only to its own trace's position in the slab and to its own
// worker's counters.
void ImportRun::decodeTrace(const unsigned char* trace, std::int32_t t, unsigned char* slab,
                            std::uint8_t* live, int slabIndex, int w) {
    const int samples = m_segy.samples();
    const std::size_t at = slabPosition(t, slabIndex);
    const std::size_t bytes = static_cast<std::size_t>(samples) * m_coding.elementBytes();
    unsigned char* out = slab + at * bytes;
    bool carries = false;
    if (m_coding.mode != Coding::VALUES) {
        // The codes are the source integers, converted where they land.
        std::memcpy(out, trace + m_segy.traceHeaderBytes(), bytes);
        m_segy.toNative(out, samples);
        // Bytes will do here, as an integer is zero exactly when all its bytes are.
        carries = anyNonZero(out, bytes);
    } else {
        unsigned char* raw = m_raw[static_cast<std::size_t>(w)].data();
        std::memcpy(raw, trace + m_segy.traceHeaderBytes(),
                    static_cast<std::size_t>(m_segy.traceBytes()));
        // Saturated samples are counted in this pass alone; the range scan ignores the same return
        // value, so nothing is counted twice.
        m_saturated[static_cast<std::size_t>(w)] +=
            static_cast<std::uint64_t>(m_segy.toNative(raw, samples));
        float* values = reinterpret_cast<float*>(out);
        m_nonFinite[static_cast<std::size_t>(w)] += widen(m_segy.format(), raw, samples, values);
        // Tested before clipping: with a range of 10 to 20, an all-zero trace would turn into tens
        // and pass for live.
        carries = anyNonZero(values, samples);
        // Also before clipping, which would leave nothing outside to count.
        if (m_coding.countOutside && carries && !m_scan.flagged[static_cast<std::size_t>(t)]) {
            std::uint64_t outside = 0;
            for (int k = 0; k < samples; ++k)
                outside += values[k] < m_coding.lo || values[k] > m_coding.hi;
            m_outside[static_cast<std::size_t>(w)] += outside;
        }
        if (m_coding.clip) {
            for (int k = 0; k < samples; ++k)
                values[k] = std::min(std::max(values[k], m_coding.lo), m_coding.hi);
        }
    }
    const bool isLive = carries && !m_scan.flagged[static_cast<std::size_t>(t)];
    live[at] = isLive ? 1 : 0;
    if (!isLive)
        ++m_dead[static_cast<std::size_t>(w)];
}

// The second pass: fills one slab at a time, in slab order, while the writer works on the one
// before.
void ImportRun::streamSlabs(vvBrickedFileWriter& writer, const std::string& bvxPath) {
    const vvSurveyGeometry& g = result.geometry;
    const std::size_t other = static_cast<std::size_t>(g.size[1 - m_plan.axis]);
    const std::size_t samples = static_cast<std::size_t>(g.size[2]);
    const std::size_t workers = static_cast<std::size_t>(m_workers);
    m_dead.assign(workers, 0);
    // Reset because the header pass may have counted the same samples already.
    m_nonFinite.assign(workers, 0);
    m_saturated.assign(workers, 0);
    m_outside.assign(workers, 0);
    m_raw.assign(workers,
                 std::vector<unsigned char>(static_cast<std::size_t>(m_segy.traceBytes())));
    // True when the buffer holds floats but the file wants integer codes. Copied codes and float
    // files go to the writer as they are.
    const bool encode = m_coding.mode == Coding::VALUES && m_coding.format != SAMPLE_FLOAT32;
    SlabPipeline slabs(writer, SLAB * other * samples * m_coding.elementBytes(), SLAB * other,
                       encode, bvxPath);
    int current = 0;
    SegyTraceReader reader(m_path, m_segy.firstTraceOffset(), m_segy.traceStride(),
                           m_segy.traceCount(), m_plan.fileOrder ? nullptr : &m_plan.order,
                           m_plan.ends, BLOCK_BYTES);
    m_progress.start("reading samples", result.traces);
    forEachBlock(reader, [&](int group, std::size_t n, auto traceAt, auto numberOf) {
        // A new group means the current slab is complete. The loop also hands over slabs that got
        // no trace, with all their flags at 0, so the writer receives every slab in turn. The pool
        // is idle at this point, so no worker still holds the old buffer.
        for (; current < group; ++current)
            slabs.handOff();
        m_pool.forRange(n, [&](std::size_t k0, std::size_t k1, int w) {
            for (std::size_t k = k0; k < k1; ++k)
                decodeTrace(traceAt(k), numberOf(k), slabs.samples(), slabs.live(), current, w);
        });
    });
    // The last slab has no following group to push it out, and empty ones may come after it.
    for (; current < writer.slabCount(); ++current)
        slabs.handOff();
    // The last hand-off only starts its write, so its failure would otherwise go unnoticed.
    slabs.wait();
    m_progress.finish();
    for (std::size_t w = 0; w < workers; ++w) {
        result.deadTraces += m_dead[w];
        result.nonFiniteSamples += m_nonFinite[w];
        result.saturatedSamples += m_saturated[w];
        result.samplesOutsideRange += m_outside[w];
    }
}

void ImportRun::writeFile(const std::string& bvxPath) {
    const vvBrickedSeismicInfo info =
        result.geometry.toInfo(m_coding.format, m_coding.lo, m_coding.hi);
    // Everything is written under a temporary name. The commit stays last: a failure in creating,
    // writing, finishing or stamping throws before it is reached.
    AtomicOutput output(bvxPath);
    vvBrickedFileWriter writer;
    if (!writer.create(output.temporary().c_str(), info, writerOptions()))
        throw BvxError("cannot create " + bvxPath + ": " + writer.error());
    streamSlabs(writer, bvxPath);
    if (!writer.finish())
        throw BvxError("cannot write " + bvxPath + ": " + writer.error() + " (is the disk full?)");
    // Read after finish(), once the writer has handled every slab.
    result.levels = writer.levelCount();
    result.bricks = writer.brickCount();
    result.constantBricks = writer.constantBrickCount();
    if (!vvWriterSignature::stamp(output.temporary().c_str(), m_options.microsecondsPerStep))
        throw BvxError("cannot mark " + output.temporary() + " as written by bvx");
    output.commit();
}

std::string mebibytes(std::uint64_t bytes) {
    // Rounded up, so a single byte over 1 MiB shows as 2 MiB and a need is never understated.
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

} // namespace

SegyImporter::SegyImporter(const Options& options, ProgressBar& progress)
    : m_options(options), m_progress(progress) {}

SegyImporter::Result SegyImporter::import(const std::string& segyPath, const std::string& bvxPath) {
    // The order matters: the coding decides whether the scan reads samples, the grid needs the
    // scan, the fit and the slab plan need the grid, and the coding is settled only with the
    // scan's range.
    ImportRun run(segyPath, m_options, m_progress);
    run.checkFields();
    const Coding coding = run.chooseCoding();
    run.scanHeaders(coding.needsDataRange);
    run.layOutGrid();
    run.fitCorners();
    run.planSlabs();
    run.finishCoding();
    const std::size_t held = run.heldBytes();
    // Checked before writeFile(), so a refused import has not created any output. A limit of 0
    // means none.
    if (m_options.memoryLimit > 0 && held > m_options.memoryLimit)
        throw BvxError("the import needs about " + mebibytes(held) + " (two slabs of 64 " +
                       (run.result.slabAxis == 0 ? "inlines" : "crosslines") +
                       ", the coarser levels, the trace index and read-ahead), more than the " +
                       mebibytes(m_options.memoryLimit) + " that --memory allows");
    run.result.heldBytes = held;
    run.writeFile(bvxPath);
    run.result.notes = run.notes();
    return run.result;
}
