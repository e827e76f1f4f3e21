#include "OivVolumeNodes/vv/vvReadReport.h"

bool vvReadReport::deliveredEnough() const {
    // In floating point: the brick count of a huge box need not fit an integer product.
    return !failed() && bricks != 0 &&
           static_cast<double>(bricksDelivered) * 100.0 / static_cast<double>(bricks) >= 1.0;
}
