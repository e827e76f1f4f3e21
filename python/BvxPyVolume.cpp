#include "BvxPyVolume.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"

#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

namespace bvxpy {

namespace {

constexpr int BRICK_EDGE = vvBrickLayout::BRICK_EDGE;
// Below this many bricks a box is read on the calling thread alone: handing out pieces would
// cost more than it saves.
constexpr std::int64_t PARALLEL_MIN_BRICKS = 8;
// Pieces a read is cut into per thread of the pool, where it has that many bricks.
constexpr int PIECES_PER_THREAD = 4;
// Pieces read in place that keep the memory as busy as it gets: on the machine of
// bench_python.py eight threads copy about as fast as fifteen, and a piece's extra copy
// through a buffer costs more than the threads beyond them gain.
constexpr int IN_PLACE_MIN_PIECES = 8;

std::size_t elementBytes(int format) {
    return static_cast<std::size_t>(vvBrickStore::sampleFormatSize(format));
}

// False only when the path certainly names nothing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    // A lookup that itself fails, for instance in a directory that may not be searched, counts as
    // existing, so openReader then reports the open failure and not a missing file.
    return exists || ec;
}

} // namespace

std::string statusReason(int status) {
    switch (status) {
    case vvBrickStore::STATUS_OK:
        return "no error recorded";
    case vvBrickStore::STATUS_BAD_VERSION:
        return "written by a newer version of the format";
    case vvBrickStore::STATUS_NO_VERSION:
        return "the file header has no version";
    case vvBrickStore::STATUS_BAD_FILE:
        return "not a bricked volume file, or its records do not fit the file";
    case vvBrickStore::STATUS_OPEN_FAILED:
        return "the file cannot be opened";
    case vvBrickStore::STATUS_READ_FAILED:
        return "a read from the file failed";
    case vvBrickStore::STATUS_WRITE_FAILED:
        return "a write to the file failed";
    default:
        return "unknown status";
    }
}

// A reader is closed before it is deleted by whichever way it goes: dropped during an exception,
// returned after close, or emptied out of the pool.
void Volume::ReaderDeleter::operator()(vvBrickedSeismicReader* r) const {
    if (r)
        r->close();
    delete r;
}

Volume::ReaderPtr Volume::openReader() const {
    ReaderPtr reader(new vvBrickedSeismicReader(nullptr));
    vvBrickedSeismicInfo info;
    if (!reader->open(m_path.c_str(), &info, true)) {
        const int status = reader->m_store.status();
        // A URL's reason is the library's (it names the object without credentials).
        const std::string remote = vvFile::remoteFailure();
        if (status == vvBrickStore::STATUS_OPEN_FAILED && !remote.empty()) {
            if (vvFile::lastError() == 2) // ERROR_FILE_NOT_FOUND: no such object
                throw FileMissing(remote);
            throw VolumeError("cannot open " + remote, status, remote);
        }
        if (status == vvBrickStore::STATUS_OPEN_FAILED && !fileExists(m_path))
            throw FileMissing(m_path);
        const std::string& reason = reader->reason();
        throw VolumeError(m_path + ": " + reason, status, reason);
    }
    return reader;
}

Volume::ReaderPtr Volume::shareReader() const {
    ReaderPtr reader(new vvBrickedSeismicReader(nullptr));
    vvBrickedSeismicInfo info;
    if (!reader->openSharing(*m_source, &info, true)) {
        const int status = reader->m_store.status();
        const std::string reason = statusReason(status);
        throw VolumeError("cannot read " + m_path + ": " + reason, status, reason);
    }
    return reader;
}

Volume::Volume(const std::string& path, int threads) : m_path(path), m_threads(threads) {
    if (m_threads < 1)
        m_threads = std::max(1u, std::thread::hardware_concurrency());
    m_source = openReader();
    const ReaderPtr& reader = m_source;
    // Beyond what the store checks, the tool's validation (payloads and tiles inside the
    // file and apart, a sensible range and format, bvx's own rules for the files it wrote):
    // a file that every bvx subcommand refuses is refused here too, with the same reason.
    const vvFileChecker records(m_path, reader->m_store);
    if (records.problems().hasErrors()) {
        const std::string reason = records.problems().firstError();
        throw VolumeError(m_path + ": " + reason + " (bvx check lists every problem)",
                          vvBrickStore::STATUS_BAD_FILE, reason);
    }
    const vvBrickStore& store = reader->m_store;
    m_info = *reader->m_info;
    m_levels = reader->getLevelCount();
    m_infoHeader = store.infoHeader();
    m_hasHistogram = !store.header().histogramPosition.isZero();
    m_histogram = store.histogramRecord();
}

Volume::~Volume() = default;

Box levelShape(const vvSeismicInfo& info, int level) {
    Box shape{0, 0, 0};
    if (level < 0 || level >= vvLevelGeometry::MAX_LEVELS)
        return shape;
    for (int a = 0; a < 3; ++a)
        shape[a] = vvLevelGeometry::levelSamples(info.m_size[a], level);
    return shape;
}

Box Volume::levelShape(int level) const {
    // The file's own level count is the limit here. A level outside it has an empty shape and
    // raises no error.
    if (level < 0 || level >= m_levels)
        return Box{0, 0, 0};
    return bvxpy::levelShape(m_info, level);
}

bool Volume::canDeliver(int outputFormat) const {
    return outputFormat == m_info.m_sampleFormat ||
           vvSelectSampleConversion(m_info.m_sampleFormat, outputFormat) != nullptr;
}

// This tells only the state at this moment. Another thread may call close right afterwards, so
// acquire tests again under the same lock that guards the pool.
void Volume::requireOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        throw std::invalid_argument("I/O operation on a closed bvx file");
}

Volume::ReaderPtr Volume::acquire() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        throw std::invalid_argument("I/O operation on a closed bvx file");
    if (!m_idle.empty()) {
        ReaderPtr r = std::move(m_idle.back());
        m_idle.pop_back();
        return r;
    }
    // Under the lock: close() may be ending m_source.
    return shareReader();
}

void Volume::release(ReaderPtr reader) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // After close the reader is not kept; it is destroyed with the parameter.
    if (!m_closed)
        m_idle.push_back(std::move(reader));
}

void Volume::withReader(const std::function<void(vvBrickedSeismicReader&)>& fn) {
    ReaderPtr reader = acquire();
    try {
        fn(*reader);
    } catch (...) {
        release(std::move(reader));
        throw;
    }
    release(std::move(reader));
}

void Volume::close() {
    std::vector<ReaderPtr> idle;
    ReaderPtr source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        idle.swap(m_idle);
        source.swap(m_source);
    }
}

bool Volume::closed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void Volume::read(int level, const Box& origin, const Box& size, int outputFormat, void* dest) {
    requireOpen();
    if (level < 0 || level >= m_levels)
        throw std::out_of_range("level " + std::to_string(level) + " is not in the file (it has " +
                                std::to_string(m_levels) + ")");
    if (!canDeliver(outputFormat))
        throw std::invalid_argument("this file's samples cannot be read as that type");
    const Box shape = levelShape(level);
    for (int a = 0; a < 3; ++a) {
        if (origin[a] < 0 || size[a] < 0 ||
            std::int64_t(origin[a]) + size[a] > std::int64_t(shape[a]))
            throw std::out_of_range("box " + std::to_string(origin[a]) + " + " +
                                    std::to_string(size[a]) + " along axis " + std::to_string(a) +
                                    " is outside level " + std::to_string(level) + " (" +
                                    std::to_string(shape[a]) + " samples)");
    }
    if (size[0] == 0 || size[1] == 0 || size[2] == 0)
        return;

    // Brick-aligned pieces, a few per thread so that threads finishing early take more.
    Box first, bricks, cuts{1, 1, 1};
    std::int64_t total = 1;
    for (int a = 0; a < 3; ++a) {
        first[a] = origin[a] / BRICK_EDGE;
        bricks[a] = (origin[a] + size[a] - 1) / BRICK_EDGE - first[a] + 1;
        total *= bricks[a];
    }
    vvParallel* pool = total >= PARALLEL_MIN_BRICKS ? parallel() : nullptr;
    if (!pool) {
        readPiece(level, origin, size, outputFormat, dest);
        return;
    }
    const std::int64_t wanted =
        std::min<std::int64_t>(total, std::int64_t(PIECES_PER_THREAD) * pool->size());
    // Pieces cut along the first axis longer than a sample alone are runs of the destination,
    // read in place; where that axis has too few bricks to keep the memory busy, the next
    // axes are cut as well, and such pieces go through a buffer.
    int axis = 0;
    while (axis < 2 && size[axis] == 1)
        ++axis;
    const bool inPlace = bricks[axis] >= std::min(pool->size(), IN_PLACE_MIN_PIECES);
    for (int a = axis; a < (inPlace ? axis + 1 : 3); ++a) {
        const std::int64_t have = std::int64_t(cuts[0]) * cuts[1] * cuts[2];
        cuts[a] = static_cast<int>(std::min<std::int64_t>(bricks[a], (wanted + have - 1) / have));
    }
    const std::size_t element = elementBytes(outputFormat);
    const std::size_t pieces = std::size_t(cuts[0]) * std::size_t(cuts[1]) * std::size_t(cuts[2]);
    pool->forRange(
        pieces,
        [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t k = begin; k < end; ++k) {
                const std::size_t index[3] = {k / (std::size_t(cuts[1]) * cuts[2]),
                                              k / std::size_t(cuts[2]) % cuts[1], k % cuts[2]};
                Box pieceOrigin, pieceSize;
                for (int a = 0; a < 3; ++a) {
                    // Whole bricks per piece, the remainder spread over the first pieces.
                    const std::int64_t b0 = first[a] + bricks[a] * std::int64_t(index[a]) / cuts[a];
                    const std::int64_t b1 =
                        first[a] + bricks[a] * std::int64_t(index[a] + 1) / cuts[a];
                    pieceOrigin[a] =
                        static_cast<int>(std::max<std::int64_t>(origin[a], b0 * BRICK_EDGE));
                    pieceSize[a] = static_cast<int>(
                        std::min<std::int64_t>(origin[a] + size[a], b1 * BRICK_EDGE) -
                        pieceOrigin[a]);
                }
                readPieceInto(level, origin, size, pieceOrigin, pieceSize, outputFormat, element,
                              dest);
            }
        },
        pieces);
}

vvParallel* Volume::parallel() {
    if (m_threads <= 1)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool)
        m_pool = std::make_unique<vvParallel>(m_threads);
    return m_pool.get();
}

void Volume::readPieceInto(int level, const Box& origin, const Box& size, const Box& pieceOrigin,
                           const Box& pieceSize, int outputFormat, std::size_t element,
                           void* dest) {
    // In the box's C order a piece is one run when the axes after its first one longer than
    // a sample are whole; other pieces go through a buffer of the thread's.
    int k = 0;
    while (k < 2 && pieceSize[k] == 1)
        ++k;
    bool run = true;
    for (int a = k + 1; a < 3; ++a)
        run = run && pieceSize[a] == size[a];
    const std::size_t n1 = std::size_t(size[1]), n2 = std::size_t(size[2]);
    const std::size_t d0 = std::size_t(pieceOrigin[0] - origin[0]);
    const std::size_t d1 = std::size_t(pieceOrigin[1] - origin[1]);
    const std::size_t d2 = std::size_t(pieceOrigin[2] - origin[2]);
    unsigned char* const out = static_cast<unsigned char*>(dest);
    if (run) {
        readPiece(level, pieceOrigin, pieceSize, outputFormat,
                  out + ((d0 * n1 + d1) * n2 + d2) * element);
        return;
    }
    const std::size_t rowBytes = std::size_t(pieceSize[2]) * element;
    thread_local std::vector<unsigned char> buffer;
    buffer.resize(std::size_t(pieceSize[0]) * std::size_t(pieceSize[1]) * rowBytes);
    readPiece(level, pieceOrigin, pieceSize, outputFormat, buffer.data());
    const unsigned char* row = buffer.data();
    for (int x = 0; x < pieceSize[0]; ++x)
        for (int y = 0; y < pieceSize[1]; ++y, row += rowBytes)
            std::memcpy(out + (((d0 + std::size_t(x)) * n1 + d1 + std::size_t(y)) * n2 + d2) *
                                  element,
                        row, rowBytes);
}

void Volume::readPiece(int level, const Box& origin, const Box& size, int outputFormat,
                       void* dest) {
    ReaderPtr reader = acquire();
    if (!reader->setLevel(level))
        throw VolumeError("cannot select level " + std::to_string(level), 0,
                          "the level is not in the file");
    const int o[3] = {origin[0], origin[1], origin[2]};
    const int s[3] = {size[0], size[1], size[2]};
    // Bricks the file does not hold read as zero (exactly their part of the box); only a
    // brick or tile the file lists but cannot deliver fails the read, whatever share of the
    // box was there to deliver.
    reader->setAbsentReadsAsZero(true);
    reader->clearReadStatus();
    vvFile::setLastError(0); // and the remote reason: what follows is this read's
    reader->readSubVolume(outputFormat, o, s, dest);
    const bool failed = reader->report().failed();
    const std::string remote = vvFile::remoteFailure();
    const int readStatus = reader->readStatus();
    const int status =
        readStatus != vvBrickStore::STATUS_OK ? readStatus : reader->m_store.status();
    release(std::move(reader));
    if (failed) {
        const std::string reason = !remote.empty()                     ? remote
                                   : status == vvBrickStore::STATUS_OK ? "a brick could not be read"
                                                                       : statusReason(status);
        throw VolumeError("read of " + m_path + " failed: " + reason, status, reason);
    }
}

// dest takes one byte per trace of the level, inlines by crosslines. It is cleared first, so bytes
// the reader does not fill read as dead.
void Volume::readMask(int level, std::uint8_t* dest) {
    requireOpen();
    if (level < 0 || level >= m_levels)
        throw std::out_of_range("level " + std::to_string(level) + " is not in the file (it has " +
                                std::to_string(m_levels) + ")");
    const Box shape = levelShape(level);
    std::memset(dest, 0, static_cast<std::size_t>(shape[0]) * static_cast<std::size_t>(shape[1]));
    if (shape[0] == 0 || shape[1] == 0)
        return;
    ReaderPtr reader = acquire();
    const int origin[2] = {0, 0};
    const int size[2] = {shape[0], shape[1]};
    reader->clearReadStatus();
    // The level has to be selected before the mask is read, and the && chain stops at the first
    // step that fails.
    const bool ok = reader->setLevel(level) && reader->readTraceMask(origin, size, dest) &&
                    reader->readStatus() == vvBrickStore::STATUS_OK;
    const int status = reader->m_store.status();
    release(std::move(reader));
    if (!ok)
        throw VolumeError("cannot read the trace mask of " + m_path, status, statusReason(status));
}

} // namespace bvxpy
