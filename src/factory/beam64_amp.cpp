// The 64-beam amplitude test: each selected beam pointed at the target in turn, its amplitude
// sampled once a measuring cycle until the samples agree, the means (and the means times the
// channel's multiplier) written to the sensor and saved, each judged against its minimum.
#include <algorithm>
#include <filesystem>

#include "factory/beam64.h"
#include "factory/man_io.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
constexpr std::uint16_t kAmpUsil2 = 24, kAmpNumSl0 = 10, kViewAll = 2;
constexpr int kStandWaitMs = 3000;
// The capture (command 88) is polled this often, this far apart.
constexpr int kCapturePolls = 31;
constexpr int kCapturePollMs = 20;
// Tracking reads of a channel before it counts as lost.
constexpr std::uint16_t kSledLimit = 20;
constexpr std::uint16_t kCyclesBeforeSampling = 10;
constexpr int kStableWithin = 100;
constexpr double kAkMax = 65535;

std::string bits16(std::uint16_t v) {
    std::string s;
    for (int b = 15; b >= 0; --b) s += (v >> b & 1) ? '1' : '0';
    return s;
}

// The test ended early: the stand parked when asked, 1.
int early(Beam64Run& r, bool parkFirst) {
    if (parkFirst) park(r.stand);
    return 1;
}
}  // namespace

AmpSampler::AmpSampler(int cnt, int akr, double multiplier)
    : cnt_(std::max(cnt, 1)),
      akr_(std::max(akr, 1)),
      multiplier_(multiplier),
      w_(static_cast<std::size_t>(cnt_) + 1, 0) {}

bool AmpSampler::take(std::uint16_t s) {
    if (j_ < cnt_) {
        w_[static_cast<std::size_t>(++j_)] = s;
        return false;
    }
    w_[0] = s;
    ++j_;
    double sum = w_[0];
    if (cnt_ >= 2) {
        std::sort(w_.begin(), w_.begin() + cnt_);
        sum = 0;
        for (int i = 0; i < cnt_; ++i) sum += w_[static_cast<std::size_t>(i)];
    }
    const float mean = static_cast<float>(sum / cnt_);
    a_ = static_cast<std::uint16_t>(platform::Trunc(mean + 0.5));
    const double x = static_cast<double>(mean) * multiplier_ + 0.5;
    ak_ = x < kAkMax ? static_cast<std::uint16_t>(platform::Trunc(x)) : static_cast<std::uint16_t>(kAkMax);
    if (cnt_ < 2) return true;
    const int top = w_[static_cast<std::size_t>(cnt_)], bottom = w_[0];
    const double limit = (100.0 / akr_) * (top - bottom);
    if (mean > limit) return true;
    if (mean - bottom < top - mean) w_[static_cast<std::size_t>(cnt_)] = w_[0];
    return false;
}

namespace {

// How one beam's measurement ended: the next beam follows; the pass over the beams ends, failed,
// and the test goes on to its summary; or the test ends at once with 1, the stand parked first
// when the operator stopped it.
enum class BeamEnd { Next, EndPass, Abort, Stopped };

// The sled check before anything is measured: false when the test measures nothing (the sled
// could not be read, or the operator would not go on without it).
bool sledAllowsMeasuring(Beam64Run& r, const std::string& vn) {
    Station& st = r.st;
    std::uint16_t v = 0;
    if (!readRegister(regmap::sled, v, manio::kMapped)) {
        st.log("error R sled");
        return false;
    }
    if (v == 0) return true;
    std::uint16_t ivr = 0;
    if (!readRegister(regmap::ivr_work, ivr, manio::kMapped)) {
        st.log("error R ivr_work");
    } else {
        const std::string line = "ivr_work = " + bits16(ivr);
        st.log(line);
        std::string error;
        if (!platform::writeTextLines(fs::path(r.folder) / ("NOsled_pcb" + vn + ".txt"), {nowText(), line},
                                      &error))
            st.log("Write err: " + error);
    }
    st.log("!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    st.log("!!!!! error: check SLED !!!!");
    st.log("!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    return platform::askYesNo("NO SLED! Press \"Yes\" to continue, \"No\" to break");
}

// The gain, the signal number and the view the measurement runs with; false on a failed write.
bool setUpMeasuring(Station& st) {
    if (!writeRegister(regmap::usil2, kAmpUsil2, manio::kMapped)) {
        st.log("error w usil2");
        return false;
    }
    if (!writeRegister(regmap::num_sl0, kAmpNumSl0, manio::kMapped)) {
        st.log("error w num_sl0");
        return false;
    }
    if (!writeRegister(regmap::d3_modeview, kViewAll, manio::kMapped)) {
        st.log("error w d3_modeview");
        return false;
    }
    return true;
}

// Channel c's first echo captured, its modulation number read (and checked against the channels
// before it) and the sensor given time to measure the new beam.
BeamEnd captureEcho(Station& st, AmpArrays& ar, int c, bool& pass) {
    const auto i = static_cast<std::size_t>(c - 1);
    // A stop while the result register is cleared captures nothing.
    const CommandResult capture =
        sensorCommand(sensorcmd::kCaptureFirstEcho, 0, [&st] { st.pause(kCapturePollMs); },
                      {.beforeCode = [&st] { return !st.stopped(); },
                       .polls = kCapturePolls,
                       .finished = [](std::uint16_t v) { return v == sensorcmd::kDone; }});
    if (capture.failed == CommandResult::Failed::BeforeCode) return BeamEnd::Stopped;
    if (capture.failed == CommandResult::Failed::Argument) {
        st.log("error w fl_rez,0");
        return BeamEnd::Abort;
    }
    if (capture.failed == CommandResult::Failed::Code) {
        st.log("error w fl_my,88");
        return BeamEnd::Abort;
    }
    // A failed read ends the polls as a failed capture.
    if (!capture.done()) {
        pass = false;
        st.log("Error perezahvat");
        return BeamEnd::EndPass;
    }
    if (!readRegister(regmap::nmod, ar.nmod[i], manio::kMapped)) st.log("Com Err : R Nmod");
    for (int k = 1; k <= c; ++k) {
        const std::uint16_t n = ar.nmod[static_cast<std::size_t>(k - 1)];
        if (n != 0 && n != ar.nmod[i]) {
            st.log(platform::Format("Ch%d > Error: different NMOD", c));
            return BeamEnd::Abort;
        }
    }
    if (waitsum1(st, kCyclesBeforeSampling) != 0) {
        st.log("error r sum1");
        return BeamEnd::Abort;
    }
    return BeamEnd::Next;
}

// Channel i's amplitude sampled once a cycle until the sampler is satisfied, the sample limit
// is reached or the sled is lost for good.
BeamEnd sampleBeam(Beam64Run& r, AmpArrays& ar, std::size_t i, AmpSampler& sampler, bool& pass) {
    Station& st = r.st;
    for (;;) {
        if (st.stopped()) return BeamEnd::Stopped;
        std::uint16_t sled = 0;
        if (!readRegister(regmap::sled, sled, manio::kMapped)) {
            pass = false;
            break;
        }
        if (sled != 0) {
            if (++ar.sled[i] < kSledLimit) continue;
            pass = false;
            break;
        }
        std::uint16_t s = 0;
        if (!readRegister(regmap::amp_cur, s, manio::kMapped)) break;
        if (waitsum1(st, 1) != 0) {
            st.log("error r sum1");
            return BeamEnd::Abort;
        }
        const bool over = sampler.take(s);
        ar.a[i] = sampler.a();
        ar.ak[i] = sampler.ak();
        ar.samples[i] = static_cast<std::uint16_t>(sampler.samples());
        if (over || sampler.samples() > r.cntmax || st.stopped()) break;
    }
    return BeamEnd::Next;
}

// One selected beam: the channel chosen, the stand pointed, the echo captured and the amplitude
// sampled and logged against the channel's minimum.
BeamEnd measureBeam(Beam64Run& r, AmpArrays& ar, int c, bool& pass) {
    Station& st = r.st;
    const auto i = static_cast<std::size_t>(c - 1);
    if (st.stopped()) return BeamEnd::Stopped;
    if (!writeRegister(regmap::nch, static_cast<std::uint16_t>(c), manio::kMapped)) {
        st.log(platform::Format("error w nch,%d", c));
        return BeamEnd::Abort;
    }
    double h = r.tables.angles[i].horizontal, vert = r.tables.angles[i].vertical;
    std::string reply;
    // The stand moves and the echo is captured only for a run that goes on: the register writes
    // and the move pump messages, in which the operator may stop it.
    if (st.stopped()) return BeamEnd::Stopped;
    if (r.stand.stendcmd(h, vert, reply, kStandWaitMs, false) != 0) {
        pass = false;
        st.log(platform::FormatV("Error set position %4.1f; %4.1f", {h, vert}, dec_sep));
        return BeamEnd::EndPass;
    }
    if (st.stopped()) return BeamEnd::Stopped;
    if (const BeamEnd e = captureEcho(st, ar, c, pass); e != BeamEnd::Next) return e;
    AmpSampler sampler(r.cnt, r.akr, r.tables.multiplier[i]);
    if (const BeamEnd e = sampleBeam(r, ar, i, sampler, pass); e != BeamEnd::Next) return e;
    const int a = ar.a[i], thr = r.tables.threshold[i];
    if (a >= thr) {
        st.log(platform::FormatV("Ch%2d: %4.1f; %4.1f; A = %5d; Sled = %4d cnt = %3d;",
                                 {c, h, vert, a, static_cast<int>(ar.sled[i]), sampler.samples()}, dec_sep));
    } else if (ar.sled[i] == 0) {
        st.log(platform::Format("Ch%2d: FAIL A = %5d < %5d;", c, a, thr));
    } else {
        st.log(platform::Format("Ch%2d: FAIL A = %5d; NumSLED = %5d;", c, a, static_cast<int>(ar.sled[i])));
    }
    if (sampler.samples() > kStableWithin) st.log(platform::Format("Ch%d : amp not stable", c));
    return BeamEnd::Next;
}

// The selected channels' lines of the amplitude files and the list of those under their minimum.
void summarise(const Beam64Run& r, const AmpArrays& ar, std::vector<std::string>& amp,
               std::vector<std::string>& xl, bool& pass) {
    std::string summary = "Amp FAIL ch: ";
    for (int c = 1; c <= kBeamCount; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        if (!r.channels.test(i)) continue;
        if (ar.a[i] < r.tables.threshold[i]) {
            summary = platform::Format("%s %d; ", summary, c);
            pass = false;
        }
        amp.push_back(platform::Format("Ch%2d : A = %5d; SLED = %4d; cnt = %3d", c, static_cast<int>(ar.a[i]),
                                       static_cast<int>(ar.sled[i]), static_cast<int>(ar.samples[i])));
        xl.push_back(platform::Format("%d", static_cast<int>(ar.a[i])));
    }
    amp.push_back(summary);
}

// The means written to the sensor (all at once when every channel was measured) and saved, the
// view set back and the stand parked; false on a link error.
bool storeAmplitudes(Beam64Run& r, const AmpArrays& ar, bool& pass) {
    Station& st = r.st;
    bool written = true;
    if (r.channels.all()) {
        written = writeRegisters(regmap::mas_amp1, ar.a.data(), kBeamCount, manio::kMapped) &&
                  writeRegisters(regmap::mas_amp1k, ar.ak.data(), kBeamCount, manio::kMapped);
    } else {
        for (int c = 1; c <= kBeamCount && written; ++c) {
            const auto i = static_cast<std::size_t>(c - 1);
            if (!r.channels.test(i)) continue;
            written = regmap::mas_amp1 != 0 && regmap::mas_amp1k != 0 &&
                      writeRegister(regmap::mas_amp1 + c - 1, ar.a[i], manio::kMapped) &&
                      writeRegister(regmap::mas_amp1k + c - 1, ar.ak[i], manio::kMapped);
        }
    }
    if (!written) {
        st.log("communication error");
        return false;
    }
    if (st.sbp() == 0) {
        st.log("w mas_amp1 ok; sbp ok");
    } else {
        // The values are in the sensor's working registers only: the test has not done its job.
        st.log("SBP ERROR");
        pass = false;
    }
    if (!writeRegister(regmap::d3_modeview, 0, manio::kMapped)) {
        st.log("communication error");
        return false;
    }
    park(r.stand);
    return true;
}

}  // namespace

int getamp(Beam64Run& r, AmpArrays& ar) {
    Station& st = r.st;
    bool pass = true;
    const std::string vn = platform::IntToStr(r.vn);
    const fs::path ampFile = fs::path(r.folder) / ("amp" + vn + ".txt");
    const fs::path xlFile = fs::path(r.folder) / ("ampXL" + vn + ".txt");
    std::vector<std::string> amp, xl;
    std::error_code ec;
    if (fs::exists(ampFile, ec) && !platform::readTextLines(ampFile, amp)) {
        st.log("Read err:" + ampFile.string());
        amp.clear();
    }
    amp.push_back("========== " + nowText() + " ==========");
    xl.push_back(nowText());

    if (!writeRegister(regmap::d3_modeview, 0, manio::kMapped)) {
        st.log("error w d3_modeview");
        return 1;
    }
    // The early ends of the sled check measure nothing: no values of an earlier pass go to the
    // sensor and nothing is saved.
    bool measured = false;
    if (!sledAllowsMeasuring(r, vn)) {
        pass = false;
        ar.clear();
    } else {
        if (!setUpMeasuring(st)) return 1;
        ar.clear();
        measured = true;
        for (int c = 1; c <= kBeamCount; ++c) {
            if (!r.channels.test(static_cast<std::size_t>(c - 1))) continue;
            const BeamEnd e = measureBeam(r, ar, c, pass);
            if (e == BeamEnd::Stopped) return early(r, true);
            if (e == BeamEnd::Abort) return 1;
            if (e == BeamEnd::EndPass) break;
        }
        summarise(r, ar, amp, xl, pass);
    }
    // A stop in the last channel's sampling (or in the sled question) ends the test here: a
    // stopped test files and writes nothing.
    if (st.stopped()) return early(r, true);

    std::string error;
    if (!platform::writeTextLines(ampFile, amp, &error)) st.log("Write err: " + ampFile.string());
    if (!platform::writeTextLines(xlFile, xl, &error)) st.log("Write err: " + xlFile.string());

    if (measured && !storeAmplitudes(r, ar, pass)) return 1;
    std::string noSled;
    for (int c = 1; c <= kBeamCount; ++c) {
        const int n = ar.sled[static_cast<std::size_t>(c - 1)];
        if (n != 0) noSled += platform::Format(" ch%d:%d;", c, n);
    }
    if (!noSled.empty()) {
        st.log("NoSled >" + noSled);
        pass = false;
    }
    st.log(pass ? "Successfully done" : "FAIL");
    return pass ? 0 : -1;
}

}  // namespace factory
