#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class vvFile;

// Reads whole traces (header and samples, as stored) of a SEG-Y file in a planned order on
// a thread of its own, a few blocks ahead of the consumer, so that reading stays
// sequential while the consumer decodes in parallel. The memory held is `depth` blocks of
// at most `blockBytes`: blocks are positional reads (through the library's vvFile) into
// buffers of the reader's own, reused as the consumer hands them back, so the file's pages
// never pile up in the resident set. Block contents are read-only.
//
// The plan is a list of trace numbers in reading order (or every trace in file order),
// cut into groups (slabs); a block never spans two groups, and runs of consecutive trace
// numbers are read with one call.
class SegyTraceReader {
public:
    struct Block {
        int group = 0;
        // Trace numbers in the order of their bytes; trace k's bytes start at k * stride.
        std::vector<std::int32_t> traces;
        const unsigned char* data = nullptr;
        std::vector<unsigned char> bytes; // the buffer that data points into
    };

    // `order`: trace numbers (nullptr: 0 .. traceCount - 1 in file order), grouped by
    // `groupEnds` (the end of each group in the order; one group when empty). Both must
    // outlive the reader.
    SegyTraceReader(const std::string& path, long firstTraceOffset, int traceStride,
                    std::int64_t traceCount, const std::vector<std::int32_t>* order,
                    const std::vector<std::size_t>& groupEnds, std::size_t blockBytes,
                    int depth = 3);
    ~SegyTraceReader();
    SegyTraceReader(const SegyTraceReader&) = delete;
    SegyTraceReader& operator=(const SegyTraceReader&) = delete;

    // The next block (nullptr after the last); rethrows the reading thread's failure as
    // BvxError. Hand each block back with recycle() once done with it.
    std::unique_ptr<Block> next();
    void recycle(std::unique_ptr<Block> block);

    // What the reader holds at most.
    static std::size_t heldBytes(std::size_t blockBytes, int traceStride, int depth = 3);

private:
    void run();
    bool fill(Block& block, std::size_t& at, std::size_t& group);
    void readRuns(Block& block, std::size_t at, std::size_t end);
    std::int32_t traceAt(std::size_t k) const;

    std::string m_path;
    std::unique_ptr<vvFile> m_file;
    long m_firstTrace;
    int m_stride;
    std::size_t m_total;
    const std::vector<std::int32_t>* m_order;
    std::vector<std::size_t> m_groupEnds;
    std::size_t m_tracesPerBlock;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Block>> m_ready;
    std::vector<std::unique_ptr<Block>> m_free;
    bool m_done;
    bool m_stop;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
