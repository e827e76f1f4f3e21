/*
 * Forwards each query unchanged to vvPlatform, so callers depend on this exported class alone and
 * an answer given on failure is whatever vvPlatform returns.
 */
#include "OivVolumeNodes/vv/vvSystem.h"

#include "OivVolumeNodes/vv/vvPlatform.h"

std::uint64_t vvSystem::totalPhysicalMemory() {
    return vvPlatform::totalPhysicalMemory();
}

std::uint32_t vvSystem::currentProcessId() {
    return vvPlatform::currentProcessId();
}

bool vvSystem::processIsRunning(std::uint32_t id) {
    return vvPlatform::processIsRunning(id);
}

bool vvSystem::standardErrorIsTerminal() {
    return vvPlatform::standardErrorIsTerminal();
}

bool vvSystem::setStandardOutputBinary() {
    return vvPlatform::setStandardOutputBinary();
}
