#include "factory/man2w_settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "factory/man_io.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "platform/delphi.h"

namespace factory {

int mincur_attempts = manio::kAttempts;

namespace {
constexpr int kSavePauseMs = 300;
constexpr int kMinCurPasses = 6, kMinCurPauseMs = 200, kSpectrumWords = 125;
constexpr long kHighestNumber = 65535;

// The save to flash through the monitor, logged.
bool saveBlock(Station& st) {
    const bool saved = st.sbp() == 0;
    st.log(saved ? "SBP ok" : "SBP ERROR");
    return saved;
}
}  // namespace

std::uint16_t sensorNumber(const std::string& text) {
    const std::string t = platform::Trim(text);
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0' || v < 1 || v > kHighestNumber) return 0;
    return static_cast<std::uint16_t>(v);
}

bool writeid(TwoWireBench& b, std::uint16_t vn) {
    if (vn == 0) {
        b.st.log("No sensor ID");
        return false;
    }
    if (!writeRegister(regmap::vnum, vn, manio::kMapped)) {
        b.st.log("Communication error");
        return false;
    }
    b.id.sens_vn = vn;
    return saveBlock(b.st);
}

bool writesn(TwoWireBench& b, std::uint16_t sn) {
    if (sn == 0) {
        b.st.log("No sensor S/N");
        return false;
    }
    const CommandResult r = sensorCommand(sensorcmd::kSetSerialNumber, sn, [] {});
    if (!r.ok()) {
        b.st.log("Communication error");
        return false;
    }
    if (!r.done()) {
        b.st.log("Set S/N cmd error");
        return false;
    }
    b.st.log(platform::Format("%s> S/N = %d ok;", nowText(), sn));
    b.id.sens_zn = sn;
    return true;
}

bool savepar(TwoWireBench& b, const std::function<void(const std::string&)>& report) {
    if (!connect2w(b, false, false)) {
        b.st.log("Commuinication error");
        return false;
    }
    std::string text = nowText() + " > SAVE " + "110";
    // A 256 an earlier command left would report a save that never was.
    const CommandResult r = sensorCommand(sensorcmd::kSaveSettings, 0, manio::manWait(kSavePauseMs));
    if (!r.done()) {
        b.st.log(text + "ERROR");
        return false;
    }
    text += "OK";
    b.st.log(text);
    if (report) report(text);
    return true;
}

bool setbtname2w(TwoWireBench& b, const std::function<void(const std::string&)>& report) {
    if (!connect2w(b, true, false)) return false;
    const CommandResult r = sensorCommand(sensorcmd::kSetBluetoothName, 0, [] {});
    if (!r.done()) {
        b.st.log("ERROR Bluetooth module name");
        return false;
    }
    const std::string line = platform::Format("Set Bluetooth module name: KAV-%d OK", b.id.sens_zn);
    b.st.log(line);
    if (report) report(nowText() + "> " + line);
    return true;
}

namespace {
// One spectrum read of the minimum-current test, its sends made one at a time so that a STOP is
// seen between two (a silent sensor takes nearly three seconds a send): true when one was
// answered; stopped is set when the operator stopped it.
bool readSpectrum(Station& st, std::array<std::uint16_t, kSpectrumWords>& words, bool& stopped) {
    for (int a = 0; a < std::max(1, mincur_attempts); ++a) {
        if (st.stopped()) {
            stopped = true;
            return false;
        }
        if (readRegisters(regmap::buf_sp15, words.data(), kSpectrumWords, {.attempts = 1})) return true;
    }
    return false;
}
}  // namespace

bool mincur(TwoWireBench& b, int curMin) {
    Station& st = b.st;
    st.log(platform::Format("set_curr %d;", curMin));
    bool passed = false;
    if (writeRegister(regmap::set_current, static_cast<std::uint16_t>(curMin), manio::kMapped)) {
        int failed = 0;
        bool stopped = false;
        std::array<std::uint16_t, kSpectrumWords> words{};
        for (int j = 0; j < kMinCurPasses; ++j) {
            st.pause(kMinCurPauseMs);
            // The progress line takes the memo's last line, which STOP's own line must keep.
            stopped = stopped || st.stopped();
            if (!stopped) st.replaceLast(platform::Format("Cur = %5d; Rmbuf,125 : %d/5", curMin, j));
            if (!stopped && !readSpectrum(st, words, stopped)) ++failed;
            if (stopped) {
                // Said before the current is set back, which a silent sensor makes wait.
                st.log("Aborted by user");
                writeRegister(regmap::set_current, 0, manio::kMapped);
                break;
            }
            if (j == kMinCurPasses - 1 || failed > 1) {
                passed = writeRegister(regmap::set_current, 0, manio::kMapped) && failed <= 1;
                break;
            }
        }
    }
    st.log(passed ? "Test min cur ok" : "Test min cur error");
    return passed;
}

}  // namespace factory
