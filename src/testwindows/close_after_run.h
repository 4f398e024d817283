// A factory window closed (its close box, Escape) while a run of its buttons goes on. The run's
// handler is still below the window's modal loop: hidden at once, the window would leave the run
// going on unseen, waiting for ever at a prompt nobody sees, and the monitor's launcher waiting
// for the modal loop with it. So the run is stopped as the window's STOP stops it, and the window
// closes at its first enabling tick after the run has ended.
#pragma once

#include <functional>

namespace testwin {

class CloseAfterRun {
public:
    // A close asked for: true when no run goes on and the window may close now. During a run the
    // run is stopped, once however often the close is asked, and the close is kept for its end.
    bool mayClose(bool running, const std::function<void()>& stopRun);
    // A kept close whose run has ended.
    bool due(bool running) const { return pending_ && !running; }
    // The window shown again: nothing kept from before.
    void clear() { pending_ = false; }

private:
    bool pending_ = false;
};

}  // namespace testwin
