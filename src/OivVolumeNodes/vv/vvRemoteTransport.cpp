/*
 * Chooses the network transport at compile time, so callers need no curl header or conditional of
 * their own.
 */
#include "OivVolumeNodes/vv/vvRemoteTransport.h"

#if defined(OIVVN_HAVE_CURL)
#include "OivVolumeNodes/vv/vvCurlTransport.h"
#endif

vvRemoteTransport::~vvRemoteTransport() = default;

std::unique_ptr<vvRemoteTransport> vvRemoteTransport::make(const vvRemoteTarget& target) {
#if defined(OIVVN_HAVE_CURL)
    return std::make_unique<vvCurlTransport>(target);
#else
    (void)target;
    // Callers must test for null before calling fetch.
    return nullptr;
#endif
}
