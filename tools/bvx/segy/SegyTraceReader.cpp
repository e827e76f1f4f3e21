/*
 * A reading thread fills blocks and queues them, and the consumer takes them with next() and
 * returns them with recycle(). Blocks circulate between m_free and m_ready. The fixed number of
 * blocks limits how far reading runs ahead, so a consumer that keeps them all stalls the reader.
 * m_lock guards both lists and the stop, done and failure state, and m_changed wakes either side.
 * A block outside the lists belongs to whichever side took it and is used without the lock.
 */
#include "segy/SegyTraceReader.h"

#include "util/BvxError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

SegyTraceReader::SegyTraceReader(const std::string& path, long firstTraceOffset, int traceStride,
                                 std::int64_t traceCount, const std::vector<std::int32_t>* order,
                                 const std::vector<std::size_t>& groupEnds, std::size_t blockBytes,
                                 int depth)
    : m_path(path), m_file(nullptr), m_descriptor(-1), m_firstTrace(firstTraceOffset),
      m_stride(traceStride), m_total(order ? order->size() : static_cast<std::size_t>(traceCount)),
      m_order(order), m_groupEnds(groupEnds),
      m_tracesPerBlock(
          std::max<std::size_t>(1, blockBytes / static_cast<std::size_t>(traceStride))),
      m_done(false), m_stop(false) {
    if (m_groupEnds.empty())
        m_groupEnds.push_back(m_total);
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        throw BvxError(BvxError::cannotOpen(path));
    // Blocks are large: the stream's own buffer would only add a copy.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_descriptor = fileno(m_file);
    // If the size cannot be found, m_fileSize stays 0. Every block then fails the size test in
    // mapRun() and goes through plain reads.
    if (fseeko(m_file, 0, SEEK_END) == 0)
        m_fileSize = ftello(m_file);
    // At least one block is needed, whatever the depth: without one the thread would wait forever
    // for a free block and next() for a ready one.
    for (int k = 0; k < std::max(1, depth); ++k)
        m_free.push_back(std::make_unique<Block>());
    // Started last, because run() uses the file, the plan and the free blocks at once.
    m_thread = std::thread([this] { run(); });
}

// The thread checks m_stop only when it takes a free block, so the join may wait for a read in
// progress. It must come before the unmapping and the close, since the thread uses the blocks and
// the file until it ends. Blocks still with the consumer are not unmapped here, so they have to be
// recycled first.
SegyTraceReader::~SegyTraceReader() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    for (std::unique_ptr<Block>& b : m_ready)
        unmap(*b);
    for (std::unique_ptr<Block>& b : m_free)
        unmap(*b);
    std::fclose(m_file);
}

void SegyTraceReader::unmap(Block& block) {
    if (block.mapping)
        munmap(block.mapping, block.mappedBytes);
    block.mapping = nullptr;
    block.mappedBytes = 0;
}

// Uses the same rounding as the constructor: whole traces, at least one even when a trace is
// larger than a block, plus each trace's number. With blocks of 1000000 bytes, a stride of 4240
// and depth 3, that is 3 * 235 * 4244 = 2992020 bytes.
std::size_t SegyTraceReader::heldBytes(std::size_t blockBytes, int traceStride, int depth) {
    const std::size_t stride = static_cast<std::size_t>(traceStride);
    const std::size_t traces = std::max<std::size_t>(1, blockBytes / stride);
    return static_cast<std::size_t>(depth) * traces * (stride + sizeof(std::int32_t));
}

std::int32_t SegyTraceReader::traceAt(std::size_t k) const {
    return m_order ? (*m_order)[k] : static_cast<std::int32_t>(k);
}

// Plans and loads one block, then moves `at` and `group` on for the next call. The loop skips
// empty groups. With group ends 5, 5, 8 and 4 traces per block, the blocks cover positions 0-3 and
// 4 of group 0, then 5-7 of group 2.
bool SegyTraceReader::fill(Block& block, std::size_t& at, std::size_t& group) {
    while (group < m_groupEnds.size() && at >= m_groupEnds[group])
        ++group;
    if (group >= m_groupEnds.size())
        return false;
    const std::size_t end = std::min(m_groupEnds[group], at + m_tracesPerBlock);
    block.group = static_cast<int>(group);
    block.traces.resize(end - at);
    unmap(block);
    if (m_order)
        readRuns(block, at, end);
    else
        mapRun(block, at, end);
    at = end;
    return true;
}

void SegyTraceReader::mapRun(Block& block, std::size_t at, std::size_t end) {
    const std::size_t stride = static_cast<std::size_t>(m_stride);
    const long long offset =
        m_firstTrace + static_cast<long long>(at) * static_cast<long long>(stride);
    const long long page = sysconf(_SC_PAGESIZE);
    // A mapping must start on a page boundary, so the offset is rounded down and the surplus is
    // skipped in `data`. With 4096-byte pages, offset 10000 gives start 8192, and the traces begin
    // 1808 bytes into the mapping.
    const long long start = offset / page * page;
    const std::size_t length = static_cast<std::size_t>(offset - start) + (end - at) * stride;
    // Only what the file holds is mapped (a page beyond its end would fault); the rest, if
    // the file shrank under us, fails as a plain read does.
    if (static_cast<long long>(start + length) > m_fileSize) {
        readRuns(block, at, end);
        return;
    }
    // MAP_POPULATE: this thread takes the page faults, not the decoding ones.
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_descriptor,
                        static_cast<off_t>(start));
    if (mapped == MAP_FAILED) {
        // Where a mapping is refused, plain reads serve.
        readRuns(block, at, end);
        return;
    }
    // munmap() needs the page-aligned start and the full length, so both are kept apart from
    // `data`.
    block.mapping = mapped;
    block.mappedBytes = length;
    block.data = static_cast<const unsigned char*>(mapped) + (offset - start);
    for (std::size_t k = at; k < end; ++k)
        block.traces[k - at] = static_cast<std::int32_t>(k);
}

void SegyTraceReader::readRuns(Block& block, std::size_t at, std::size_t end) {
    const std::size_t stride = static_cast<std::size_t>(m_stride);
    block.bytes.resize((end - at) * stride);
    // Taken after the resize, which may move the buffer.
    block.data = block.bytes.data();
    std::size_t k = 0;
    while (at < end) {
        // One read for each run of consecutive trace numbers.
        std::size_t n = 1;
        // An order of 7, 8, 9, 3 gives one read of three traces and then one of a single trace.
        while (at + n < end && traceAt(at + n) == traceAt(at) + static_cast<std::int32_t>(n))
            ++n;
        const long long offset =
            m_firstTrace + static_cast<long long>(traceAt(at)) * static_cast<long long>(stride);
        if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fread(block.bytes.data() + k * stride, stride, n, m_file) != n) {
            // Saved before the message is built, since those calls may change errno. A file that
            // merely ends early sets no stream error, so no system reason is added then. The trace
            // named is the first of the run, counted from 1.
            const int err = errno;
            throw BvxError(m_path + " is truncated or cannot be read at trace " +
                           std::to_string(traceAt(at) + 1) +
                           (std::ferror(m_file) && err ? std::string(": ") + std::strerror(err)
                                                       : std::string()));
        }
        for (std::size_t i = 0; i < n; ++i)
            block.traces[k + i] = traceAt(at) + static_cast<std::int32_t>(i);
        k += n;
        at += n;
    }
}

void SegyTraceReader::run() {
    std::size_t at = 0, group = 0;
    try {
        for (;;) {
            std::unique_ptr<Block> block;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_changed.wait(guard, [this] { return m_stop || !m_free.empty(); });
                if (m_stop)
                    return;
                block = std::move(m_free.back());
                m_free.pop_back();
            }
            // Runs without the lock, so that next() and recycle() need not wait for the disk.
            const bool more = fill(*block, at, group);
            std::lock_guard<std::mutex> guard(m_lock);
            if (!more) {
                m_done = true;
                m_changed.notify_all();
                return;
            }
            m_ready.push_back(std::move(block));
            m_changed.notify_all();
        }
    } catch (...) {
        // An exception that left the thread function would end the program, so it is stored for
        // next() to rethrow on the consumer's thread.
        std::lock_guard<std::mutex> guard(m_lock);
        m_failure = std::current_exception();
        m_done = true;
        m_changed.notify_all();
    }
}

// Hands blocks out in reading order. Those already queued come before a stored failure is thrown,
// so the consumer gets everything read up to that point. m_done is never reset, so later calls
// return nullptr or throw again instead of waiting.
std::unique_ptr<SegyTraceReader::Block> SegyTraceReader::next() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return !m_ready.empty() || m_done; });
    if (!m_ready.empty()) {
        std::unique_ptr<Block> block = std::move(m_ready.front());
        m_ready.pop_front();
        return block;
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    return nullptr;
}

// The block is dereferenced at once, so the nullptr that ends the sequence must not be passed in.
void SegyTraceReader::recycle(std::unique_ptr<Block> block) {
    unmap(*block); // its pages leave the resident set now
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_free.push_back(std::move(block));
    }
    m_changed.notify_all();
}
