#pragma once

#include <segyio/segy.h>

#include <cstdint>
#include <string>

// One SEG-Y file through segyio, opened for reading (the headers are checked at once, in
// either byte order) or created for writing (big-endian). Every failure becomes a BvxError
// naming the file and the reason. Traces are read in bulk by SegyTraceReader; this class
// decodes their header fields and samples, in the file's byte order.
class SegyFile {
public:
    // Opens an existing file for reading.
    explicit SegyFile(const std::string& path);
    // Creates a file of IEEE float traces and writes its textual and binary headers.
    // Messages name `shownAs` (the name the user gave, when `path` is a temporary file).
    SegyFile(const std::string& path, const std::string& textHeader, int samples,
             int intervalMicroseconds, int measurementSystem, const std::string& shownAs = "");
    ~SegyFile();
    SegyFile(const SegyFile&) = delete;
    SegyFile& operator=(const SegyFile&) = delete;

    int format() const { return m_format; }
    int samples() const { return m_samples; }
    int traceCount() const { return m_traces; }
    // Bytes of a trace's samples.
    int traceBytes() const { return m_traceBytes; }
    // Revision 2's extension trace headers: 240-byte headers after each trace's standard one.
    int extensionHeaders() const { return m_extensionHeaders; }
    // Bytes of a trace's headers (standard and extensions): where its samples start.
    int traceHeaderBytes() const { return SEGY_TRACE_HEADER_SIZE * (1 + m_extensionHeaders); }
    int traceStride() const { return traceHeaderBytes() + m_traceBytes; }
    // Binary header's measurement system: 1 metres, 2 feet, anything else unknown.
    int measurementSystem() const { return m_measurementSystem; }
    // The valid one of the binary header's interval (revision 2's extended one, where set)
    // and the first trace's; the file is refused when neither is valid or they disagree.
    double sampleIntervalMicroseconds() const { return m_interval; }
    // The textual header in ASCII.
    std::string textHeader();

    bool isLittleEndian() const { return m_littleEndian; }
    // Byte offset of the first trace header; a trace then takes traceStride() bytes.
    long firstTraceOffset() const { return m_trace0; }

    // A field of a trace header as the file stores it (either byte order); throws
    // BvxError for a byte where no field starts. Touches nothing but its arguments, so any
    // thread may call it.
    std::int32_t field(const unsigned char* header, int byte) const;
    bool isField(int byte) const;
    // A trace's samples as stored, converted in place to this host's int8, int16, int32 or
    // float (IBM floats become IEEE floats). An IBM float beyond float's range saturates to
    // the largest float of its sign; returns how many did. Any thread may call it.
    int toNative(unsigned char* samples, int count) const;

    void writeTraceHeader(int trace, const char header[SEGY_TRACE_HEADER_SIZE]);
    // Writes native floats; `samples` is used as scratch for the conversion.
    void writeTrace(int trace, float* samples);
    // Flushes and closes; throws when the data did not reach the file.
    void close();

private:
    // Checks the headers of a file opened for reading and learns its layout.
    void inspect();
    // The byte order from the binary header as stored: revision 2's byte-order word, else
    // the order in which the format code makes sense.
    void detectByteOrder(const char* raw);
    void learnSampleCount(const char* binary, const char* raw);
    void learnExtensionHeaders(const char* raw);
    // A field of the first trace's header, read through segyio.
    bool firstTraceField(int byte, std::int32_t* value);
    void learnSampleInterval(const char* binary, const char* raw);
    void writeHeaders(const std::string& textHeader, int intervalMicroseconds);
    [[noreturn]] void fail(const std::string& what) const;
    // "cannot write PATH: REASON (what)", the reason from errno.
    [[noreturn]] void failWrite(const std::string& what) const;

    std::string m_path;
    segy_file_handle* m_file;
    int m_format;
    int m_samples;
    int m_traces;
    int m_traceBytes;
    int m_extensionHeaders;
    long m_trace0;
    int m_measurementSystem;
    double m_interval;
    bool m_littleEndian;
    // Width (2 or 4) of the trace header field starting at each byte, 0 where none starts.
    std::uint8_t m_fieldWidth[SEGY_TRACE_HEADER_SIZE] = {};
};
