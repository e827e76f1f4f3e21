// 64-bit off_t on every POSIX target, before any system header is seen.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "OivVolumeNodes/vv/vvFile.h"

#include <cstddef>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h> // lean, without min and max: see the build

#include <mutex>
#else
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

// The class itself is written once against the few primitives below; each system side
// supplies them. Origins are 0 = begin, 1 = current, 2 = end.
namespace {

constexpr double KIB_PER_BYTE = 0.0009765625;

#if defined(_WIN32)

void* const INVALID_FILE = INVALID_HANDLE_VALUE;

HANDLE toHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

std::uint32_t sysLastError() {
    return static_cast<std::uint32_t>(GetLastError());
}

void sysSetLastError(std::uint32_t code) {
    SetLastError(static_cast<DWORD>(code));
}

void* sysOpen(const char* name, bool create, bool readOnly, bool randomAccess) {
    const DWORD flags = (randomAccess ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN) |
                        FILE_ATTRIBUTE_NORMAL;
    if (create) {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, flags, nullptr);
    }
    const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

void sysClose(void* handle) {
    CloseHandle(toHandle(handle));
}

std::uint32_t sysRead(void* handle, std::uint32_t size, void* buffer) {
    DWORD done = 0;
    const BOOL ok = ReadFile(toHandle(handle), buffer, size, &done, nullptr);
    // A synchronous read that meets the end of the file succeeds with a short count and
    // leaves the last error alone; flag it so that atEnd can tell.
    if (ok && done < size) {
        SetLastError(ERROR_HANDLE_EOF);
    }
    return static_cast<std::uint32_t>(done);
}

std::uint32_t sysWrite(void* handle, std::uint32_t size, const void* buffer) {
    DWORD done = 0;
    WriteFile(toHandle(handle), buffer, size, &done, nullptr);
    return static_cast<std::uint32_t>(done);
}

// method: 0, 1 or 2, vvFile::Origin's values.
bool sysMove(void* handle, std::int64_t distance, int method, std::uint64_t* newPosition) {
    static const DWORD methods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    const std::uint64_t bits = static_cast<std::uint64_t>(distance);
    LONG high = static_cast<LONG>(static_cast<DWORD>(bits >> 32));
    // INVALID_SET_FILE_POINTER is also a valid low word, so only the last error decides.
    SetLastError(0);
    const DWORD low = SetFilePointer(toHandle(handle), static_cast<LONG>(static_cast<DWORD>(bits)),
                                     &high, methods[method]);
    if (GetLastError() != 0) {
        return false;
    }
    *newPosition = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    return true;
}

bool sysSize(void* handle, std::uint64_t* size) {
    DWORD high = 0;
    SetLastError(0);
    const DWORD low = GetFileSize(toHandle(handle), &high);
    if (GetLastError() != 0) {
        return false;
    }
    *size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

// The byte range of a lock starts at the offset carried by the OVERLAPPED record.
OVERLAPPED overlappedAt(std::uint64_t offset) {
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

bool sysLock(void* handle, std::uint64_t offset, std::uint64_t length, bool shared, bool wait) {
    OVERLAPPED overlapped = overlappedAt(offset);
    DWORD flags = shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (!wait) {
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    }
    return LockFileEx(toHandle(handle), flags, 0, static_cast<DWORD>(length),
                      static_cast<DWORD>(length >> 32), &overlapped) == 1;
}

bool sysUnlock(void* handle, std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED overlapped = overlappedAt(offset);
    return UnlockFileEx(toHandle(handle), 0, static_cast<DWORD>(length),
                        static_cast<DWORD>(length >> 32), &overlapped) == 1;
}

bool sysDelete(const char* name) {
    return DeleteFileA(name) == 1;
}

bool sysMoveFile(const char* from, const char* to) {
    return MoveFileA(from, to) != 0;
}

// The whole file as one read-only view. The mapping object holds the file's length: while
// it exists, SetEndOfFile on the file fails in every process.
const unsigned char* sysMap(void* handle, std::uint64_t size, void** mapping) {
    if (size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) {
        return nullptr;
    }
    HANDLE object = CreateFileMappingA(toHandle(handle), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!object) {
        return nullptr;
    }
    void* view = MapViewOfFile(object, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
    if (!view) {
        CloseHandle(object);
        return nullptr;
    }
    *mapping = object;
    return static_cast<const unsigned char*>(view);
}

void sysUnmap(const unsigned char* view, std::uint64_t, void* mapping) {
    UnmapViewOfFile(view);
    CloseHandle(static_cast<HANDLE>(mapping));
}

// The file's length cannot change under the view, but a page of it that cannot be read (a
// disk or network error) raises EXCEPTION_IN_PAGE_ERROR on access. GCC has no __try, so a
// vectored handler turns such a fault, when it lies in the view that the faulting thread has
// under guard, into a resumption of the guard's captured context, which then answers false.
// Every other exception goes on to the handlers after it.
struct ViewGuard {
    CONTEXT resume;
    const unsigned char* begin;
    const unsigned char* end;
    volatile LONG faulted;
};

thread_local ViewGuard* t_viewGuard = nullptr;

LONG CALLBACK onViewFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    ViewGuard* guard = t_viewGuard;
    if (!guard || record->NumberParameters < 2 ||
        (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
         record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto* address = reinterpret_cast<const unsigned char*>(record->ExceptionInformation[1]);
    if (address < guard->begin || address >= guard->end) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    t_viewGuard = nullptr;
    guard->faulted = 1;
    *info->ContextRecord = guard->resume;
    return EXCEPTION_CONTINUE_EXECUTION;
}

bool installFaultHandler() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once,
                   [] { installed = AddVectoredExceptionHandler(1, onViewFault) != nullptr; });
    return installed;
}

bool sysRunOnView(const unsigned char* view, std::uint64_t size, void (*fn)(void*), void* context) {
    ViewGuard guard;
    guard.begin = view;
    guard.end = view + size;
    guard.faulted = 0;
    ViewGuard* const outer = t_viewGuard;
    RtlCaptureContext(&guard.resume); // a fault resumes here, with faulted set
    if (guard.faulted) {
        t_viewGuard = outer;
        SetLastError(ERROR_READ_FAULT);
        return false;
    }
    t_viewGuard = &guard;
    fn(context);
    t_viewGuard = outer;
    return true;
}

// One step: the name holds the old file or the new one, never neither. Write-through, so
// the move is on the disk when the call returns.
bool sysReplaceFile(const char* from, const char* to) {
    // MoveFileExA refuses a read-only target; asked first, so that every implementation of
    // the call (some do replace it) gives that answer.
    const DWORD attributes = GetFileAttributesA(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool sysFlushFile(const char* name) {
    const HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = FlushFileBuffers(h) != 0;
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!flushed) {
        SetLastError(error);
    }
    return flushed;
}

// Volume serial number and file index of a named file.
bool fileIdentity(const char* name, DWORD* volume, ULONGLONG* index) {
    const HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) {
        *volume = info.dwVolumeSerialNumber;
        *index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return ok;
}

bool sysSameFile(const char* a, const char* b) {
    DWORD va = 0, vb = 0;
    ULONGLONG ia = 0, ib = 0;
    return fileIdentity(a, &va, &ia) && fileIdentity(b, &vb, &ib) && va == vb && ia == ib;
}

// NTFS journals its directory entries, and sysReplaceFile writes through.
bool sysFlushDirectoryOf(const char*) {
    return true;
}

#else // POSIX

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
constexpr std::uint32_t ERR_HANDLE_EOF = vvFile::ERROR_EOF;
constexpr std::uint32_t ERR_FILE_EXISTS = 80;
constexpr std::uint32_t ERR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERR_DISK_FULL = 112;
constexpr std::uint32_t ERR_NEGATIVE_SEEK = 131;
constexpr std::uint32_t ERR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERR_FILENAME_EXCED_RANGE = 206;

// The emulated per-thread last-error value of the system.
thread_local std::uint32_t t_lastError = 0;

void* const INVALID_FILE = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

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

std::uint32_t sysLastError() {
    return t_lastError;
}

void sysSetLastError(std::uint32_t code) {
    t_lastError = code;
}

void* sysOpen(const char* name, bool create, bool readOnly, bool randomAccess) {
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
        return INVALID_FILE;
    }
    // Windows opens no directory as a file; reads and writes block as they do there.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        t_lastError = ERR_ACCESS_DENIED;
        ::close(fd);
        return INVALID_FILE;
    }
#if defined(POSIX_FADV_RANDOM)
    ::posix_fadvise(fd, 0, 0, randomAccess ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
#else
    (void)randomAccess;
#endif
    t_lastError = 0;
    return fromFd(fd);
}

void sysClose(void* handle) {
    ::close(toFd(handle));
}

// Loops where Windows makes one call: a POSIX transfer may stop short of the count
// (signals, the per-call cap) without meeting the end of the file. A call that moves
// nothing ends the loop with `stalled` as the last error (end of file, or a full disk).
template <class Bytes, class Call>
std::uint32_t sysTransfer(Bytes* bytes, std::uint32_t size, std::uint32_t stalled, Call call) {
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

std::uint32_t sysRead(void* handle, std::uint32_t size, void* buffer) {
    const int fd = toFd(handle);
    return sysTransfer(static_cast<unsigned char*>(buffer), size, ERR_HANDLE_EOF,
                       [fd](unsigned char* at, std::uint32_t n) { return ::read(fd, at, n); });
}

std::uint32_t sysWrite(void* handle, std::uint32_t size, const void* buffer) {
    const int fd = toFd(handle);
    return sysTransfer(
        static_cast<const unsigned char*>(buffer), size, ERR_DISK_FULL,
        [fd](const unsigned char* at, std::uint32_t n) { return ::write(fd, at, n); });
}

bool sysMove(void* handle, std::int64_t distance, int method, std::uint64_t* newPosition) {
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

bool sysSize(void* handle, std::uint64_t* size) {
    t_lastError = 0;
    struct stat st;
    if (::fstat(toFd(handle), &st) != 0) {
        failWithErrno();
        return false;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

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
bool lockRange(void* handle, std::uint64_t offset, std::uint64_t length, short type, int command) {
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

bool sysLock(void* handle, std::uint64_t offset, std::uint64_t length, bool shared, bool wait) {
    return lockRange(handle, offset, length, shared ? F_RDLCK : F_WRLCK,
                     wait ? LOCK_WAIT : LOCK_NOW);
}

bool sysUnlock(void* handle, std::uint64_t offset, std::uint64_t length) {
    return lockRange(handle, offset, length, F_UNLCK, LOCK_NOW);
}

// DeleteFileA removes neither directories nor files marked read-only; a file without any
// write permission is this side's read-only file.
bool sysDelete(const char* name) {
    struct stat st;
    if (::lstat(name, &st) != 0) {
        failWithErrno();
        return false;
    }
    if (S_ISDIR(st.st_mode) ||
        (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
        t_lastError = ERR_ACCESS_DENIED;
        return false;
    }
    if (::unlink(name) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

const unsigned char* sysMap(void* handle, std::uint64_t size, void**) {
    if (size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) {
        return nullptr;
    }
    void* view =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, toFd(handle), 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    // No random-access advice here: a page fault then reads around the page, which serves
    // bricks of 256 KiB and more, read whole, better than one page per fault.
    return static_cast<const unsigned char*>(view);
}

void sysUnmap(const unsigned char* view, std::uint64_t size, void*) {
    ::munmap(const_cast<unsigned char*>(view), static_cast<std::size_t>(size));
}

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

bool installBusHandler() {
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

bool sysRunOnView(const unsigned char* view, std::uint64_t size, void (*fn)(void*), void* context) {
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
bool sysReplaceFile(const char* from, const char* to) {
    struct stat st;
    if (::lstat(to, &st) == 0 &&
        (S_ISDIR(st.st_mode) ||
         (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))) {
        t_lastError = ERR_ACCESS_DENIED;
        return false;
    }
    if (std::rename(from, to) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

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

bool sysFlushFile(const char* name) {
    return syncDescriptor(name, O_RDONLY);
}

bool sysSameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The directory entry that a rename made is durable only once the directory is synced.
bool sysFlushDirectoryOf(const char* name) {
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
bool sysMoveFile(const char* from, const char* to) {
    struct stat st;
    if (::lstat(to, &st) == 0) {
        t_lastError = ERR_ALREADY_EXISTS;
        return false;
    }
    if (std::rename(from, to) != 0) {
        failWithErrno();
        return false;
    }
    return true;
}

#endif

// The opened name as far as it fits, always terminated.
template <std::size_t N> void keepName(char (&dest)[N], const char* name) {
    std::strncpy(dest, name, N - 1);
    dest[N - 1] = '\0';
}

} // namespace

vvFile::vvFile()
    : m_name{}, m_readOnly(true), m_isOpen(false), m_handle(INVALID_FILE), m_view(nullptr),
      m_viewSize(0), m_viewHandle(nullptr) {}

vvFile::~vvFile() {
    vvFile::close();
}

bool vvFile::create(const char* name, bool randomAccess) {
    close();
    m_handle = name ? sysOpen(name, true, false, randomAccess) : INVALID_FILE;
    m_readOnly = false;
    m_isOpen = m_handle != INVALID_FILE;
    if (m_isOpen) {
        keepName(m_name, name);
    }
    return m_isOpen;
}

bool vvFile::open(const char* name, bool readOnly, bool randomAccess) {
    close();
    m_handle = name ? sysOpen(name, false, readOnly, randomAccess) : INVALID_FILE;
    m_readOnly = readOnly;
    m_isOpen = m_handle != INVALID_FILE;
    if (m_isOpen) {
        keepName(m_name, name);
    }
    return m_isOpen;
}

void vvFile::close() {
    unmapView();
    if (m_handle != INVALID_FILE) {
        sysClose(m_handle);
        m_handle = INVALID_FILE;
    }
    m_name[0] = '\0';
    m_isOpen = false;
}

bool vvFile::write(std::uint32_t size, const void* buffer) {
    if (!m_isOpen || m_readOnly) {
        return false;
    }
    return sysWrite(m_handle, size, buffer) == size;
}

bool vvFile::read(std::uint32_t size, void* buffer) {
    if (!m_isOpen) {
        return false;
    }
    return sysRead(m_handle, size, buffer) == size;
}

bool vvFile::writeAt(std::uint64_t position, std::uint32_t size, const void* buffer) {
    if (!seek(position)) {
        return false;
    }
    return write(size, buffer);
}

bool vvFile::readAt(std::uint64_t position, std::uint32_t size, void* buffer) {
    if (!seek(position)) {
        return false;
    }
    return read(size, buffer);
}

std::uint32_t vvFile::writeSome(std::uint32_t size, const void* buffer) {
    if (!m_isOpen || m_readOnly) {
        return 0;
    }
    return sysWrite(m_handle, size, buffer);
}

std::uint32_t vvFile::readSome(std::uint32_t size, void* buffer) {
    if (!m_isOpen) {
        return 0;
    }
    return sysRead(m_handle, size, buffer);
}

std::uint32_t vvFile::writeSomeAt(std::uint64_t position, std::uint32_t size, const void* buffer) {
    if (!seek(position)) {
        return 0;
    }
    return writeSome(size, buffer);
}

std::uint32_t vvFile::readSomeAt(std::uint64_t position, std::uint32_t size, void* buffer) {
    if (!seek(position)) {
        return 0;
    }
    return readSome(size, buffer);
}

// The lock operations leave the open test to the system, which refuses the invalid handle.
bool vvFile::tryLock(std::uint64_t offset, std::uint64_t length, bool shared) {
    return sysLock(m_handle, offset, length, shared, false);
}

bool vvFile::lock(std::uint64_t offset, std::uint64_t length, bool shared) {
    return sysLock(m_handle, offset, length, shared, true);
}

bool vvFile::unlock(std::uint64_t offset, std::uint64_t length) {
    return sysUnlock(m_handle, offset, length);
}

bool vvFile::movePointer(std::int64_t distance, Origin origin, std::uint64_t* newPosition) {
    const int method = static_cast<int>(origin);
    if (!m_isOpen || method < 0 || method > 2) {
        return false;
    }
    std::uint64_t position = 0;
    const bool ok = sysMove(m_handle, distance, method, &position);
    if (newPosition) {
        *newPosition = ok ? position : 0;
    }
    return ok;
}

// Positions of 2^63 and above turn negative here, and the system refuses them.
bool vvFile::seek(std::uint64_t position) {
    return movePointer(static_cast<std::int64_t>(position), Origin::Begin, nullptr);
}

bool vvFile::seekToBegin() {
    return movePointer(0, Origin::Begin, nullptr);
}

bool vvFile::seekToEnd() {
    return movePointer(0, Origin::End, nullptr);
}

std::uint64_t vvFile::tell() {
    std::uint64_t position = 0;
    return movePointer(0, Origin::Current, &position) ? position : 0;
}

bool vvFile::getPosition(std::uint64_t* position) {
    return movePointer(0, Origin::Current, position);
}

bool vvFile::skip(std::uint32_t distance) {
    return movePointer(static_cast<std::int64_t>(distance), Origin::Current, nullptr);
}

bool vvFile::seekRelative(std::int64_t distance) {
    return movePointer(distance, Origin::Current, nullptr);
}

void vvFile::getName(int maxLength, char* dest) {
    if (maxLength <= 0 || !dest) {
        return;
    }
    std::strncpy(dest, m_name, static_cast<std::size_t>(maxLength));
}

double vvFile::sizeKiB() {
    return static_cast<double>(size()) * KIB_PER_BYTE;
}

std::uint64_t vvFile::size() {
    if (!m_isOpen) {
        return 0;
    }
    std::uint64_t bytes = 0;
    return sysSize(m_handle, &bytes) ? bytes : 0;
}

bool vvFile::isWritable() {
    return m_isOpen && !m_readOnly;
}

bool vvFile::isOpen() {
    return m_isOpen;
}

bool vvFile::isReadOnly() {
    return m_readOnly;
}

bool vvFile::atEnd() {
    return m_isOpen && sysLastError() == ERROR_EOF;
}

bool vvFile::exists(const char* name) {
    return fileExists(name);
}

std::uint64_t vvFile::fileSize(const char* name) {
    vvFile file;
    if (!file.open(name, true, true)) {
        return 0;
    }
    return file.size();
}

double vvFile::fileSizeKiB(const char* name) {
    return static_cast<double>(fileSize(name)) * KIB_PER_BYTE;
}

bool vvFile::fileExists(const char* name) {
    vvFile file;
    return file.open(name, true, true);
}

bool vvFile::renameFile(const char* from, const char* to, bool overwrite) {
    if (!from || !to) {
        return false;
    }
    // Replacing in one step: deleting the old file first would leave no file at all under
    // the name if the move then failed, or the process died in between.
    if (overwrite) {
        return sysReplaceFile(from, to);
    }
    return !fileExists(to) && sysMoveFile(from, to);
}

bool vvFile::isSameFile(const char* a, const char* b) {
    return a && b && sysSameFile(a, b);
}

bool vvFile::flushFile(const char* name) {
    return name && sysFlushFile(name);
}

bool vvFile::flushDirectoryOf(const char* name) {
    return name && sysFlushDirectoryOf(name);
}

bool vvFile::deleteFile(const char* name) {
    return name && sysDelete(name);
}

bool vvFile::mapView() {
    if (m_view) {
        return true;
    }
    if (!m_isOpen) {
        return false;
    }
    std::uint64_t bytes = 0;
    if (!sysSize(m_handle, &bytes)) {
        return false;
    }
#if defined(_WIN32)
    if (!installFaultHandler()) {
        return false; // without the guard a read error of the view would end the process
    }
#else
    if (!installBusHandler()) {
        return false; // without the guard a shortened file would kill the process
    }
#endif
    m_view = sysMap(m_handle, bytes, &m_viewHandle);
    m_viewSize = m_view ? bytes : 0;
    return m_view != nullptr;
}

void vvFile::unmapView() {
    if (m_view) {
        sysUnmap(m_view, m_viewSize, m_viewHandle);
    }
    m_view = nullptr;
    m_viewSize = 0;
    m_viewHandle = nullptr;
}

const unsigned char* vvFile::viewAt(std::uint64_t position, std::uint64_t size) const {
    if (!m_view || position > m_viewSize || size > m_viewSize - position) {
        return nullptr;
    }
    return m_view + position;
}

bool vvFile::runOnView(void (*fn)(void*), void* context) const {
    if (!m_view) {
        fn(context);
        return true;
    }
    return sysRunOnView(m_view, m_viewSize, fn, context);
}

std::uint32_t vvFile::lastError() {
    return sysLastError();
}

void vvFile::setLastError(std::uint32_t code) {
    sysSetLastError(code);
}
