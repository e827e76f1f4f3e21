#pragma once

#include "OivVolumeNodes/vv/vvRemoteTransport.h"

#include <mutex>
#include <vector>

// The transport on libcurl: ranged GETs through a curl multi handle, up to a few at once
// on kept-alive connections; TLS verified; S3 requests signed by curl's AWS Signature V4.
// Built only with OIVVN_REMOTE.
class vvCurlTransport : public vvRemoteTransport {
public:
    explicit vvCurlTransport(const vvRemoteTarget& target);
    ~vvCurlTransport() override;

    void fetch(const vvRemoteRequest* requests, vvRemoteReply* replies, std::size_t count,
               const std::string& ifMatch, const std::string& ifUnmodifiedSince) override;

    vvCurlTransport(const vvCurlTransport&) = delete;
    vvCurlTransport& operator=(const vvCurlTransport&) = delete;

private:
    void* takeMulti();
    void giveMulti(void* multi);

    vvRemoteTarget m_target;
    std::mutex m_mutex;
    // Each multi handle keeps its connections: a call takes one, so that concurrent calls
    // never share a handle, and later calls find the connections still open.
    std::vector<void*> m_idle;
};
