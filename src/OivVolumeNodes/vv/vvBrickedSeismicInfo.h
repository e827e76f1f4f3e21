#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvSeismicInfo.h"

// The description record that the bricked-file classes fill and pass around. Adds no
// fields to vvSeismicInfo.
class OIVVN_API vvBrickedSeismicInfo : public vvSeismicInfo {
public:
    // Every field zero (sample format 0, unit 0).
    vvBrickedSeismicInfo();
    vvBrickedSeismicInfo(const vvSeismicInfo& other);
    vvBrickedSeismicInfo(const vvBrickedSeismicInfo& other) = default;
    vvBrickedSeismicInfo& operator=(const vvBrickedSeismicInfo& other) = default;
    using vvSeismicInfo::operator=;

    ~vvBrickedSeismicInfo() override;
};
