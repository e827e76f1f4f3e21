#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvRemoteTransport.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct vvByteRange;

// The bytes of an object named by a URL (http://, https://, s3://bucket/key), read with
// ranged GETs into a bounded cache. vvFile reads through it when it is given such a name.
//
// Open takes one GET of the object's first part (the records and directories of a file the
// library wrote lie there) and the object's validator: its ETag, or else its Last-Modified
// time. Every later request carries it (If-Match / If-Unmodified-Since) and every answer is
// checked against the range asked for, so a changed object fails the read, never mixes.
// Safe for concurrent reads; a range that another thread is fetching is waited for, not
// fetched twice.
class OIVVN_API vvRemoteSource {
public:
    // What every later open takes beside the environment (a front end sets them from its
    // options; process-wide, as the opens of one volume may run on any thread). Empty or 0:
    // the environment's value, then the default.
    struct Settings {
        std::string caFile;           // else CURL_CA_BUNDLE, then SSL_CERT_FILE
        std::uint64_t cacheBytes = 0; // else OIVVN_REMOTE_CACHE_MB, then 256 MiB
    };
    static void setSettings(const Settings& settings);
    static Settings settings();

    // Whether the name is one this class opens (by its scheme alone).
    static bool isRemoteName(const char* name);
    // The target of a name: the URL to request, its credentials and the name for messages.
    // False with the reason when the name or the environment does not make one.
    static bool resolve(const char* name, vvRemoteTarget* target, std::string* failure);
    // The same with the variables from `lookup` (a null lookup: the process environment).
    using Lookup = std::string (*)(const char* variable);
    static bool resolve(const char* name, Lookup lookup, vvRemoteTarget* target,
                        std::string* failure);
    // Null, with the reason (naming the object without credentials) in *failure and the
    // thread's failure, when the object cannot be opened.
    static std::unique_ptr<vvRemoteSource> open(const char* name, std::string* failure);
    // The same over a transport of the caller's (tests).
    static std::unique_ptr<vvRemoteSource> open(const vvRemoteTarget& target,
                                                std::unique_ptr<vvRemoteTransport> transport,
                                                std::uint64_t cacheBytes, std::string* failure);

    ~vvRemoteSource();

    std::uint64_t size() const { return m_size; }
    const std::string& shownName() const { return m_target.shown; }

    // Copies [position, position + size) into dest; the count is short only at the object's
    // end. 0 and the reason (failure(), the thread's failure) when a fetch fails.
    std::uint32_t read(std::uint64_t position, std::uint32_t size, void* dest);
    // Fetches the ranges that are not cached, side by side, as far as the cache holds them.
    bool prefetch(const vvByteRange* ranges, std::size_t count);

    // Why the last failed operation of this object failed.
    std::string failure() const;
    // Requests sent and body bytes received since open (open's own included).
    std::uint64_t requestCount() const { return m_requests.load(); }
    std::uint64_t bytesFetched() const { return m_bytes.load(); }
    std::uint64_t cachedBytes() const;

    // The reason of the calling thread's last failed remote open or read; empty after
    // clearThreadFailure().
    static const char* threadFailure();
    static void clearThreadFailure();
    // Windows error code of that failure (2 no such object, 5 refused, 31 otherwise).
    static std::uint32_t threadFailureCode();

    vvRemoteSource(const vvRemoteSource&) = delete;
    vvRemoteSource& operator=(const vvRemoteSource&) = delete;

private:
    struct Block;
    using BlockPtr = std::shared_ptr<Block>;

    vvRemoteSource(const vvRemoteTarget& target, std::unique_ptr<vvRemoteTransport> transport,
                   std::uint64_t cacheBytes);
    bool openObject(std::string* failure);
    // Blocks covering [begin, end): cached ones, and new pending ones for the gaps (also in
    // *mine, for the caller to fetch). Call with m_mutex held.
    void collect(std::uint64_t begin, std::uint64_t end, std::vector<BlockPtr>* blocks,
                 std::vector<BlockPtr>* mine);
    // Fetches pending blocks with retries, then marks them ready or failed.
    void fetchBlocks(const std::vector<BlockPtr>& blocks);
    // Judges one reply; empty when it delivered the range. *retry: worth asking again.
    std::string judge(const vvRemoteRequest& request, const vvRemoteReply& reply, bool* retry,
                      bool* changed) const;
    bool waitFor(const std::vector<BlockPtr>& blocks, std::string* failure);
    void evict();
    void fail(const std::string& reason, std::uint32_t code);

    vvRemoteTarget m_target;
    std::unique_ptr<vvRemoteTransport> m_transport;
    std::uint64_t m_capacity;
    std::uint64_t m_size = 0;
    std::string m_etag;         // strong ETag taken at open, or empty
    std::string m_lastModified; // used when there is no strong ETag

    mutable std::mutex m_mutex;
    std::condition_variable m_settled;
    std::map<std::uint64_t, BlockPtr> m_blocks; // by offset; disjoint
    std::uint64_t m_held = 0;                   // bytes of m_blocks
    std::uint64_t m_clock = 0;                  // use counter for eviction
    std::string m_changed;                      // set once the object is seen changed
    std::string m_failure;
    std::atomic<std::uint64_t> m_requests{0};
    std::atomic<std::uint64_t> m_bytes{0};
};
