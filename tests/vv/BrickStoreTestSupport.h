/*
 * Gives tests of the brick store two tools: a store subclass that makes chosen protected members
 * public, and a builder that assembles the bytes of a bricked file. The builder's constructor
 * sizes both directories from the volume's dimensions. Tests then change the public fields and add
 * bricks or masks, each of which stores a payload and enters its position in a directory. build()
 * finally fills in the header's positions, encodes the fixed part and writes the payloads into a
 * sparse image, so a payload can lie beyond 4 GiB without the gap being held as one byte vector.
 */
#pragma once

// Test-side helpers for the brick store: a store whose protected state the tests reach, and
// a builder of bricked files that works without the store.

#include "BrickFileWriter.h"
#include "TestFiles.h"
#include "TestSupport.h"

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

using testsupport::CountingFile;
using testsupport::makeInfo;
using testsupport::patternBytes;
using testsupport::RecordingMemoryFile;
using testsupport::SparseImage;

// A store whose protected state tests may look at or arrange.
class ExposedStore : public vvBrickStore {
public:
    using vvBrickStore::m_endPosition;
    using vvBrickStore::m_header;
    using vvBrickStore::m_status;
    using vvBrickStore::vvBrickStore;
};

// Lays out a bricked file as an independent writer might: header, info header, histogram,
// brick directory, mask directory, then payloads in the order they are added.
class FileBuilder {
public:
    // The public fields may be changed up to build(). Changing info.size after construction does
    // not resize the directories, since the level geometry is built in the constructor.
    vvFileHeader header;
    vvInfoHeader info;
    vvHistogramRecord histogram;
    std::vector<vvFilePosition> bricks;
    std::vector<vvFilePosition> masks;
    vvLevelGeometry levels;
    bool withHistogram = true;
    bool withMasks = true;

    static constexpr std::uint64_t INFO_POSITION = 40;
    // The info header takes the 146 bytes from 40 to 186, and the histogram the 1032 bytes after
    // it, so the brick directory starts at 1218.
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

    // Reads the format at the time of the call, so a later change to info.sampleFormat also
    // changes brickBytes().
    int bytesPerSample() const { return vvBrickStore::sampleFormatSize(info.sampleFormat); }
    std::uint32_t brickBytes() const {
        return static_cast<std::uint32_t>(bytesPerSample()) * vvBrickStore::BRICK_SAMPLES;
    }
    // Directory entries take 8 bytes each: three bricks, for example, put the mask directory at
    // 1218 + 24 = 1242.
    std::uint64_t maskDirectoryPosition() const {
        return BRICK_DIRECTORY_POSITION + 8 * bricks.size();
    }
    std::uint64_t payloadStart() const { return maskDirectoryPosition() + 8 * masks.size(); }

    // Payloads go at payloadStart() and on, or at an explicit (possibly > 4 GiB) place.
    void addBrick(int bx, int by, int bz, int level, const std::vector<std::uint8_t>& bytes,
                  std::uint64_t at = 0) {
        // The directory is indexed by slot and not by level, hence the conversion. A negative
        // index becomes a huge size_t, so at() throws instead of writing outside the directory.
        const std::int64_t index = levels.brickIndex(bx, by, bz, slot(level));
        bricks.at(static_cast<std::size_t>(index)) = place(bytes, at);
    }
    void markConstant(int bx, int by, int bz, int level) {
        const std::int64_t index = levels.brickIndex(bx, by, bz, slot(level));
        // Enters the marker in place of a position; no payload is stored for such a brick.
        bricks.at(static_cast<std::size_t>(index)) = vvFilePosition::constantMarker();
    }
    void addMask(int bx, int by, int level, const std::vector<std::uint8_t>& bytes,
                 std::uint64_t at = 0) {
        const std::int64_t index = levels.maskIndex(bx, by, slot(level));
        masks.at(static_cast<std::size_t>(index)) = place(bytes, at);
    }

    SparseImage build() const {
        // Works on a copy and overwrites its four positions, so values a test gave those fields
        // are replaced, while the other header fields go out as set.
        vvFileHeader h = header;
        h.infoHeaderPosition = vvFilePosition::fromValue(INFO_POSITION);
        // Without a histogram just the position stays unset. The record is still encoded at its
        // usual place, so the layout after it does not move; the mask directory is treated the
        // same way.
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
        // 0 stands for "append", which is free for that use because the file header occupies
        // position 0. An explicit position leaves m_appended alone, so later appended payloads
        // follow the earlier appended ones.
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
