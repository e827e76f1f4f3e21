/*
 * Keeps a static list of records, one per registration, and splits two megabyte budgets among the
 * nodes whose client count is above zero. The first registration creates the list and derives the
 * budgets from physical memory, unless the host has set one already. Client counts crossing zero,
 * removal of a record in use and new host budgets all lead to setCaches, which measures the nodes
 * with getMegDimension and writes the results into their resource parameters. A node must be
 * registered before its clients are counted; calls for an unknown node are ignored.
 */
#include "OivVolumeNodes/toolkit/OivVVizCacheManager.h"

#include "OivVolumeNodes/toolkit/OivVVizData.h"
#include "OivVolumeNodes/vv/vvSystem.h"

#include <Inventor/SbLinear.h>
#include <Inventor/SbPList.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <climits>

namespace {
// The toolkit's load policy 1, "always load", by value: the value is the contract, the
// enumerator's spelling is the toolkit's.
constexpr auto LOAD_POLICY_ALWAYS = static_cast<SoVolumeData::LDMResourceParameter::LoadPolicy>(1);

constexpr int INITIAL_MAIN_MEMORY = 256;
constexpr int INITIAL_TEXTURE_MEMORY = 48;

// Steps on the main budget, lower bounds included: 499 gives 24, 500 gives 48, 1000 gives 100.
int textureBudgetFor(int mainMegabytes) {
    if (mainMegabytes >= 1000) {
        return 100;
    }
    return mainMegabytes >= 500 ? 48 : 24;
}

int max2DTexturesFor(int mainMegabytes) {
    if (mainMegabytes >= 1000) {
        return 2000;
    }
    return mainMegabytes >= 500 ? 1000 : 500;
}

// A node's share of an exceeded budget: proportional, truncated, at least 1. The total is
// 0 only under a negative budget, where every node gets the floor.
int scaledShare(int budget, std::int64_t total, int size) {
    // With a budget of 256 and nodes of 512 and 128, the total is 640 and the shares are 204 (from
    // 204.8) and 51 (from 51.2). Truncating keeps such a sum within the budget.
    double share = 0.0;
    if (total > 0) {
        share =
            static_cast<double>(budget) / static_cast<double>(total) * static_cast<double>(size);
    }
    // share <= size whenever budget < total, so the conversion stays in range.
    return share < 1.0 ? 1 : static_cast<int>(share);
}

} // namespace

int OivVVizCacheManager::max_main_memory_ = INITIAL_MAIN_MEMORY;
int OivVVizCacheManager::max_texture_memory_ = INITIAL_TEXTURE_MEMORY;
SbPList* OivVVizCacheManager::voldatas_ = nullptr;
bool OivVVizCacheManager::verbose_ = false;
bool OivVVizCacheManager::external_setting_ = false;
std::uint64_t OivVVizCacheManager::physical_memory_for_testing_ = 0;

// The missing list marks the first call, so the budgets are derived once and later registrations
// leave them alone. This happens even when the node is null.
void OivVVizCacheManager::addVolumeData(SoVolumeData* voldata) {
    if (!voldatas_) {
        initLimits();
        voldatas_ = new SbPList;
    }
    if (!voldata) {
        return;
    }
    OivVVizData* data = new OivVVizData(voldata);
    SoVolumeData::LDMResourceParameter* params = voldata->getLdmResourceParameter();
    params->fixParams(1);
    params->setLoadPolicy(LOAD_POLICY_ALWAYS);
    // The same 1 and 1 that setCaches gives a node without clients. The 2D texture limit is set
    // only here, from the main budget of the moment; setCaches does not touch it.
    params->setMaxMainMemory(1);
    params->setMaxTexMemory(1);
    params->setMax2DTextures(max2DTexturesFor(max_main_memory_));
    // Not split again: the new node is not in use yet.
    voldatas_->append(data);
}

void OivVVizCacheManager::removeVolumeData(SoVolumeData* voldata) {
    if (!voldatas_ || !voldata) {
        return;
    }
    // The index advances only past records that stay, because removing one moves the next into its
    // place. The scan runs to the end to catch duplicate registrations.
    for (int i = 0; i < voldatas_->getLength();) {
        OivVVizData* data = static_cast<OivVVizData*>(voldatas_->get(i));
        if (data->voldata_ != voldata) {
            ++i;
            continue;
        }
        SoVolumeData::LDMResourceParameter* params = voldata->getLdmResourceParameter();
        params->setMaxMainMemory(0);
        params->setMaxTexMemory(0);
        // The record leaves the list before the new split, so its share goes to the others and
        // setCaches cannot overwrite its zeros. If a duplicate record gets a share in that split,
        // the loop reaches it later and zeroes the node again.
        voldatas_->remove(i);
        if (data->clients_ != 0) {
            setCaches();
        }
        delete data;
    }
}

void OivVVizCacheManager::addClient(SoVolumeData* voldata) {
    OivVVizData* data = getOivVVizData(voldata);
    if (!data) {
        return;
    }
    // Only the step from 0 to 1 changes the set of nodes in use; further clients leave the split
    // as it is.
    if (data->clients_++ == 0) {
        setCaches();
    }
}

void OivVVizCacheManager::removeClient(SoVolumeData* voldata) {
    OivVVizData* data = getOivVVizData(voldata);
    if (!data) {
        return;
    }
    // A surplus call leaves the count at 0 and merely repeats the split.
    if (data->clients_ > 0) {
        --data->clients_;
    }
    if (data->clients_ == 0) {
        setCaches();
    }
}

void OivVVizCacheManager::setTotalMaxMainMemory(int megabytes) {
    max_main_memory_ = megabytes;
    // The flag covers both budgets: setting just this one before the first registration leaves the
    // texture budget at its initial value.
    external_setting_ = true;
    setCaches();
}

void OivVVizCacheManager::setTotalMaxTextureMemory(int megabytes) {
    max_texture_memory_ = megabytes;
    external_setting_ = true;
    setCaches();
}

int OivVVizCacheManager::getMegDimension(SoVolumeData* voldata, bool voxelsOnly) {
    if (!voldata) {
        return 0;
    }
    SbVec3s dim(0, 0, 0);
    void* unused = nullptr;
    SoVolumeData::DataType type = SoVolumeData::UNSIGNED_BYTE;
    voldata->getVolumeData(dim, unused, type, nullptr);

    int bytesPerVoxel = 1;
    switch (type) {
    case SoVolumeData::SIGNED_SHORT:
        bytesPerVoxel = 2;
        break;
    case SoVolumeData::FLOAT:
        bytesPerVoxel = 4;
        break;
    default:
        break;
    }

    // Always up to the next multiple of 64 above the dimension (64 becomes 128). A
    // negative dimension is an overflowed 16-bit report and counts as empty.
    std::int64_t voxels = 1;
    // For 500 x 500 x 500, each axis pads to 512, giving 128 megavoxels, or 512 MB as float. The
    // largest 16-bit dimension pads to 32768, so the product reaches at most 2^45: it needs 64
    // bits, while the megabyte result fits an int.
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t d = dim[axis] < 0 ? 0 : dim[axis];
        voxels *= (d / 64 + 1) * 64;
    }
    const int megavoxels = static_cast<int>(voxels / 1024 / 1024);
    return voxelsOnly ? megavoxels : megavoxels * bytesPerVoxel;
}

void OivVVizCacheManager::setVerbose(bool verbose) {
    verbose_ = verbose;
}

void OivVVizCacheManager::printInfoCaches() {}

void OivVVizCacheManager::printInfoCacheVolumeData(SoVolumeData* /*voldata*/) {}

void OivVVizCacheManager::setPhysicalMemoryForTesting(std::uint64_t bytes) {
    physical_memory_for_testing_ = bytes;
}

// Deletes the records and the list but not the nodes, which keep their last parameters. The next
// registration derives the budgets again.
void OivVVizCacheManager::resetForTesting() {
    if (voldatas_) {
        for (int i = 0; i < voldatas_->getLength(); ++i) {
            delete static_cast<OivVVizData*>(voldatas_->get(i));
        }
        delete voldatas_;
        voldatas_ = nullptr;
    }
    max_main_memory_ = INITIAL_MAIN_MEMORY;
    max_texture_memory_ = INITIAL_TEXTURE_MEMORY;
    verbose_ = false;
    external_setting_ = false;
    physical_memory_for_testing_ = 0;
}

OivVVizData* OivVVizCacheManager::getOivVVizData(SoVolumeData* voldata) {
    if (!voldatas_) {
        return nullptr;
    }
    for (int i = 0; i < voldatas_->getLength(); ++i) {
        OivVVizData* data = static_cast<OivVVizData*>(voldatas_->get(i));
        if (data->voldata_ == voldata) {
            return data;
        }
    }
    return nullptr;
}

std::uint64_t OivVVizCacheManager::getTotalPhysicalMemory() {
    if (physical_memory_for_testing_ != 0) {
        return physical_memory_for_testing_;
    }
    return vvSystem::totalPhysicalMemory();
}

void OivVVizCacheManager::initLimits() {
    if (external_setting_) {
        return;
    }
    const std::uint64_t bytes = getTotalPhysicalMemory();
    if (bytes == 0) {
        // The system could not tell: the initial budgets are a better guess than none.
        return;
    }
    // Half the physical memory, in megabytes, taken from the full 64-bit figure (a 32-bit
    // one saturates at 4 GiB) and kept within an int.
    const std::uint64_t halfMegabytes = bytes >> 21;
    // 8 GiB gives 4096 here, and so a texture budget of 100.
    max_main_memory_ = halfMegabytes > static_cast<std::uint64_t>(INT_MAX)
                           ? INT_MAX
                           : static_cast<int>(halfMegabytes);
    max_texture_memory_ = textureBudgetFor(max_main_memory_);
}

void OivVVizCacheManager::setCaches() {
    if (!voldatas_) {
        return;
    }
    const int count = voldatas_->getLength();
    std::int64_t mainTotal = 0;
    std::int64_t textureTotal = 0;
    // Both totals must be complete before any share is computed, hence two passes. A node in use
    // with two records counts once for each record that has clients.
    for (int i = 0; i < count; ++i) {
        OivVVizData* data = static_cast<OivVVizData*>(voldatas_->get(i));
        if (data->clients_ > 0) {
            mainTotal += getMegDimension(data->voldata_, false);
            textureTotal += getMegDimension(data->voldata_, true);
        }
    }
    const bool textureExceeded = textureTotal > max_texture_memory_;
    const bool mainExceeded = mainTotal > max_main_memory_;

    for (int i = 0; i < count; ++i) {
        OivVVizData* data = static_cast<OivVVizData*>(voldatas_->get(i));
        SoVolumeData::LDMResourceParameter* params = data->voldata_->getLdmResourceParameter();
        if (data->clients_ <= 0) {
            params->setMaxTexMemory(1);
            params->setMaxMainMemory(1);
            continue;
        }
        // Each budget is judged on its own: a node may get its full texture size while its main
        // share is scaled down.
        int textureShare = getMegDimension(data->voldata_, true);
        if (textureExceeded) {
            textureShare = scaledShare(max_texture_memory_, textureTotal, textureShare);
        }
        params->setMaxTexMemory(textureShare);
        int mainShare = getMegDimension(data->voldata_, false);
        if (mainExceeded) {
            mainShare = scaledShare(max_main_memory_, mainTotal, mainShare);
        }
        params->setMaxMainMemory(mainShare);
    }
}
