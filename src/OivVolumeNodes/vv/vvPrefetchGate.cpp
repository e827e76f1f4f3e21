#include "OivVolumeNodes/vv/vvPrefetchGate.h"

#include "OivVolumeNodes/vv/vvPlatform.h"

bool vvPrefetchGate::shouldPlan() {
    if (m_skip == 0)
        return true;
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
        if (allResident)
            m_faults = vvPlatform::majorFaults();
    } else if (m_skip > 0) {
        --m_skip;
    }
}
