/*
 * Simulates the 64-beam sensor on a shared register map, and does nothing unless the model's low
 * byte is 33. Register numbers are looked up by name once, at construction, and a number that is
 * not positive turns off the feature that uses it. written and command only arm deadlines
 * (bufferAt_, captureAt_, stopAt_). tick must be called repeatedly with the current time: that is
 * where those deadlines fire and registers change. overlay alters read replies for the selected
 * channel without touching the map.
 */
#include "sensorsim/beam64.h"

#include <algorithm>
#include <cmath>

#include "sensorsim/live_echo.h"

namespace sensorsim {

namespace {
constexpr int kModel64Beam = 33;
constexpr int kBeams = 64;
constexpr std::uint16_t kBeamTest = 64;
constexpr std::uint16_t kRequestBuffer = 1;
constexpr std::uint16_t kCaptureReady = 3;
constexpr std::uint16_t kStopRequest = 10;
// The buffer's own layout: its header, the parameter block (registers from znum on), the beams'
// interference lines, the per-beam parameter table and the beams' spectra.
constexpr int kHeaderWords = 16;
constexpr int kParamWords = 128;
constexpr int kPomLine = 80;
constexpr int kBeamParams = 2;
constexpr int kSamples = kExtendedSpectrumWords;
// Places in the parameter block (from znum) that take the beam number, its group and the two
// per-beam parameters.
constexpr int kBeamNumberAt = 100, kBeamGroupAt = 101, kBeamParamAt = 102;
// Beam b's echo stands this much farther than beam b-1's (0.1 mm).
constexpr int kBeamDistanceStep = 500;
constexpr std::uint32_t kFirstBeamDistance = 20000;

// Reads without inserting; a register never written reads 0.
std::uint16_t at(const Beam64::Regs& regs, int number) {
    const auto it = regs.find(static_cast<std::uint16_t>(number));
    return it == regs.end() ? 0 : it->second;
}

// Smallest angle between two headings, wrapping at 360: 359 and 1 give 2, not 358.
double angleApart(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}
}  // namespace

// Only the low byte is compared, so model 0x0121 also selects this sensor.
Beam64::Beam64(const FirmwareRegisters& f, int model, const Beam64Settings& s)
    : active_((model & 0xFF) == kModel64Beam),
      settings_(s),
      manufConf_(f.number("manuf_conf")),
      nmod_(f.number("nmod")),
      ivrWork_(f.number("ivr_work")),
      sseOslo_(f.number("sse_oslo")),
      bufferFot_(f.number("buffer_fot")),
      request_(f.number("fl_request_buffer_fot")),
      usrfot_(f.number("fl_usrfot")),
      rezTest_(f.number("rez_test")),
      flStop_(f.number("fl_stop")),
      sum1_(f.number("sum1")),
      nch_(f.number("nch")),
      ampCur_(f.number("amp_cur")),
      sled_(f.number("sled")),
      pom_(f.number("buf_packpom")),
      znum_(f.number("znum")),
      onekoef_(f.number("onekoef")) {
    spectrum_.sdv = f.number("sp_sdv");
    spectrum_.dist = f.number("sp_dist");
    spectrum_.amp = f.number("sp_amp");
    spectrum_.sled = f.number("sp_sled");
    spectrum_.status = f.number("sp_status");
    spectrum_.ampsig = f.number("sp_ampsig");
    spectrum_.speed = f.number("sp_speed");
    spectrum_.kodPw = f.number("sp_kod_pw");
}

void Beam64::init(Regs& regs) {
    if (!active_) return;
    const auto put = [&regs](int number, int v) {
        if (number > 0) regs[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(v);
    };
    put(manufConf_, settings_.manufConf);
    put(nmod_, settings_.nmod);
    put(ivrWork_, settings_.ivrWork);
    put(sseOslo_, settings_.sseOslo);
    // usrfot and fl_stop start at 0, so no capture or stop looks pending.
    put(usrfot_, 0);
    put(flStop_, 0);
}

void Beam64::setSettings(const Beam64Settings& s, const Regs& regs) {
    settings_ = s;
    frozenCycles_.reset();
    // With cyclesStop, sum1 as it stands now is kept, and tick writes it back each time, freezing
    // the counter there; otherwise any frozen value is dropped.
    if (s.cyclesStop && sum1_ > 0) frozenCycles_ = at(regs, sum1_);
}

int Beam64::channel(const Regs& regs) const {
    // Clamped to 1..64 so it can index the per-beam arrays: without nch, or with nch reading 0, it
    // is channel 1.
    return std::clamp<int>(nch_ > 0 ? at(regs, nch_) : 1, 1, kBeams);
}

// Horizontal angles wrap, vertical ones do not: with tolerance 0.2, a stand at 359.9 against a
// beam at 0.05 is 0.15 apart and faces it.
bool Beam64::facing(int ch) const {
    if (!settings_.stand) return false;
    const StandPosition::Angles p = settings_.stand->get();
    const StandPosition::Angles& b = settings_.beamAngles[static_cast<std::size_t>(ch - 1)];
    return angleApart(p.horizontal, b.horizontal) <= settings_.tolerance &&
           std::fabs(p.vertical - b.vertical) <= settings_.tolerance;
}

void Beam64::written(std::uint16_t number, std::uint16_t value, Regs&, Clock::time_point now) {
    if (!active_) return;
    const int n = number;
    // A negative bufferMs never arms the snapshot; a second request before it fires moves the
    // deadline later.
    if (n == request_ && request_ > 0 && value == kRequestBuffer && settings_.bufferMs >= 0)
        bufferAt_ = now + std::chrono::milliseconds(settings_.bufferMs);
    if (n == flStop_ && flStop_ > 0 && value == kStopRequest)
        stopAt_ = now + std::chrono::milliseconds(settings_.stopClearMs);
}

bool Beam64::command(std::uint16_t code, Regs& regs, Clock::time_point now) {
    if (!active_ || code != kBeamTest || usrfot_ <= 0) return false;
    ++captures_;
    // fl_usrfot is cleared at once, so a poller sees the capture as not ready until tick sets it
    // to 3; a repeated command restarts the wait.
    regs[static_cast<std::uint16_t>(usrfot_)] = 0;
    captureAt_ = now + std::chrono::milliseconds(settings_.captureMs);
    return true;
}

void Beam64::tick(Clock::time_point now, Regs& regs) {
    if (!active_) return;
    if (sum1_ > 0 && frozenCycles_) {
        regs[static_cast<std::uint16_t>(sum1_)] = *frozenCycles_;
    } else if (sum1_ > 0 && settings_.cycleMs > 0) {
        // The count comes from the time since construction: with cycleMs 5, 1003 ms gives 200.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - madeAt_).count();
        regs[static_cast<std::uint16_t>(sum1_)] = static_cast<std::uint16_t>(ms / settings_.cycleMs);
    }
    if (stopAt_ && now >= *stopAt_) {
        stopAt_.reset();
        regs[static_cast<std::uint16_t>(flStop_)] = 0;
    }
    if (captureAt_ && now >= *captureAt_) {
        captureAt_.reset();
        // Beam b's result goes to rez_test + b - 1: failing beam 5 writes 1 at rez_test + 4. All
        // of them are written before fl_usrfot turns 3.
        for (int b = 1; b <= kBeams && rezTest_ > 0; ++b) {
            const bool fails = std::find(settings_.failingBeams.begin(), settings_.failingBeams.end(), b) !=
                               settings_.failingBeams.end();
            regs[static_cast<std::uint16_t>(rezTest_ + b - 1)] = fails ? 1 : 0;
        }
        regs[static_cast<std::uint16_t>(usrfot_)] = kCaptureReady;
    }
    if (bufferAt_ && now >= *bufferAt_) {
        bufferAt_.reset();
        fillBuffer(regs);
    }
}

void Beam64::fillBuffer(Regs& regs) {
    if (bufferFot_ <= 0) return;
    ++buffers_;
    const int pomWords = kPomLine * kBeams;
    // Header, parameter block, 80 interference words per beam, two per-beam parameters per beam,
    // then every beam's spectrum: 16 + 128 + 5120 + 128 + 64 * kSamples words.
    const int size = kHeaderWords + kParamWords + pomWords + kBeamParams * kBeams + kSamples * kBeams;
    std::vector<std::uint16_t> b(static_cast<std::size_t>(size), 0);
    auto w = [&b](int i, int v) { b[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v); };
    // Header words hold the section lengths, and words 11..15 hold the register numbers of the
    // parameter block, the beam number, the group and the two per-beam parameters.
    w(0, size);
    w(2, kHeaderWords);
    w(3, kSamples * kBeams);
    w(4, kParamWords);
    w(5, pomWords);
    w(10, kBeamParams);
    w(11, znum_);
    w(12, znum_ + kBeamNumberAt);
    w(13, znum_ + kBeamGroupAt);
    for (int i = 0; i < kBeamParams; ++i) w(14 + i, znum_ + kBeamParamAt + i);
    int p = kHeaderWords;
    for (int i = 0; i < kParamWords; ++i) w(p++, at(regs, znum_ + i));
    for (int i = 0; i < pomWords; ++i) w(p++, pom_ > 0 ? at(regs, pom_ + i) : 0);
    // The per-beam table is grouped by parameter: the 64 amplitudes, then the 64 values beam * 10
    // (beam 3 gives 30).
    for (int beam = 1; beam <= kBeams; ++beam)
        w(p++, settings_.amplitude[static_cast<std::size_t>(beam - 1)]);
    for (int beam = 1; beam <= kBeams; ++beam) w(p++, beam * 10);
    for (int beam = 1; beam <= kBeams; ++beam) {
        LiveEchoState s;
        // Beam 1's echo stands at 20000, each next beam 500 farther: beam 3 is at 21000. onekoef
        // is 50 without its register and never below 1.
        s.distance = kFirstBeamDistance + static_cast<std::uint32_t>(kBeamDistanceStep * (beam - 1));
        s.onekoef = std::max<int>(1, onekoef_ > 0 ? at(regs, onekoef_) : 50);
        s.amplitude = settings_.amplitude[static_cast<std::size_t>(beam - 1)];
        s.sled = settings_.sled[static_cast<std::size_t>(beam - 1)];
        s.threeD = true;
        s.frame = static_cast<std::uint32_t>(beam);
        for (std::uint16_t v : extendedSpectrum(s, spectrum_)) w(p++, v);
    }
    // Copied only once the whole image is built, into consecutive registers from buffer_fot on.
    for (int i = 0; i < size; ++i)
        regs[static_cast<std::uint16_t>(bufferFot_ + i)] = b[static_cast<std::size_t>(i)];
}

void Beam64::overlay(std::uint16_t start, std::vector<std::uint16_t>& values, const Regs& regs) {
    if (!active_) return;
    const int first = start, last = start + static_cast<int>(values.size());
    const int ch = channel(regs);
    const auto put = [&](int number, int value) {
        if (number > 0 && number >= first && number < last)
            values[static_cast<std::size_t>(number - first)] = static_cast<std::uint16_t>(value);
    };
    // The selected channel's amplitude when its beam faces the target; otherwise offTarget.
    int amp = facing(ch) ? settings_.amplitude[static_cast<std::size_t>(ch - 1)] : settings_.offTarget;
    if (settings_.noise > 0 && ampCur_ >= first && ampCur_ < last) {
        // The generator steps only when the read covers amp_cur. With noise 3 the offset is (state
        // >> 16) % 7 - 3, so between -3 and 3.
        noiseState_ = noiseState_ * 1103515245u + 12345u;
        amp += static_cast<int>((noiseState_ >> 16) % static_cast<std::uint32_t>(2 * settings_.noise + 1)) -
               settings_.noise;
    }
    amp = std::max(0, amp);
    put(ampCur_, amp);
    // The measuring block's amplitude and tracking words follow the selected channel.
    constexpr int kAmplitudeWord = 2;
    // Register 2 has a fixed number and is not looked up by name.
    put(kAmplitudeWord, amp);
    put(sled_, settings_.sled[static_cast<std::size_t>(ch - 1)]);
    // A channel with its own mode shows it in place of the sensor's nmod; 0 leaves the stored
    // value in the read.
    if (const std::uint16_t own = settings_.channelNmod[static_cast<std::size_t>(ch - 1)]; own != 0)
        put(nmod_, own);
}

}  // namespace sensorsim
