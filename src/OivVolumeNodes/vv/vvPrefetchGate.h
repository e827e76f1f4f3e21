#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// Decides, read by read, whether a reader plans its byte ranges and asks the file for them.
// Asking costs a residency check of every planned page, which slows warm reads down; once a
// read's prefetches found everything resident, the next reads skip planning until a bounded
// number of them have passed or the thread took major faults (pages read from the disk),
// so a change from warm to cold costs few slow reads. Advice only: what a read returns does
// not depend on it. One per reader, used by the reader's one thread.
class OIVVN_API vvPrefetchGate {
public:
    // Reads after an all-resident one that skip planning at most.
    static constexpr int SKIPPED_READS = 32;
    // The fault count is asked at most once in this many microseconds (a clock read is far
    // cheaper than the count, which a warm thin read would feel column by column), which
    // bounds how long a read turning cold goes unnoticed.
    static constexpr int CHECK_INTERVAL_US = 200;

    // Whether the part of a read about to start should plan and prefetch (asked before each
    // batch of a read, so that a read turning cold part-way plans the rest).
    bool shouldPlan();
    // The read has ended: `planned` when it planned any part, `allResident` when every
    // prefetch it made found its pages resident.
    void readDone(bool planned, bool allResident);

private:
    std::uint64_t m_faults = ~std::uint64_t(0); // major faults when last asked
    std::int64_t m_checked = 0;                 // when they were, steady clock microseconds
    int m_skip = 0;                             // reads left that skip planning
};
