#pragma once

// The module reaching into the tool: the layer check must refuse this.
#include "util/BvxError.h"
