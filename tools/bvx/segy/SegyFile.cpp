#include "segy/SegyFile.h"

#include "util/BvxError.h"

#include <segyio/segy.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

bool readableFormat(int format) {
    return format == SEGY_IBM_FLOAT_4_BYTE || format == SEGY_SIGNED_INTEGER_4_BYTE ||
           format == SEGY_SIGNED_SHORT_2_BYTE || format == SEGY_IEEE_FLOAT_4_BYTE ||
           format == SEGY_SIGNED_CHAR_1_BYTE;
}

// Revision 2 numbers its sample formats 1 to 16; anything else is not a format code.
bool plausibleFormat(int code) {
    return code >= 1 && code <= 16;
}

// Binary header bytes of revision 2 that segyio does not name (1-based, as the standard).
constexpr int BIN_BYTE_ORDER = 3297;        // 0x01020304 in the file's byte order
constexpr int BIN_EXT_SAMPLES = 3269;       // extended samples per trace, 32 bits
constexpr int BIN_EXT_INTERVAL = 3273;      // extended sample interval, IEEE double
constexpr int BIN_EXT_TRACE_HEADERS = 3507; // extension trace headers per trace
constexpr int BIN_HEADER_START = 3201;
// More extension headers than a 16-bit count holds are damage, not a file.
constexpr int MAX_EXTENSION_HEADERS = 65535;

// Decodes an unsigned value of up to four bytes straight from the stored header, without segyio.
// Positions count from the start of the file, so byte 3269 is offset 68 in the buffer. The bytes
// 00 05 give 5 as big-endian and 1280 as little-endian.
std::uint32_t bytesAt(const char* binary, int byte, int width, bool littleEndian) {
    const unsigned char* b =
        reinterpret_cast<const unsigned char*>(binary) + (byte - BIN_HEADER_START);
    std::uint32_t v = 0;
    for (int k = 0; k < width; ++k)
        v = littleEndian ? v | static_cast<std::uint32_t>(b[k]) << (8 * k) : (v << 8) | b[k];
    return v;
}

double doubleAt(const char* binary, int byte, bool littleEndian) {
    const std::uint64_t high = bytesAt(binary, byte, 4, littleEndian);
    const std::uint64_t low = bytesAt(binary, byte + 4, 4, littleEndian);
    const std::uint64_t bits = littleEndian ? (low << 32) | high : (high << 32) | low;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The magnitude of an IBM float (big-endian word) as a double, exact.
double ibmMagnitude(const unsigned char* word) {
    const std::uint32_t fraction = static_cast<std::uint32_t>(word[1]) << 16 |
                                   static_cast<std::uint32_t>(word[2]) << 8 | word[3];
    return std::ldexp(static_cast<double>(fraction), 4 * ((word[0] & 0x7F) - 64) - 24);
}

// A sample interval of a 16-bit header field: positive as the signed field segyio reads is
// valid; above 32767 us it is doubtful (a negative number to some writers, a long interval
// to others).
struct IntervalField {
    std::int32_t value = 0;
    bool valid() const { return value > 0; }
    unsigned asUnsigned() const { return static_cast<unsigned>(value) & 0xFFFFu; }
};

// The major revision, byte 3501 in either byte order; some little-endian writers store the
// revision as a 16-bit number of their own order, which puts it at 3502 (no revision has a
// minor number above 1).
int revisionMajor(const char* raw, bool littleEndian) {
    const int at = SEGY_BIN_SEGY_REVISION - BIN_HEADER_START;
    const int major = static_cast<unsigned char>(raw[at]);
    return littleEndian ? std::max(major, static_cast<int>(static_cast<unsigned char>(raw[at + 1])))
                        : major;
}

// Width of the trace header field at a byte, as segyio knows it: a probe byte at the
// field's start lands at the top of its value. 0 where no field starts.
int fieldWidthAt(int byte) {
    char probe[SEGY_TRACE_HEADER_SIZE] = {};
    probe[byte - 1] = 1;
    std::int32_t v = 0;
    if (segy_get_field(probe, byte, &v) != SEGY_OK)
        return 0;
    // In a 4-byte field the probe reads as 0x01000000, in a 2-byte field as 0x0100.
    return v == 1 << 24 ? 4 : 2;
}

} // namespace

SegyFile::SegyFile(const std::string& path)
    : m_path(path), m_file(nullptr), m_format(0), m_samples(0), m_traces(0), m_traceBytes(0),
      m_extensionHeaders(0), m_trace0(0), m_measurementSystem(0), m_interval(0.0),
      m_littleEndian(false) {
    m_file = segy_open(path.c_str(), "rb");
    if (!m_file)
        throw BvxError(BvxError::cannotOpen(path));
    try {
        inspect();
    } catch (...) {
        segy_close(m_file); // a constructor that throws has no destructor to do it
        m_file = nullptr;
        throw;
    }
}

// An explicit byte order mark decides first; without one, the format code does. The two readings
// of the code cannot both be plausible: a value of 1 to 16 is at least 256 once its two bytes are
// swapped. Format 5, for instance, reads as 1280 in the wrong order.
void SegyFile::detectByteOrder(const char* raw) {
    const std::uint32_t order = bytesAt(raw, BIN_BYTE_ORDER, 4, false);
    const int big = static_cast<int>(bytesAt(raw, SEGY_BIN_FORMAT, 2, false));
    const int little = static_cast<int>(bytesAt(raw, SEGY_BIN_FORMAT, 2, true));
    if (order == 0x01020304u)
        m_littleEndian = false;
    else if (order == 0x04030201u)
        m_littleEndian = true;
    else if (plausibleFormat(big))
        m_littleEndian = false;
    else if (plausibleFormat(little))
        m_littleEndian = true;
    else
        fail("is not a SEG-Y file, or an unknown byte order (sample format code " +
             std::to_string(big) + " big-endian, " + std::to_string(little) + " little-endian)");
    m_format = m_littleEndian ? little : big;
    if (!readableFormat(m_format))
        fail("has sample format code " + std::to_string(m_format) +
             ", which bvx does not read (1, 2, 3, 5 or 8)");
}

void SegyFile::inspect() {
    for (int byte = 1; byte <= SEGY_TRACE_HEADER_SIZE; ++byte)
        m_fieldWidth[byte - 1] = static_cast<std::uint8_t>(fieldWidthAt(byte));
    char raw[SEGY_BINARY_HEADER_SIZE];
    // segyio hands the binary header over as stored until it knows the byte order.
    if (segy_binheader(m_file, raw) != SEGY_OK)
        fail("is not a SEG-Y file (shorter than its 3600 bytes of headers)");
    detectByteOrder(raw);
    if (segy_set_format(m_file, m_format | (m_littleEndian ? SEGY_LSB : SEGY_MSB)) != SEGY_OK)
        fail("has a sample format segyio refuses");
    char binary[SEGY_BINARY_HEADER_SIZE];
    if (segy_binheader(m_file, binary) != SEGY_OK)
        fail("is not a SEG-Y file (shorter than its 3600 bytes of headers)");
    std::int32_t extended = 0;
    segy_get_bfield(binary, SEGY_BIN_EXT_HEADERS, &extended);
    if (extended < 0)
        fail("has a variable number of extended textual headers, which bvx does not read");
    m_trace0 = segy_trace0(binary);
    if (m_trace0 < SEGY_TEXT_HEADER_SIZE + SEGY_BINARY_HEADER_SIZE)
        fail("has a broken count of extended textual headers");
    learnSampleCount(binary, raw);
    m_traceBytes = segy_trsize(m_format, m_samples);
    if (m_traceBytes <= 0)
        fail("has traces of an unsupported size");
    learnExtensionHeaders(raw);
    if (m_traces <= 0)
        fail("holds no traces");
    std::int32_t system = 0;
    segy_get_bfield(binary, SEGY_BIN_MEASUREMENT_SYSTEM, &system);
    m_measurementSystem = system;
    learnSampleInterval(binary, raw);
}

bool SegyFile::firstTraceField(int byte, std::int32_t* value) {
    // segyio hands a header it reads over in big-endian order, whatever the file's, unlike
    // the bytes of whole traces (field()).
    char header[SEGY_TRACE_HEADER_SIZE];
    return segy_traceheader(m_file, 0, header, m_trace0, 0) == SEGY_OK &&
           segy_get_field(header, byte, value) == SEGY_OK;
}

void SegyFile::learnSampleCount(const char* binary, const char* raw) {
    // Counts are unsigned 16-bit; revision 2 may give a 32-bit count that overrides them.
    std::int32_t count16 = 0;
    segy_get_bfield(binary, SEGY_BIN_SAMPLES, &count16);
    long long samples = count16 & 0xFFFF;

    const std::uint32_t ext = bytesAt(raw, BIN_EXT_SAMPLES, 4, m_littleEndian);
    if (revisionMajor(raw, m_littleEndian) >= 2 && ext > 0)
        samples = ext;
    if (samples <= 0) {
        // Some writers leave the binary header's count empty; the first trace says it.
        std::int32_t count = 0;
        if (firstTraceField(SEGY_TR_SAMPLE_COUNT, &count))
            samples = count & 0xFFFF;
    }
    if (samples <= 0)
        fail("gives no number of samples per trace");
    // Beyond this a trace's bytes, with every extension header it may have, no longer fit
    // the counts that segyio keeps.
    if (samples >
        (std::numeric_limits<int>::max() - SEGY_TRACE_HEADER_SIZE * (1 + MAX_EXTENSION_HEADERS)) /
            4)
        fail("claims " + std::to_string(samples) + " samples per trace");
    m_samples = static_cast<int>(samples);
}

void SegyFile::learnExtensionHeaders(const char* raw) {

    // Revision 2 counts them in 16 bits at 3507; a 32-bit count there is read too, for the
    // writers that follow the standard's table to the letter. The count that makes the
    // file a whole number of traces is taken, the 16-bit one first.
    std::vector<long long> counts{0};
    if (revisionMajor(raw, m_littleEndian) >= 2) {
        counts[0] = bytesAt(raw, BIN_EXT_TRACE_HEADERS, 2, m_littleEndian);
        const long long wide = bytesAt(raw, BIN_EXT_TRACE_HEADERS, 4, m_littleEndian);
        if (wide != counts[0] && wide <= MAX_EXTENSION_HEADERS)
            counts.push_back(wide);
    }
    int rc = SEGY_OK;
    for (const long long count : counts) {
        m_extensionHeaders = static_cast<int>(count);
        rc = segy_traces(m_file, &m_traces, m_trace0,
                         m_traceBytes + SEGY_TRACE_HEADER_SIZE * m_extensionHeaders);
        if (rc == SEGY_OK)
            return;
    }
    m_extensionHeaders = static_cast<int>(counts[0]);
    if (rc == SEGY_TRACE_SIZE_MISMATCH)
        fail("is truncated or damaged: after its headers it does not hold a whole number of " +
             std::to_string(traceStride()) + "-byte traces (" + std::to_string(traceHeaderBytes()) +
             " bytes of headers" +
             (m_extensionHeaders ? ", " + std::to_string(m_extensionHeaders) + " of them extensions"
                                 : std::string()) +
             ", " + std::to_string(m_samples) + " samples)");
    fail("cannot be read (no traces after the headers)");
}

void SegyFile::learnSampleInterval(const char* binary, const char* raw) {
    IntervalField fromBinary, fromTrace;
    segy_get_bfield(binary, SEGY_BIN_INTERVAL, &fromBinary.value);
    if (!firstTraceField(SEGY_TR_SAMPLE_INTER, &fromTrace.value))
        fail("cannot be read (no first trace header)");
    // Revision 2's extended interval, where set, overrides the binary header's.

    double binaryInterval = fromBinary.value;
    if (revisionMajor(raw, m_littleEndian) >= 2) {
        const double extended = doubleAt(raw, BIN_EXT_INTERVAL, m_littleEndian);
        if (std::isfinite(extended) && extended > 0.0 && extended <= 1e9) {
            binaryInterval = extended;
            fromBinary.value = 1; // valid
        }
    }
    const double traceInterval = fromTrace.value;
    if (fromBinary.valid() && fromTrace.valid() && binaryInterval != traceInterval)
        fail("gives two sample intervals: " + std::to_string(std::lround(binaryInterval)) +
             " us in its binary header, " + std::to_string(fromTrace.value) +
             " us in its first trace header");
    if (fromBinary.valid()) {
        m_interval = binaryInterval;
        return;
    }
    if (fromTrace.valid()) {
        m_interval = traceInterval;
        return;
    }
    // Neither is a positive 16-bit number. One nonzero value that the other header does
    // not contradict is an interval above 32767 us, as an unsigned field holds it.
    if (fromBinary.value != 0 && (fromTrace.value == 0 || fromTrace.value == fromBinary.value)) {
        m_interval = fromBinary.asUnsigned();
        return;
    }
    if (fromBinary.value == 0 && fromTrace.value != 0) {
        m_interval = fromTrace.asUnsigned();
        return;
    }
    fail("gives no sample interval (binary header " + std::to_string(fromBinary.value) +
         ", first trace header " + std::to_string(fromTrace.value) + ")");
}

// The range tests come first and keep the table index within its 240 entries.
bool SegyFile::isField(int byte) const {
    return byte >= 1 && byte <= SEGY_TRACE_HEADER_SIZE && m_fieldWidth[byte - 1] != 0;
}

std::int32_t SegyFile::field(const unsigned char* header, int byte) const {
    if (!isField(byte))
        throw BvxError("byte " + std::to_string(byte) + " is not a trace header field");
    std::int32_t value = 0;
    if (!m_littleEndian) {
        segy_get_field(reinterpret_cast<const char*>(header), byte, &value);
        return value;
    }
    const int width = m_fieldWidth[byte - 1];
    char stored[SEGY_TRACE_HEADER_SIZE] = {};
    // segyio decodes fields as big-endian, so the field's bytes are reversed into an otherwise
    // empty header at the same position. For a 4-byte field at byte 189, bytes 189 to 192 are
    // swapped end for end.
    std::reverse_copy(header + byte - 1, header + byte - 1 + width, stored + byte - 1);
    segy_get_field(stored, byte, &value);
    return value;
}

int SegyFile::toNative(unsigned char* samples, int count) const {
    if (m_format != SEGY_IBM_FLOAT_4_BYTE) {
        // Little-endian integers and IEEE floats are this host's own.
        if (!m_littleEndian)
            segy_to_native(m_format, count, samples);
        return 0;
    }
    // IBM floats get their big-endian order back before segyio converts them; those
    // beyond float's range (which segyio makes infinite or NaN) saturate instead.
    int saturated = 0;
    for (int k = 0; k < count; ++k) {
        unsigned char* word = samples + 4 * k;
        if (m_littleEndian)
            std::reverse(word, word + 4);
        // Below exponent 0x61 every IBM float fits; the magnitude is needed only above.
        if ((word[0] & 0x7F) > 0x60 && ibmMagnitude(word) > std::numeric_limits<float>::max()) {
            // The largest IBM float below float's limit converts to exactly that limit.
            word[0] = static_cast<unsigned char>((word[0] & 0x80) | 0x60);
            word[1] = word[2] = word[3] = 0xFF;
            ++saturated;
        }
    }
    segy_to_native(m_format, count, samples);
    return saturated;
}

SegyFile::SegyFile(const std::string& path, const std::string& textHeader, int samples,
                   int intervalMicroseconds, int measurementSystem, const std::string& shownAs)
    : m_path(shownAs.empty() ? path : shownAs), m_file(nullptr), m_format(SEGY_IEEE_FLOAT_4_BYTE),
      m_samples(samples), m_traces(0), m_traceBytes(0), m_extensionHeaders(0),
      m_trace0(SEGY_TEXT_HEADER_SIZE + SEGY_BINARY_HEADER_SIZE),
      m_measurementSystem(measurementSystem), m_interval(intervalMicroseconds),
      m_littleEndian(false) {
    if (samples <= 0 || samples > 65535)
        throw BvxError("SEG-Y traces hold 1 to 65535 samples, not " + std::to_string(samples));
    if (intervalMicroseconds <= 0 || intervalMicroseconds > 65535)
        throw BvxError("a SEG-Y sample interval is 1 to 65535 us, not " +
                       std::to_string(intervalMicroseconds));
    errno = 0;
    m_file = segy_open(path.c_str(), "w+b");
    if (!m_file)
        throw BvxError("cannot create " + m_path +
                       (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
    try {
        writeHeaders(textHeader, intervalMicroseconds);
    } catch (...) {
        segy_close(m_file);
        m_file = nullptr;
        throw;
    }
}

void SegyFile::writeHeaders(const std::string& textHeader, int intervalMicroseconds) {
    const int samples = m_samples;
    const int measurementSystem = m_measurementSystem;
    std::string text = textHeader;
    // Pads a short text with blanks and cuts a long one, giving exactly 3200 characters; the null
    // added below makes the buffer 3201.
    text.resize(SEGY_TEXT_HEADER_SIZE, ' ');
    std::vector<char> textBuffer(text.begin(), text.end());
    textBuffer.push_back('\0');
    char binary[SEGY_BINARY_HEADER_SIZE];
    std::memset(binary, 0, sizeof binary);
    segy_set_bfield(binary, SEGY_BIN_INTERVAL, intervalMicroseconds);
    segy_set_bfield(binary, SEGY_BIN_INTERVAL_ORIG, intervalMicroseconds);
    segy_set_bfield(binary, SEGY_BIN_SAMPLES, samples);
    segy_set_bfield(binary, SEGY_BIN_SAMPLES_ORIG, samples);
    segy_set_bfield(binary, SEGY_BIN_FORMAT, SEGY_IEEE_FLOAT_4_BYTE);
    segy_set_bfield(binary, SEGY_BIN_MEASUREMENT_SYSTEM, measurementSystem);
    // Revision 1.0, with the major number in the high byte.
    segy_set_bfield(binary, SEGY_BIN_SEGY_REVISION, 0x0100);
    // States that all traces have the same length, which lets a reader compute where each one
    // starts.
    segy_set_bfield(binary, SEGY_BIN_TRACE_FLAG, 1);
    errno = 0;
    if (segy_write_textheader(m_file, 0, textBuffer.data()) != SEGY_OK ||
        segy_write_binheader(m_file, binary) != SEGY_OK)
        failWrite("its headers");
    if (segy_set_format(m_file, SEGY_IEEE_FLOAT_4_BYTE) != SEGY_OK)
        fail("cannot be set to IEEE floats");
    // Needed before any trace is written, as it fixes their spacing. With 1000 samples a trace
    // takes 240 + 4000 bytes, so trace 2 starts at 3600 + 2 * 4240 = 12080.
    m_traceBytes = segy_trsize(m_format, samples);
}

// The result of segy_close is dropped here; a writer that must know whether its data arrived calls
// close first.
SegyFile::~SegyFile() {
    if (m_file)
        segy_close(m_file);
}

void SegyFile::fail(const std::string& what) const {
    throw BvxError(m_path + " " + what);
}

void SegyFile::failWrite(const std::string& what) const {
    // Copied before the message is built, since building strings may change errno. Callers set
    // errno to 0 before the write, so 0 here means the system gave no reason.
    const int error = errno;
    throw BvxError(
        "cannot write " + m_path + ": " +
        (error != 0 ? std::string(std::strerror(error)) : std::string("the write failed")) + " (" +
        what + ")");
}

// Returns an empty string, not an exception, when the header cannot be read.
std::string SegyFile::textHeader() {
    char text[SEGY_TEXT_HEADER_SIZE + 1];
    if (segy_read_textheader(m_file, text) != SEGY_OK)
        return std::string();
    text[SEGY_TEXT_HEADER_SIZE] = '\0';
    return std::string(text);
}

void SegyFile::writeTraceHeader(int trace, const char header[SEGY_TRACE_HEADER_SIZE]) {
    errno = 0;
    if (segy_write_traceheader(m_file, trace, header, m_trace0, m_traceBytes) != SEGY_OK)
        failWrite("the header of trace " + std::to_string(trace + 1));
}

// Converts the caller's samples in place to the file's byte order, so the buffer no longer holds
// usable floats afterwards.
void SegyFile::writeTrace(int trace, float* samples) {
    errno = 0;
    if (segy_from_native(m_format, m_samples, samples) != SEGY_OK ||
        segy_writetrace(m_file, trace, samples, m_trace0, m_traceBytes) != SEGY_OK)
        failWrite("trace " + std::to_string(trace + 1));
}

void SegyFile::close() {
    if (!m_file)
        return;
    segy_file_handle* file = m_file;
    // Cleared before closing, so that the destructor does not close the handle again if failWrite
    // throws. A second call to close does nothing.
    m_file = nullptr;
    errno = 0;
    if (segy_close(file) != SEGY_OK)
        failWrite("its last traces");
}
