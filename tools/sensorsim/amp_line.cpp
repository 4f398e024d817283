/*
 * Simulates the sensor's amplitude-line commands over the shared register map. written sees every
 * client write: it counts fl_zahv captures and interference points, and it schedules the channel
 * switch of the 3D and 64-beam models. command takes 78, 79, 81, 85 and 99 and sets a due time.
 * tick, given the current time, finishes the pending command once due and moves the shown mode
 * word when its switch time comes. Only one command is pending: a new one replaces the old before
 * it answers.
 */
#include "sensorsim/amp_line.h"

#include <algorithm>
#include <iterator>

namespace sensorsim {

namespace {

constexpr std::uint16_t kDone = 256;
constexpr std::uint16_t kTooNear = 3;
constexpr std::uint16_t kOpensInterference = 1;  // fl_rez's value with which 99 opens the buffer
constexpr int kInterferencePoints = 2001;
constexpr int kModel3d = 16;
constexpr int kModel64Beam = 33;
constexpr int kTwoWireModels[] = {21, 29, 30, 40, 43, 44};
constexpr int kNearLimitMm = 1500, kTwoWireNearLimitMm = 800;

}  // namespace

// The model is the low byte of model; a register number of 0 or less is treated as absent by at,
// put and the selector checks.
AmpLine::AmpLine(const FirmwareRegisters& f, int model, const AmpLineSettings& settings)
    : settings_(settings),
      model_(model & 0xFF),
      flRez_(f.number("fl_rez")),
      flMy_(f.number("fl_my")),
      flMyAlt_(f.number("fl_my_alt")),
      kk01_(f.number("kk01")),
      kr3_(f.number("kr3")),
      kr31_(f.number("kr3_1")),
      xn01_(f.number("xn01")),
      bufPomeha_(f.number("buf_pomeha")),
      flZahv_(f.number("fl_zahv")),
      d3LmaMode_(f.number("d3_lma_mode")),
      aprlzMode_(f.number("aprlz_mode")),
      flStatus_(f.number("fl_status")),
      reg_(f.number("reg")),
      regW_(f.number("reg_w")),
      nch_(f.number("nch")) {}

// Takes the mode word's starting value, so a selector write before the first tick puts back the
// real one.
void AmpLine::init(Regs& regs) {
    if (reg_ > 0) shownReg_ = at(regs, reg_);
}

std::uint16_t AmpLine::at(const Regs& regs, int number) const {
    if (number <= 0) return 0;
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}

AmpLine::Line AmpLine::current(const Regs& regs) const {
    Line l;
    for (int i = 0; i < 16; ++i) l.kk[static_cast<std::size_t>(i)] = at(regs, kk01_ + i);
    l.kr3 = at(regs, kr3_);
    l.kr31 = at(regs, kr31_);
    l.n01 = at(regs, xn01_);
    return l;
}

void AmpLine::put(const Line& l, Regs& regs) const {
    auto set = [&regs](int number, std::uint16_t v) {
        if (number > 0) regs[static_cast<std::uint16_t>(number)] = v;
    };
    for (int i = 0; kk01_ > 0 && i < 16; ++i) set(kk01_ + i, l.kk[static_cast<std::size_t>(i)]);
    set(kr3_, l.kr3);
    set(kr31_, l.kr31);
    set(xn01_, l.n01);
}

void AmpLine::written(std::uint16_t number, std::uint16_t value, Regs& regs, Clock::time_point now) {
    writes_.emplace_back(number, value);
    const int n = number;
    if (n == flZahv_ && n > 0 && value == 1) ++zahvCaptures_;
    if (interferenceOpen_ && bufPomeha_ > 0 && n >= bufPomeha_ && n < bufPomeha_ + kInterferencePoints)
        ++interferencePoints_;
    const bool selector =
        (model_ == kModel3d && n == regW_ && n > 0) || (model_ == kModel64Beam && n == nch_ && n > 0);
    if (!selector || reg_ <= 0) return;
    // The mode word shows the old channel until the sensor has switched.
    regs[static_cast<std::uint16_t>(reg_)] = shownReg_;
    // A new selector write cancels any switch still under way. With channelSwitchMs 0, a 2 written
    // to reg_w shows 2 in reg at once; with a positive delay, tick applies it later.
    switchNever_ = settings_.channelSwitchMs < 0;
    switchAt_.reset();
    if (switchNever_) return;
    if (settings_.channelSwitchMs == 0) {
        regs[static_cast<std::uint16_t>(reg_)] = shownReg_ = value;
        return;
    }
    switchAt_ = std::make_pair(now + std::chrono::milliseconds(settings_.channelSwitchMs), value);
}

bool AmpLine::command(std::uint16_t code, Regs& regs, Clock::time_point now) {
    const auto result = static_cast<std::uint16_t>(flRez_);
    switch (code) {
        case kInterference:
            if (bufPomeha_ <= 0) return false;
            // 99 answers true whenever the buffer exists, but it opens the buffer only when fl_rez
            // already holds 1. It then sets 256 at once, without waiting for tick.
            if (regs[result] == kOpensInterference) {
                interferenceOpen_ = true;
                regs[result] = kDone;
            }
            return true;
        case kBufferReset:
        case kFactory:
        case kPrevious:
            if (code == kFactory && model_ == kModel3d) d3ModeAtFactory_ = at(regs, d3LmaMode_);
            break;
        case kAuto:
            // 85 takes its product distance in centimetres from fl_rez and clears the register to
            // 0, which clients see until finish answers.
            autoCm_ = regs[result];
            modeAtAuto_ = at(regs, aprlzMode_);
            regs[result] = 0;
            break;
        default:
            // Another command ends what the interference buffer took.
            interferenceOpen_ = false;
            return false;
    }
    pending_ = code;
    dueAt_ = now + std::chrono::milliseconds(settings_.answerMs);
    return true;
}

void AmpLine::finish(Regs& regs) {
    const auto result = static_cast<std::uint16_t>(flRez_);
    const std::uint16_t code = pending_;
    pending_ = 0;
    // A refusal replaces the answer of 78, 79 and 81 and leaves the line untouched; 85 ignores it.
    if (code != kAuto && settings_.refusal) {
        regs[result] = *settings_.refusal;
        return;
    }
    switch (code) {
        case kBufferReset:
            ++bufferResets_;
            break;
        case kFactory:
            previous_ = current(regs);
            put(Line{settings_.factoryKk, settings_.factoryKr3, settings_.factoryKr31, settings_.factoryN01},
                regs);
            break;
        case kPrevious:
            // 81 swaps lines: the current line becomes the new previous one, so a second 81
            // restores what the first replaced. Before any 79 or 85 it changes nothing but still
            // answers 256.
            if (previous_) {
                const Line was = current(regs);
                put(*previous_, regs);
                previous_ = was;
            }
            break;
        case kAuto: {
            // 120 cm gives 1200 mm, under the 1500 mm limit of most models, so fl_rez gets 3 and
            // the line stays. A two-wire model, with 800 mm, fits it.
            if (autoCm_ * 10 < nearLimitMm()) {
                regs[result] = kTooNear;
                return;
            }
            previous_ = current(regs);
            Line l = current(regs);
            l.kk = settings_.autoKk;
            put(l, regs);
            if (settings_.distanceAfterAuto != 0) newDistance_ = settings_.distanceAfterAuto;
            // The status bits are ORed in and are never cleared here.
            if (flStatus_ > 0) regs[static_cast<std::uint16_t>(flStatus_)] |= settings_.statusAfterAuto;
            break;
        }
        default:
            return;
    }
    regs[result] = kDone;
}

void AmpLine::tick(Clock::time_point now, Regs& regs) {
    if (dueAt_ && now >= *dueAt_) {
        dueAt_.reset();
        // The command is dropped unanswered, so fl_rez keeps the 0 that command set.
        if (pending_ == kAuto && settings_.autoNeverEnds) {
            pending_ = 0;
        } else {
            finish(regs);
        }
    }
    if (reg_ <= 0) return;
    if (switchAt_ && now >= switchAt_->first) {
        regs[static_cast<std::uint16_t>(reg_)] = shownReg_ = switchAt_->second;
        switchAt_.reset();
    } else if (!switchAt_ && !switchNever_) {
        shownReg_ = at(regs, reg_);
    }
}

int AmpLine::nearLimitMm() const {
    if (settings_.nearLimitMm) return *settings_.nearLimitMm;
    const bool twoWire =
        std::find(std::begin(kTwoWireModels), std::end(kTwoWireModels), model_) != std::end(kTwoWireModels);
    return twoWire ? kTwoWireNearLimitMm : kNearLimitMm;
}

// Hands the distance out once; a second call gives none until another 85 sets it.
std::optional<std::uint32_t> AmpLine::takeDistance() {
    std::optional<std::uint32_t> d = newDistance_;
    newDistance_.reset();
    return d;
}

}  // namespace sensorsim
