/*
 * Starts a record through clear(), or as a base-class copy that skips it.
 */
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"

vvBrickedSeismicInfo::vvBrickedSeismicInfo() {
    clear();
}

vvBrickedSeismicInfo::vvBrickedSeismicInfo(const vvSeismicInfo& other) : vvSeismicInfo(other) {}

vvBrickedSeismicInfo::~vvBrickedSeismicInfo() = default;
