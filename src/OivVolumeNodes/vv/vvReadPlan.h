#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One run of stored bytes: [offset, offset + length).
struct vvByteRange {
    std::uint64_t offset;
    std::uint64_t length;
};

// The byte ranges one read takes from a file, gathered while the read is planned and handed
// to the file (vvFile::prefetch) before the copy, so that a byte source fetches exactly
// those: a disk without read-around, a remote source with one request per merged run.
class OIVVN_API vvReadPlan {
public:
    vvReadPlan() = default;

    void clear();
    // Empty ranges are dropped; a range whose end passes 2^64 is cut there.
    void add(std::uint64_t offset, std::uint64_t length);
    // Sorts the ranges and merges those that overlap or touch. Ranges come from the directories
    // of one file, so a read added in any order gives the same plan.
    void finish();

    const vvByteRange* ranges() const { return m_ranges.data(); }
    std::size_t count() const { return m_ranges.size(); }
    bool empty() const { return m_ranges.empty(); }
    // The bytes of all ranges; counted once where they overlapped after finish().
    std::uint64_t bytes() const;

private:
    std::vector<vvByteRange> m_ranges;
};
