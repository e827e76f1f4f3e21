#include "util/BvxError.h"

BvxError::BvxError(const std::string& message) : std::runtime_error(message) {}
