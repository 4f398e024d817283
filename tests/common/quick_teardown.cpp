// The links these tests make close their ports without the program's settling pause, which
// would only make every test two seconds longer.
#include "link/tcol.h"

namespace {
const bool kQuickTeardown = [] {
    tcol::destroyPauseMs = 0;
    return true;
}();
}  // namespace
