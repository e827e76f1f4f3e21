/*
 * Carries out file operations on bytes in memory, with one position shared by reads, writes and
 * seeks. Content comes from setView, setImage or create and outlives close, so an image can be
 * written, closed, then opened again and read. The whole-buffer and positioned forms all end in
 * readSome or writeSome, after a seek where a position is given. A non-null m_view selects the
 * view; otherwise m_image is the content.
 */
#include "vvMemoryFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Files have signed 64-bit offsets on every system; a seek beyond is refused there too.
constexpr std::uint64_t MAX_OFFSET =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
} // namespace

vvMemoryFile::vvMemoryFile() = default;

vvMemoryFile::~vvMemoryFile() {
    vvMemoryFile::close();
}

void vvMemoryFile::setView(const std::uint8_t* data, std::size_t size, std::uint64_t minimumSize) {
    close();
    m_image.clear();
    // Null data still needs a non-null m_view, since that pointer is what marks a view; with a
    // stored size of 0, the file is then minimumSize zeros.
    m_view = data ? data : reinterpret_cast<const std::uint8_t*>("");
    m_viewSize = data ? size : 0;
    m_minimumSize = minimumSize;
    m_hasContent = true;
}

void vvMemoryFile::setImage(const std::vector<std::uint8_t>& bytes) {
    close();
    m_view = nullptr;
    m_viewSize = 0;
    m_minimumSize = 0;
    m_image = bytes;
    m_hasContent = true;
}

std::uint64_t vvMemoryFile::contentSize() const {
    if (m_view) {
        return std::max<std::uint64_t>(m_viewSize, m_minimumSize);
    }
    return m_image.size();
}

// Cuts a name that doesn't fit in m_name, keeping room for the terminator; null is stored as an
// empty name.
void vvMemoryFile::storeName(const char* name) {
    std::size_t n = 0;
    while (name && name[n] && n < sizeof(m_name) - 1) {
        m_name[n] = name[n];
        ++n;
    }
    m_name[n] = '\0';
}

bool vvMemoryFile::create(const char* name, bool /*randomAccess*/) {
    close();
    m_readOnly = false;
    // Tested before the content is dropped, so a create without a name leaves the earlier content
    // in place.
    if (!name) {
        return false;
    }
    m_view = nullptr;
    m_viewSize = 0;
    m_minimumSize = 0;
    m_image.clear();
    m_hasContent = true;
    m_isOpen = true;
    m_position = 0;
    storeName(name);
    return true;
}

bool vvMemoryFile::open(const char* name, bool readOnly, bool /*randomAccess*/) {
    close();
    m_readOnly = readOnly;
    // A view is read-only, as a file without write permission would be.
    if (!name || !m_hasContent || (m_view && !readOnly)) {
        return false;
    }
    m_isOpen = true;
    m_position = 0;
    storeName(name);
    return true;
}

void vvMemoryFile::close() {
    m_isOpen = false;
    m_name[0] = '\0';
}

// Reads up to the content's end and advances by what it delivered. With a view of 10 bytes, a
// minimum size of 16 and the position at 8, a request for 12 gives n = 8: 2 bytes copied, 6 zeros,
// and the position at 16. The end flag is set because 8 is less than 12; a read that stops exactly
// at the end leaves it false.
std::uint32_t vvMemoryFile::readSome(std::uint32_t size, void* buffer) {
    m_atEnd = false;
    if (!m_isOpen || !buffer) {
        return 0;
    }
    const std::uint64_t total = contentSize();
    if (m_position >= total) {
        m_atEnd = size > 0;
        return 0;
    }
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size, total - m_position));
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint8_t* data = m_view ? m_view : m_image.data();
    const std::uint64_t stored = m_view ? m_viewSize : m_image.size();
    // Bytes [m_position, m_position + n): those inside the stored bytes, then zeros.
    std::uint32_t copied = 0;
    if (m_position < stored) {
        copied = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, stored - m_position));
        std::memcpy(out, data + m_position, copied);
    }
    std::memset(out + copied, 0, n - copied);
    m_position += n;
    m_atEnd = n < size;
    return n;
}

// Writes the whole size or nothing. A write beyond the end fills the gap with zeros: 4 bytes at
// position 100 of an empty image make it 104 bytes long.
std::uint32_t vvMemoryFile::writeSome(std::uint32_t size, const void* buffer) {
    if (!m_isOpen || m_readOnly || m_view || !buffer) {
        return 0;
    }
    // Can't wrap: seek keeps the position within 63 bits, and size has 32.
    const std::uint64_t end = m_position + size;
    if (end > m_image.max_size() || end > MAX_OFFSET) {
        return 0;
    }
    if (m_image.size() < end) {
        m_image.resize(static_cast<std::size_t>(end));
    }
    if (size > 0) {
        std::memcpy(m_image.data() + m_position, buffer, size);
    }
    m_position = end;
    return size;
}

bool vvMemoryFile::read(std::uint32_t size, void* buffer) {
    // The open test matters for size 0, where the 0 returned for a closed file would pass as
    // success. A read that fails for lack of bytes has still delivered some and moved the
    // position.
    return readSome(size, buffer) == size && m_isOpen;
}

bool vvMemoryFile::write(std::uint32_t size, const void* buffer) {
    return writeSome(size, buffer) == size && isWritable();
}

bool vvMemoryFile::readAt(std::uint64_t position, std::uint32_t size, void* buffer) {
    return seek(position) && read(size, buffer);
}

bool vvMemoryFile::writeAt(std::uint64_t position, std::uint32_t size, const void* buffer) {
    return seek(position) && write(size, buffer);
}

std::uint32_t vvMemoryFile::readSomeAt(std::uint64_t position, std::uint32_t size, void* buffer) {
    return seek(position) ? readSome(size, buffer) : 0;
}

std::uint32_t vvMemoryFile::writeSomeAt(std::uint64_t position, std::uint32_t size,
                                        const void* buffer) {
    return seek(position) ? writeSome(size, buffer) : 0;
}

bool vvMemoryFile::tryLock(std::uint64_t, std::uint64_t, bool) {
    // Nothing is recorded or contended for here, so an open file gets each lock at once.
    return m_isOpen;
}

bool vvMemoryFile::lock(std::uint64_t, std::uint64_t, bool) {
    return m_isOpen;
}

bool vvMemoryFile::unlock(std::uint64_t, std::uint64_t) {
    return m_isOpen;
}

bool vvMemoryFile::seek(std::uint64_t position) {
    if (!m_isOpen || position > MAX_OFFSET) {
        return false;
    }
    m_position = position;
    return true;
}

bool vvMemoryFile::seekToBegin() {
    return seek(0);
}

bool vvMemoryFile::seekToEnd() {
    return seek(contentSize());
}

std::uint64_t vvMemoryFile::tell() {
    return m_isOpen ? m_position : 0;
}

bool vvMemoryFile::getPosition(std::uint64_t* position) {
    if (!m_isOpen || !position) {
        return false;
    }
    *position = m_position;
    return true;
}

bool vvMemoryFile::skip(std::uint32_t distance) {
    return m_isOpen && seek(m_position + distance);
}

bool vvMemoryFile::seekRelative(std::int64_t distance) {
    if (!m_isOpen) {
        return false;
    }
    if (distance < 0) {
        // Adding 1 before negating avoids overflow for the smallest int64 value: -5 gives 4 + 1 =
        // 5. A move to before the start is refused and leaves the position alone.
        const std::uint64_t back = static_cast<std::uint64_t>(-(distance + 1)) + 1;
        return back <= m_position && seek(m_position - back);
    }
    return seek(m_position + static_cast<std::uint64_t>(distance));
}

double vvMemoryFile::sizeKiB() {
    // The factor is 1/1024, exact in binary, so 1536 bytes give 1.5.
    return static_cast<double>(size()) * 0.0009765625;
}

std::uint64_t vvMemoryFile::size() {
    return m_isOpen ? contentSize() : 0;
}

bool vvMemoryFile::isWritable() {
    return m_isOpen && !m_readOnly;
}

bool vvMemoryFile::isOpen() {
    return m_isOpen;
}

bool vvMemoryFile::isReadOnly() {
    return m_readOnly;
}

bool vvMemoryFile::atEnd() {
    return m_isOpen && m_atEnd;
}

bool vvMemoryFile::exists(const char* name) {
    // Names aren't compared: as in open, any non-null name stands for the one content held.
    return name && m_hasContent;
}
