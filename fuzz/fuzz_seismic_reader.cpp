// libFuzzer driver; the body lives in FuzzEntries so that the regression test shares it.
#include "FuzzEntries.h"
#include "FuzzSeeds.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    oivvnfuzz::writeSeedsIfAsked("seismic_reader");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return oivvnfuzz::fuzzSeismicReader(data, size);
}
