#pragma once

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvParallel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace bvxpy {

// The store refused the file or a read failed: carries the store's status code and a reason.
class VolumeError : public std::runtime_error {
public:
    VolumeError(const std::string& message, int status, std::string reason)
        : std::runtime_error(message), m_status(status), m_reason(std::move(reason)) {}
    int status() const { return m_status; }
    const std::string& reason() const { return m_reason; }

private:
    int m_status;
    std::string m_reason;
};

// The path names no file at all.
class FileMissing : public std::runtime_error {
public:
    explicit FileMissing(const std::string& path) : std::runtime_error(path) {}
};

// Words for the store's status codes.
std::string statusReason(int status);

using Box = std::array<int, 3>;

// Samples of a level along each axis: ceil(size / 2^level).
Box levelShape(const vvSeismicInfo& info, int level);

// One open bricked file shared by any number of Python threads. The library's reader serves
// one caller at a time, so every read leases a reader of its own from a small pool (another
// reader of the same open file when all are busy) and large boxes are cut at brick
// boundaries into pieces read side by side. The path is opened once: every reader, and the
// record check, read that one file, whatever is renamed over the name or deleted later.
// Boxes always come in trace order, which is numpy's C order for the shape (n0, n1, n2).
class Volume {
public:
    // Throws FileMissing or VolumeError.
    Volume(const std::string& path, int threads);
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const std::string& path() const { return m_path; }
    const vvBrickedSeismicInfo& info() const { return m_info; }
    int levels() const { return m_levels; }
    int threads() const { return m_threads; }
    // The info header's reserved floats, for the tool's signature.
    const vvInfoHeader& infoHeader() const { return m_infoHeader; }
    bool hasHistogram() const { return m_hasHistogram; }
    const vvHistogramRecord& histogram() const { return m_histogram; }

    // Samples of a level along each axis: ceil(size / 2^level); zeros for a level the file
    // does not have.
    Box levelShape(int level) const;

    // True when a read of the file's sample format into this format converts or copies;
    // false where the library would hand over the stored bytes reinterpreted.
    bool canDeliver(int outputFormat) const;

    // Reads a box of a level into dest (n0 * n1 * n2 elements of outputFormat, trace order).
    // The box must lie inside the level's grid (std::out_of_range otherwise). Parts of the
    // box that the file does not hold read as zero. Call without the interpreter lock.
    void read(int level, const Box& origin, const Box& size, int outputFormat, void* dest);

    // The stored trace-mask bytes of a level, n0 * n1 bytes (row-major); columns without a
    // tile are dead.
    void readMask(int level, std::uint8_t* dest);

    // Runs fn on a reader of its own, leased from the pool, for the library's reads that take
    // a reader rather than a box (sections, horizons). Call without the interpreter lock.
    void withReader(const std::function<void(vvBrickedSeismicReader&)>& fn);

    // Later reads raise; reads in flight finish on their own readers.
    void close();
    bool closed() const;

private:
    struct ReaderDeleter {
        void operator()(vvBrickedSeismicReader* r) const;
    };
    using ReaderPtr = std::unique_ptr<vvBrickedSeismicReader, ReaderDeleter>;

    ReaderPtr openReader() const;
    ReaderPtr shareReader() const;
    ReaderPtr acquire();
    void release(ReaderPtr reader);
    void readPiece(int level, const Box& origin, const Box& size, int outputFormat, void* dest);
    // A piece of the box origin + size, into its place in the box's destination.
    void readPieceInto(int level, const Box& origin, const Box& size, const Box& pieceOrigin,
                       const Box& pieceSize, int outputFormat, std::size_t element, void* dest);
    // The volume's threads for reads (made at the first read that needs them); null for one.
    vvParallel* parallel();
    void requireOpen() const;

    std::string m_path;
    int m_threads;
    vvBrickedSeismicInfo m_info;
    vvInfoHeader m_infoHeader;
    vvHistogramRecord m_histogram;
    bool m_hasHistogram = false;
    int m_levels = 0;

    mutable std::mutex m_mutex;
    ReaderPtr m_source; // opened on the path; the pool's readers share its file
    std::unique_ptr<vvParallel> m_pool;
    std::vector<ReaderPtr> m_idle;
    bool m_closed = false;
};

} // namespace bvxpy
