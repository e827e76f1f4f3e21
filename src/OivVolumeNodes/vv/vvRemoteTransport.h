#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Where a remote object is asked for, resolved from its name and the environment.
struct vvRemoteTarget {
    std::string url;   // what is requested: http:// or https://, the key encoded
    std::string shown; // the name in messages: no user, password or query
    bool sign = false; // AWS Signature V4
    std::string region;
    std::string accessKey;
    std::string secretKey;
    std::string sessionToken;
    std::string caFile; // empty: the system's certificates
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 300000;
};

// One ranged GET: the body goes to dest, which has room for exactly `length` bytes.
struct vvRemoteRequest {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    unsigned char* dest = nullptr;
};

// What came back for one request, unjudged: the source decides what it means.
struct vvRemoteReply {
    bool transferred = false; // a whole response arrived (false: refused, reset, timed out)
    std::string failure;      // the transport's reason when nothing usable arrived
    bool permanent = false;   // that failure repeats if asked again (a refused certificate)
    long status = 0;
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    bool hasLength = false;
    std::uint64_t contentLength = 0;
    std::uint64_t received = 0; // body bytes put into dest
    bool overflow = false;      // the body was longer than the request's length
    std::string errorBody;      // the start of a body sent with a status other than 2xx
};

// Moves ranged GETs over the network. Implementations keep their connections alive between
// calls and run the requests of one call side by side. Safe for concurrent calls.
class OIVVN_API vvRemoteTransport {
public:
    virtual ~vvRemoteTransport();
    // Sends every request (with If-Match / If-Unmodified-Since when not empty) and returns
    // when each has its reply.
    virtual void fetch(const vvRemoteRequest* requests, vvRemoteReply* replies, std::size_t count,
                       const std::string& ifMatch, const std::string& ifUnmodifiedSince) = 0;
    // The network transport of this build for the target; null in a build without one.
    static std::unique_ptr<vvRemoteTransport> make(const vvRemoteTarget& target);
};
