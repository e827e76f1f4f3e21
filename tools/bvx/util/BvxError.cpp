#include "util/BvxError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

BvxError::BvxError(const std::string& message) : std::runtime_error(message) {}

std::string BvxError::cannotOpen(const std::string& path) {
    // The library's file layer answers only yes or no; asking the C library again gives the
    // system's reason. A directory opens for reading on some systems, so it is named first.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return "cannot open " + path + ": " +
               std::make_error_code(std::errc::is_a_directory).message();
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const int reason = errno;
    if (file) {
        std::fclose(file);
        return "cannot open " + path;
    }
    return "cannot open " + path + (reason != 0 ? ": " + std::string(std::strerror(reason)) : "");
}
