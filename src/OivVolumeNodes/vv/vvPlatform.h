#pragma once

// The operating-system primitives under vvFile and vvSystem: vvFilePosix.cpp and
// vvFileWin32.cpp each define all of them under these names, and the build compiles the
// one of the target's system. Nothing above them knows which system it runs on. Internal:
// not installed.
//
// A file is a void* handle (a HANDLE, or a POSIX descriptor widened). Failures leave a
// Windows error code as the calling thread's last error (emulated on POSIX), so callers
// see the same values everywhere.

#include <cstddef>
#include <cstdint>

struct vvByteRange;

namespace vvPlatform {

// The handle of no file: all bits set on both systems (INVALID_HANDLE_VALUE, -1).
void* invalidFile();

std::uint32_t lastError();
void setLastError(std::uint32_t code);

// Opens an existing file, or with `create` makes it anew (truncating) for reading and
// writing; `readOnly` applies to an existing file only. invalidFile() on failure.
void* openFile(const char* name, bool create, bool readOnly, bool randomAccess);
void closeFile(void* handle);
// One whole transfer at the current position; the count moved. A short read at the end
// of the file leaves ERROR_HANDLE_EOF as the last error.
std::uint32_t readFile(void* handle, std::uint32_t size, void* buffer);
std::uint32_t writeFile(void* handle, std::uint32_t size, const void* buffer);
// A whole read at an absolute position that neither uses nor moves the file pointer: several
// threads may read one handle at once. The count read; a short count at the end of the file
// leaves ERROR_HANDLE_EOF as the last error.
std::uint32_t readFileAt(void* handle, std::uint64_t position, std::uint32_t size, void* buffer);
// method: 0, 1 or 2 (from the beginning, the current position, the end). Success exactly
// when the last error is 0 afterwards; the new position then goes to *newPosition.
bool movePointer(void* handle, std::int64_t distance, int method, std::uint64_t* newPosition);
bool fileSize(void* handle, std::uint64_t* size);
// Byte ranges [offset, offset + length); `wait` blocks until the lock is granted.
bool lockRange(void* handle, std::uint64_t offset, std::uint64_t length, bool shared, bool wait);
bool unlockRange(void* handle, std::uint64_t offset, std::uint64_t length);

// Named files.
bool deleteFile(const char* name);
// Never replaces an existing `to`.
bool moveFile(const char* from, const char* to);
// Replaces an existing `to` in one step; a read-only `to` (or a directory) is refused.
bool replaceFile(const char* from, const char* to);
bool flushFile(const char* name);
bool flushDirectoryOf(const char* name);
bool sameFile(const char* a, const char* b);

// A read-only view of `size` bytes of the open file; null when it cannot be made.
// `mapping` receives what unmapFile needs besides the view (Windows' mapping object).
const unsigned char* mapFile(void* handle, std::uint64_t size, void** mapping);
void unmapFile(const unsigned char* view, std::uint64_t size, void* mapping);
// Asks for the ranges (sorted, merged) ahead of the reads that take them, through the view
// where there is one (null: none); advice only, see vvFile::prefetch. *allResident: whether
// every page of the ranges was found cached already (false where that is not known).
bool prefetch(void* handle, const unsigned char* view, std::uint64_t viewSize,
              const vvByteRange* ranges, std::size_t count, bool* allResident);
// Installs, once per process, the handler that turns a fault on a guarded view into a
// false answer of runOnView. False when it cannot be installed.
bool installViewGuard();
// Runs fn(context) with [view, view + size) under guard: a fault there abandons fn and
// answers false.
bool runOnView(const unsigned char* view, std::uint64_t size, void (*fn)(void*), void* context);

// The machine and the process.
std::uint64_t totalPhysicalMemory();
// The calling thread's major page faults so far (the process's where the system counts no
// thread's); 0 where unknown. Only its changes mean anything.
std::uint64_t majorFaults();
std::uint32_t currentProcessId();
bool processIsRunning(std::uint32_t id);
bool standardErrorIsTerminal();
bool setStandardOutputBinary();

} // namespace vvPlatform
