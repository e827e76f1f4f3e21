// The POSIX side of the system primitives (vvPlatform.h).

// 64-bit off_t on every POSIX target, before any system header is seen.
#if !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "OivVolumeNodes/vv/vvPlatform.h"

#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <sys/types.h>
#include <unistd.h>

namespace {

static_assert(sizeof(off_t) >= 8, "64-bit file positions are required");

// Windows error codes, so that callers see the same values on every system.
constexpr std::uint32_t ERR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERR_NOT_SAME_DEVICE = 17;
constexpr std::uint32_t ERR_GEN_FAILURE = 31;
constexpr std::uint32_t ERR_LOCK_VIOLATION = 33;
constexpr std::uint32_t ERR_HANDLE_EOF = 38; // vvFile::ERROR_EOF
constexpr std::uint32_t ERR_FILE_EXISTS = 80;
constexpr std::uint32_t ERR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERR_DISK_FULL = 112;
constexpr std::uint32_t ERR_NEGATIVE_SEEK = 131;
constexpr std::uint32_t ERR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERR_FILENAME_EXCED_RANGE = 206;

// The emulated per-thread last-error value of the system.
thread_local std::uint32_t t_lastError = 0;

int toFd(void* handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

void* fromFd(int fd) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}

std::uint32_t fromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERR_ACCESS_DENIED;
    case EBADF:
        return ERR_INVALID_HANDLE;
    case ENOMEM:
        return ERR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return ERR_NOT_SAME_DEVICE;
    case EEXIST:
        return ERR_FILE_EXISTS;
    case EINVAL:
    case EOVERFLOW:
        return ERR_INVALID_PARAMETER;
    case ENOSPC:
        return ERR_DISK_FULL;
    case ENAMETOOLONG:
        return ERR_FILENAME_EXCED_RANGE;
    default:
        return ERR_GEN_FAILURE;
    }
}

void failWithErrno() {
    t_lastError = fromErrno(errno);
}

// What Windows neither deletes nor replaces: a directory, or a file marked read-only, which
// on this side is a file without any write permission.
bool keptLikeWindows(const struct stat& st) {
    return S_ISDIR(st.st_mode) ||
           (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0);
}

bool renameFile(const char* from, const char* to) {
    if (std::rename(from, to) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

} // namespace

void* vvPlatform::invalidFile() {
    return fromFd(-1);
}

std::uint32_t vvPlatform::lastError() {
    return t_lastError;
}

void vvPlatform::setLastError(std::uint32_t code) {
    t_lastError = code;
}

void* vvPlatform::openFile(const char* name, bool create, bool readOnly, bool randomAccess) {
    int flags = O_CLOEXEC | O_NONBLOCK; // no wait at open for a FIFO of that name
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        flags |= readOnly ? O_RDONLY : O_RDWR;
    }
    int fd = -1;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failWithErrno();
        return vvPlatform::invalidFile();
    }
    // Windows opens no directory as a file; reads and writes block as they do there.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        t_lastError = ERR_ACCESS_DENIED;
        ::close(fd);
        return vvPlatform::invalidFile();
    }
#if defined(POSIX_FADV_RANDOM)
    ::posix_fadvise(fd, 0, 0, randomAccess ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
#else
    (void)randomAccess;
#endif
    t_lastError = 0;
    return fromFd(fd);
}

void vvPlatform::closeFile(void* handle) {
    ::close(toFd(handle));
}

namespace {

// Loops where Windows makes one call: a POSIX transfer may stop short of the count
// (signals, the per-call cap) without meeting the end of the file. A call that moves
// nothing ends the loop with `stalled` as the last error (end of file, or a full disk).
template <class Bytes, class Call>
std::uint32_t transfer(Bytes* bytes, std::uint32_t size, std::uint32_t stalled, Call call) {
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = call(bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno();
            break;
        }
        if (n == 0) {
            t_lastError = stalled;
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

} // namespace

std::uint32_t vvPlatform::readFile(void* handle, std::uint32_t size, void* buffer) {
    const int fd = toFd(handle);
    return transfer(static_cast<unsigned char*>(buffer), size, ERR_HANDLE_EOF,
                    [fd](unsigned char* at, std::uint32_t n) { return ::read(fd, at, n); });
}

std::uint32_t vvPlatform::readFileAt(void* handle, std::uint64_t position, std::uint32_t size,
                                     void* buffer) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        t_lastError = ERR_NEGATIVE_SEEK;
        return 0;
    }
    const int fd = toFd(handle);
    std::uint64_t at = position;
    return transfer(static_cast<unsigned char*>(buffer), size, ERR_HANDLE_EOF,
                    [fd, &at](unsigned char* to, std::uint32_t n) {
                        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
                        if (got > 0) {
                            at += static_cast<std::uint64_t>(got);
                        }
                        return got;
                    });
}

std::uint32_t vvPlatform::writeFile(void* handle, std::uint32_t size, const void* buffer) {
    const int fd = toFd(handle);
    return transfer(static_cast<const unsigned char*>(buffer), size, ERR_DISK_FULL,
                    [fd](const unsigned char* at, std::uint32_t n) { return ::write(fd, at, n); });
}

bool vvPlatform::movePointer(void* handle, std::int64_t distance, int method,
                             std::uint64_t* newPosition) {
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    t_lastError = 0;
    const off_t result = ::lseek(toFd(handle), static_cast<off_t>(distance), whence[method]);
    if (result < 0) {
        // A target before the start (or past the largest offset) is what Windows
        // reports as a negative seek.
        t_lastError = errno == EINVAL ? ERR_NEGATIVE_SEEK : fromErrno(errno);
        return false;
    }
    *newPosition = static_cast<std::uint64_t>(result);
    return true;
}

bool vvPlatform::fileSize(void* handle, std::uint64_t* size) {
    t_lastError = 0;
    struct stat st;
    if (::fstat(toFd(handle), &st) != 0) {
        failWithErrno();
        return false;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

namespace {

#if defined(F_OFD_SETLK)
// Open-file-description locks belong to the descriptor, so two objects of one process
// conflict as two Windows handles do.
constexpr int LOCK_NOW = F_OFD_SETLK;
constexpr int LOCK_WAIT = F_OFD_SETLKW;
#else
// Only per-process locks here: objects of one process do not exclude each other.
constexpr int LOCK_NOW = F_SETLK;
constexpr int LOCK_WAIT = F_SETLKW;
#endif

// Windows ranges are [offset, offset + length); a POSIX length of 0 means "to the end",
// so zero-length ranges never reach fcntl, and ranges past the largest offset become
// "to the end", which covers the same positions.
enum class Range { Invalid, Empty, Valid };

Range toFlock(std::uint64_t offset, std::uint64_t length, struct flock* lock) {
    constexpr std::uint64_t maxOffset = static_cast<std::uint64_t>(INT64_MAX);
    if (offset > maxOffset) {
        return Range::Invalid;
    }
    if (length == 0) {
        return Range::Empty;
    }
    std::memset(lock, 0, sizeof *lock);
    lock->l_whence = SEEK_SET;
    lock->l_start = static_cast<off_t>(offset);
    lock->l_len = length > maxOffset - offset ? 0 : static_cast<off_t>(length);
    return Range::Valid;
}

bool setLock(int fd, int command, struct flock* lock) {
    for (;;) {
        if (::fcntl(fd, command, lock) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        t_lastError = (errno == EAGAIN || errno == EACCES) ? ERR_LOCK_VIOLATION : fromErrno(errno);
        return false;
    }
}

bool validFd(int fd) {
    if (fd >= 0 && ::fcntl(fd, F_GETFD) != -1) {
        return true;
    }
    t_lastError = ERR_INVALID_HANDLE;
    return false;
}

// Sets, changes or releases (F_UNLCK) the lock of a range.
bool setRangeLock(void* handle, std::uint64_t offset, std::uint64_t length, short type,
                  int command) {
    const int fd = toFd(handle);
    struct flock lock;
    switch (toFlock(offset, length, &lock)) {
    case Range::Invalid:
        t_lastError = ERR_INVALID_PARAMETER;
        return false;
    case Range::Empty:
        return validFd(fd);
    case Range::Valid:
        break;
    }
    lock.l_type = type;
    return setLock(fd, command, &lock);
}

} // namespace

bool vvPlatform::lockRange(void* handle, std::uint64_t offset, std::uint64_t length, bool shared,
                           bool wait) {
    return setRangeLock(handle, offset, length, shared ? F_RDLCK : F_WRLCK,
                        wait ? LOCK_WAIT : LOCK_NOW);
}

bool vvPlatform::unlockRange(void* handle, std::uint64_t offset, std::uint64_t length) {
    return setRangeLock(handle, offset, length, F_UNLCK, LOCK_NOW);
}

// DeleteFileA removes neither directories nor files marked read-only; a file without any
// write permission is this side's read-only file.
bool vvPlatform::deleteFile(const char* name) {
    struct stat st;
    if (::lstat(name, &st) != 0) {
        failWithErrno();
        return false;
    }
    if (keptLikeWindows(st)) {
        t_lastError = ERR_ACCESS_DENIED;
        return false;
    }
    if (::unlink(name) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

const unsigned char* vvPlatform::mapFile(void* handle, std::uint64_t size, void**) {
    if (size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) {
        return nullptr;
    }
    void* view =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, toFd(handle), 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    // No read-around: a fault would pull in megabytes around the page (bricks of one depth
    // lie far apart). Readers ask for the ranges they need through prefetch instead.
    ::madvise(view, static_cast<std::size_t>(size), MADV_RANDOM);
    return static_cast<const unsigned char*>(view);
}

namespace {

// The most one read-ahead request of the kernel fetches is the device's window (the larger
// of read_ahead_kb and max_sectors_kb); a longer range is asked for in pieces of that size.
// Read once per device; 128 KiB, the common default, where the system does not say.
std::uint64_t readAheadPiece(int fd) {
    constexpr std::uint64_t FALLBACK = 128 * 1024, MOST = 64 * 1024 * 1024;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return FALLBACK;
    static std::mutex mutex;
    static dev_t devices[8];
    static std::uint64_t pieces[8];
    static unsigned known = 0;
    std::lock_guard<std::mutex> lock(mutex);
    for (unsigned i = 0; i < known && i < 8; ++i)
        if (devices[i] == st.st_dev)
            return pieces[i];
    std::uint64_t piece = 0;
#if defined(__linux__)
    for (const char* queue : {"queue", "../queue"}) { // a partition's queue is its disk's
        for (const char* entry : {"read_ahead_kb", "max_sectors_kb"}) {
            char path[96];
            std::snprintf(path, sizeof(path), "/sys/dev/block/%u:%u/%s/%s",
                          static_cast<unsigned>(major(st.st_dev)),
                          static_cast<unsigned>(minor(st.st_dev)), queue, entry);
            if (std::FILE* f = std::fopen(path, "r")) {
                unsigned long kib = 0;
                if (std::fscanf(f, "%lu", &kib) == 1)
                    piece = std::max<std::uint64_t>(piece, std::uint64_t(kib) * 1024);
                std::fclose(f);
            }
        }
        if (piece)
            break;
    }
#endif
    piece = piece ? std::min(std::max(piece, FALLBACK), MOST) : FALLBACK;
    devices[known % 8] = st.st_dev;
    pieces[known % 8] = piece;
    ++known;
    return piece;
}

// Asks for [first, end) in requests of the device's read-ahead window at most.
bool adviseWillNeed(int fd, std::uint64_t first, std::uint64_t end, std::uint64_t& piece) {
    bool ok = true;
#if defined(POSIX_FADV_WILLNEED)
    if (!piece)
        piece = readAheadPiece(fd);
    for (std::uint64_t at = first; at < end; at += piece)
        ok = ::posix_fadvise(fd, static_cast<off_t>(at),
                             static_cast<off_t>(std::min(piece, end - at)),
                             POSIX_FADV_WILLNEED) == 0 &&
             ok;
#else
    (void)fd, (void)first, (void)end, (void)piece;
#endif
    return ok;
}

// Whether mincore marked every one of the pages resident (bit 0 of each byte).
bool allResident(const unsigned char* resident, std::size_t pages) {
    constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull;
    std::size_t p = 0;
    for (; p + 8 <= pages; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, resident + p, sizeof(word));
        if ((word & LOW_BITS) != LOW_BITS)
            return false;
    }
    for (; p < pages; ++p)
        if (!(resident[p] & 1))
            return false;
    return true;
}

// Read-ahead requests are queued without waiting for the disk, so every range of a plan is
// in flight at once. Asking for cached pages costs the kernel a lookup per page, which would
// slow warm reads down: with a view, mincore first tells which pages are resident (one call
// for the ranges of a window), and only the runs of missing ones are asked for.
} // namespace

bool vvPlatform::prefetch(void* handle, const unsigned char* view, std::uint64_t viewSize,
                          const vvByteRange* ranges, std::size_t count, bool* foundResident) {
    const int fd = toFd(handle);
    // Known only through the view's residency check.
    *foundResident = view != nullptr;
    std::uint64_t piece = 0; // looked up with the first range that needs asking for
    constexpr std::uint64_t LIMIT = static_cast<std::uint64_t>(INT64_MAX);
    const std::uint64_t limit = view ? viewSize : LIMIT;
    static const std::uint64_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
    }();
    // Pages one mincore call covers, and the gap between ranges that a window spans.
    constexpr std::uint64_t WINDOW_PAGES = 16384, GAP_PAGES = 256;
    unsigned char resident[WINDOW_PAGES];
    bool ok = true;
    std::size_t i = 0;
    std::uint64_t at = count ? ranges[0].offset : 0; // the next byte of range i to ask for
    while (i < count) {
        const std::uint64_t rangeEnd =
            ranges[i].offset >= limit
                ? limit
                : ranges[i].offset + std::min(ranges[i].length, limit - ranges[i].offset);
        if (at >= rangeEnd) {
            if (++i < count)
                at = std::max(at, ranges[i].offset);
            continue;
        }
        if (!view) {
            ok = adviseWillNeed(fd, at, rangeEnd, piece) && ok;
            at = rangeEnd;
            continue;
        }
        // A window from the page of `at`, taking in the following ranges that start close.
        const std::uint64_t windowStart = at / page * page;
        const std::uint64_t windowLimit = std::min(windowStart + WINDOW_PAGES * page, limit);
        std::uint64_t windowEnd = std::min(rangeEnd, windowLimit);
        for (std::size_t j = i + 1; j < count && windowEnd < windowLimit; ++j) {
            if (ranges[j].offset >= windowLimit || ranges[j].offset - windowEnd > GAP_PAGES * page)
                break;
            windowEnd = std::max(
                windowEnd,
                std::min(ranges[j].offset + std::min(ranges[j].length, limit - ranges[j].offset),
                         windowLimit));
        }
        const std::uint64_t windowBytes = windowEnd - windowStart;
        const std::size_t windowPages = static_cast<std::size_t>((windowBytes + page - 1) / page);
        const bool known = ::mincore(const_cast<unsigned char*>(view) + windowStart,
                                     static_cast<std::size_t>(windowBytes), resident) == 0;
        if (known && allResident(resident, windowPages)) {
            // A warm window: nothing to ask for; on to the first range past it.
            while (i < count && ranges[i].offset + ranges[i].length <= windowEnd)
                ++i;
            if (i < count)
                at = std::max(windowEnd, ranges[i].offset);
            continue;
        }
        // The ranges' parts inside the window: runs of pages not resident are asked for (the
        // gaps between ranges that the window spans may well be missing).
        while (i < count) {
            const std::uint64_t end = std::min(
                ranges[i].offset >= limit
                    ? limit
                    : ranges[i].offset + std::min(ranges[i].length, limit - ranges[i].offset),
                windowEnd);
            std::uint64_t run = end; // start of the current run of missing pages
            for (std::uint64_t p = at / page * page; p < end; p += page) {
                const bool missing = !known || !(resident[(p - windowStart) / page] & 1);
                if (missing && run == end) {
                    run = std::max(p, at);
                    *foundResident = false;
                } else if (!missing && run != end) {
                    ok = adviseWillNeed(fd, run, p, piece) && ok;
                    run = end;
                }
            }
            if (run != end)
                ok = adviseWillNeed(fd, run, end, piece) && ok;
            at = end;
            if (end == windowEnd)
                break; // the range goes on past the window, or the window ends with it
            if (++i < count)
                at = std::max(at, ranges[i].offset);
            if (i < count && ranges[i].offset >= windowEnd)
                break;
        }
    }
    return ok;
}

void vvPlatform::unmapFile(const unsigned char* view, std::uint64_t size, void*) {
    ::munmap(const_cast<unsigned char*>(view), static_cast<std::size_t>(size));
}

namespace {

// A page of the view past the end of a file that another process shortened, or one that
// cannot be read from the disk, raises SIGBUS on access. The handler turns such a fault,
// when it lies in the view that the faulting thread has under guard, into a jump back to
// the guard; every other SIGBUS goes to the disposition that was there before.
struct ViewGuard {
    sigjmp_buf jump;
    const unsigned char* begin;
    const unsigned char* end;
};

// Static TLS: the handler may read it on any thread without allocating.
#if defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local ViewGuard* t_viewGuard = nullptr;

struct sigaction g_previousBusAction;

void onBusError(int signal, siginfo_t* info, void* context) {
    ViewGuard* guard = t_viewGuard;
    const auto* address = static_cast<const unsigned char*>(info ? info->si_addr : nullptr);
    if (guard && info && info->si_code > 0 && address >= guard->begin && address < guard->end) {
        t_viewGuard = nullptr;
        siglongjmp(guard->jump, 1);
    }
    const struct sigaction& previous = g_previousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: a fault repeats when the instruction is retried, a sent signal
    // is sent again.
    ::signal(signal, SIG_DFL);
    if (!info || info->si_code <= 0) {
        ::raise(signal);
    }
}

} // namespace

bool vvPlatform::installViewGuard() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onBusError;
        // No deferral: the jump leaves the handler, and the signal must not stay blocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
    });
    return installed;
}

bool vvPlatform::runOnView(const unsigned char* view, std::uint64_t size, void (*fn)(void*),
                           void* context) {
    ViewGuard guard;
    guard.begin = view;
    guard.end = view + size;
    ViewGuard* const outer = t_viewGuard;
    if (sigsetjmp(guard.jump, 0) != 0) {
        t_viewGuard = outer;
        t_lastError = ERR_GEN_FAILURE;
        return false;
    }
    t_viewGuard = &guard;
    fn(context);
    t_viewGuard = outer;
    return true;
}

// rename(2) replaces in one step. Like MoveFileExA, it refuses a read-only target (and a
// directory), which this side marks by the absence of write permission.
bool vvPlatform::replaceFile(const char* from, const char* to) {
    struct stat st;
    if (::lstat(to, &st) == 0 && keptLikeWindows(st)) {
        t_lastError = ERR_ACCESS_DENIED;
        return false;
    }
    return renameFile(from, to);
}

namespace {

bool syncDescriptor(const char* name, int flags) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failWithErrno();
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) {
        failWithErrno();
    }
    ::close(fd);
    return synced;
}

} // namespace

bool vvPlatform::flushFile(const char* name) {
    return syncDescriptor(name, O_RDONLY);
}

bool vvPlatform::sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The directory entry that a rename made is durable only once the directory is synced.
bool vvPlatform::flushDirectoryOf(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (!slash) {
        return syncDescriptor(".", O_RDONLY | O_DIRECTORY);
    }
    if (slash == name) {
        return syncDescriptor("/", O_RDONLY | O_DIRECTORY);
    }
    const std::string directory(name, static_cast<std::size_t>(slash - name));
    return syncDescriptor(directory.c_str(), O_RDONLY | O_DIRECTORY);
}

// MoveFileA never replaces an existing name; rename would. (The check and the rename are
// two steps: a name that appears in between is replaced.)
bool vvPlatform::moveFile(const char* from, const char* to) {
    struct stat st;
    if (::lstat(to, &st) == 0) {
        t_lastError = ERR_ALREADY_EXISTS;
        return false;
    }
    return renameFile(from, to);
}

std::uint64_t vvPlatform::totalPhysicalMemory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#else
    return 0;
#endif
}

std::uint64_t vvPlatform::majorFaults() {
    struct rusage usage;
#if defined(RUSAGE_THREAD)
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        return static_cast<std::uint64_t>(usage.ru_majflt);
#endif
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        return static_cast<std::uint64_t>(usage.ru_majflt);
    return 0;
}

std::uint32_t vvPlatform::currentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

bool vvPlatform::standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

bool vvPlatform::setStandardOutputBinary() {
    return true; // there is no other mode
}

bool vvPlatform::processIsRunning(std::uint32_t id) {
    // Ids beyond pid_t's range, and 0 (the process group), name no single process.
    if (id == 0 || id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    if (::kill(static_cast<pid_t>(id), 0) == 0) {
        return true;
    }
    return errno != ESRCH;
}
