/*
 * Lets a close happen at once when idle; during a run, stops it once and keeps the close.
 */
#include "testwindows/close_after_run.h"

namespace testwin {

bool CloseAfterRun::mayClose(bool running, const std::function<void()>& stopRun) {
    if (!running) {
        pending_ = false;
        return true;
    }
    if (!pending_) stopRun();
    pending_ = true;
    return false;
}

}  // namespace testwin
