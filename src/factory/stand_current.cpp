// The stand's analog module: its read, the supply-current test and the 4-20 mA output check.
#include <cmath>
#include <filesystem>

#include "factory/calibration.h"
#include "factory/man_io.h"
#include "factory/stand_tests.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace factory {

namespace {
constexpr int kModuleAttempts = 30;
constexpr int kModuleTries = 2;
// The module answers slowly: each try gives it this much more reply time than the last.
constexpr int kModuleExtraMs = 50;
constexpr int kModuleRetryMs = 500;
constexpr int kStopped = -256;
// The 4-20 mA check's result when its folder or its cur.txt cannot be had.
constexpr int kNoFile = -4;
constexpr std::uint16_t kLowPoint = 4000, kHighPoint = 18000;
constexpr int kLowMin = 3500, kLowMax = 4500, kHighMin = 17500, kHighMax = 18500;
// The output settles within this after a new set point.
constexpr int kSettleMs = 10000, kSettleRounds = 10;

// delay_com back as it was, however the read ends.
class DelayRestore {
public:
    DelayRestore() : saved_(delay_com) {}
    ~DelayRestore() { delay_com = saved_; }
    DelayRestore(const DelayRestore&) = delete;
    DelayRestore& operator=(const DelayRestore&) = delete;
    int saved() const { return saved_; }

private:
    int saved_;
};
}  // namespace

int moduleRegister(bool supply, int adc_sel) {
    if (supply) return adc_sel != 0 ? 7 : 257;
    return adc_sel != 0 ? 1 : 256;
}

int supplyMa(std::uint16_t value) {
    return static_cast<int>(std::trunc(value / 100.0 / 0.045 + 0.5));
}

int loopUa(std::uint16_t value) {
    return 2 * value;
}

ModuleRead moduleRead(Station& st, int reg, std::uint16_t& value, bool stoppable) {
    const DelayRestore restore;
    for (int t = 1; t <= kModuleTries; ++t) {
        if (stoppable && st.stopped()) return ModuleRead::Stopped;
        delay_com = restore.saved() + t * kModuleExtraMs;
        if (readRegisters(reg, &value, 1, {.attempts = kModuleAttempts, .address = kStandModuleAddress}))
            return ModuleRead::Ok;
        st.pause(kModuleRetryMs);
    }
    return ModuleRead::Failed;
}

int supplyCurrent(Station& st, const SupplyRow& row, int adc_sel, int model,
                  const std::function<void(const std::string&)>& report) {
    std::string line = nowText() + row.head;
    std::uint16_t v = 0;
    int result = 0;
    if (moduleRead(st, moduleRegister(true, row.selector ? adc_sel : 0), v, false) != ModuleRead::Ok) {
        line += row.commError;
        result = -2;
    } else {
        const int ma = supplyMa(v);
        const auto [low, high] = row.limits(model);
        if (ma < low || ma > high) {
            line += platform::Format(row.failForm, ma);
            result = -ma;
        } else {
            line += platform::Format(row.passForm, ma);
            result = row.resultIsCurrent ? ma : 1;
            if (row.reportPass && report) report(line);
        }
    }
    st.log(line);
    return result;
}

int toktest(StandBench& b) {
    Station& st = b.st;
    const StandRow& row = b.row;
    std::string line = nowText() + "> Out 4-20mA ";
    if (b.sensdir.empty()) return kNoFile;
    if (row.lineInMemo && b.stopped()) return 0;
    const bool inMemo = row.lineInMemo;
    if (inMemo) {
        st.memo(line);
        st.logwait(true);
    }
    // The line finished: into the memo and the report.
    const auto finish = [&](int result) {
        if (inMemo) {
            st.logwait(false);
            st.replaceMemoLast(line);
        } else {
            st.memo(line);
        }
        b.report(line);
        return result;
    };
    // A stop: the line ends without a report.
    const auto stopped = [&](const std::string& tail) {
        line += tail;
        if (inMemo) {
            st.logwait(false);
            st.replaceMemoLast(line);
        } else {
            st.memo(line);
        }
        return kStopped;
    };
    const auto settle = [&] {
        if (!row.pumps) {
            st.pause(kSettleMs, false);
            return true;
        }
        for (int r = 0; r < kSettleRounds; ++r) {
            if (b.stopped()) return false;
            st.pause(kSettleMs / kSettleRounds);
        }
        return true;
    };
    const auto measure = [&](int& ua) {
        std::uint16_t v = 0;
        const ModuleRead r = moduleRead(st, moduleRegister(false, b.ports.adc_sel), v, true);
        ua = loopUa(v);
        return r;
    };
    // The check drives set currents; however it ends, the loop follows the measurement again.
    struct LoopBack {
        ~LoopBack() { outputFollowsMeasurement(); }
    } loopBack;
    if (neutralOutput(false) >= 0) {
        line += ": ERR > Communication error";
        return finish(-2);
    }
    const struct {
        std::uint16_t point;
        int low, high;
        const char* shown;
    } points[] = {{kLowPoint, kLowMin, kLowMax, "4000"}, {kHighPoint, kHighMin, kHighMax, "20000"}};
    int measured[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        if (p > 0 && !writeRegister(regmap::set_current, points[p].point, manio::kMapped)) {
            line += ": ERR > Communication error";
            return finish(-2);
        }
        if (!settle()) return stopped("stop");
        const ModuleRead r = measure(measured[p]);
        if (r == ModuleRead::Stopped)
            return row.pumps ? stopped("stop") : stopped(platform::Format("Error = %d", -kStopped));
        if (r == ModuleRead::Failed) {
            line += ": ERR > ADC communication error";
            return finish(-2);
        }
        if (measured[p] < points[p].low || measured[p] > points[p].high) {
            line += platform::Format(": %d <> %s%s : ERR;", measured[p], points[p].shown, row.microamps);
            return finish(-1);
        }
    }
    if (!writeRegister(regmap::cur4, static_cast<std::uint16_t>(measured[0]), manio::kMapped) ||
        !writeRegister(regmap::cur18, static_cast<std::uint16_t>(measured[1]), manio::kMapped)) {
        line += ": ERR > Communication error";
        return finish(-2);
    }
    // The currents the sensor now holds are kept in cur.txt; a check whose file is not written
    // has not done its work.
    const std::filesystem::path cur = std::filesystem::path(b.sensdir) / "cur.txt";
    if (!platform::writeTextLines(cur, {std::to_string(measured[0]), std::to_string(measured[1])})) {
        line += ": ERR > Write " + cur.string();
        return finish(kNoFile);
    }
    line += row.tokOk;
    return finish(1);
}

}  // namespace factory
