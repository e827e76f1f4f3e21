#include "OivVolumeNodes/vv/vvCurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Requests of one call in flight at once (and connections per host).
constexpr long MOST_IN_FLIGHT = 8;
// What is kept of an error response's body: enough for S3's error code.
constexpr std::size_t ERROR_BODY_BYTES = 4096;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer: its request, its reply and what curl needs kept alive meanwhile.
struct Transfer {
    const vvRemoteRequest* request = nullptr;
    vvRemoteReply* reply = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char range[48] = {};
    char error[CURL_ERROR_SIZE] = {};
};

bool startsWithNoCase(const char* line, std::size_t length, const char* name) {
    const std::size_t n = std::strlen(name);
    if (length < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
            return false;
        }
    }
    return true;
}

std::string headerValue(const char* line, std::size_t length, std::size_t nameLength) {
    std::size_t begin = nameLength, end = length;
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) {
        --end;
    }
    return std::string(line + begin, end - begin);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* reply = static_cast<vvRemoteReply*>(context);
    const std::size_t length = size * count;
    if (startsWithNoCase(data, length, "http/")) {
        // A new response (after a 100 Continue, say): forget the last one's fields.
        reply->etag.clear();
        reply->lastModified.clear();
        reply->contentRange.clear();
        reply->hasLength = false;
        reply->contentLength = 0;
    } else if (startsWithNoCase(data, length, "etag:")) {
        reply->etag = headerValue(data, length, 5);
    } else if (startsWithNoCase(data, length, "last-modified:")) {
        reply->lastModified = headerValue(data, length, 14);
    } else if (startsWithNoCase(data, length, "content-range:")) {
        reply->contentRange = headerValue(data, length, 14);
    } else if (startsWithNoCase(data, length, "content-length:")) {
        const std::string value = headerValue(data, length, 15);
        std::uint64_t n = 0;
        bool digits = !value.empty();
        for (const char c : value) {
            if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
                digits = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        reply->hasLength = digits;
        reply->contentLength = digits ? n : 0;
    }
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    vvRemoteReply* reply = transfer->reply;
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        const std::size_t room =
            ERROR_BODY_BYTES - std::min(ERROR_BODY_BYTES, reply->errorBody.size());
        reply->errorBody.append(data, std::min(room, length));
        return length;
    }
    const std::uint64_t room = transfer->request->length - reply->received;
    if (length > room) {
        // More than was asked for: whatever it is, it is not the range. Stop the transfer.
        reply->overflow = true;
        return 0;
    }
    std::memcpy(transfer->request->dest + reply->received, data, length);
    reply->received += length;
    return length;
}

void setUp(Transfer& t, const vvRemoteTarget& target, const std::string& ifMatch,
           const std::string& ifUnmodifiedSince) {
    CURL* easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, target.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, target.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    if (!target.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, target.caFile.c_str());
    }
    const std::uint64_t last = t.request->offset + t.request->length - 1;
    std::snprintf(t.range, sizeof t.range, "%llu-%llu",
                  static_cast<unsigned long long>(t.request->offset),
                  static_cast<unsigned long long>(last));
    curl_easy_setopt(easy, CURLOPT_RANGE, t.range);
    if (!ifMatch.empty()) {
        t.headers = curl_slist_append(t.headers, ("If-Match: " + ifMatch).c_str());
    }
    if (!ifUnmodifiedSince.empty()) {
        t.headers =
            curl_slist_append(t.headers, ("If-Unmodified-Since: " + ifUnmodifiedSince).c_str());
    }
    if (target.sign) {
        const std::string provider = "aws:amz:" + target.region + ":s3";
        curl_easy_setopt(easy, CURLOPT_AWS_SIGV4, provider.c_str()); // copied by curl
        curl_easy_setopt(easy, CURLOPT_USERNAME, target.accessKey.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, target.secretKey.c_str());
        // S3 wants the payload's hash named; a GET has none.
        t.headers = curl_slist_append(
            t.headers, "x-amz-content-sha256: "
                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        if (!target.sessionToken.empty()) {
            t.headers = curl_slist_append(t.headers,
                                          ("x-amz-security-token: " + target.sessionToken).c_str());
        }
    }
    if (t.headers) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.reply);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
}

void finish(Transfer& t, CURLcode result) {
    vvRemoteReply* reply = t.reply;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &reply->status);
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && reply->overflow)) {
        reply->transferred = true;
    } else {
        reply->transferred = false;
        reply->failure = t.error[0] ? t.error : curl_easy_strerror(result);
        switch (result) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_LOGIN_DENIED:
        case CURLE_OUT_OF_MEMORY:
            reply->permanent = true;
            break;
        default:
            break;
        }
    }
}

} // namespace

vvCurlTransport::vvCurlTransport(const vvRemoteTarget& target) : m_target(target) {
    initialiseOnce();
}

vvCurlTransport::~vvCurlTransport() {
    for (void* multi : m_idle) {
        curl_multi_cleanup(static_cast<CURLM*>(multi));
    }
}

void* vvCurlTransport::takeMulti() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_idle.empty()) {
            void* multi = m_idle.back();
            m_idle.pop_back();
            return multi;
        }
    }
    CURLM* multi = curl_multi_init();
    if (multi) {
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, MOST_IN_FLIGHT);
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, MOST_IN_FLIGHT);
    }
    return multi;
}

void vvCurlTransport::giveMulti(void* multi) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(multi);
}

void vvCurlTransport::fetch(const vvRemoteRequest* requests, vvRemoteReply* replies,
                            std::size_t count, const std::string& ifMatch,
                            const std::string& ifUnmodifiedSince) {
    auto* multi = static_cast<CURLM*>(takeMulti());
    if (!multi) {
        for (std::size_t i = 0; i < count; ++i) {
            replies[i] = vvRemoteReply();
            replies[i].failure = "no memory for a transfer";
        }
        return;
    }
    std::vector<Transfer> transfers(count);
    std::size_t next = 0, inFlight = 0;
    int running = 0;
    while (next < count || inFlight > 0) {
        while (next < count && inFlight < static_cast<std::size_t>(MOST_IN_FLIGHT)) {
            Transfer& t = transfers[next];
            t.request = &requests[next];
            t.reply = &replies[next];
            *t.reply = vvRemoteReply();
            ++next;
            t.easy = curl_easy_init();
            if (!t.easy || t.request->length == 0) {
                t.reply->failure = t.easy ? "an empty range" : "no memory for a transfer";
                if (t.easy) {
                    curl_easy_cleanup(t.easy);
                    t.easy = nullptr;
                }
                continue;
            }
            setUp(t, m_target, ifMatch, ifUnmodifiedSince);
            curl_multi_add_handle(multi, t.easy);
            ++inFlight;
        }
        if (inFlight == 0) {
            continue;
        }
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Transfer* t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            finish(*t, message->data.result);
            curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
            curl_slist_free_all(t->headers);
            t->headers = nullptr;
            --inFlight;
        }
        if (inFlight > 0 && running > 0) {
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    giveMulti(multi);
}
