/*
 * Routes failed checks to one process-wide handler, which prints and aborts unless
 * setFailureHandler has replaced it.
 */
#include "FuzzEntries.h"

#include <cstdio>
#include <cstdlib>

namespace oivvnfuzz {

namespace {

void abortOnFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

FailureHandler g_handler = abortOnFailure;

} // namespace

void setFailureHandler(FailureHandler handler) {
    // Null restores the aborting default, so reportFailure can call the pointer without a test.
    g_handler = handler ? handler : abortOnFailure;
}

void reportFailure(const char* condition, const char* file, int line) {
    g_handler(condition, file, line);
}

} // namespace oivvnfuzz
