#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

BvxError::BvxError(const std::string& message) : std::runtime_error(message) {}

std::string BvxError::cannotOpen(const std::string& path) {
    // A URL's reason comes from the library, naming it without credentials.
    const std::string remote = vvFile::remoteFailure();
    if (!remote.empty())
        return "cannot open " + remote;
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

std::string BvxError::systemReason() {
    const std::string remote = vvFile::remoteFailure();
    if (!remote.empty())
        return remote;
    // The file layer reports Windows error codes on every system.
    std::errc reason;
    switch (vvFile::lastError()) {
    case 2: // ERROR_FILE_NOT_FOUND
    case 3: // ERROR_PATH_NOT_FOUND
        reason = std::errc::no_such_file_or_directory;
        break;
    case 4: // ERROR_TOO_MANY_OPEN_FILES
        reason = std::errc::too_many_files_open;
        break;
    case 5: // ERROR_ACCESS_DENIED
        reason = std::errc::permission_denied;
        break;
    case 8: // ERROR_NOT_ENOUGH_MEMORY
        reason = std::errc::not_enough_memory;
        break;
    case 17: // ERROR_NOT_SAME_DEVICE
        reason = std::errc::cross_device_link;
        break;
    case 38: // ERROR_HANDLE_EOF
        return "the file ends early";
    case 80:  // ERROR_FILE_EXISTS
    case 183: // ERROR_ALREADY_EXISTS
        reason = std::errc::file_exists;
        break;
    case 112: // ERROR_DISK_FULL
        reason = std::errc::no_space_on_device;
        break;
    case 206: // ERROR_FILENAME_EXCED_RANGE
        reason = std::errc::filename_too_long;
        break;
    case 0:
        return "unknown reason";
    default:
        reason = std::errc::io_error;
        break;
    }
    return std::make_error_code(reason).message();
}
