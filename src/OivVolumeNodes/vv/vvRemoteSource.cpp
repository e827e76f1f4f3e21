/*
 * Reads a remote object by HTTP range requests and keeps what came in a cache of blocks ordered by
 * offset. Opening resolves the name to a target and makes the first request, which yields the
 * object's size and its ETag or modification time. Reads and prefetches then take one path:
 * collect finds or reserves blocks under m_mutex, fetchBlocks fills the reserved ones with the
 * lock released, waitFor waits for those other threads are fetching, and evict trims the cache.
 * Once an answer shows that the object changed, m_changed is set and later reads fail.
 */
#include "OivVolumeNodes/vv/vvRemoteSource.h"

#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The first GET: the file header, the info header and the directories of every file up to
// a few thousand bricks per level in the writer's layout, in one round trip.
constexpr std::uint64_t FIRST_PART = 256 * 1024;
// Used when neither the settings nor the environment give a size.
constexpr std::uint64_t DEFAULT_CACHE = 256ull * 1024 * 1024;
// A gap longer than this goes as several requests, so that they run side by side and a
// retry repeats less.
constexpr std::uint64_t MOST_PER_REQUEST = 16ull * 1024 * 1024;
// Retries come on top of the first try, so a request is sent five times at most by default.
constexpr int DEFAULT_RETRIES = 4;
constexpr int FIRST_BACKOFF_MS = 100;

// Windows error codes, as vvFile reports them on every system.
constexpr std::uint32_t ERR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERR_GEN_FAILURE = 31;

// Guards g_settings alone; settings() hands out a copy, so callers use it without the lock.
std::mutex g_settingsMutex;
vvRemoteSource::Settings g_settings;
// The calling thread's last failure. An open that fails returns no source to ask, so its reason is
// kept here as well.
thread_local std::string t_failure;
thread_local std::uint32_t t_failureCode = 0;

// Lowers only text, so prefix must be given in lower case. A text shorter than prefix stops the
// loop at its terminating zero, which differs from the prefix's character.
bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) {
            return false;
        }
    }
    return true;
}

// An unset variable and an empty one both come back as an empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A positive whole number from the environment, or 0.
std::uint64_t environmentNumber(const char* name) {
    const std::string text = environment(name);
    // Twelve digits at most keep n far below 2^64, also after a cache size in megabytes is
    // multiplied by 1024 * 1024.
    if (text.empty() || text.size() > 12) {
        return 0;
    }
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// The key as one URI path, each byte outside the unreserved set and '/' percent-encoded
// (as Signature V4's canonical URI has it).
std::string encodeKey(const std::string& key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : key) {
        // Unsigned, so that a byte above 127 is a valid argument for isalnum and its two halves
        // index hex with 0 to 15. A space becomes %20.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// scheme://[user[:password]@]host/path[?query] shown as scheme://host/path: a password or
// a presigned query is a credential.
std::string shownUrl(const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t hostBegin = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    // A query may follow the host with no path between them, so '?' and '#' end the host too.
    std::size_t pathBegin = url.find_first_of("/?#", hostBegin);
    if (pathBegin == std::string::npos) {
        pathBegin = url.size();
    }
    std::string host = url.substr(hostBegin, pathBegin - hostBegin);
    // The last '@' counts, as a password may hold one itself. The search stays within the host
    // part, so an '@' in the path is left alone.
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos) {
        host = host.substr(at + 1);
    }
    std::string path = url.substr(pathBegin);
    const std::size_t query = path.find_first_of("?#");
    if (query != std::string::npos) {
        path = path.substr(0, query) + "?...";
    }
    return url.substr(0, hostBegin) + host + path;
}

// Reads digits from *at on and moves *at past them. At least one digit is needed; on failure
// neither *at nor *value is changed.
bool parseNumber(const std::string& text, std::size_t* at, std::uint64_t* value) {
    std::size_t i = *at;
    std::uint64_t n = 0;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The margin of 9 keeps n * 10 plus any digit within 64 bits. It also refuses the six
        // highest values, from 18446744073709551610 on.
        if (n > (UINT64_MAX - 9) / 10) {
            return false;
        }
        n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    *at = i;
    *value = n;
    return true;
}

// "bytes first-last/total" (total may be "*"), or "bytes */total" (first > last then).
struct ContentRange {
    bool valid = false;
    bool hasRange = false;
    std::uint64_t first = 0, last = 0;
    bool hasTotal = false;
    std::uint64_t total = 0;
};

ContentRange parseContentRange(const std::string& text) {
    ContentRange r;
    if (text.compare(0, 6, "bytes ") != 0) {
        return r;
    }
    std::size_t at = 6;
    if (at < text.size() && text[at] == '*') {
        ++at;
    } else {
        if (!parseNumber(text, &at, &r.first) || at >= text.size() || text[at] != '-') {
            return r;
        }
        ++at;
        if (!parseNumber(text, &at, &r.last) || r.last < r.first) {
            return r;
        }
        r.hasRange = true;
    }
    if (at >= text.size() || text[at] != '/') {
        return r;
    }
    ++at;
    if (at < text.size() && text[at] == '*') {
        ++at;
    } else {
        if (!parseNumber(text, &at, &r.total)) {
            return r;
        }
        r.hasTotal = true;
    }
    // Text after the total makes the value invalid, and so do stars on both sides, which say
    // nothing.
    r.valid = at == text.size() && (r.hasRange || r.hasTotal);
    return r;
}

// S3's error code (<Code>NoSuchKey</Code>) from an error body, if it has one.
std::string s3ErrorCode(const std::string& body) {
    const std::size_t begin = body.find("<Code>");
    const std::size_t end = body.find("</Code>");
    // The tag takes 6 characters, so a code has at most 64. A closing tag that comes before the
    // opening one is refused too, as the substring length below would wrap.
    if (begin == std::string::npos || end == std::string::npos || end < begin + 6 ||
        end - begin > 70) {
        return "";
    }
    std::string code = body.substr(begin + 6, end - begin - 6);
    for (const char c : code) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return "";
        }
    }
    return code;
}

// A 404 whose body holds S3's code reads "HTTP 404 NoSuchKey"; without a usable code the number
// stands alone.
std::string httpStatusText(const vvRemoteReply& reply) {
    std::string text = "HTTP " + std::to_string(reply.status);
    const std::string code = s3ErrorCode(reply.errorBody);
    if (!code.empty()) {
        text += " " + code;
    }
    return text;
}

// Both ends are inclusive, as in HTTP: offset 100 and length 50 give 100-149. The length must not
// be 0.
std::string rangeText(std::uint64_t offset, std::uint64_t length) {
    return std::to_string(offset) + "-" + std::to_string(offset + length - 1);
}

// One request and its retries; OIVVN_REMOTE_RETRIES sets the retries (at most 10).
int attempts() {
    const char* text = std::getenv("OIVVN_REMOTE_RETRIES");
    // One digit or exactly "10" is taken: 0 gives a single attempt, 3 gives four. Anything else,
    // such as "11" or "5s", falls back to the default.
    if (text && text[0] >= '0' && text[0] <= '9' && text[1] == '\0') {
        return 1 + (text[0] - '0');
    }
    if (text && std::strcmp(text, "10") == 0) {
        return 11;
    }
    return 1 + DEFAULT_RETRIES;
}

void sleepBefore(int attempt) {
    // attempt counts from 1, so the waits are 100, 200, 400, 800, 1600 and then 2000 ms. With at
    // most 10 retries the largest shift is 9, so the int does not overflow.
    const int ms = std::min(FIRST_BACKOFF_MS << (attempt - 1), 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// One cached run of the object. It is Pending from the moment collect reserves it until the
// reserving thread settles it in fetchBlocks. That thread fills data without m_mutex, which works
// because others touch data only after they have seen Ready under the lock. Blocks are shared, so
// one dropped from the map lives on while a read still holds it.
struct vvRemoteSource::Block {
    enum class State { Pending, Ready, Failed };
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::unique_ptr<unsigned char[]> data;
    State state = State::Pending;
    std::string failure;
    std::uint64_t lastUse = 0;
};

void vvRemoteSource::setSettings(const Settings& settings) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

vvRemoteSource::Settings vvRemoteSource::settings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

bool vvRemoteSource::isRemoteName(const char* name) {
    return name && (startsWithNoCase(name, "http://") || startsWithNoCase(name, "https://") ||
                    startsWithNoCase(name, "s3://"));
}

bool vvRemoteSource::resolve(const char* name, vvRemoteTarget* target, std::string* failure) {
    return resolve(name, nullptr, target, failure);
}

bool vvRemoteSource::resolve(const char* name, Lookup lookup, vvRemoteTarget* target,
                             std::string* failure) {
    // A null lookup selects the process's environment.
    const Lookup environment = lookup ? lookup : &::environment;
    *target = vvRemoteTarget();
    const std::string text = name ? name : "";
    if (!isRemoteName(name)) {
        *failure = "not a URL this library reads (http://, https://, s3://bucket/key)";
        return false;
    }
    // The settings win, then CURL_CA_BUNDLE, then SSL_CERT_FILE; with none of them the name stays
    // empty.
    target->caFile = settings().caFile;
    if (target->caFile.empty()) {
        target->caFile = environment("CURL_CA_BUNDLE");
    }
    if (target->caFile.empty()) {
        target->caFile = environment("SSL_CERT_FILE");
    }
    // Seconds, capped at an hour. An unset variable, 0 or text that is no number leaves the
    // target's default in place.
    if (const std::uint64_t s = environmentNumber("OIVVN_REMOTE_CONNECT_TIMEOUT")) {
        target->connectTimeoutMs = static_cast<long>(std::min<std::uint64_t>(s, 3600) * 1000);
    }
    // Capped at a day: 86400 * 1000 still fits a 32-bit long.
    if (const std::uint64_t s = environmentNumber("OIVVN_REMOTE_TIMEOUT")) {
        target->totalTimeoutMs = static_cast<long>(std::min<std::uint64_t>(s, 86400) * 1000);
    }
    if (!startsWithNoCase(name, "s3://")) {
        target->url = text;
        // Messages name the target by shown, because url may hold a password or a signed query. It
        // is set before the checks so that their messages can use it.
        target->shown = shownUrl(text);
        // isRemoteName has passed, so "://" is there to be found.
        const std::size_t hostBegin = text.find("://") + 3;
        if (hostBegin >= text.size() || text[hostBegin] == '/') {
            *failure = target->shown + ": the URL names no host";
            return false;
        }
        return true;
    }
    // 5 skips the scheme. The first slash after it ends the bucket, so a key may hold slashes of
    // its own: data/a/b is bucket data and key a/b.
    const std::size_t slash = text.find('/', 5);
    const std::string bucket = text.substr(5, slash == std::string::npos ? slash : slash - 5);
    const std::string key = slash == std::string::npos ? "" : text.substr(slash + 1);
    target->shown = "s3://" + bucket + "/" + key;
    if (bucket.empty() || key.empty()) {
        *failure = target->shown + ": an S3 name is s3://bucket/key";
        return false;
    }
    target->region = environment("AWS_REGION");
    if (target->region.empty()) {
        target->region = environment("AWS_DEFAULT_REGION");
    }
    if (target->region.empty()) {
        target->region = "us-east-1";
    }
    std::string endpoint = environment("AWS_ENDPOINT_URL");
    // The slash is put back when the URL is joined; one left here would be doubled in the path.
    while (!endpoint.empty() && endpoint.back() == '/') {
        endpoint.pop_back();
    }
    // S3-compatible servers take the bucket in the path; AWS takes it in the host name.
    if (!endpoint.empty()) {
        target->url = endpoint + "/" + encodeKey(bucket) + "/" + encodeKey(key);
    } else {
        target->url =
            "https://" + bucket + ".s3." + target->region + ".amazonaws.com/" + encodeKey(key);
    }
    target->accessKey = environment("AWS_ACCESS_KEY_ID");
    target->secretKey = environment("AWS_SECRET_ACCESS_KEY");
    target->sessionToken = environment("AWS_SESSION_TOKEN");
    // The two tests differ when exactly one variable is set. Half a key pair is an error, not a
    // reason to send the requests unsigned.
    if (target->accessKey.empty() != target->secretKey.empty()) {
        *failure =
            target->shown + ": " +
            (target->accessKey.empty() ? "AWS_SECRET_ACCESS_KEY is set without AWS_ACCESS_KEY_ID"
                                       : "AWS_ACCESS_KEY_ID is set without AWS_SECRET_ACCESS_KEY");
        return false;
    }
    // Without credentials the requests go unsigned, as for a public bucket.
    target->sign = !target->accessKey.empty();
    return true;
}

std::unique_ptr<vvRemoteSource> vvRemoteSource::open(const char* name, std::string* failure) {
    vvRemoteTarget target;
    std::string reason;
    if (!resolve(name, &target, &reason)) {
        // The reason goes two ways: to t_failure for callers that ask the thread, and to *failure,
        // which may be null.
        t_failure = reason;
        t_failureCode = ERR_GEN_FAILURE;
        if (failure) {
            *failure = reason;
        }
        return nullptr;
    }
    std::unique_ptr<vvRemoteTransport> transport = vvRemoteTransport::make(target);
    if (!transport) {
        t_failure = target.shown + ": this build reads no URLs (built without OIVVN_REMOTE)";
        t_failureCode = ERR_GEN_FAILURE;
        if (failure) {
            *failure = t_failure;
        }
        return nullptr;
    }
    // The settings win over OIVVN_REMOTE_CACHE_MB, and 0 in both selects DEFAULT_CACHE. The
    // constructor raises a smaller size to FIRST_PART.
    std::uint64_t cache = settings().cacheBytes;
    if (cache == 0) {
        cache = environmentNumber("OIVVN_REMOTE_CACHE_MB") * 1024 * 1024;
    }
    return open(target, std::move(transport), cache ? cache : DEFAULT_CACHE, failure);
}

std::unique_ptr<vvRemoteSource> vvRemoteSource::open(const vvRemoteTarget& target,
                                                     std::unique_ptr<vvRemoteTransport> transport,
                                                     std::uint64_t cacheBytes,
                                                     std::string* failure) {
    std::unique_ptr<vvRemoteSource> source(
        new vvRemoteSource(target, std::move(transport), cacheBytes));
    std::string reason;
    // The transport is tested first, since openObject calls through it. openObject sets
    // t_failureCode itself, so only the missing transport needs a code here.
    if (!source->m_transport || !source->openObject(&reason)) {
        if (!source->m_transport) {
            reason = target.shown + ": no transport";
            t_failureCode = ERR_GEN_FAILURE;
        }
        t_failure = reason;
        if (failure) {
            *failure = reason;
        }
        return nullptr;
    }
    return source;
}

// The capacity is at least FIRST_PART, because the block openObject stores counts for that much
// and would otherwise be over the limit at once.
vvRemoteSource::vvRemoteSource(const vvRemoteTarget& target,
                               std::unique_ptr<vvRemoteTransport> transport,
                               std::uint64_t cacheBytes)
    : m_target(target), m_transport(std::move(transport)),
      m_capacity(std::max<std::uint64_t>(cacheBytes, FIRST_PART)) {}

vvRemoteSource::~vvRemoteSource() = default;

// Records the reason for the thread and for the source. It takes m_mutex, which is not recursive,
// so it must not be called with the lock held.
void vvRemoteSource::fail(const std::string& reason, std::uint32_t code) {
    t_failure = reason;
    t_failureCode = code;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failure = reason;
}

// Makes the first GET and takes the object's size, its validator and the first block from the
// answer, so no separate request for the size is needed. It runs before open hands the source out,
// which is why it touches the blocks without m_mutex.
bool vvRemoteSource::openObject(std::string* failure) {
    auto first = std::make_shared<Block>();
    first->offset = 0;
    first->length = FIRST_PART;
    first->data.reset(new unsigned char[FIRST_PART]);
    vvRemoteRequest request;
    request.offset = 0;
    request.length = FIRST_PART;
    request.dest = first->data.get();
    vvRemoteReply reply;
    std::string reason;
    for (int attempt = 1;; ++attempt) {
        // No condition goes with this request: its answer supplies the validator that later
        // requests are checked against.
        m_transport->fetch(&request, &reply, 1, "", "");
        m_requests += 1;
        m_bytes += reply.received;
        bool retry = false;
        // A transfer that failed but is not marked permanent, a 5xx and a 429 may pass and are
        // tried again. Any other status is a real answer and is judged after the loop.
        if (!reply.transferred) {
            reason = "cannot reach it: " + reply.failure;
            retry = !reply.permanent;
        } else if (reply.status >= 500 || reply.status == 429) {
            reason = httpStatusText(reply);
            retry = true;
        } else {
            break;
        }
        if (!retry || attempt >= attempts()) {
            *failure = m_target.shown + ": " + reason +
                       (attempt > 1 ? " (tried " + std::to_string(attempt) + " times)" : "");
            t_failureCode = ERR_GEN_FAILURE;
            return false;
        }
        sleepBefore(attempt);
    }
    const ContentRange range = parseContentRange(reply.contentRange);
    std::uint64_t delivered = 0;
    if (reply.status == 404) {
        *failure = m_target.shown + ": no such object (" + httpStatusText(reply) + ")";
        t_failureCode = ERR_FILE_NOT_FOUND;
        return false;
    } else if (reply.status == 401 || reply.status == 403) {
        *failure = m_target.shown + ": access refused (" + httpStatusText(reply) + ")";
        t_failureCode = ERR_ACCESS_DENIED;
        return false;
    } else if (reply.status == 206) {
        // The range must start at 0 and end at the object's last byte or at the last byte asked
        // for, with as many bytes received as it says. For an object of 1000 bytes that is
        // 0-999/1000; 0-499/1000 is refused even with 500 bytes received.
        if (!range.valid || !range.hasRange || !range.hasTotal || range.first != 0 ||
            range.last >= FIRST_PART || range.last >= range.total ||
            (range.last + 1 != range.total && range.last + 1 != FIRST_PART) ||
            reply.received != range.last + 1 || reply.overflow ||
            (reply.hasLength && reply.contentLength != reply.received)) {
            *failure = m_target.shown + ": the server answered the first " +
                       std::to_string(FIRST_PART) + " bytes with another range (Content-Range '" +
                       reply.contentRange + "', " + std::to_string(reply.received) + " bytes)";
            t_failureCode = ERR_GEN_FAILURE;
            return false;
        }
        m_size = range.total;
        delivered = reply.received;
    } else if (reply.status == 200) {
        // The whole object: acceptable only when it is small enough to have come whole.
        if (reply.overflow || (reply.hasLength && reply.contentLength != reply.received)) {
            *failure = m_target.shown + ": the server does not serve byte ranges";
            t_failureCode = ERR_GEN_FAILURE;
            return false;
        }
        // A plain answer is not required to carry a Content-Range, so the bytes received are the
        // size.
        m_size = reply.received;
        delivered = reply.received;
    } else if (reply.status == 416 && range.valid && range.hasTotal && range.total == 0) {
        // No range of an object without bytes can be satisfied, so a 416 that gives the total as 0
        // is a good answer. No block is stored, and reads return 0 by the size alone.
        m_size = 0; // an empty object
    } else {
        *failure = m_target.shown + ": " + httpStatusText(reply);
        t_failureCode = ERR_GEN_FAILURE;
        return false;
    }
    // A weak ETag cannot be matched by If-Match; the modification time stands in then.
    if (!reply.etag.empty() && reply.etag[0] == '"') {
        // A strong ETag starts with the quote itself, a weak one with W/.
        m_etag = reply.etag;
    } else {
        m_lastModified = reply.lastModified;
    }
    if (delivered > 0) {
        first->length = delivered;
        first->state = Block::State::Ready;
        first->lastUse = ++m_clock;
        m_blocks[0] = first;
        // The buffer's size, not the length delivered. A shorter answer is the whole object, so no
        // other block joins it and evict never has to subtract the difference.
        m_held = FIRST_PART;
    }
    return true;
}

std::string vvRemoteSource::failure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

// Includes pending blocks, which count from the moment collect reserves them.
std::uint64_t vvRemoteSource::cachedBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

// The pointer is good until the thread's next failure or clearThreadFailure changes the string.
const char* vvRemoteSource::threadFailure() {
    return t_failure.c_str();
}

// A successful read leaves an older failure in place, so a caller that wants to know about one
// call clears it first.
void vvRemoteSource::clearThreadFailure() {
    t_failure.clear();
    t_failureCode = 0;
}

std::uint32_t vvRemoteSource::threadFailureCode() {
    return t_failureCode;
}

// Covers [begin, end) with blocks in file order and without gaps: those in the map as they are,
// whether ready or pending, and new pending ones for the rest. blocks receives all of them, mine
// only the new ones. The caller holds m_mutex and must then pass mine to fetchBlocks, or whoever
// waits for those blocks waits forever. The blocks in the map never overlap, and the walk keeps it
// so.
void vvRemoteSource::collect(std::uint64_t begin, std::uint64_t end, std::vector<BlockPtr>* blocks,
                             std::vector<BlockPtr>* mine) {
    // The first block that starts after begin. The one before it may still reach past begin, and
    // the walk then starts there.
    auto it = m_blocks.upper_bound(begin);
    if (it != m_blocks.begin()) {
        auto before = std::prev(it);
        if (before->second->offset + before->second->length > begin) {
            it = before;
        }
    }
    std::uint64_t at = begin;
    while (at < end) {
        std::uint64_t gapEnd = end;
        if (it != m_blocks.end() && it->second->offset <= at) {
            it->second->lastUse = ++m_clock;
            blocks->push_back(it->second);
            // This may pass end, as a block can be longer than what is asked of it; the loop then
            // stops.
            at = it->second->offset + it->second->length;
            ++it;
            continue;
        }
        if (it != m_blocks.end()) {
            gapEnd = std::min(end, it->second->offset);
        }
        // With [0, 262144) cached, a request for [200000, 400000) takes that block and reserves
        // [262144, 400000). A gap of 40 MiB becomes blocks of 16, 16 and 8 MiB.
        while (at < gapEnd) {
            auto block = std::make_shared<Block>();
            block->offset = at;
            block->length = std::min(gapEnd - at, MOST_PER_REQUEST);
            block->lastUse = ++m_clock;
            at += block->length;
            // Inserting into a map leaves its iterators valid, so it still points at the block
            // after the gap.
            m_blocks[block->offset] = block;
            m_held += block->length;
            blocks->push_back(block);
            mine->push_back(block);
        }
    }
}

// Judges one answer and returns the reason it is no good, or an empty string. *retry marks
// failures that may pass; *changed marks an object that is no longer the one opened, which ends
// the use of the whole source and not just of this request.
std::string vvRemoteSource::judge(const vvRemoteRequest& request, const vvRemoteReply& reply,
                                  bool* retry, bool* changed) const {
    *retry = false;
    *changed = false;
    const std::string asked = "bytes " + rangeText(request.offset, request.length);
    if (!reply.transferred) {
        *retry = !reply.permanent;
        return "cannot reach it: " + reply.failure;
    }
    // 412 says that the condition sent with the request no longer holds. Requests stay within
    // m_size, so a 416 means that the object has become shorter.
    if (reply.status == 412 || reply.status == 416) {
        *changed = true;
        return "the object changed since it was opened (" + httpStatusText(reply) + " for " +
               asked + ")";
    }
    if (reply.status >= 500 || reply.status == 429) {
        *retry = true;
        return httpStatusText(reply) + " for " + asked;
    }
    // Compared here too, for a server that ignores the condition and sends the new object. An
    // answer without an ETag is not taken as a change.
    if (!m_etag.empty() && !reply.etag.empty() && reply.etag != m_etag) {
        *changed = true;
        return "the object changed since it was opened (ETag " + reply.etag + ", was " + m_etag +
               ")";
    }
    const ContentRange range = parseContentRange(reply.contentRange);
    const bool whole = request.offset == 0 && request.length == m_size;
    if (reply.status == 200 && whole) {
        // Asked for all of it: a plain answer is the same bytes.
    } else if (reply.status != 206) {
        return httpStatusText(reply) + " for " + asked;
    } else if (!range.valid || !range.hasRange || range.first != request.offset ||
               range.last != request.offset + request.length - 1) {
        return "the server answered " + asked + " with Content-Range '" + reply.contentRange + "'";
    } else if (range.hasTotal && range.total != m_size) {
        *changed = true;
        return "the object changed since it was opened (its size is now " +
               std::to_string(range.total) + " bytes, was " + std::to_string(m_size) + ")";
    }
    if (reply.overflow || (reply.hasLength && reply.contentLength != request.length)) {
        return "the server answered " + asked + " with " +
               (reply.overflow ? std::string("a longer body")
                               : std::to_string(reply.contentLength) + " bytes");
    }
    // The announced length, if any, was right but the body broke off, so another try may bring it
    // whole. A wrong announced length is not retried.
    if (reply.received != request.length) {
        *retry = true;
        return "the answer to " + asked + " ended after " + std::to_string(reply.received) +
               " bytes";
    }
    return "";
}

// Fetches the blocks this thread reserved and settles each as Ready or Failed. It is called
// without m_mutex, so that other threads can use the cache during the transfers and waits; the
// lock is taken only to publish the results.
void vvRemoteSource::fetchBlocks(const std::vector<BlockPtr>& blocks) {
    if (blocks.empty()) {
        return;
    }
    std::vector<BlockPtr> todo = blocks;
    std::vector<std::string> reasons(blocks.size());
    std::string changed;
    for (const BlockPtr& b : todo) {
        // A failed allocation becomes the block's failure below; an exception here would leave the
        // blocks pending for the threads that wait on them.
        b->data.reset(new (std::nothrow) unsigned char[b->length]);
    }
    for (int attempt = 1; !todo.empty(); ++attempt) {
        std::vector<vvRemoteRequest> requests;
        std::vector<BlockPtr> sent;
        for (const BlockPtr& b : todo) {
            if (!b->data) {
                b->failure = "no memory for " + std::to_string(b->length) + " bytes";
                // The block does not enter sent, so it is not tried again.
                continue;
            }
            vvRemoteRequest r;
            r.offset = b->offset;
            r.length = b->length;
            r.dest = b->data.get();
            requests.push_back(r);
            sent.push_back(b);
        }
        std::vector<vvRemoteReply> replies(requests.size());
        if (!requests.empty()) {
            // One batch for all blocks, on condition of the ETag, or of the modification time
            // where no strong ETag was kept.
            m_transport->fetch(requests.data(), replies.data(), requests.size(), m_etag,
                               m_etag.empty() ? m_lastModified : "");
        }
        m_requests += requests.size();
        std::vector<BlockPtr> again;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            m_bytes += replies[i].received;
            bool retry = false, hasChanged = false;
            const std::string reason = judge(requests[i], replies[i], &retry, &hasChanged);
            if (reason.empty()) {
                // Removes the reason of an earlier attempt, since an empty failure is what marks a
                // block as good below.
                sent[i]->failure.clear();
                continue;
            }
            sent[i]->failure = reason;
            if (hasChanged && changed.empty()) {
                changed = reason;
            }
            // The reason stays on the block while it waits for its next try, so leaving the loop
            // early still settles it as Failed.
            if (retry && attempt < attempts()) {
                again.push_back(sent[i]);
            } else if (attempt > 1) {
                sent[i]->failure += " (tried " + std::to_string(attempt) + " times)";
            }
        }
        // A changed object ends the retries of the other blocks as well: what they could still
        // bring need not belong to the object that was opened.
        if (!changed.empty() || again.empty()) {
            break;
        }
        sleepBefore(attempt);
        todo.swap(again);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first reason stays. Nothing here clears it, so from now on reads and prefetches are
    // refused, even for cached bytes.
    if (!changed.empty() && m_changed.empty()) {
        m_changed = changed;
    }
    for (const BlockPtr& b : blocks) {
        if (!m_changed.empty() && b->failure.empty()) {
            // Fetched beside a changed answer: from which object, nobody can tell.
            b->failure = m_changed;
        }
        if (b->failure.empty()) {
            b->state = Block::State::Ready;
            continue;
        }
        b->state = Block::State::Failed;
        b->data.reset();
        // A failed block leaves the map, so that a later read asks for those bytes again. Threads
        // already waiting hold the block themselves and find the reason in it.
        auto it = m_blocks.find(b->offset);
        if (it != m_blocks.end() && it->second == b) {
            m_held -= b->length;
            m_blocks.erase(it);
        }
    }
    // All waiters are woken, since they share one condition but may wait for different blocks.
    m_settled.notify_all();
}

// Waits until the blocks are settled, or until the first failed one. It must come after
// fetchBlocks: two threads that waited for each other's blocks before fetching their own would
// never go on.
bool vvRemoteSource::waitFor(const std::vector<BlockPtr>& blocks, std::string* failure) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const BlockPtr& b : blocks) {
        m_settled.wait(lock, [&] { return b->state != Block::State::Pending; });
        if (b->state == Block::State::Failed) {
            *failure = b->failure;
            return false;
        }
    }
    // Another thread may have found a change in the meantime; blocks that are Ready are then
    // refused too.
    if (!m_changed.empty()) {
        *failure = m_changed;
        return false;
    }
    return true;
}

// Drops the least recently used Ready blocks until m_held fits the capacity. A read that still
// copies from a dropped block keeps it alive, so the memory in use can be above m_held for a
// while.
void vvRemoteSource::evict() {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (m_held > m_capacity) {
        auto oldest = m_blocks.end();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            if (it->second->state == Block::State::Ready &&
                (oldest == m_blocks.end() || it->second->lastUse < oldest->second->lastUse)) {
                oldest = it;
            }
        }
        if (oldest == m_blocks.end()) {
            return; // only pending blocks: they are someone's read
        }
        m_held -= oldest->second->length;
        m_blocks.erase(oldest);
    }
}

// Returns the bytes copied, fewer than size where the object ends. 0 stands for a position at or
// past the end, for size 0 and for a failure; only a failure is recorded by fail.
std::uint32_t vvRemoteSource::read(std::uint64_t position, std::uint32_t size, void* dest) {
    if (position >= m_size || size == 0) {
        return 0;
    }
    // Taking the smaller length before adding keeps the sum from wrapping. In an object of 1000
    // bytes, 20 bytes at 990 give end 1000 and a result of 10.
    const std::uint64_t end = position + std::min<std::uint64_t>(size, m_size - position);
    std::vector<BlockPtr> blocks, mine;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_changed.empty()) {
            m_failure = m_changed;
        } else {
            collect(position, end, &blocks, &mine);
        }
    }
    std::string reason;
    // collect gives at least one block for a range that is not empty, so none here means that the
    // object had changed. The lock is released by now, which failure() and fail() need.
    if (blocks.empty()) {
        fail(m_target.shown + ": " + failure(), ERR_GEN_FAILURE);
        return 0;
    }
    fetchBlocks(mine);
    if (!waitFor(blocks, &reason)) {
        fail(m_target.shown + ": " + reason, ERR_GEN_FAILURE);
        return 0;
    }
    auto* out = static_cast<unsigned char*>(dest);
    // The copy needs no lock: a Ready block's data stays as it is, and blocks keeps it alive even
    // if another thread evicts it.
    for (const BlockPtr& b : blocks) {
        // A read of [200000, 300000) from blocks [0, 262144) and [262144, 300000) copies 62144
        // bytes to the start of out, then 37856 bytes to out + 62144.
        const std::uint64_t from = std::max(position, b->offset);
        const std::uint64_t to = std::min(end, b->offset + b->length);
        std::memcpy(out + (from - position), b->data.get() + (from - b->offset),
                    static_cast<std::size_t>(to - from));
    }
    blocks.clear();
    evict();
    return static_cast<std::uint32_t>(end - position);
}

// Brings the ranges into the cache and returns when they are settled, so the caller waits for the
// network here. A failure is recorded by fail, except where the change was already known, which
// answers false at once.
bool vvRemoteSource::prefetch(const vvByteRange* ranges, std::size_t count) {
    std::vector<BlockPtr> blocks, mine;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_changed.empty()) {
            return false;
        }
        // As much of the plan as the cache holds: a fetch the plan's own later ranges would
        // evict before the copy only costs the network twice.
        std::uint64_t budget = m_capacity;
        for (std::size_t i = 0; i < count && budget > 0; ++i) {
            const std::uint64_t begin = ranges[i].offset;
            if (begin >= m_size || ranges[i].length == 0) {
                continue;
            }
            // Cut at the object's end and at what is left of the budget: with 10 MiB left, only
            // the first 10 MiB of a 12 MiB range are taken.
            const std::uint64_t length = std::min({ranges[i].length, m_size - begin, budget});
            // Bytes already cached are charged too, as they fill the cache all the same.
            budget -= length;
            // All ranges are collected under one lock before anything is fetched, so their gaps go
            // out as one batch.
            collect(begin, begin + length, &blocks, &mine);
        }
    }
    fetchBlocks(mine);
    std::string reason;
    const bool ok = waitFor(blocks, &reason);
    if (!ok) {
        fail(m_target.shown + ": " + reason, ERR_GEN_FAILURE);
    }
    blocks.clear();
    evict();
    return ok;
}
