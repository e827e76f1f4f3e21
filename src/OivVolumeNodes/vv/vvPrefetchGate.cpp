/*
 * A countdown of reads that skip planning: a planned read that found everything resident starts
 * it, each unplanned read lowers it, and a moved fault count ends it early.
 */
#include "OivVolumeNodes/vv/vvPrefetchGate.h"

#include "OivVolumeNodes/vv/vvPlatform.h"

#include <chrono>

namespace {

std::int64_t nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool vvPrefetchGate::shouldPlan() {
    if (m_skip == 0)
        return true;
    const std::int64_t now = nowMicroseconds();
    if (now - m_checked < CHECK_INTERVAL_US)
        return false;
    m_checked = now;
    // Faults since the last question: the pages are no longer all cached.
    const std::uint64_t faults = vvPlatform::majorFaults();
    if (faults != m_faults) {
        m_faults = faults;
        m_skip = 0;
    }
    return m_skip == 0;
}

void vvPrefetchGate::readDone(bool planned, bool allResident) {
    if (planned) {
        m_skip = allResident ? SKIPPED_READS : 0;
        if (allResident) {
            // Sampled after the read, so that the read's own faults do not end the skipping at
            // once.
            m_faults = vvPlatform::majorFaults();
            m_checked = nowMicroseconds();
        }
    } else if (m_skip > 0) {
        --m_skip;
    }
}
