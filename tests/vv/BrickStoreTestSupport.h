#pragma once

// Test-side helpers for the brick store: an in-memory vvFile that logs and can fail any
// transfer, a real-file vvFile that counts transfers, and a builder of bricked files.

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvHistogramRecord.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"
#include "OivVolumeNodes/vv/vvLevelGeometry.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace storetest {

// Sparse bytes: extents keyed by their start, so that a file may reach beyond 4 GiB while
// holding only a few kilobytes. Gaps read as zero.
class SparseImage {
public:
    SparseImage() = default;
    explicit SparseImage(const std::vector<std::uint8_t>& bytes) {
        if (!bytes.empty()) {
            write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
    }

    std::uint64_t size() const { return m_size; }
    void truncate(std::uint64_t newSize) {
        for (auto it = m_extents.begin(); it != m_extents.end();) {
            if (it->first >= newSize) {
                it = m_extents.erase(it);
                continue;
            }
            if (it->first + it->second.size() > newSize) {
                it->second.resize(static_cast<std::size_t>(newSize - it->first));
            }
            ++it;
        }
        m_size = std::min(m_size, newSize);
    }

    void write(std::uint64_t position, const void* data, std::uint32_t n) {
        const auto* src = static_cast<const std::uint8_t*>(data);
        // Join the extent that ends at or covers the position; merge any that the write
        // reaches into, so extents never overlap.
        auto it = m_extents.upper_bound(position);
        if (it != m_extents.begin()) {
            auto prev = std::prev(it);
            if (prev->first + prev->second.size() >= position) {
                it = prev;
            }
        }
        if (it == m_extents.end() || it->first > position) {
            it = m_extents.emplace(position, std::vector<std::uint8_t>()).first;
        }
        std::vector<std::uint8_t>& ext = it->second;
        const std::uint64_t end = position + n;
        for (auto next = std::next(it); next != m_extents.end() && next->first <= end;) {
            const std::uint64_t nextEnd = next->first + next->second.size();
            if (nextEnd > end) {
                ext.resize(static_cast<std::size_t>(nextEnd - it->first));
                std::copy(next->second.begin(), next->second.end(),
                          ext.begin() + static_cast<std::ptrdiff_t>(next->first - it->first));
            }
            next = m_extents.erase(next);
        }
        if (ext.size() < end - it->first) {
            ext.resize(static_cast<std::size_t>(end - it->first));
        }
        std::memcpy(ext.data() + (position - it->first), src, n);
        m_size = std::max(m_size, end);
    }

    // Copies what lies in [position, position + n) and the file holds; returns the count.
    std::uint32_t read(std::uint64_t position, void* data, std::uint32_t n) const {
        if (position >= m_size) {
            return 0;
        }
        const std::uint32_t count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(n, m_size - position));
        auto* dst = static_cast<std::uint8_t*>(data);
        std::memset(dst, 0, count);
        for (const auto& [start, bytes] : m_extents) {
            const std::uint64_t lo = std::max(start, position);
            const std::uint64_t hi =
                std::min<std::uint64_t>(start + bytes.size(), position + count);
            if (lo < hi) {
                std::memcpy(dst + (lo - position), bytes.data() + (lo - start),
                            static_cast<std::size_t>(hi - lo));
            }
        }
        return count;
    }

    std::vector<std::uint8_t> bytes(std::uint64_t position, std::uint32_t n) const {
        std::vector<std::uint8_t> out(n);
        out.resize(read(position, out.data(), n));
        return out;
    }

private:
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_extents;
    std::uint64_t m_size = 0;
};

// A vvFile over named in-memory images. Every transfer is logged; failWhen decides which
// transfers fail (a failing transfer moves no bytes).
class MemoryFile : public vvFile {
public:
    enum class Kind { Read, Write };
    struct Transfer {
        Kind kind;
        std::uint64_t position;
        std::uint32_t size;
    };

    std::map<std::string, SparseImage> disk;
    std::vector<Transfer> log;
    std::function<bool(const Transfer&)> failWhen;
    // A failing read still delivers its bytes but reports one short, as a system may.
    bool failedReadsDeliver = false;
    int creates = 0;
    int opens = 0;
    int closes = 0;

    SparseImage& image(const std::string& name) { return disk[name]; }
    int transfers(Kind kind) const {
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [kind](const Transfer& t) { return t.kind == kind; }));
    }
    std::string current() const { return m_current; }

    bool create(const char* name, bool) override {
        close();
        ++creates;
        if (!name || !*name) {
            return false;
        }
        disk[name] = SparseImage();
        m_current = name;
        m_readOnly = false;
        m_isOpen = true;
        m_position = 0;
        return true;
    }
    bool open(const char* name, bool readOnly, bool) override {
        close();
        ++opens;
        m_readOnly = readOnly;
        if (!name || disk.find(name) == disk.end()) {
            return false;
        }
        m_current = name;
        m_isOpen = true;
        m_position = 0;
        return true;
    }
    void close() override {
        if (m_isOpen) {
            ++closes;
        }
        m_isOpen = false;
        m_current.clear();
    }
    std::uint32_t readSome(std::uint32_t size, void* buffer) override {
        if (!m_isOpen) {
            return 0;
        }
        const Transfer t{Kind::Read, m_position, size};
        log.push_back(t);
        if (failWhen && failWhen(t)) {
            if (failedReadsDeliver && size > 0) {
                disk[m_current].read(m_position, buffer, size);
                return size - 1;
            }
            return 0;
        }
        const std::uint32_t n = disk[m_current].read(m_position, buffer, size);
        m_position += n;
        return n;
    }
    std::uint32_t writeSome(std::uint32_t size, const void* buffer) override {
        if (!m_isOpen || m_readOnly) {
            return 0;
        }
        const Transfer t{Kind::Write, m_position, size};
        log.push_back(t);
        if (failWhen && failWhen(t)) {
            return 0;
        }
        disk[m_current].write(m_position, buffer, size);
        m_position += size;
        return size;
    }
    bool read(std::uint32_t size, void* buffer) override { return readSome(size, buffer) == size; }
    bool write(std::uint32_t size, const void* buffer) override {
        return writeSome(size, buffer) == size;
    }
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        return seek(position) && read(size, buffer);
    }
    bool writeAt(std::uint64_t position, std::uint32_t size, const void* buffer) override {
        return seek(position) && write(size, buffer);
    }
    std::uint32_t readSomeAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        return seek(position) ? readSome(size, buffer) : 0;
    }
    std::uint32_t writeSomeAt(std::uint64_t position, std::uint32_t size,
                              const void* buffer) override {
        return seek(position) ? writeSome(size, buffer) : 0;
    }
    bool seek(std::uint64_t position) override {
        // Like the systems: any non-negative 64-bit offset may be sought.
        if (!m_isOpen || position > static_cast<std::uint64_t>(INT64_MAX)) {
            return false;
        }
        m_position = position;
        return true;
    }
    bool seekToBegin() override { return seek(0); }
    bool seekToEnd() override { return m_isOpen && seek(disk[m_current].size()); }
    std::uint64_t tell() override { return m_isOpen ? m_position : 0; }
    std::uint64_t size() override { return m_isOpen ? disk[m_current].size() : 0; }
    bool isWritable() override { return m_isOpen && !m_readOnly; }
    bool isOpen() override { return m_isOpen; }
    bool isReadOnly() override { return m_readOnly; }

private:
    std::string m_current;
    std::uint64_t m_position = 0;
};

// The real file, counting the transfers that reach it.
class CountingFile : public vvFile {
public:
    int reads = 0;
    int writes = 0;
    bool read(std::uint32_t size, void* buffer) override {
        ++reads;
        return vvFile::read(size, buffer);
    }
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        ++reads;
        return vvFile::readAt(position, size, buffer);
    }
    bool write(std::uint32_t size, const void* buffer) override {
        ++writes;
        return vvFile::write(size, buffer);
    }
    bool writeAt(std::uint64_t position, std::uint32_t size, const void* buffer) override {
        ++writes;
        return vvFile::writeAt(position, size, buffer);
    }
};

// A store whose protected state tests may look at or arrange.
class OpenStore : public vvBrickStore {
public:
    using vvBrickStore::m_endPosition;
    using vvBrickStore::m_header;
    using vvBrickStore::m_status;
    using vvBrickStore::vvBrickStore;
};

inline vvBrickedSeismicInfo makeInfo(int s0, int s1, int s2, int format) {
    vvBrickedSeismicInfo info;
    info.m_size[0] = s0;
    info.m_size[1] = s1;
    info.m_size[2] = s2;
    info.m_sampleFormat = format;
    return info;
}

inline std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131u + seed * 29u + (i >> 9)) & 0xFF);
    }
    return bytes;
}

// Lays out a bricked file as an independent writer might: header, info header, histogram,
// brick directory, mask directory, then payloads in the order they are added.
class FileBuilder {
public:
    vvFileHeader header;
    vvInfoHeader info;
    vvHistogramRecord histogram;
    std::vector<vvFilePosition> bricks;
    std::vector<vvFilePosition> masks;
    vvLevelGeometry levels;
    bool withHistogram = true;
    bool withMasks = true;

    static constexpr std::uint64_t INFO_POSITION = 40;
    static constexpr std::uint64_t HISTOGRAM_POSITION = 186;
    static constexpr std::uint64_t BRICK_DIRECTORY_POSITION = 186 + 1032;

    FileBuilder(int s0, int s1, int s2, int format) {
        info.size[0] = s0;
        info.size[1] = s1;
        info.size[2] = s2;
        info.sampleFormat = static_cast<std::uint8_t>(format);
        header.version = 1;
        levels.build(info.size);
        bricks.resize(static_cast<std::size_t>(levels.brickCount()));
        masks.resize(static_cast<std::size_t>(levels.maskCount()));
    }

    int bytesPerSample() const { return vvBrickStore::sampleFormatSize(info.sampleFormat); }
    std::uint32_t brickBytes() const {
        return static_cast<std::uint32_t>(bytesPerSample()) * vvBrickStore::BRICK_SAMPLES;
    }
    std::uint64_t maskDirectoryPosition() const {
        return BRICK_DIRECTORY_POSITION + 8 * bricks.size();
    }
    std::uint64_t payloadStart() const { return maskDirectoryPosition() + 8 * masks.size(); }

    // Payloads go at payloadStart() and on, or at an explicit (possibly > 4 GiB) place.
    void addBrick(int bx, int by, int bz, int level, const std::vector<std::uint8_t>& bytes,
                  std::uint64_t at = 0) {
        const std::int64_t index = levels.brickIndex(bx, by, bz, slot(level));
        bricks.at(static_cast<std::size_t>(index)) = place(bytes, at);
    }
    void markConstant(int bx, int by, int bz, int level) {
        const std::int64_t index = levels.brickIndex(bx, by, bz, slot(level));
        bricks.at(static_cast<std::size_t>(index)) = vvFilePosition::constantMarker();
    }
    void addMask(int bx, int by, int level, const std::vector<std::uint8_t>& bytes,
                 std::uint64_t at = 0) {
        const std::int64_t index = levels.maskIndex(bx, by, slot(level));
        masks.at(static_cast<std::size_t>(index)) = place(bytes, at);
    }

    SparseImage build() const {
        vvFileHeader h = header;
        h.infoHeaderPosition = vvFilePosition::fromValue(INFO_POSITION);
        h.histogramPosition =
            withHistogram ? vvFilePosition::fromValue(HISTOGRAM_POSITION) : vvFilePosition();
        h.brickDirectoryPosition = vvFilePosition::fromValue(BRICK_DIRECTORY_POSITION);
        h.traceMaskDirectoryPosition =
            withMasks ? vvFilePosition::fromValue(maskDirectoryPosition()) : vvFilePosition();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(payloadStart()));
        h.encode(bytes.data());
        info.encode(bytes.data() + INFO_POSITION);
        histogram.encode(bytes.data() + HISTOGRAM_POSITION);
        for (std::size_t i = 0; i < bricks.size(); ++i) {
            bricks[i].encode(bytes.data() + BRICK_DIRECTORY_POSITION + 8 * i);
        }
        for (std::size_t i = 0; i < masks.size(); ++i) {
            masks[i].encode(bytes.data() + maskDirectoryPosition() + 8 * i);
        }
        SparseImage image(bytes);
        for (const auto& [position, payload] : m_payloads) {
            image.write(position, payload.data(), static_cast<std::uint32_t>(payload.size()));
        }
        return image;
    }

private:
    int slot(int level) const { return levels.slotOfLevel(level); }
    vvFilePosition place(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
        if (at == 0) {
            at = payloadStart() + m_appended;
            m_appended += bytes.size();
        }
        m_payloads.emplace_back(at, bytes);
        return vvFilePosition::fromValue(at);
    }

    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> m_payloads;
    std::uint64_t m_appended = 0;
};

} // namespace storetest
