#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

class SoVolumeData;

// One registration of a volume data node with OivVVizCacheManager.
class OIVVN_API OivVVizData {
public:
    explicit OivVVizData(SoVolumeData* voldata);

    SoVolumeData* voldata_; // not owned
    int clients_;           // current users as the host reports them; never below 0
};
