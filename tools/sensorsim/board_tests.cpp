/*
 * Runs the board self-tests as timed jobs: command arms a test and sets its deadline, and tick
 * writes the result to fl_rez once the deadline has passed. Only one test is tracked; a new
 * command replaces the running one.
 */
#include "sensorsim/board_tests.h"

namespace sensorsim {

BoardTests::BoardTests(const FirmwareRegisters& f, const BoardTestSettings& s)
    : settings_(s), flRez_(f.number("fl_rez")), ver1_(f.number("Ver1")), kk01_(f.number("kk01")) {}

void BoardTests::init(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (ver1_ != 0 && settings_.ver1)
        regs[static_cast<std::uint16_t>(ver1_)] = static_cast<std::uint16_t>(*settings_.ver1);
}

bool BoardTests::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs,
                         Clock::time_point now) {
    // Command 75 is handled before the test table and takes effect at once.
    if (code == BoardTestSettings::kLeakLineOn && kk01_ != 0) {
        regs[static_cast<std::uint16_t>(kk01_)] = BoardTestSettings::kLeakMultiplier;
        return true;
    }
    const auto it = settings_.tests.find(code);
    if (it == settings_.tests.end()) return false;
    const auto result = static_cast<std::uint16_t>(flRez_);
    running_ = code;
    doneAt_ = now + std::chrono::milliseconds(it->second.durationMs);
    // While it runs the M-RAM test shows busy and the DDR test a value below its pass mark; the
    // others leave what was written.
    if (code == BoardTestSettings::kMram) regs[result] = kMramBusy;
    if (code == BoardTestSettings::kDdr) regs[result] = 0;
    // The immediate tick lets a zero-duration test finish within the command itself.
    tick(now, regs);
    return true;
}

void BoardTests::tick(Clock::time_point now, std::map<std::uint16_t, std::uint16_t>& regs) {
    if (!running_ || now < doneAt_) return;
    const BoardTest& t = settings_.tests[*running_];
    // Runs are counted per test code: perRun {7} with result 0 gives 7 on the first run, then 0.
    const std::size_t run = runs_[*running_]++;
    regs[static_cast<std::uint16_t>(flRez_)] = run < t.perRun.size() ? t.perRun[run] : t.result;
    running_.reset();
}

}  // namespace sensorsim
