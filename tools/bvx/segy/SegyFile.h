#pragma once

#include <cstdint>
#include <string>

struct segy_file_handle;

// One SEG-Y file through segyio, opened for reading (the headers are checked at once) or
// created for writing. Every failure becomes a BvxError naming the file and the reason.
// Samples travel in native byte order: reads convert after segy_readtrace, writes before
// segy_writetrace.
class SegyFile {
public:
    // Opens an existing file for reading.
    explicit SegyFile(const std::string& path);
    // Creates a file of IEEE float traces and writes its textual and binary headers.
    SegyFile(const std::string& path, const std::string& textHeader, int samples,
             int intervalMicroseconds, int measurementSystem);
    ~SegyFile();
    SegyFile(const SegyFile&) = delete;
    SegyFile& operator=(const SegyFile&) = delete;

    int format() const { return m_format; }
    int samples() const { return m_samples; }
    int traceCount() const { return m_traces; }
    int traceBytes() const { return m_traceBytes; }
    // Binary header's measurement system: 1 metres, 2 feet, anything else unknown.
    int measurementSystem() const { return m_measurementSystem; }
    double sampleIntervalMicroseconds() const { return m_interval; }
    // The textual header in ASCII.
    std::string textHeader();

    void traceHeader(int trace, char header[240]);
    // Reads a trace's samples in native byte order (IBM floats become IEEE floats).
    void readTrace(int trace, void* samples);
    // Reads a trace's samples as the file stores them; toNative() converts them later, on
    // any thread (it touches nothing but the buffer).
    void readRawTrace(int trace, void* samples);
    void toNative(void* samples) const;

    void writeTraceHeader(int trace, const char header[240]);
    // Writes native floats; `samples` is used as scratch for the conversion.
    void writeTrace(int trace, float* samples);
    // Flushes and closes; throws when the data did not reach the file.
    void close();

private:
    // Checks the headers of a file opened for reading and learns its layout.
    void inspect();
    void writeHeaders(const std::string& textHeader, int intervalMicroseconds);
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_path;
    segy_file_handle* m_file;
    int m_format;
    int m_samples;
    int m_traces;
    int m_traceBytes;
    long m_trace0;
    int m_measurementSystem;
    double m_interval;
};
