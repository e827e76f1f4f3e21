#include "segy/SegyFile.h"

#include "util/BvxError.h"

#include <segyio/segy.h>

#include <cstring>
#include <vector>

namespace {

bool readableFormat(int format) {
    return format == SEGY_IBM_FLOAT_4_BYTE || format == SEGY_SIGNED_INTEGER_4_BYTE ||
           format == SEGY_SIGNED_SHORT_2_BYTE || format == SEGY_IEEE_FLOAT_4_BYTE ||
           format == SEGY_SIGNED_CHAR_1_BYTE;
}

} // namespace

SegyFile::SegyFile(const std::string& path)
    : m_path(path), m_file(nullptr), m_format(0), m_samples(0), m_traces(0), m_traceBytes(0),
      m_trace0(0), m_measurementSystem(0), m_interval(0.0) {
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
    // Mapping the file turns every trace read into a copy; plain reads serve when it fails.
    segy_mmap(m_file);
}

void SegyFile::inspect() {
    char binary[SEGY_BINARY_HEADER_SIZE];
    if (segy_binheader(m_file, binary) != SEGY_OK)
        fail("is not a SEG-Y file (shorter than its 3600 bytes of headers)");
    m_format = segy_format(binary);
    if (!readableFormat(m_format))
        fail("has sample format code " + std::to_string(m_format) +
             ", which bvx does not read (1, 2, 3, 5 or 8)");
    m_trace0 = segy_trace0(binary);
    if (m_trace0 < SEGY_TEXT_HEADER_SIZE + SEGY_BINARY_HEADER_SIZE)
        fail("has a broken count of extended textual headers");
    m_samples = segy_samples(binary);
    if (m_samples <= 0) {
        // Some writers leave the binary header's count empty; the first trace says it.
        char header[SEGY_TRACE_HEADER_SIZE];
        std::int32_t count = 0;
        if (segy_traceheader(m_file, 0, header, m_trace0, 0) == SEGY_OK &&
            segy_get_field(header, SEGY_TR_SAMPLE_COUNT, &count) == SEGY_OK)
            m_samples = count;
    }
    if (m_samples <= 0)
        fail("gives no number of samples per trace");
    m_traceBytes = segy_trsize(m_format, m_samples);
    if (m_traceBytes <= 0)
        fail("has traces of an unsupported size");
    if (segy_set_format(m_file, m_format) != SEGY_OK)
        fail("has a sample format segyio refuses");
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
    if (segy_sample_interval(m_file, 0.0f, &dt) != SEGY_OK || !(dt > 0.0f))
        fail("gives no sample interval");
    m_interval = dt;
}

SegyFile::SegyFile(const std::string& path, const std::string& textHeader, int samples,
                   int intervalMicroseconds, int measurementSystem)
    : m_path(path), m_file(nullptr), m_format(SEGY_IEEE_FLOAT_4_BYTE), m_samples(samples),
      m_traces(0), m_traceBytes(0), m_trace0(SEGY_TEXT_HEADER_SIZE + SEGY_BINARY_HEADER_SIZE),
      m_measurementSystem(measurementSystem), m_interval(intervalMicroseconds) {
    if (samples <= 0 || samples > 65535)
        throw BvxError("SEG-Y traces hold 1 to 65535 samples, not " + std::to_string(samples));
    if (intervalMicroseconds <= 0 || intervalMicroseconds > 65535)
        throw BvxError("a SEG-Y sample interval is 1 to 65535 us, not " +
                       std::to_string(intervalMicroseconds));
    m_file = segy_open(path.c_str(), "w+b");
    if (!m_file)
        throw BvxError("cannot create " + path);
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
    segy_set_bfield(binary, SEGY_BIN_SEGY_REVISION, 0x0100);
    segy_set_bfield(binary, SEGY_BIN_TRACE_FLAG, 1);
    if (segy_write_textheader(m_file, 0, textBuffer.data()) != SEGY_OK ||
        segy_write_binheader(m_file, binary) != SEGY_OK)
        fail("cannot be written (headers)");
    if (segy_set_format(m_file, SEGY_IEEE_FLOAT_4_BYTE) != SEGY_OK)
        fail("cannot be set to IEEE floats");
    m_traceBytes = segy_trsize(m_format, samples);
}

SegyFile::~SegyFile() {
    if (m_file)
        segy_close(m_file);
}

void SegyFile::fail(const std::string& what) const {
    throw BvxError(m_path + " " + what);
}

std::string SegyFile::textHeader() {
    char text[SEGY_TEXT_HEADER_SIZE + 1];
    if (segy_read_textheader(m_file, text) != SEGY_OK)
        return std::string();
    text[SEGY_TEXT_HEADER_SIZE] = '\0';
    return std::string(text);
}

void SegyFile::traceHeader(int trace, char header[240]) {
    if (segy_traceheader(m_file, trace, header, m_trace0, m_traceBytes) != SEGY_OK)
        fail("is damaged: cannot read the header of trace " + std::to_string(trace + 1));
}

void SegyFile::readTrace(int trace, void* samples) {
    if (segy_readtrace(m_file, trace, samples, m_trace0, m_traceBytes) != SEGY_OK ||
        segy_to_native(m_format, m_samples, samples) != SEGY_OK)
        fail("is damaged: cannot read trace " + std::to_string(trace + 1));
}

void SegyFile::readRawTrace(int trace, void* samples) {
    if (segy_readtrace(m_file, trace, samples, m_trace0, m_traceBytes) != SEGY_OK)
        fail("is damaged: cannot read trace " + std::to_string(trace + 1));
}

void SegyFile::toNative(void* samples) const {
    segy_to_native(m_format, m_samples, samples);
}

void SegyFile::writeTraceHeader(int trace, const char header[240]) {
    if (segy_write_traceheader(m_file, trace, header, m_trace0, m_traceBytes) != SEGY_OK)
        fail("cannot be written (trace header " + std::to_string(trace + 1) +
             "; is the disk full?)");
}

void SegyFile::writeTrace(int trace, float* samples) {
    if (segy_from_native(m_format, m_samples, samples) != SEGY_OK ||
        segy_writetrace(m_file, trace, samples, m_trace0, m_traceBytes) != SEGY_OK)
        fail("cannot be written (trace " + std::to_string(trace + 1) + "; is the disk full?)");
}

void SegyFile::close() {
    if (!m_file)
        return;
    segy_file_handle* file = m_file;
    m_file = nullptr;
    if (segy_close(file) != SEGY_OK)
        fail("cannot be completed (is the disk full?)");
}
