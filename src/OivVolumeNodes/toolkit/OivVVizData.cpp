/*
 * Starts a record with no clients; the node is only referenced.
 */
#include "OivVolumeNodes/toolkit/OivVVizData.h"

OivVVizData::OivVVizData(SoVolumeData* voldata) : voldata_(voldata), clients_(0) {}
