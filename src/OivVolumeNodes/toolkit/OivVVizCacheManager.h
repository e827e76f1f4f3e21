#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

class OivVVizData;
class SbPList;
class SoVolumeData;

// Shares the main-memory and texture-memory budgets among the volume data nodes that the
// host registers. Whenever the set of nodes in use changes, each node in use gets a share
// of both budgets in proportion to its size (never below 1 MB when a budget is exceeded),
// and each node not in use gets 1 and 1; the shares go into the nodes' resource
// parameters. The budgets come from the machine's physical memory unless the host sets
// one. All state is static; calls must come from one thread at a time.
class OIVVN_API OivVVizCacheManager {
public:
    OivVVizCacheManager& operator=(const OivVVizCacheManager&) { return *this; }

    // Registers a node (not in use yet). A node registered twice has two records.
    static void addVolumeData(SoVolumeData* voldata);
    // Removes every record of the node and leaves its parameters at 0 and 0.
    static void removeVolumeData(SoVolumeData* voldata);
    // Count a user of a registered node up or down (on its first record).
    static void addClient(SoVolumeData* voldata);
    static void removeClient(SoVolumeData* voldata);

    // The host's budgets in megabytes; once either is set the machine is not consulted.
    static void setTotalMaxMainMemory(int megabytes);
    static void setTotalMaxTextureMemory(int megabytes);
    static int getTotalMaxMainMemory() { return max_main_memory_; }
    static int getTotalMaxTextureMemory() { return max_texture_memory_; }

    // The node's size with each dimension padded to the next multiple of 64 above it: in
    // megavoxels if voxelsOnly, else in megabytes.
    static int getMegDimension(SoVolumeData* voldata, bool voxelsOnly);

    static void setVerbose(bool verbose);
    // Both print nothing.
    static void printInfoCaches();
    static void printInfoCacheVolumeData(SoVolumeData* voldata);

    // Test hook: the physical memory, in bytes, that the budgets are derived from;
    // 0 asks the system.
    static void setPhysicalMemoryForTesting(std::uint64_t bytes);
    // Test hook: frees every registration and restores the state of a fresh process.
    static void resetForTesting();

private:
    static OivVVizData* getOivVVizData(SoVolumeData* voldata);
    static std::uint64_t getTotalPhysicalMemory();
    static void initLimits();
    static void setCaches();

    static int max_main_memory_;
    static int max_texture_memory_;
    static SbPList* voldatas_;
    static bool verbose_;
    static bool external_setting_;
    static std::uint64_t physical_memory_for_testing_;
};
