// libFuzzer driver; the body lives in FuzzSegyImportEntry so that the tool's tests share it.
#include "FuzzSegyImportEntry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The seeds are SEG-Y files other programs wrote (the tool's test data).
    const char* dir = std::getenv("OIVVN_FUZZ_WRITE_SEEDS");
    if (!dir || !*dir)
        return 0;
    namespace fs = std::filesystem;
    int written = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(OIVVN_SEGY_SEEDS_DIR)) {
        if (e.path().extension() != ".sgy")
            continue;
        std::error_code ec;
        fs::copy_file(e.path(), fs::path(dir) / e.path().filename(),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cannot copy seed %s: %s\n", e.path().string().c_str(),
                         ec.message().c_str());
            std::exit(1);
        }
        ++written;
    }
    std::printf("%d seeds of segy_import written\n", written);
    std::exit(written > 0 ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return oivvnfuzz::fuzzSegyImport(data, size);
}
