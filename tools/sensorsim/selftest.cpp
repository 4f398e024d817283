/*
 * Simulates the sensor's long self-tests and the climate chamber around them. ClimateChamber holds
 * a mutex-guarded piecewise-linear temperature profile, which SelfTestRegisters reads on every
 * tick. written starts a run on a status write, keeps the GLoop register and the current mode's
 * record in step, and logs each tuned f0, returning true once when the configured restart f0 is
 * reached. tick, called before each answer, finishes runs that are due, writes the chamber
 * temperature, sets the thermal fault bit and updates the tracking counter.
 */
#include "sensorsim/selftest.h"

#include <cmath>

namespace sensorsim {

namespace {
// The transmitter takes f0 as f0 x 5242.88 in two words, high word first.
constexpr double kF0Scale = 5242.88;
// Valid mode numbers for the GLoop records and the tracking ranges.
constexpr int kFirstMode = 1, kLastMode = 5;
// Status values that start a run: the loop-gain calibration and the climatic test (with the
// sensor's own f0 measurement).
constexpr std::uint16_t kStartCalibration = 0, kStartClimatic = 100;
}  // namespace

void ClimateChamber::set(int tenths) {
    setProfile({{0, tenths}});
}

void ClimateChamber::setProfile(const std::vector<Point>& points) {
    std::lock_guard lk(m_);
    // An empty profile falls back to a constant 20.0 deg C; the clock starts again with every new
    // profile.
    points_ = points.empty() ? std::vector<Point>{{0, 200}} : points;
    start_ = Clock::now();
}

int ClimateChamber::temperature(Clock::time_point now) const {
    std::lock_guard lk(m_);
    const double t = std::chrono::duration<double, std::milli>(now - start_).count();
    // Points are walked in order; before the first one its temperature holds.
    if (t <= points_.front().atMs) return points_.front().tenths;
    for (std::size_t i = 1; i < points_.size(); ++i) {
        const Point& a = points_[i - 1];
        const Point& b = points_[i];
        if (t <= b.atMs) {
            // Two points at the same time jump straight to the later temperature. E.g. (0, 200)
            // and (1000, 300) at t = 250 give k = 0.25 and 225.
            const double k = b.atMs == a.atMs ? 1.0 : (t - a.atMs) / (b.atMs - a.atMs);
            return static_cast<int>(std::lround(a.tenths + k * (b.tenths - a.tenths)));
        }
    }
    // Past the last point its temperature holds.
    return points_.back().tenths;
}

SelfTestRegisters::SelfTestRegisters(const FirmwareRegisters& f, const SelfTestSettings& s)
    : settings_(s),
      status_(f.number("fl_gloop_calc")),
      gloopTime_(f.number("gloop_time")),
      rez_(f.number("gloop_rez")),
      flClimat_(f.number("fl_climat")),
      heat_(f.number("heat")),
      temper_(f.number("temper")),
      flStatus_(f.number("fl_status")),
      f0Alt_(f.number("f0_alt")),
      f0Meas_(f.number("f0_meas")),
      sled_(f.number("sled")),
      reg_(f.number("reg")),
      regW_(f.number("reg_w")),
      regtab_(f.number("regtab")),
      regtabLen_(f.number("regtab_len")),
      regtabGloop_(f.number("regtab_gloop")),
      gloop_(f.number("gloop")) {}

std::uint16_t SelfTestRegisters::at(const Regs& regs, int number) const {
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    // A missing register reads as 0 without being inserted, unlike operator[].
    return it == regs.end() ? 0 : it->second;
}

void SelfTestRegisters::init(Regs& regs) const {
    const auto put = [&regs](int number, int value) {
        // Numbers of 0 or below are skipped.
        if (number > 0) regs[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(value);
    };
    if (settings_.initialStatus) put(status_, *settings_.initialStatus);
    if (f0Meas_ > 0) {
        // f0Meas is stored as two words, low word first: 65536 gives 0, then 1.
        put(f0Meas_, static_cast<int>(settings_.f0Meas & 0xFFFF));
        put(f0Meas_ + 1, static_cast<int>(settings_.f0Meas >> 16));
    }
}

bool SelfTestRegisters::written(std::uint16_t number, std::uint16_t value, Regs& regs,
                                Clock::time_point now) {
    const int n = number;
    if (n == 0) return false;
    // Either start value begins a run; a second start before the first ends moves the deadline and
    // counts as another run.
    if (n == status_ && (value == kStartCalibration || value == kStartClimatic)) {
        ++runs_;
        doneAt_ = now + std::chrono::milliseconds(settings_.runMs);
    }
    // The record length is read from the register map itself, so it must be set before records can
    // be mirrored.
    const int len = regtabLen_ > 0 ? at(regs, regtabLen_) : 0;
    // The working GLoop follows the chosen mode's record, and a write of it lands there.
    if (regtab_ > 0 && len > 0 && regtabGloop_ > 0 && gloop_ > 0) {
        const auto recordOf = [&](int mode) {
            // E.g. regtab_ 400, len 20, regtabGloop_ 5 and mode 2 give 400 + 20 + 5 = 425.
            return static_cast<std::uint16_t>(regtab_ + (mode - 1) * len + regtabGloop_);
        };
        if (n == regW_ && value >= kFirstMode && value <= kLastMode)
            regs[static_cast<std::uint16_t>(gloop_)] = at(regs, recordOf(value));
        if (n == gloop_) {
            const int mode = reg_ > 0 ? at(regs, reg_) : 0;
            if (mode >= kFirstMode && mode <= kLastMode) regs[recordOf(mode)] = value;
        }
    }
    // A write of the low word (f0Alt_ + 1) completes a tuning, so the high word has to be in place
    // by then. E.g. words 1 and 0 give 65536 / 5242.88 = 12.5, which rounds to 13.
    if (f0Alt_ > 0 && n == f0Alt_ + 1) {
        const double v = static_cast<double>(at(regs, f0Alt_)) * 65536.0 + at(regs, f0Alt_ + 1);
        const int f = static_cast<int>(std::lround(v / kF0Scale));
        tuned_.push_back(f);
        tunedOnce_ = true;
        // Only the first match restarts the sensor; later tunings to the same f0 are only logged.
        if (settings_.restartAtF0 != 0 && f == settings_.restartAtF0 && !restartedAtF0_) {
            restartedAtF0_ = true;
            return true;
        }
    }
    return false;
}

void SelfTestRegisters::tick(Clock::time_point now, Regs& regs) {
    // Status and result words change only at this moment, so a read before the deadline still sees
    // the old ones.
    if (doneAt_ && now >= *doneAt_) {
        doneAt_.reset();
        if (status_ > 0)
            regs[static_cast<std::uint16_t>(status_)] = static_cast<std::uint16_t>(settings_.code);
        // The ten result words follow rez_ one after another.
        for (int i = 0; i < 10 && rez_ > 0; ++i)
            regs[static_cast<std::uint16_t>(rez_ + i)] = settings_.rez[static_cast<std::size_t>(i)];
    }
    // Without a chamber the temperature is whatever the register holds, read as signed tenths.
    int tenths = temper_ > 0 ? static_cast<std::int16_t>(at(regs, temper_)) : 0;
    if (settings_.chamber && temper_ > 0) {
        tenths = settings_.chamber->temperature(now) + settings_.temperOffset;
        // A negative temperature is stored as a two's-complement 16-bit word.
        regs[static_cast<std::uint16_t>(temper_)] = static_cast<std::uint16_t>(tenths & 0xFFFF);
    }
    if (flStatus_ > 0 && settings_.thermalBroken) {
        auto& s = regs[static_cast<std::uint16_t>(flStatus_)];
        // The fault bit is ORed in on every tick, so a client that clears it sees it return.
        s = static_cast<std::uint16_t>(s | kThermalFault);
    }
    // The tracking counter answers the station's tuning only; until then it is the live one.
    if (tunedOnce_ && sled_ > 0 && f0Alt_ > 0) {
        const double v = static_cast<double>(at(regs, f0Alt_)) * 65536.0 + at(regs, f0Alt_ + 1);
        const int f = static_cast<int>(std::lround(v / kF0Scale));
        const int mode = reg_ > 0 ? at(regs, reg_) : 0;
        bool tracks = false;
        // Below 0.0 deg C the cold ranges apply; a mode outside 1..5 or a default empty range
        // shows 0.
        if (mode >= kFirstMode && mode <= kLastMode) {
            const auto& ranges = tenths < 0 ? settings_.cold : settings_.warm;
            tracks = ranges[static_cast<std::size_t>(mode)].holds(f);
        }
        regs[static_cast<std::uint16_t>(sled_)] = tracks ? kTracking : 0;
    }
}

}  // namespace sensorsim
