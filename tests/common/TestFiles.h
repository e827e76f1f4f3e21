#pragma once

// vvFile stand-ins for the tests: in-memory images that log every transfer and fail on
// demand, and the real file with its transfers counted. (vvMemoryFile.h holds the plain
// in-memory file that the fuzz targets use as well; FaultSweepFile.h the real file that
// fails its n-th operation.)

#include "OivVolumeNodes/vv/vvFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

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

// A vvFile over named in-memory images (sparse, so they may pass 4 GiB) that logs every
// transfer; failWhen decides which transfers fail (a failing transfer moves no bytes).
class RecordingMemoryFile : public vvFile {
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

// The real file, recording the names opened and every positioned read, and counting the
// transfers that reach it.
class CountingFile : public vvFile {
public:
    struct Read {
        std::uint64_t position;
        std::uint32_t size;
    };

    std::vector<std::string> openedNames;
    std::vector<Read> reads; // positioned reads
    int plainReads = 0;
    int writes = 0; // plain and positioned

    // Every read that reached the file, plain or positioned.
    int readCount() const { return plainReads + static_cast<int>(reads.size()); }
    // Positioned reads of exactly `size` bytes.
    std::vector<Read> readsOfSize(std::uint32_t size) const {
        std::vector<Read> out;
        for (const Read& r : reads)
            if (r.size == size)
                out.push_back(r);
        return out;
    }

    bool open(const char* name, bool readOnly, bool randomAccess) override {
        openedNames.push_back(name ? name : "");
        return vvFile::open(name, readOnly, randomAccess);
    }
    bool read(std::uint32_t size, void* buffer) override {
        ++plainReads;
        return vvFile::read(size, buffer);
    }
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        reads.push_back({position, size});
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

} // namespace testsupport
