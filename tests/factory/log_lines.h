// The memo of a station without a window: the run log held in a vector.
#pragma once

#include "common/memo_reader.h"

namespace factorytest {
using Lines = VectorLog;
}  // namespace factorytest
