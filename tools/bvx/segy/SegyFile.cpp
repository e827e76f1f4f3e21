/*
 * Wraps a segyio handle in one of two roles, chosen by the constructor. Opening an existing file
 * runs inspect, which learns byte order and format, then where the traces start, the samples per
 * trace, the trace size and the trace count, each step resting on those before it. Creating a file
 * writes the textual and binary headers first, after which traces are placed by zero-based index.
 * Failures surface as BvxError naming m_path, and the handle is released by close, by the
 * destructor, or by a constructor that fails.
 */
#include "segy/SegyFile.h"

#include "util/BvxError.h"

#include <segyio/segy.h>

#include <algorithm>
#include <cerrno>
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
constexpr int BIN_BYTE_ORDER = 3297;  // 0x01020304 in the file's byte order
constexpr int BIN_EXT_SAMPLES = 3269; // extended samples per trace, 32 bits
constexpr int BIN_HEADER_START = 3201;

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
      m_trace0(0), m_measurementSystem(0), m_interval(0.0), m_littleEndian(false) {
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
    char raw[SEGY_BINARY_HEADER_SIZE];
    // segyio hands the binary header over as stored until it knows the byte order.
    if (segy_binheader(m_file, raw) != SEGY_OK)
        fail("is not a SEG-Y file (shorter than its 3600 bytes of headers)");
    detectByteOrder(raw);
    if (segy_set_format(m_file, m_format | (m_littleEndian ? SEGY_LSB : SEGY_MSB)) != SEGY_OK)
        fail("has a sample format segyio refuses");
    // Read a second time now that segyio knows the byte order, so that segy_get_bfield decodes the
    // fields properly. The raw copy is kept for bytesAt, which does its own swapping.
    char binary[SEGY_BINARY_HEADER_SIZE];
    if (segy_binheader(m_file, binary) != SEGY_OK)
        fail("is not a SEG-Y file (shorter than its 3600 bytes of headers)");
    std::int32_t extended = 0;
    segy_get_bfield(binary, SEGY_BIN_EXT_HEADERS, &extended);
    if (extended < 0)
        fail("has a variable number of extended textual headers, which bvx does not read");
    // Each extended textual header adds 3200 bytes to the 3600 at the front, so two of them put
    // the first trace at byte 10000.
    m_trace0 = segy_trace0(binary);
    if (m_trace0 < SEGY_TEXT_HEADER_SIZE + SEGY_BINARY_HEADER_SIZE)
        fail("has a broken count of extended textual headers");
    // Has to precede the trace size, which in turn is needed to count the traces.
    learnSampleCount(binary, raw);
    m_traceBytes = segy_trsize(m_format, m_samples);
    if (m_traceBytes <= 0)
        fail("has traces of an unsupported size");
    const int rc = segy_traces(m_file, &m_traces, m_trace0, m_traceBytes);
    if (rc == SEGY_TRACE_SIZE_MISMATCH)
        fail("is truncated or damaged: after its headers it does not hold a whole number of " +
             std::to_string(m_traceBytes + SEGY_TRACE_HEADER_SIZE) + "-byte traces");
    if (rc != SEGY_OK)
        fail("cannot be read (no traces after the headers)");
    if (m_traces <= 0)
        fail("holds no traces");
    std::int32_t system = 0;
    segy_get_bfield(binary, SEGY_BIN_MEASUREMENT_SYSTEM, &system);
    m_measurementSystem = system;
    float dt = 0.0f;
    // The fallback passed in is 0, so a file from which segyio derives no interval fails this
    // test; the negated form refuses NaN too.
    if (segy_sample_interval(m_file, 0.0f, &dt) != SEGY_OK || !(dt > 0.0f))
        fail("gives no sample interval");
    m_interval = dt;
    // Probed once here, so that isField and field can look widths up in a table.
    for (int byte = 1; byte <= SEGY_TRACE_HEADER_SIZE; ++byte)
        m_fieldWidth[byte - 1] = static_cast<std::uint8_t>(fieldWidthAt(byte));
}

void SegyFile::learnSampleCount(const char* binary, const char* raw) {
    // Counts are unsigned 16-bit; revision 2 may give a 32-bit count that overrides them.
    std::int32_t field = 0;
    segy_get_bfield(binary, SEGY_BIN_SAMPLES, &field);
    // The field is signed 16-bit, so a count of 40000 arrives as -25536; the mask restores it.
    long long samples = field & 0xFFFF;
    std::int32_t revision = 0;
    segy_get_bfield(binary, SEGY_BIN_SEGY_REVISION, &revision);
    const std::uint32_t ext = bytesAt(raw, BIN_EXT_SAMPLES, 4, m_littleEndian);
    // The high byte of the revision is the major number: 0x0200 gives 2, 0x0100 gives 1. Below 2
    // these bytes are not taken as a count.
    if ((revision & 0xFFFF) >> 8 >= 2 && ext > 0)
        samples = ext;
    if (samples <= 0) {
        // Some writers leave the binary header's count empty; the first trace says it.
        char header[SEGY_TRACE_HEADER_SIZE];
        std::int32_t count = 0;
        // A trace size of 0 will do because trace 0 starts at m_trace0 whatever the size, which is
        // not known yet.
        if (segy_traceheader(m_file, 0, header, m_trace0, 0) == SEGY_OK &&
            segy_get_field(header, SEGY_TR_SAMPLE_COUNT, &count) == SEGY_OK)
            samples = count & 0xFFFF;
    }
    if (samples <= 0)
        fail("gives no number of samples per trace");
    // Beyond this a trace's bytes no longer fit the counts that segyio keeps.
    if (samples > (std::numeric_limits<int>::max() - SEGY_TRACE_HEADER_SIZE) / 4)
        fail("claims " + std::to_string(samples) + " samples per trace");
    // The limit above works out to 536870851, so the cast loses nothing.
    m_samples = static_cast<int>(samples);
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

void SegyFile::toNative(unsigned char* samples, int count) const {
    if (!m_littleEndian) {
        segy_to_native(m_format, count, samples);
        return;
    }
    // Little-endian integers and IEEE floats are this host's own; IBM floats get their
    // big-endian order back before segyio converts them.
    if (m_format == SEGY_IBM_FLOAT_4_BYTE) {
        for (int k = 0; k < count; ++k)
            std::reverse(samples + 4 * k, samples + 4 * k + 4);
        segy_to_native(m_format, count, samples);
    }
}

SegyFile::SegyFile(const std::string& path, const std::string& textHeader, int samples,
                   int intervalMicroseconds, int measurementSystem, const std::string& shownAs)
    : m_path(shownAs.empty() ? path : shownAs), m_file(nullptr), m_format(SEGY_IEEE_FLOAT_4_BYTE),
      m_samples(samples), m_traces(0), m_traceBytes(0),
      m_trace0(SEGY_TEXT_HEADER_SIZE + SEGY_BINARY_HEADER_SIZE),
      m_measurementSystem(measurementSystem), m_interval(intervalMicroseconds),
      m_littleEndian(false) {
    // Both limits come from the 16-bit header fields that hold these numbers.
    if (samples <= 0 || samples > 65535)
        throw BvxError("SEG-Y traces hold 1 to 65535 samples, not " + std::to_string(samples));
    if (intervalMicroseconds <= 0 || intervalMicroseconds > 65535)
        throw BvxError("a SEG-Y sample interval is 1 to 65535 us, not " +
                       std::to_string(intervalMicroseconds));
    // Cleared so that the message quotes a system reason only if this call set one.
    errno = 0;
    m_file = segy_open(path.c_str(), "w+b");
    if (!m_file)
        throw BvxError("cannot create " + m_path +
                       (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
    try {
        writeHeaders(textHeader, intervalMicroseconds);
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the handle is closed here.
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

// The index counts from 0; the error message counts from 1, like the trace numbers in the headers.
void SegyFile::writeTraceHeader(int trace, const char header[240]) {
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
