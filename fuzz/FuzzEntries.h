#pragma once

#include <cstddef>
#include <cstdint>

// The bodies of the fuzz targets, shared by the libFuzzer drivers and by the regression
// test that replays seeds and once-crashing inputs in the normal test suite. Each accepts
// any bytes. Besides what the sanitizers catch, each checks the library's promises on the
// way (a refused read leaves the destination untouched, a column block equals its part of
// the whole brick, ...); a broken promise goes to the failure handler.
namespace oivvnfuzz {

using FailureHandler = void (*)(const char* condition, const char* file, int line);

// The default handler prints the condition and aborts, which libFuzzer reports as a crash.
void setFailureHandler(FailureHandler handler);
void reportFailure(const char* condition, const char* file, int line);

// Bricked-file targets: the input is laid out as FuzzFileInput describes.
// The brick store's open, then every read it offers on every level.
int fuzzBrickStore(const std::uint8_t* data, std::size_t size);
// The seismic reader's open, then reads of boxes, levels, output types and layouts that the
// control stream chooses; with flag bit 1, also the volume reader adaptor on the same file.
int fuzzSeismicReader(const std::uint8_t* data, std::size_t size);
// The stand-in's scene reader on the input as scene text, then a write of what it read and
// a read of that text again.
int fuzzSceneReader(const std::uint8_t* data, std::size_t size);

} // namespace oivvnfuzz

#define OIVVN_FUZZ_CHECK(condition)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::oivvnfuzz::reportFailure(#condition, __FILE__, __LINE__);                            \
        }                                                                                          \
    } while (0)
