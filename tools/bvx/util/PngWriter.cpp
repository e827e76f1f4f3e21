#include "util/PngWriter.h"

#include "util/AtomicOutput.h"
#include "util/BvxError.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// What went wrong, filled in by libpng's error callback or by the file calls. A plain
// buffer: libpng leaves by longjmp, past any C++ object.
struct Failure {
    char reason[200] = {0};
    int systemError = 0;
};

extern "C" void keepPngError(png_structp png, png_const_charp message) {
    Failure* failure = static_cast<Failure*>(png_get_error_ptr(png));
    if (failure && failure->reason[0] == '\0')
        std::snprintf(failure->reason, sizeof failure->reason, "%s", message ? message : "");
    if (failure && failure->systemError == 0)
        failure->systemError = errno;
    png_longjmp(png, 1);
}

// Warnings change nothing in the picture; the user sees only the one line of a failure.
extern "C" void ignorePngWarning(png_structp, png_const_charp) {}

// This function keeps no C++ object alive across libpng's longjmp, so nothing is skipped
// when it happens.
bool writeRows(const char* path, int width, int height, const std::uint8_t* rgb, Failure* failure) {
    errno = 0;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        failure->systemError = errno;
        return false;
    }
    errno = 0; // a success may leave errno set; only what follows counts
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, keepPngError, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        std::snprintf(failure->reason, sizeof failure->reason, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row)
        png_write_row(png,
                      rgb + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes meet a full disk only here.
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int flushError = errno;
    if (std::fclose(file) != 0 || !flushed) {
        failure->systemError = flushError != 0 ? flushError : errno;
        return false;
    }
    return true;
}

} // namespace

void PngWriter::write(const AtomicOutput& output, int width, int height,
                      const std::vector<std::uint8_t>& rgb) {
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        throw BvxError("no picture to write to " + output.target());
    Failure failure;
    if (writeRows(output.temporary().c_str(), width, height, rgb.data(), &failure)) {
        return;
    }
    // The system's reason says more than libpng's "Write Error".
    const std::string reason = failure.systemError != 0 ? std::strerror(failure.systemError)
                               : failure.reason[0]      ? failure.reason
                                                        : "unknown reason";
    throw BvxError("cannot write the picture " + output.target() + ": " + reason);
}
