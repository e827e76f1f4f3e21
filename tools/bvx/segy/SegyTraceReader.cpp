/*
 * Runs a producer thread that passes a fixed set of blocks round between two lists. run() takes a
 * block from m_free, fill() and readRuns() load the next stretch of the plan into it, and it goes
 * to m_ready, from where next() hands it out in plan order; recycle() returns it to m_free. m_lock
 * guards both lists and the flags, and m_changed signals changes to them. A consumer that holds
 * all the blocks and calls next() again waits until one is recycled, even at the end of the plan.
 */
#include "segy/SegyTraceReader.h"

#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvFile.h"

#include <algorithm>
#include <limits>

SegyTraceReader::SegyTraceReader(const std::string& path, long firstTraceOffset, int traceStride,
                                 std::int64_t traceCount, const std::vector<std::int32_t>* order,
                                 const std::vector<std::size_t>& groupEnds, std::size_t blockBytes,
                                 int depth)
    : m_path(path), m_file(std::make_unique<vvFile>()), m_firstTrace(firstTraceOffset),
      m_stride(traceStride), m_total(order ? order->size() : static_cast<std::size_t>(traceCount)),
      m_order(order), m_groupEnds(groupEnds),
      m_tracesPerBlock(
          std::max<std::size_t>(1, blockBytes / static_cast<std::size_t>(traceStride))),
      m_done(false), m_stop(false) {
    // Without groups the whole plan is one; otherwise the last group end decides where reading
    // stops, and m_total plays no part.
    if (m_groupEnds.empty())
        m_groupEnds.push_back(m_total);
    // The file is opened before the thread starts, so a failure here leaves nothing to join.
    if (!m_file->open(path.c_str(), true, false))
        throw BvxError(BvxError::cannotOpen(path));
    for (int k = 0; k < std::max(1, depth); ++k)
        m_free.push_back(std::make_unique<Block>());
    m_thread = std::thread([this] { run(); });
}

SegyTraceReader::~SegyTraceReader() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    // A read in progress is finished first: the thread looks at m_stop only when it asks for a
    // free block.
    m_thread.join();
}

std::size_t SegyTraceReader::heldBytes(std::size_t blockBytes, int traceStride, int depth) {
    const std::size_t stride = static_cast<std::size_t>(traceStride);
    // The same division as in the constructor, plus four bytes a trace for its number: 1000-byte
    // traces, 2500-byte blocks and depth 3 give 3 * 2 * 1004 = 6024 bytes.
    const std::size_t traces = std::max<std::size_t>(1, blockBytes / stride);
    return static_cast<std::size_t>(depth) * traces * (stride + sizeof(std::int32_t));
}

std::int32_t SegyTraceReader::traceAt(std::size_t k) const {
    return m_order ? (*m_order)[k] : static_cast<std::int32_t>(k);
}

bool SegyTraceReader::fill(Block& block, std::size_t& at, std::size_t& group) {
    // Empty groups are stepped over, so block.group can jump. With ends {3, 3, 5} and two traces a
    // block, the blocks are [0, 2) and [2, 3) in group 0, then [3, 5) in group 2.
    while (group < m_groupEnds.size() && at >= m_groupEnds[group])
        ++group;
    if (group >= m_groupEnds.size())
        return false;
    const std::size_t end = std::min(m_groupEnds[group], at + m_tracesPerBlock);
    block.group = static_cast<int>(group);
    block.traces.resize(end - at);
    readRuns(block, at, end);
    at = end;
    return true;
}

void SegyTraceReader::readRuns(Block& block, std::size_t at, std::size_t end) {
    const std::size_t stride = static_cast<std::size_t>(m_stride);
    block.bytes.resize((end - at) * stride);
    block.data = block.bytes.data();
    std::size_t k = 0;
    while (at < end) {
        // One read for each run of consecutive trace numbers.
        std::size_t n = 1;
        // The order 7, 8, 9, 20 gives runs of three and one, stored from k = 0 and k = 3.
        while (at + n < end && traceAt(at + n) == traceAt(at) + static_cast<std::int32_t>(n))
            ++n;
        const std::uint64_t offset = static_cast<std::uint64_t>(m_firstTrace) +
                                     static_cast<std::uint64_t>(traceAt(at)) * stride;
        // A block is far below 4 GiB; a run longer than one read takes is read in parts.
        std::size_t done = 0;
        const std::size_t want = n * stride;
        while (done < want) {
            const std::uint32_t part = static_cast<std::uint32_t>(
                std::min<std::size_t>(want - done, std::numeric_limits<std::uint32_t>::max()));
            // Cleared so that a read of zero bytes at the end of the file does not report the
            // reason of an earlier error.
            vvFile::setLastError(0);
            const std::uint32_t got =
                m_file->readSomeAt(offset + done, part, block.bytes.data() + k * stride + done);
            if (got == 0)
                throw BvxError(
                    m_path + " is truncated or cannot be read at trace " +
                    std::to_string(traceAt(at) + 1 + done / stride) +
                    (vvFile::lastError() != 0 ? ": " + BvxError::systemReason() : std::string()));
            done += got;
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
            // The read runs without the lock, so next() and recycle() need not wait for the disk.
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
        std::lock_guard<std::mutex> guard(m_lock);
        m_failure = std::current_exception();
        m_done = true;
        m_changed.notify_all();
    }
}

std::unique_ptr<SegyTraceReader::Block> SegyTraceReader::next() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return !m_ready.empty() || m_done; });
    // Blocks read before a failure are still delivered; the exception follows once m_ready is
    // empty, and again on each later call.
    if (!m_ready.empty()) {
        std::unique_ptr<Block> block = std::move(m_ready.front());
        m_ready.pop_front();
        return block;
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    return nullptr;
}

void SegyTraceReader::recycle(std::unique_ptr<Block> block) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_free.push_back(std::move(block));
    }
    m_changed.notify_all();
}
