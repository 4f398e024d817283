// The F0 tracking test of a bus in a climate chamber: pass after pass until STOP, each sensor is
// measured once cold and once warm, by the station's own f0 sweep (older firmware) or by the
// sensor's own measurement; the model's table F0_sled.dat keeps the results across runs and
// F0_sled.txt reports them.
#include <QProgressBar>
#include <algorithm>
#include <bitset>
#include <filesystem>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"
#include "production/man_selftests.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFirstOwnMeasurementVersion = 286;
constexpr int kFirstVersionWithoutLoopTables = 261;
constexpr int kSweepOnlyModel = devmodel::kBulk1;
constexpr std::uint16_t kOwnMeasurementTime = 30000;
constexpr std::uint16_t kStartClimatic = 100;
// The mode switch settles before the measuring period is read.
constexpr int kModeSettleMs = 1500;
// The transmitter settles on a new f0 before the tracking counter means anything.
constexpr int kTuneSettleMs = 1000;
constexpr int kSledReads = 10;
constexpr int kMaxPollWaitMs = 1000;
constexpr int kLoopSwitchF0 = 245;

bool writeF0(int f) {
    const std::uint32_t v = f0RegisterValue(f);
    const std::uint16_t words[2] = {static_cast<std::uint16_t>(v / 65536),
                                    static_cast<std::uint16_t>(v % 65536)};
    return manio::writeBlock(regmap::f0_alt, words, 2);
}

// The loop value of old firmware by device-table row: A around the bottom of the sweep, B at the
// top.
std::uint16_t loopA(int row) {
    return row >= 0 && row <= 4 ? 65 : row >= 5 && row <= 7 ? 25 : 0;
}
std::uint16_t loopB(int row) {
    return row >= 0 && row <= 4 ? 166 : row >= 5 && row <= 7 ? 65 : 1;
}

}  // namespace

void TfmManufacture::GetF0(std::vector<TF0sled>& table) {
    if (!dev_link) return;
    std::bitset<256> seen, done;
    std::array<int, 256> slot{};
    int doneCount = 0;
    bool replace = false, applyAll = false;
    const bool rowKnown = validModelCode(run.man_tip);
    const std::array<std::uint16_t, 4> row =
        rowKnown ? f0dev[static_cast<std::size_t>(run.man_tip)] : std::array<std::uint16_t, 4>{};
    const bool bounds = row[0] != 0 || row[1] != 0 || row[2] != 0 || row[3] != 0;
    const int f0 = row[0], f1 = row[1], f3 = row[2], f2 = row[3];
    const int tableRow = rowKnown ? getdevindexbycode(run.man_tip) : -1;
    bool boundsSaid = false;
    const auto aborted = [this] {
        log("Aborted by user.");
        pb1->setValue(0);
        dev_link->ncon = manio::kSingleProbes;
    };

    // One mode's sweeps: false when the device is to end.
    const auto sweep = [&](TF0sled& rec, int r, int state, int nd) {
        if (run.man_stop) {
            aborted();
            return false;
        }
        std::uint16_t runsBefore = 0;
        if (!manio::read(regmap::run_count, runsBefore)) {
            log("read error");
            return true;
        }
        std::int32_t* e = rec.edge[r - 1][state];
        e[0] = e[1] = -1;
        if (!manio::write(regmap::reg_w, static_cast<std::uint16_t>(r))) {
            log("reg write err");
            return true;
        }
        manPause(kModeSettleMs, false);
        std::uint16_t meas[2] = {};
        if (!manio::readBlock(regmap::f0_meas, meas, 2)) {
            log("read error");
            return true;
        }
        const double value = meas[0] + 65536.0 * meas[1];
        const int pollWait =
            static_cast<int>(std::min<double>(kMaxPollWaitMs, platform::Round(value / 65.536)));
        const auto loop = [&](std::uint16_t v) {
            // The register follows the map of the sensor just connected.
            if (!manio::write(run.man_tip < 4 ? regmap::sin_alt : regmap::gloop, v)) {
                log("loop write err");
                return false;
            }
            log(platform::Format("loop set: %d", v));
            return true;
        };
        // Tracking at the f0 just tuned; a failed read counts as none.
        const auto tracking = [&] {
            for (int i = 0; i < kSledReads; ++i) {
                std::uint16_t sled = 0;
                if (!manio::read(regmap::sled, sled)) {
                    log("sled read err");
                    return false;
                }
                if (sled > 0) return true;
                manPause(pollWait, false);
                if (run.man_stop) {
                    aborted();
                    return false;
                }
            }
            return false;
        };
        const bool old = dev_link->VerBP < kFirstVersionWithoutLoopTables;
        int f = f0;
        if (old && !loop(loopA(tableRow))) return false;
        while (f <= f1) {
            if (old && ((run.man_tip >= 1 && run.man_tip <= 4) || (run.man_tip >= 7 && run.man_tip <= 9)) &&
                f == kLoopSwitchF0 && !loop(loopB(tableRow)))
                break;
            if (!writeF0(f)) {
                log("f0 write err");
                break;
            }
            manPause(kTuneSettleMs, false);
            f0EdgeUpdate(e[0], f, tracking());
            if (run.man_stop) break;
            ++f;
        }
        if (run.man_stop) return false;
        f = f3;
        if (old && !loop(loopB(tableRow))) return false;
        while (f >= f2) {
            if (old && ((run.man_tip >= 2 && run.man_tip <= 4) || (run.man_tip >= 7 && run.man_tip <= 9)) &&
                f == kLoopSwitchF0 && !loop(loopA(tableRow)))
                break;
            if (!writeF0(f)) {
                log("f0 write err");
                break;
            }
            manPause(kTuneSettleMs, false);
            f0EdgeUpdate(e[1], f, tracking());
            if (run.man_stop) break;
            --f;
        }
        log(platform::Format("D%d R%d: %4d/%4d", nd, r, e[0], e[1]));
        std::uint16_t runsAfter = 0;
        if (!manio::read(regmap::run_count, runsAfter)) {
            log("read error");
        } else if (runsAfter != runsBefore) {
            log(platform::Format("ResetCount = %d : %d", runsBefore, runsAfter));
            e[0] = e[1] = -2;
        }
        return true;
    };

    while (!run.man_stop) {
        if (dev_link->kol == 0) {
            log("Searching...");
            dev_link->MaxNum = manio::kHighestAddress;
            dev_link->fl_loop = false;
            manio::search(dev_link->ncom0 != 0 ? dev_link->ncom0 : ncom_sel, 0);
        }
        log(platform::Format("%d devices found;", dev_link->kol));
        log(platform::Format("%d devices done;", doneCount));
        const std::vector<int> listed = busAddresses();
        for (std::size_t j = 0; j < listed.size(); ++j) {
            pb1->setValue(static_cast<int>(platform::Round(static_cast<double>(j) * 1000 / listed.size())));
            if (run.man_stop) {
                aborted();
                break;
            }
            const int nd = listed[j];
            const auto a = static_cast<std::size_t>(nd);
            if (done.test(a)) continue;
            manio::search(dev_link->ncom0, nd);
            if (dev_link->t_connect < 2) continue;
            std::uint16_t vn = 0, reading = 0;
            if (!manio::read(regmap::vnum, vn) || !manio::read(regmap::temper, reading)) {
                log("read error");
                continue;
            }
            int k = 0;
            bool duplicate = false;
            while (table[static_cast<std::size_t>(k)].VNum > 0 && k < kF0TableUsable) {
                const TF0sled& r = table[static_cast<std::size_t>(k)];
                if (!seen.test(a) && r.VNum == vn && r.nd == dev_link->nd0) {
                    duplicate = f0Duplicate(r, reading);
                    break;
                }
                ++k;
            }
            if (duplicate) {
                if (dev_link->VerBP < kFirstOwnMeasurementVersion) {
                    seen.set(a);
                    done.set(a);
                }
                if (!applyAll) {
                    switch (platform::askYesNoCancelAll(platform::Format(
                        "Датчик ND=%d, VNum=%d, уже был опрошен,\r\nзаменить имеющуюся запись?", nd, vn))) {
                        case platform::DialogAnswer::Yes:
                            replace = true;
                            break;
                        case platform::DialogAnswer::NoToAll:
                            replace = false;
                            applyAll = true;
                            break;
                        case platform::DialogAnswer::YesToAll:
                            replace = applyAll = true;
                            break;
                        case platform::DialogAnswer::Cancel:
                            aborted();
                            return;
                        default:
                            replace = false;
                            break;
                    }
                }
            }
            if (!seen.test(a)) slot[a] = k;
            if (duplicate && !replace) continue;
            if (k >= kF0TableUsable) {
                platform::showMessage("999 devices are in the list, create new file");
                dev_link->ncon = manio::kSingleProbes;
                return;
            }
            const int state = static_cast<std::int16_t>(reading) < 0 ? 0 : 1;
            const auto stamp = [&](TF0sled& rec) {
                rec.VNum = vn;
                rec.nd = static_cast<std::uint16_t>(dev_link->nd0);
                if (state == 0) {
                    rec.coldT = static_cast<std::int16_t>(reading);
                    rec.coldTime = f0Now();
                } else {
                    rec.warmT = static_cast<std::int16_t>(reading);
                    rec.warmTime = f0Now();
                }
            };
            if (dev_link->VerBP >= kFirstOwnMeasurementVersion && run.man_tip != kSweepOnlyModel) {
                if (!seen.test(a)) {
                    manio::write(regmap::gloop_time, kOwnMeasurementTime);
                    manio::write(regmap::fl_gloop_calc, kStartClimatic);
                    seen.set(a);
                }
                const int s = slot[a];
                stamp(table[static_cast<std::size_t>(s)]);
                if (Getf0_1(table, static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(state))) {
                    done.set(a);
                    ++doneCount;
                }
            } else {
                seen.set(a);
                done.set(a);
                TF0sled& rec = table[static_cast<std::size_t>(k)];
                stamp(rec);
                ++doneCount;
                if (!bounds) {
                    // Without the model's bounds a sweep would tune f0 to nothing meaningful.
                    if (!boundsSaid) log("f0_dev.txt has no f0 range for this model: no sweep");
                    boundsSaid = true;
                } else {
                    for (int r = 1; r <= 4; ++r)
                        if (modesTicked()[static_cast<std::size_t>(r)] && !sweep(rec, r, state, nd)) break;
                }
            }
            if (run.man_stop) break;
        }
        dev_link->CleanDevList();
    }
    // Empty records (address 0) come first; the saved file drops them.
    for (int i = 0; i < kF0TableSize - 1; ++i)
        for (int j = i + 1; j < kF0TableSize; ++j)
            if (table[static_cast<std::size_t>(i)].nd > table[static_cast<std::size_t>(j)].nd)
                std::swap(table[static_cast<std::size_t>(i)], table[static_cast<std::size_t>(j)]);
    dev_link->ncon = manio::kSingleProbes;
    log(platform::Format("Опрошено %d датчиков", doneCount));
}

StepResult TfmManufacture::SledF0() {
    const std::string folder = Get_Dir(run.man_dir, "", 0, 17, 0, run.man_tip, 0, 0);
    const std::string dat = (fs::path(folder) / "F0_sled.dat").string();
    const std::string txt = (fs::path(folder) / "F0_sled.txt").string();
    F0Table table;
    f0_load(dat, table);
    GetF0(table);
    if (run.man_stop &&
        platform::askYesNoCancelWarning("Переписать f0_sled.txt ?") != platform::DialogAnswer::Yes)
        return StepResult::Stopped;
    makeFolder(folder, "Не удаётся созд0ать ");
    const std::array<std::uint16_t, 4> row = validModelCode(run.man_tip)
                                                 ? f0dev[static_cast<std::size_t>(run.man_tip)]
                                                 : std::array<std::uint16_t, 4>{};
    const bool saved = f0_save(dat, table);
    if (!saved) log("ERROR: " + dat + " not saved");
    const bool reported = f0_report(txt, table, row[0], row[2], modesTicked());
    if (!reported) log("ERROR: " + txt + " not saved");
    pb1->setValue(0);
    if (!saved || !reported) return StepResult::Failed;
    log("F0 sled Done");
    return StepResult::Done;
}
