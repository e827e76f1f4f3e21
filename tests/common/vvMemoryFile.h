#pragma once

#include "OivVolumeNodes/vv/vvFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A vvFile whose contents live in memory, so that a fuzz run or a seed generator never
// touches the disk. It serves either a borrowed, read-only view of the caller's bytes or an
// image of its own that create and the writes fill.
//
// A view may be given a minimum size: the file then reads as the view followed by zeros up
// to that size. A few bytes of input can so stand for a file that holds whole bricks
// (payloads of zeros beyond the bytes given) without the fuzzer mutating megabytes.
class vvMemoryFile : public vvFile {
public:
    vvMemoryFile();
    ~vvMemoryFile() override;

    // Serves data[0, size) followed by zeros up to minimumSize. The bytes stay the
    // caller's and must outlive every open of this object. Closes an open file.
    void setView(const std::uint8_t* data, std::size_t size, std::uint64_t minimumSize = 0);
    // Serves (and lets writes change) a copy of the given bytes. Closes an open file.
    void setImage(const std::vector<std::uint8_t>& bytes);
    // The image that create and the writes produced (empty for a view).
    const std::vector<std::uint8_t>& image() const { return m_image; }

    bool create(const char* name, bool randomAccess) override;
    bool open(const char* name, bool readOnly, bool randomAccess) override;
    void close() override;
    bool write(std::uint32_t size, const void* buffer) override;
    bool read(std::uint32_t size, void* buffer) override;
    bool writeAt(std::uint64_t position, std::uint32_t size, const void* buffer) override;
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override;
    std::uint32_t writeSome(std::uint32_t size, const void* buffer) override;
    std::uint32_t readSome(std::uint32_t size, void* buffer) override;
    std::uint32_t writeSomeAt(std::uint64_t position, std::uint32_t size,
                              const void* buffer) override;
    std::uint32_t readSomeAt(std::uint64_t position, std::uint32_t size, void* buffer) override;
    bool tryLock(std::uint64_t offset, std::uint64_t length, bool shared) override;
    bool lock(std::uint64_t offset, std::uint64_t length, bool shared) override;
    bool unlock(std::uint64_t offset, std::uint64_t length) override;
    bool seek(std::uint64_t position) override;
    bool seekToBegin() override;
    bool seekToEnd() override;
    std::uint64_t tell() override;
    bool getPosition(std::uint64_t* position) override;
    bool skip(std::uint32_t distance) override;
    bool seekRelative(std::int64_t distance) override;
    double sizeKiB() override;
    std::uint64_t size() override;
    bool isWritable() override;
    bool isOpen() override;
    bool isReadOnly() override;
    bool atEnd() override;
    bool exists(const char* name) override;

private:
    void storeName(const char* name);
    std::uint64_t contentSize() const;

    // Borrowed view (m_view non-null) or owned image.
    const std::uint8_t* m_view = nullptr;
    std::size_t m_viewSize = 0;
    std::uint64_t m_minimumSize = 0;
    std::vector<std::uint8_t> m_image;
    bool m_hasContent = false;
    std::uint64_t m_position = 0;
    bool m_atEnd = false;
};
