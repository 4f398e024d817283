/*
 * Models the inclinometer and the 4-20 mA output: init may preset the angle registers, command 36
 * copies them into the zero registers and marks fl_rez done, written records each set_current
 * write with its time, and loopCurrent maps the settled or the previous set point through the
 * cur4/cur18 calibration and the stage's gain and offset.
 */
#include "sensorsim/tilt_output.h"

namespace sensorsim {

namespace {
// 4 and 18 mA in uA; they also stand in for the calibration words when those are missing.
constexpr double kLow = 4000, kHigh = 18000;
constexpr std::uint16_t kDone = 256;
std::uint16_t at(int number) {
    return static_cast<std::uint16_t>(number);
}
}  // namespace

TiltOutput::TiltOutput(const FirmwareRegisters& f, const TiltOutputSettings& s)
    : settings_(s),
      angX_(f.number("ang_x")),
      angY_(f.number("ang_y")),
      aX0_(f.number("a_x0")),
      aY0_(f.number("a_y0")),
      flRez_(f.number("fl_rez")),
      setCurrent_(f.number("set_current")),
      cur4_(f.number("cur4")),
      cur18_(f.number("cur18")),
      before_(0),
      after_(0) {}

void TiltOutput::init(std::map<std::uint16_t, std::uint16_t>& regs) const {
    if (angX_ != 0 && settings_.angX) regs[at(angX_)] = static_cast<std::uint16_t>(*settings_.angX);
    if (angY_ != 0 && settings_.angY) regs[at(angY_)] = static_cast<std::uint16_t>(*settings_.angY);
}

void TiltOutput::written(std::uint16_t number, std::uint16_t value, Clock::time_point now) {
    // Only set_current writes matter; with settleMs 0 every write starts from the previous set
    // point.
    if (setCurrent_ == 0 || number != setCurrent_) return;
    // A set point written while the last one still settles starts from where the loop is.
    before_ = now >= changedAt_ + std::chrono::milliseconds(settings_.settleMs) ? after_ : before_;
    after_ = value;
    changedAt_ = now;
}

bool TiltOutput::command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs) {
    if (code != kInclinometerZero) return false;
    // Reading an angle register through regs[] creates it as 0 if it was never written.
    if (aX0_ != 0) regs[at(aX0_)] = angX_ != 0 ? regs[at(angX_)] : 0;
    if (aY0_ != 0) regs[at(aY0_)] = angY_ != 0 ? regs[at(angY_)] : 0;
    regs[at(flRez_)] = kDone;
    return true;
}

double TiltOutput::produced(double meant, const std::map<std::uint16_t, std::uint16_t>& regs) const {
    // A set point of 0 means none holds, so the level current is driven instead.
    if (meant == 0) meant = settings_.levelCurrentUa;
    const auto reg = [&regs](int n, double def) {
        const auto it = regs.find(at(n));
        return n == 0 || it == regs.end() ? def : static_cast<double>(it->second);
    };
    double c4 = reg(cur4_, kLow), c18 = reg(cur18_, kHigh);
    // Equal calibration words would divide by zero, so the nominal 4000/18000 pair takes over.
    if (c18 == c4) {
        c4 = kLow;
        c18 = kHigh;
    }
    // The firmware drives the stage so that the current it was told it makes at 4 and 18 mA
    // lands on the meant one.
    const double drive = kLow + (meant - c4) * (kHigh - kLow) / (c18 - c4);
    return drive * settings_.gain + settings_.offsetUa;
}

double TiltOutput::loopCurrent(Clock::time_point now,
                               const std::map<std::uint16_t, std::uint16_t>& regs) const {
    const bool settled = now >= changedAt_ + std::chrono::milliseconds(settings_.settleMs);
    // Until the settle time passes the previous set point still drives the loop; there is no ramp
    // between the two.
    return produced(settled ? after_ : before_, regs);
}

}  // namespace sensorsim
