/*
 * Sends file operations either to the system, through vvPlatform and m_handle, or to a remote
 * object, through m_remote; an open object has one of the two, never both. create() and open()
 * first close what was open, so one object can serve several files in turn. Moves of the position
 * meet in movePointer(), and the At forms are a seek followed by a plain read or write, so they
 * share one position, which readShared() does without. Reasons for a failure travel beside the
 * results, in the calling thread's last-error value and the remote source's thread failure.
 */
#include "OivVolumeNodes/vv/vvFile.h"

#include "OivVolumeNodes/vv/vvPlatform.h"
#include "OivVolumeNodes/vv/vvRemoteSource.h"

#include <cstddef>
#include <cstring>

// The class is written once against the system primitives of vvPlatform.h; the build
// compiles the side of the target's system (vvFilePosix.cpp or vvFileWin32.cpp).
namespace {

// 1/1024 is a power of two, so a double holds it exactly: 1536 bytes give 1.5 with no rounding.
constexpr double KIB_PER_BYTE = 0.0009765625;
// The Win32 numbers for these errors, set by this class itself where a remote object is refused
// something, since no system call has run that could set them.
constexpr std::uint32_t ERR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERR_NEGATIVE_SEEK = 131;

// The opened name as far as it fits, always terminated.
template <std::size_t N> void keepName(char (&dest)[N], const char* name) {
    // strncpy writes no terminator when the name fills the space, hence the explicit one below:
    // with m_name's 260 chars, a longer name is cut to 259.
    std::strncpy(dest, name, N - 1);
    dest[N - 1] = '\0';
}

} // namespace

// The handle starts as the invalid one, not as null, because close() compares against that value
// to decide whether there is something to close.
vvFile::vvFile()
    : m_name{}, m_readOnly(true), m_isOpen(false), m_handle(vvPlatform::invalidFile()),
      m_view(nullptr), m_viewSize(0), m_viewHandle(nullptr), m_remote(nullptr), m_remotePosition(0),
      m_prefetchResident(false) {}

vvFile::~vvFile() {
    // By now a subclass part is already destroyed, so its close() cannot run from here; a subclass
    // with resources of its own must release them in its own destructor.
    vvFile::close();
}

bool vvFile::create(const char* name, bool randomAccess) {
    // Whatever was open is given up first, so a failed create leaves the object closed, not on the
    // earlier file.
    close();
    if (vvRemoteSource::isRemoteName(name)) {
        m_readOnly = false;
        vvPlatform::setLastError(ERR_ACCESS_DENIED);
        return false; // writing stays local: an object store has no positioned writes
    }
    // A null name fails here without reaching the system.
    m_handle =
        name ? vvPlatform::openFile(name, true, false, randomAccess) : vvPlatform::invalidFile();
    m_readOnly = false;
    m_isOpen = m_handle != vvPlatform::invalidFile();
    if (m_isOpen) {
        keepName(m_name, name);
    }
    return m_isOpen;
}

bool vvFile::open(const char* name, bool readOnly, bool randomAccess) {
    close();
    // Otherwise a local open that fails would still show the text of an earlier remote failure
    // through remoteFailure().
    vvRemoteSource::clearThreadFailure();
    if (vvRemoteSource::isRemoteName(name)) {
        return openRemote(name, readOnly);
    }
    m_handle = name ? vvPlatform::openFile(name, false, readOnly, randomAccess)
                    : vvPlatform::invalidFile();
    m_readOnly = readOnly;
    m_isOpen = m_handle != vvPlatform::invalidFile();
    if (m_isOpen) {
        keepName(m_name, name);
    }
    return m_isOpen;
}

bool vvFile::openRemote(const char* name, bool readOnly) {
    m_readOnly = readOnly;
    vvRemoteSource::clearThreadFailure();
    if (!readOnly) {
        vvPlatform::setLastError(ERR_ACCESS_DENIED);
        return false;
    }
    // The unique_ptr holds the source until the open is known to have worked; m_remote then owns
    // it as a raw pointer, and close() deletes it. m_handle stays invalid throughout, so methods
    // must test m_remote before they use the handle.
    std::unique_ptr<vvRemoteSource> source = vvRemoteSource::open(name, nullptr);
    if (!source) {
        vvPlatform::setLastError(vvRemoteSource::threadFailureCode());
        return false;
    }
    m_remote = source.release();
    m_remotePosition = 0;
    m_isOpen = true;
    keepName(m_name, name);
    // A stale ERROR_EOF left on this thread would make atEnd() true right after the open.
    vvPlatform::setLastError(0);
    return true;
}

// Takes its position as an argument and leaves m_remotePosition alone, so that readShared() can
// use it too; readSome() does the advancing. A short read reports end of file: of a 100-byte
// object, 20 bytes asked at 90 return 10 with ERROR_EOF. With nothing read, the position decides
// between end of file and the source's own failure code.
std::uint32_t vvFile::readRemote(std::uint64_t position, std::uint32_t size, void* buffer) {
    const std::uint32_t done = m_remote->read(position, size, buffer);
    if (done == 0 && size > 0) {
        vvPlatform::setLastError(position >= m_remote->size()
                                     ? static_cast<std::uint32_t>(ERROR_EOF)
                                     : vvRemoteSource::threadFailureCode());
    } else if (done < size) {
        vvPlatform::setLastError(ERROR_EOF);
    }
    return done;
}

// Each member is reset as it is released, so a second call, or a call on an object never opened,
// does nothing harmful. The view goes before the handle it was mapped from. m_readOnly keeps its
// value.
void vvFile::close() {
    delete m_remote;
    m_remote = nullptr;
    m_remotePosition = 0;
    unmapView();
    if (m_handle != vvPlatform::invalidFile()) {
        vvPlatform::closeFile(m_handle);
        m_handle = vvPlatform::invalidFile();
    }
    m_name[0] = '\0';
    m_isOpen = false;
}

bool vvFile::write(std::uint32_t size, const void* buffer) {
    // The read-only test also keeps remote objects out, since openRemote() accepts no other mode;
    // the invalid handle is never written to.
    if (!m_isOpen || m_readOnly) {
        return false;
    }
    // A partial write counts as failure, though some bytes may already be in the file; writeSome()
    // gives the count.
    return vvPlatform::writeFile(m_handle, size, buffer) == size;
}

bool vvFile::read(std::uint32_t size, void* buffer) {
    if (!m_isOpen) {
        return false;
    }
    if (m_remote) {
        return readSome(size, buffer) == size;
    }
    return vvPlatform::readFile(m_handle, size, buffer) == size;
}

// The seek and the transfer are two steps on one shared position, so two threads must not use the
// At forms on one object together. Afterwards the position stands behind the bytes written, not
// where it was before.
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

bool vvFile::readShared(std::uint64_t position, std::uint32_t size, void* buffer) {
    if (!m_isOpen) {
        return false;
    }
    if (m_remote) {
        return readRemote(position, size, buffer) == size; // the source is thread-safe
    }
    return vvPlatform::readFileAt(m_handle, position, size, buffer) == size;
}

std::uint32_t vvFile::writeSome(std::uint32_t size, const void* buffer) {
    if (!m_isOpen || m_readOnly) {
        return 0;
    }
    return vvPlatform::writeFile(m_handle, size, buffer);
}

std::uint32_t vvFile::readSome(std::uint32_t size, void* buffer) {
    if (!m_isOpen) {
        return 0;
    }
    if (m_remote) {
        const std::uint32_t done = readRemote(m_remotePosition, size, buffer);
        // Advances by what arrived, not by what was asked, as a file pointer does; a failed read
        // leaves the place unchanged.
        m_remotePosition += done;
        return done;
    }
    return vvPlatform::readFile(m_handle, size, buffer);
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
// A remote object has no locks: it is read only, and its validator guards it instead.
bool vvFile::tryLock(std::uint64_t offset, std::uint64_t length, bool shared) {
    // Without this test the invalid handle would go to the system, and the error would not say
    // that locks are unsupported here.
    if (m_remote) {
        vvPlatform::setLastError(ERR_NOT_SUPPORTED);
        return false;
    }
    return vvPlatform::lockRange(m_handle, offset, length, shared, false);
}

bool vvFile::lock(std::uint64_t offset, std::uint64_t length, bool shared) {
    if (m_remote) {
        vvPlatform::setLastError(ERR_NOT_SUPPORTED);
        return false;
    }
    // Differs from tryLock() in the last argument alone, which asks to wait for the range.
    return vvPlatform::lockRange(m_handle, offset, length, shared, true);
}

bool vvFile::unlock(std::uint64_t offset, std::uint64_t length) {
    if (m_remote) {
        vvPlatform::setLastError(ERR_NOT_SUPPORTED);
        return false;
    }
    return vvPlatform::unlockRange(m_handle, offset, length);
}

// On a closed object or an origin outside 0 to 2 this returns before *newPosition is touched;
// after a refused move it is set to 0. Callers must therefore look at the result first.
bool vvFile::movePointer(std::int64_t distance, Origin origin, std::uint64_t* newPosition) {
    const int method = static_cast<int>(origin);
    if (!m_isOpen || method < 0 || method > 2) {
        return false;
    }
    std::uint64_t position = 0;
    bool ok = false;
    if (m_remote) {
        // The position of a remote object is this object's own; as on a file, any place at
        // or after the start (past the end too) is one to move to.
        const std::uint64_t base = origin == Origin::Begin     ? 0
                                   : origin == Origin::Current ? m_remotePosition
                                                               : m_remote->size();
        // The unsigned form lets one addition serve both directions, as it wraps modulo 2^64. From
        // base 100, a distance of -30 negates to 30, which is within the base, and the sum wraps
        // to 70; -101 negates to 101 and is refused. Forward moves stop at 2^63 - 1, tested by
        // subtraction so that the sum is not formed first.
        const auto unsignedDistance = static_cast<std::uint64_t>(distance);
        ok = distance >= 0 ? unsignedDistance <= UINT64_MAX / 2 - base
                           : 0 - unsignedDistance <= base;
        // A successful move clears the last error, so atEnd() turns false again after seeking back
        // from the end.
        vvPlatform::setLastError(ok ? 0 : ERR_NEGATIVE_SEEK);
        if (ok) {
            m_remotePosition = position = base + unsignedDistance;
        }
    } else {
        ok = vvPlatform::movePointer(m_handle, distance, method, &position);
    }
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

// Answers 0 both at the start and on failure; getPosition() tells the two apart.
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

// 0 stands for an empty file, a closed object and a failed query alike.
std::uint64_t vvFile::size() {
    if (!m_isOpen) {
        return 0;
    }
    if (m_remote) {
        return m_remote->size();
    }
    std::uint64_t bytes = 0;
    return vvPlatform::fileSize(m_handle, &bytes) ? bytes : 0;
}

bool vvFile::isWritable() {
    return m_isOpen && !m_readOnly;
}

bool vvFile::isOpen() {
    return m_isOpen;
}

// Keeps answering for the last create or open after close(), which is why isWritable() tests
// m_isOpen as well.
bool vvFile::isReadOnly() {
    return m_readOnly;
}

// Reads the thread's last error, not a state of this object, so ask directly after the read:
// another call on the same thread may replace the value.
bool vvFile::atEnd() {
    return m_isOpen && vvPlatform::lastError() == ERROR_EOF;
}

bool vvFile::exists(const char* name) {
    return fileExists(name);
}

// Opens the name through a temporary object, so remote names work too; a missing file and an empty
// one both give 0.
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

// Existing means that the name can be opened for reading: a file the caller may not read counts as
// absent.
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
        return vvPlatform::replaceFile(from, to);
    }
    return !fileExists(to) && vvPlatform::moveFile(from, to);
}

bool vvFile::isSameFile(const char* a, const char* b) {
    return a && b && vvPlatform::sameFile(a, b);
}

bool vvFile::flushFile(const char* name) {
    return name && vvPlatform::flushFile(name);
}

bool vvFile::flushDirectoryOf(const char* name) {
    return name && vvPlatform::flushDirectoryOf(name);
}

bool vvFile::deleteFile(const char* name) {
    return name && vvPlatform::deleteFile(name);
}

bool vvFile::prefetch(const vvByteRange* ranges, std::size_t count) {
    // Reset before the early returns, so that a refused call does not leave the previous answer
    // standing. For a remote object it stays false, and readers go on planning.
    m_prefetchResident = false;
    if (!m_isOpen) {
        return false;
    }
    if (!ranges || count == 0) {
        m_prefetchResident = true;
        return true;
    }
    if (m_remote) {
        return m_remote->prefetch(ranges, count);
    }
    return vvPlatform::prefetch(m_handle, m_view, m_viewSize, ranges, count, &m_prefetchResident);
}

// A remote object has no view: its reads go through the positional forms.
bool vvFile::mapView() {
    // A second call keeps the first view with the size it had then; to see a file that has grown
    // since, unmap it first.
    if (m_view) {
        return true;
    }
    if (!m_isOpen || m_remote) {
        return false;
    }
    std::uint64_t bytes = 0;
    if (!vvPlatform::fileSize(m_handle, &bytes)) {
        return false;
    }
    if (!vvPlatform::installViewGuard()) {
        return false; // without the guard a fault on the view would end the process
    }
    m_view = vvPlatform::mapFile(m_handle, bytes, &m_viewHandle);
    m_viewSize = m_view ? bytes : 0;
    return m_view != nullptr;
}

void vvFile::unmapView() {
    if (m_view) {
        vvPlatform::unmapFile(m_view, m_viewSize, m_viewHandle);
    }
    m_view = nullptr;
    m_viewSize = 0;
    m_viewHandle = nullptr;
}

const unsigned char* vvFile::viewAt(std::uint64_t position, std::uint64_t size) const {
    // The subtraction runs only once position is known to be within the view, so it cannot wrap,
    // as position + size could. In a view of 100 bytes, 10 bytes at 90 fit and 11 do not.
    if (!m_view || position > m_viewSize || size > m_viewSize - position) {
        return nullptr;
    }
    return m_view + position;
}

bool vvFile::runOnView(void (*fn)(void*), void* context) const {
    // With no view there is nothing to guard, so fn runs directly and callers need no second path.
    if (!m_view) {
        fn(context);
        return true;
    }
    return vvPlatform::runOnView(m_view, m_viewSize, fn, context);
}

std::uint32_t vvFile::lastError() {
    return vvPlatform::lastError();
}

void vvFile::setLastError(std::uint32_t code) {
    vvPlatform::setLastError(code);
    vvRemoteSource::clearThreadFailure();
}

const char* vvFile::remoteFailure() {
    return vvRemoteSource::threadFailure();
}
