// The links the tests make (the program's own included) close their ports without the program's
// settling pause, which would only make every test two seconds longer. Part of every test
// executable: the support library is linked as objects, so this initialiser is never dropped.
#include "link/tcol.h"

namespace {
const bool kQuickTeardown = [] {
    tcol::destroyPauseMs = 0;
    return true;
}();
}  // namespace
