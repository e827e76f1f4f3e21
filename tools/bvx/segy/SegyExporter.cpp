/*
 * Converts level 0 of a bricked file into a SEG-Y file of IEEE floats. Everything that can be
 * derived from the geometry and info alone (trace timing, coordinate scalar, count of inexact
 * codes) is worked out before the output is created, so an interval or delay that SEG-Y cannot
 * hold is refused early. Samples and mask are then read in slabs of up to 64 inlines, and each
 * grid position gets a header and a trace, dead or live. The SEG-Y file is closed before the
 * temporary output is committed, so a late write error still prevents the replacement.
 */
#include "segy/SegyExporter.h"

#include "OivVolumeNodes/vv/vvWriterSignature.h"
#include "format/BvxVolume.h"
#include "segy/SegyFile.h"
#include "segy/SegyTextHeader.h"
#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <segyio/segy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The range test runs before the cast, which would otherwise change a large value silently. It
// covers 32 bits whatever the field's width; the 16-bit delay is bounded earlier, by traceTiming.
// A byte where segyio knows no field is refused as well.
void setField(char* header, int byte, long long value, const char* what) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max() ||
        segy_set_field(header, byte, static_cast<std::int32_t>(value)) != SEGY_OK)
        throw BvxError(std::string("cannot put the ") + what + " " + std::to_string(value) +
                       " into trace header byte " + std::to_string(byte));
}

// The codes of an integer format that a float sample does not carry back: decoded as the
// reader decodes them and encoded again as an import encodes them, they give another code.
int inexactCodes(int format, double lo, double hi) {
    const SampleConvertFn decode = vvSelectSampleConversion(format, SAMPLE_FLOAT32);
    const SampleConvertFn encode = vvSelectSampleConversion(SAMPLE_FLOAT32, format);
    const int bytes = vvBrickStore::sampleFormatSize(format);
    // Float files leave here with 0, since the test below enumerates codes of one or two bytes
    // only.
    if (!decode || !encode || bytes > 2)
        return 0;
    // 256 codes for one byte, 65536 for two.
    const int count = 1 << (8 * bytes);
    // Every code's bits once, in a buffer wide enough for the floats they become.
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(count) * bytes);
    for (int c = 0; c < count; ++c) {
        // Counting through the bit patterns covers negative codes too: for a signed byte, patterns
        // 128 to 255 are -128 to -1.
        const std::uint16_t bits = static_cast<std::uint16_t>(c);
        if (bytes == 1)
            codes[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(bits);
        else
            std::memcpy(&codes[2 * static_cast<std::size_t>(c)], &bits, 2);
    }
    // Both conversions work in place. The packed codes fill only the front of the buffer (256 of
    // 1024 bytes for int8), decoding widens them to one float each, and encoding packs the result
    // at the front again, where it is compared with the untouched copy in codes.
    std::vector<float> buffer(static_cast<std::size_t>(count));
    std::memcpy(buffer.data(), codes.data(), codes.size());
    decode(buffer.data(), count, lo, hi);
    encode(buffer.data(), count, lo, hi);
    int inexact = 0;
    const std::uint8_t* back = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (int c = 0; c < count; ++c)
        inexact += std::memcmp(back + static_cast<std::size_t>(c) * bytes,
                               codes.data() + static_cast<std::size_t>(c) * bytes, bytes) != 0;
    return inexact;
}

const char* unitName(int unit) {
    return unit == 1 ? "METRES" : unit == 2 ? "FEET" : "UNKNOWN UNIT";
}

// The sampling along the trace as SEG-Y states it: the delay time is a 16-bit number of
// milliseconds times the time scalar (or divided by its negation).
struct TraceTiming {
    long long intervalUs = 0;
    long long firstUs = 0;
    long long delay = 0;
    int timeScalar = 1; // written only when not 1, so that whole short delays read as before
};

// Turns steps into microseconds and finds a delay and scalar that express the first sample without
// rounding; throws when the interval or the first sample cannot be expressed.
TraceTiming traceTiming(const std::string& bvxPath, const vvSurveyGeometry& g, int us) {
    TraceTiming t;
    // Widened before multiplying, so that the product cannot overflow int ahead of the range
    // check.
    t.intervalUs = static_cast<long long>(g.sampleInterval) * us;
    t.firstUs = static_cast<long long>(g.firstSample) * us;
    if (t.intervalUs <= 0 || t.intervalUs > SegyExporter::MAX_INTERVAL_US)
        throw BvxError(bvxPath + ": a sample interval of " + std::to_string(t.intervalUs) +
                       " us does not fit SEG-Y (1 to 65535 us)");
    // The coarsest scalar that carries the first sample exactly: fractions of a millisecond
    // by a divisor, delays beyond 16 bits by a multiplier.
    for (const int scalar : {1, -10, -100, -1000, 10, 100, 1000, 10000}) {
        // Microseconds per delay unit: scalar 1 gives 1000, -10 gives 100, and 10 gives 10000.
        const long long unitUs = scalar > 0 ? 1000LL * scalar : 1000LL / -scalar;
        if (t.firstUs % unitUs != 0)
            continue;
        // A first sample at 2500 us is no multiple of 1000, so scalar -10 takes it with a delay of
        // 25. One at 40000000 us would need a delay of 40000 at scalar 1, beyond 16 bits; the
        // divisors only make it larger, and scalar 10 stores 4000.
        const long long delay = t.firstUs / unitUs;
        if (delay < std::numeric_limits<std::int16_t>::min() ||
            delay > std::numeric_limits<std::int16_t>::max())
            continue;
        t.delay = delay;
        t.timeScalar = scalar;
        return t;
    }
    throw BvxError(bvxPath + ": the first sample at " + std::to_string(t.firstUs) +
                   " us is not a SEG-Y delay time (16 bits with a time scalar)");
}

// "1000", "-2.5": microseconds as milliseconds, exactly.
std::string milliseconds(long long us) {
    std::string text = std::to_string(us / 1000);
    // Integer division turns -500 into 0 and loses the sign, so it is put back here to give
    // "-0.5".
    if (us < 0 && us > -1000)
        text = "-" + text;
    long long fraction = (us < 0 ? -us : us) % 1000;
    if (fraction == 0)
        return text;
    // Adding 1000 keeps the leading zeros: 50 becomes "1050", then "050", and "05" once trimmed.
    // The loop ends because a nonzero fraction has a nonzero digit.
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0')
        digits.pop_back();
    return text + "." + digits;
}

// CDP coordinates in centimetres where they fit 32 bits, coarser where they do not.
int coordinateScalar(const vvSurveyGeometry& g) {
    double largest = 0.0;
    for (int k = 0; k < 4; ++k)
        largest = std::max({largest, std::fabs(g.cornerX[k]), std::fabs(g.cornerY[k])});
    // The limit of 2.0e9 stays under the 32-bit maximum of 2147483647. Corners below 20000000
    // units keep two decimals, those below 200000000 keep one, and larger ones are stored as whole
    // units.
    if (largest * 100.0 < 2.0e9)
        return -100;
    return largest * 10.0 < 2.0e9 ? -10 : 1;
}

} // namespace

SegyExporter::SegyExporter(const Options& options, ProgressBar& progress)
    : m_options(options), m_progress(progress) {}

std::string SegyExporter::textHeader(const vvSurveyGeometry& g, const vvBrickedSeismicInfo& info,
                                     long long intervalUs, long long firstUs) const {
    std::vector<std::string> cards;
    cards.push_back("EXPORTED BY BVX FROM A BRICKED VOLUME FILE");
    cards.push_back("INLINES " + std::to_string(g.firstInline) + " TO " +
                    std::to_string(g.lastInline()) + " STEP " + std::to_string(g.inlineStep) +
                    " IN BYTE " + std::to_string(m_options.inlineByte));
    cards.push_back("CROSSLINES " + std::to_string(g.firstCrossline) + " TO " +
                    std::to_string(g.lastCrossline()) + " STEP " + std::to_string(g.crosslineStep) +
                    " IN BYTE " + std::to_string(m_options.crosslineByte));
    cards.push_back("SAMPLES " + std::to_string(g.size[2]) + " INTERVAL " +
                    std::to_string(intervalUs) + " US, FIRST AT " + milliseconds(firstUs) + " MS");
    cards.push_back(std::string("CDP X AND Y IN BYTES 181 AND 185, SCALAR IN BYTE 71, ") +
                    unitName(g.coordinateUnit));
    cards.push_back("SAMPLES AS IEEE FLOATS (FORMAT 5)");
    cards.push_back(SegyTextHeader::rangeCard(info.m_sampleFormat,
                                              static_cast<float>(info.m_minValue),
                                              static_cast<float>(info.m_maxValue)));
    // Blank cards fill the gap so that the closing card lands on the last line of the header.
    while (cards.size() < SegyTextHeader::CARDS - 1)
        cards.emplace_back();
    cards.push_back("END EBCDIC");
    return SegyTextHeader::compose(cards);
}

void SegyExporter::traceHeader(const vvSurveyGeometry& g, int i, int j, bool live, int scalar,
                               long long intervalUs, long long delay, int timeScalar,
                               char* header) const {
    // A negative scalar divides on reading, so the coordinate is multiplied here: with -100,
    // 1234.56 is stored as 123456.
    const double perUnit = scalar < 0 ? -scalar : 1.0;
    // Inline-major position, the same number that write() uses to place the trace. It cannot
    // overflow because write() refuses grids with more traces than an int holds.
    const int t = i * g.size[1] + j;
    double x = 0.0, y = 0.0;
    g.world(i, j, &x, &y);
    // The buffer is reused from trace to trace, so clearing it keeps old values out of fields that
    // are not set below, such as a skipped time scalar.
    std::memset(header, 0, SEGY_TRACE_HEADER_SIZE);
    setField(header, SEGY_TR_SEQ_LINE, t + 1, "trace number");
    setField(header, SEGY_TR_SEQ_FILE, t + 1, "trace number");
    setField(header, SEGY_TR_TRACE_ID, live ? 1 : 2, "trace identification");
    setField(header, SEGY_TR_SOURCE_GROUP_SCALAR, scalar, "coordinate scalar");
    setField(header, SEGY_TR_CDP_X, std::llround(x * perUnit), "x coordinate");
    setField(header, SEGY_TR_CDP_Y, std::llround(y * perUnit), "y coordinate");
    setField(header, SEGY_TR_COORD_UNITS, 1, "coordinate unit");
    setField(header, SEGY_TR_SAMPLE_COUNT, g.size[2], "sample count");
    setField(header, SEGY_TR_SAMPLE_INTER, intervalUs, "sample interval");
    setField(header, SEGY_TR_DELAY_REC_TIME, delay, "delay time");
    if (timeScalar != 1)
        setField(header, SEGY_TR_SCALAR_TRACE_HEADER, timeScalar, "time scalar");
    // The line numbers go in last, so they prevail if a chosen byte coincides with a field set
    // above.
    setField(header, m_options.inlineByte,
             static_cast<long long>(g.firstInline) + static_cast<long long>(i) * g.inlineStep,
             "inline");
    setField(header, m_options.crosslineByte,
             static_cast<long long>(g.firstCrossline) + static_cast<long long>(j) * g.crosslineStep,
             "crossline");
}

SegyExporter::Summary SegyExporter::write(const std::string& bvxPath, const std::string& segyPath) {
    BvxVolume volume(bvxPath);
    const vvSurveyGeometry g = volume.numberedGeometry();
    const vvBrickedSeismicInfo& info = volume.info();
    const int n0 = g.size[0], n1 = g.size[1], n2 = g.size[2];
    if (n0 <= 0 || n1 <= 0 || n2 <= 0)
        throw BvxError(bvxPath + " holds an empty volume");
    if (static_cast<long long>(n0) * n1 > std::numeric_limits<int>::max())
        throw BvxError(bvxPath + " has more traces than a SEG-Y file can number");
    // An explicit option overrides the step length recorded in the file.
    const int us = m_options.microsecondsPerStep > 0
                       ? m_options.microsecondsPerStep
                       : vvWriterSignature::microsecondsPerStep(volume.records().info());
    const TraceTiming timing = traceTiming(bvxPath, g, us);
    Summary summary;
    summary.inexactCodes = inexactCodes(info.m_sampleFormat, static_cast<float>(info.m_minValue),
                                        static_cast<float>(info.m_maxValue));
    const int scalar = coordinateScalar(g);

    AtomicOutput output(segyPath);
    const int system = g.coordinateUnit == 1 || g.coordinateUnit == 2 ? g.coordinateUnit : 0;
    // Bytes go to the temporary file, while segyPath is the name shown in error messages. The
    // interval fits an int because traceTiming has capped it at 65535.
    SegyFile segy(output.temporary(), textHeader(g, info, timing.intervalUs, timing.firstUs), n2,
                  static_cast<int>(timing.intervalUs), system, segyPath);
    // Slab by slab of inlines: memory holds one slab, whatever the number of inlines.
    const int slab = std::min(n0, 64);
    std::vector<float> samples(static_cast<std::size_t>(slab) * n1 * n2);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(slab) * n1);
    std::vector<float> trace(static_cast<std::size_t>(n2));
    char header[SEGY_TRACE_HEADER_SIZE];
    m_progress.start("writing traces", static_cast<std::uint64_t>(n0) * n1);
    for (int i0 = 0; i0 < n0; i0 += slab) {
        // The last slab may be shorter: 150 inlines are read as 64, 64 and 22. The buffers are
        // sized for a full slab and serve all of them.
        const int count = std::min(slab, n0 - i0);
        const int origin[3] = {i0, 0, 0};
        const int size[3] = {count, n1, n2};
        const int area[2] = {count, n1};
        // Clears what the slab before left behind, so a sample that the read does not set is 0.
        std::fill(samples.begin(), samples.end(), 0.0f);
        if (!volume.readFloat(0, origin, size, samples.data()) ||
            !volume.readMask(0, origin, area, mask.data()))
            throw BvxError("cannot read the 64 inlines from inline " +
                           std::to_string(g.firstInline + i0 * g.inlineStep) + " of " + bvxPath);
        for (int di = 0; di < count; ++di) {
            for (int j = 0; j < n1; ++j) {
                const std::size_t at = static_cast<std::size_t>(di) * n1 + j;
                const bool live = mask[at] != 0;
                traceHeader(g, i0 + di, j, live, scalar, timing.intervalUs, timing.delay,
                            timing.timeScalar, header);
                const int t = (i0 + di) * n1 + j;
                segy.writeTraceHeader(t, header);
                // writeTrace converts its buffer to file byte order in place, so each trace goes
                // through a scratch copy that has to be refilled every time, also with zeros for a
                // dead trace.
                if (live)
                    std::copy_n(samples.data() + at * n2, n2, trace.begin());
                else
                    std::fill(trace.begin(), trace.end(), 0.0f);
                segy.writeTrace(t, trace.data());
                ++summary.traces;
                summary.deadTraces += !live;
            }
            m_progress.advance(static_cast<std::uint64_t>(n1));
        }
    }
    m_progress.finish();
    // Closing reports a failure to write the last traces by throwing, which leaves the commit
    // undone. The destructor would close the file too, but without reporting an error.
    segy.close();
    output.commit();
    return summary;
}
