/*
 * Collects byte ranges and turns them into a sorted, disjoint list: clear, add each range, then
 * finish before the list is handed on.
 */
#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <algorithm>
#include <limits>

void vvReadPlan::clear() {
    m_ranges.clear();
}

void vvReadPlan::add(std::uint64_t offset, std::uint64_t length) {
    // At offset 2^64 - 11 a length of 20 becomes 10, so the end is at most 2^64 - 1.
    length = std::min(length, std::numeric_limits<std::uint64_t>::max() - offset);
    if (length != 0)
        m_ranges.push_back({offset, length});
}

void vvReadPlan::finish() {
    if (m_ranges.size() < 2)
        return;
    const auto before = [](const vvByteRange& a, const vvByteRange& b) {
        return a.offset < b.offset;
    };
    // A read's bricks mostly come in file order already.
    if (!std::is_sorted(m_ranges.begin(), m_ranges.end(), before))
        std::sort(m_ranges.begin(), m_ranges.end(), before);
    // Merges in place: kept is the last range written and stays below i. [0, 10) and [10, 15)
    // become [0, 15).
    std::size_t kept = 0;
    for (std::size_t i = 1; i < m_ranges.size(); ++i) {
        vvByteRange& last = m_ranges[kept];
        const vvByteRange& next = m_ranges[i];
        // add() keeps every end representable, so the ends never wrap.
        const std::uint64_t end = last.offset + last.length;
        if (next.offset <= end)
            last.length = std::max(end, next.offset + next.length) - last.offset;
        else
            m_ranges[++kept] = next;
    }
    m_ranges.resize(kept + 1);
}

std::uint64_t vvReadPlan::bytes() const {
    std::uint64_t total = 0;
    for (const vvByteRange& r : m_ranges)
        total += r.length;
    return total;
}
