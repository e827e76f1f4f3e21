// The Windows side of the system primitives (vvPlatform.h).
#include "OivVolumeNodes/vv/vvPlatform.h"

#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <windows.h> // lean, without min and max: see the build

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

HANDLE toHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

} // namespace

void* vvPlatform::invalidFile() {
    return INVALID_HANDLE_VALUE;
}

std::uint32_t vvPlatform::lastError() {
    return static_cast<std::uint32_t>(GetLastError());
}

void vvPlatform::setLastError(std::uint32_t code) {
    SetLastError(static_cast<DWORD>(code));
}

void* vvPlatform::openFile(const char* name, bool create, bool readOnly, bool randomAccess) {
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

void vvPlatform::closeFile(void* handle) {
    CloseHandle(toHandle(handle));
}

std::uint32_t vvPlatform::readFile(void* handle, std::uint32_t size, void* buffer) {
    DWORD done = 0;
    const BOOL ok = ReadFile(toHandle(handle), buffer, size, &done, nullptr);
    // A synchronous read that meets the end of the file succeeds with a short count and
    // leaves the last error alone; flag it so that atEnd can tell.
    if (ok && done < size) {
        SetLastError(ERROR_HANDLE_EOF);
    }
    return static_cast<std::uint32_t>(done);
}

// Synchronous handles serialise the calls, and each takes its offset from the OVERLAPPED
// record: the one file pointer that the calls also move decides nothing.
std::uint32_t vvPlatform::readFileAt(void* handle, std::uint64_t position, std::uint32_t size,
                                     void* buffer) {
    std::uint32_t done = 0;
    while (done < size) {
        OVERLAPPED overlapped;
        std::memset(&overlapped, 0, sizeof overlapped);
        const std::uint64_t at = position + done;
        overlapped.Offset = static_cast<DWORD>(at);
        overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(toHandle(handle), static_cast<unsigned char*>(buffer) + done, size - done,
                      &got, &overlapped)) {
            break; // ERROR_HANDLE_EOF past the end, or the reason
        }
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            break;
        }
        done += static_cast<std::uint32_t>(got);
    }
    return done;
}

std::uint32_t vvPlatform::writeFile(void* handle, std::uint32_t size, const void* buffer) {
    DWORD done = 0;
    WriteFile(toHandle(handle), buffer, size, &done, nullptr);
    return static_cast<std::uint32_t>(done);
}

// method: 0, 1 or 2, vvFile::Origin's values.
bool vvPlatform::movePointer(void* handle, std::int64_t distance, int method,
                             std::uint64_t* newPosition) {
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

bool vvPlatform::fileSize(void* handle, std::uint64_t* size) {
    DWORD high = 0;
    SetLastError(0);
    const DWORD low = GetFileSize(toHandle(handle), &high);
    if (GetLastError() != 0) {
        return false;
    }
    *size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

namespace {

// The byte range of a lock starts at the offset carried by the OVERLAPPED record.
OVERLAPPED overlappedAt(std::uint64_t offset) {
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

} // namespace

bool vvPlatform::lockRange(void* handle, std::uint64_t offset, std::uint64_t length, bool shared,
                           bool wait) {
    OVERLAPPED overlapped = overlappedAt(offset);
    DWORD flags = shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (!wait) {
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    }
    return LockFileEx(toHandle(handle), flags, 0, static_cast<DWORD>(length),
                      static_cast<DWORD>(length >> 32), &overlapped) == 1;
}

bool vvPlatform::unlockRange(void* handle, std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED overlapped = overlappedAt(offset);
    return UnlockFileEx(toHandle(handle), 0, static_cast<DWORD>(length),
                        static_cast<DWORD>(length >> 32), &overlapped) == 1;
}

bool vvPlatform::deleteFile(const char* name) {
    return DeleteFileA(name) == 1;
}

bool vvPlatform::moveFile(const char* from, const char* to) {
    return MoveFileA(from, to) != 0;
}

// The whole file as one read-only view. The mapping object holds the file's length: while
// it exists, SetEndOfFile on the file fails in every process.
const unsigned char* vvPlatform::mapFile(void* handle, std::uint64_t size, void** mapping) {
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

// The view's pages of the ranges, asked for in one call that queues them all
// (PrefetchVirtualMemory, Windows 8 and later, looked up so that older systems still load the
// library). Without a view the positional reads fetch what they read, and nothing is asked.
// Residency is not looked up: readers keep planning every read here.
bool vvPlatform::prefetch(void*, const unsigned char* view, std::uint64_t viewSize,
                          const vvByteRange* ranges, std::size_t count, bool* allResident) {
    *allResident = false;
    struct RangeEntry { // WIN32_MEMORY_RANGE_ENTRY
        void* address;
        SIZE_T bytes;
    };
    using PrefetchFn = BOOL(WINAPI*)(HANDLE, ULONG_PTR, RangeEntry*, ULONG);
    static const PrefetchFn prefetch = reinterpret_cast<PrefetchFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "PrefetchVirtualMemory")));
    if (!view || !prefetch || count == 0)
        return true;
    std::vector<RangeEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (ranges[i].offset >= viewSize)
            continue;
        const std::uint64_t bytes = std::min(ranges[i].length, viewSize - ranges[i].offset);
        entries.push_back(
            {const_cast<unsigned char*>(view) + ranges[i].offset, static_cast<SIZE_T>(bytes)});
    }
    return entries.empty() || prefetch(GetCurrentProcess(), entries.size(), entries.data(), 0) != 0;
}

void vvPlatform::unmapFile(const unsigned char* view, std::uint64_t, void* mapping) {
    UnmapViewOfFile(view);
    CloseHandle(static_cast<HANDLE>(mapping));
}

namespace {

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

} // namespace

bool vvPlatform::installViewGuard() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once,
                   [] { installed = AddVectoredExceptionHandler(1, onViewFault) != nullptr; });
    return installed;
}

bool vvPlatform::runOnView(const unsigned char* view, std::uint64_t size, void (*fn)(void*),
                           void* context) {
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
bool vvPlatform::replaceFile(const char* from, const char* to) {
    // MoveFileExA refuses a read-only target; asked first, so that every implementation of
    // the call (some do replace it) gives that answer.
    const DWORD attributes = GetFileAttributesA(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool vvPlatform::flushFile(const char* name) {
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

namespace {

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

} // namespace

bool vvPlatform::sameFile(const char* a, const char* b) {
    DWORD va = 0, vb = 0;
    ULONGLONG ia = 0, ib = 0;
    return fileIdentity(a, &va, &ia) && fileIdentity(b, &vb, &ib) && va == vb && ia == ib;
}

// NTFS journals its directory entries, and replaceFile writes through.
bool vvPlatform::flushDirectoryOf(const char*) {
    return true;
}
std::uint64_t vvPlatform::totalPhysicalMemory() {
    // The extended query: the plain one saturates at 4 GiB.
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.ullTotalPhys);
}

std::uint64_t vvPlatform::majorFaults() {
    return 0;
}

std::uint32_t vvPlatform::currentProcessId() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

bool vvPlatform::standardErrorIsTerminal() {
    // A console answers its mode; a pipe, a file or a terminal emulator's pipe does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool vvPlatform::setStandardOutputBinary() {
    std::fflush(stdout);
    return _setmode(_fileno(stdout), _O_BINARY) != -1;
}

bool vvPlatform::processIsRunning(std::uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) {
        // Denied: it exists. Any other failure: there is no such process.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
