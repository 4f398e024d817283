// The climate test of a bus in a climate chamber: every sensor runs its climatic self-test, the
// station starts and polls them and records one line per sensor in climat+.txt or climat-.txt
// and in the model's report1.txt.
#include <QCheckBox>
#include <bitset>
#include <filesystem>
#include <stdexcept>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"
#include "production/man_selftests.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLastVersionWithoutClimatFlag = 290;
constexpr std::uint16_t kStartClimatic = 100;
constexpr std::uint16_t kThermalFault = 0x200;
constexpr std::uint16_t kColdReading = 1000;  // readings from here up are below 0 deg C
// A cold 3D sensor starts its test once its heating has run: about five minutes.
constexpr int kDeferredStartSteps = 1001;
constexpr int kDeferredStepMs = 300;

constexpr int kDevRaised[] = {12, 17};

}  // namespace

StepResult TfmManufacture::climat130() {
    log("======= Climatic start =======");
    const fs::path plusFile = fs::path(run.man_dir) / "climat+.txt";
    const fs::path minusFile = fs::path(run.man_dir) / "climat-.txt";
    std::vector<std::string> plus, minus;
    if (fs::exists(plusFile)) platform::readTextLines(plusFile, plus);
    if (fs::exists(minusFile)) platform::readTextLines(minusFile, minus);
    if (!dev_link) {
        log("Nobody online.");
        return StepResult::Failed;
    }
    std::array<std::uint16_t, 256> t0{}, sn{};
    std::array<int, 256> model{}, tipword{};
    std::bitset<256> pending, active, devSet, deferred;
    dev_link->MaxNum = manio::kHighestAddress;
    dev_link->ncon = manio::kBusProbes;
    dev_link->fl_loop = false;
    log("Searching for sensors");
    logwait(true);
    manio::search(ncom_sel, 0);
    logwait(false);
    log(platform::Format("%d sensors found.", dev_link->kol));
    if (dev_link->kol == 0) return StepResult::Failed;
    const std::vector<int> listed = busAddresses();
    const auto into = [&](bool cold, const std::string& line) { (cold ? minus : plus).push_back(line); };
    const auto report = [&](const std::string& line) {
        log(line);
        rep_add(Get_Dir(run.man_dir, "", 0, 17, 0, run.man_tip, 0, 0), line, 1);
    };

    // Set-up
    for (int nd : listed) {
        const auto a = static_cast<std::size_t>(nd);
        manio::search(dev_link->ncom0, nd);
        if (dev_link->t_connect < 2) {
            log(platform::Format("Modb = %d. Communication error.", dev_link->nd0));
            continue;
        }
        std::uint16_t tip = 0;
        // Without its type the sensor would be set up as the previous one's model.
        if (!manio::read(regmap::tip, tip)) {
            log(platform::Format("Modb = %d. TIP read error.", dev_link->nd0));
            continue;
        }
        run.man_tipword = tip;
        run.man_tip = tip & 0xFF;
        model[a] = run.man_tip;
        tipword[a] = run.man_tipword;
        const std::uint16_t second = devmodel::among(devmodel::kWideNsp, run.man_tip) ? 4000 : 2000;
        adev[1] = adev2[1] = adev_def[1] = second;
        std::uint16_t vn = 0;
        if (!manio::read(regmap::vnum, vn)) vn = 0;
        if (run.man_tip != devmodel::k3d) {
            if (SetSoftConfReg(0, 1) != 0) {
                log(platform::Format("Modb = %d. Communication error.", dev_link->nd0));
                continue;
            }
        } else {
            manio::write(regmap::heat, 0);
        }
        std::uint16_t status = 0;
        if (!manio::read(regmap::fl_status, status)) status = 0;
        if (status & kThermalFault) {
            const std::string line = climateThermalLine(nowText(), nd, vn);
            plus.push_back(line);
            minus.push_back(line);
            log(line);
            continue;
        }
        if (!manio::read(regmap::temper, t0[a])) {
            log("Temperature read error");
            continue;
        }
        if (devmodel::among(kDevRaised, run.man_tip)) {
            if (setdev({adev[0], adev[1], adev[2], adev[3]}) != 0) continue;
            devSet.set(a);
        } else if (devmodel::among(devmodel::kSecondRaisedSet, run.man_tip)) {
            setsclk(2);
            if (setdev({adev2[0], adev2[1], adev2[2], adev2[3]}) != 0) continue;
            devSet.set(a);
        } else if (run.man_tip != devmodel::k3d && run.man_tip != devmodel::k64Beam) {
            setdev({adev_def[0], adev_def[1], adev_def[2], adev_def[3]});
        }
        active.set(a);
        pending.set(a);
        sn[a] = vn;
        if (dev_link->VerBP > kLastVersionWithoutClimatFlag) manio::write(regmap::fl_climat, 1);
        if (run.man_tip == devmodel::k3d && t0[a] >= kColdReading) {
            deferred.set(a);
        } else {
            manio::write(regmap::fl_gloop_calc, kStartClimatic);
        }
    }
    logwait(true);

    // The cold 3D sensors start late, each of them whatever model was set up last.
    if (deferred.any()) {
        for (int i = 0; i < kDeferredStartSteps; ++i) {
            if (run.man_stop) {
                log("Aborted by user.");
                break;
            }
            manPause(kDeferredStepMs);
        }
        for (int nd : listed) {
            if (!deferred.test(static_cast<std::size_t>(nd))) continue;
            manio::search(dev_link->ncom0, nd);
            if (dev_link->t_connect < 2) {
                log(platform::Format("Sensor Modb = %d. Communication error.", nd));
                continue;
            }
            manio::write(regmap::fl_gloop_calc, kStartClimatic);
        }
    }

    // Polling
    startClimateTimeout();
    while (active.any()) {
        if (run.man_climattimeout) {
            log("Time out; Some sensor(s) left connection;");
            break;
        }
        if (run.man_stop) {
            log("Aborted by user.");
            break;
        }
        if (dev_link->kol == 0) {
            log("There is no sensor online;");
            break;
        }
        for (int nd : listed) {
            const auto a = static_cast<std::size_t>(nd);
            if (!active.test(a)) continue;
            if (run.man_stop) {
                log("Aborted by user.");
                dev_link->ncon = manio::kSingleProbes;
                break;
            }
            manio::search(dev_link->ncom0, nd);
            if (dev_link->t_connect < 2) continue;
            std::uint16_t status = 0;
            if (!manio::read(regmap::fl_gloop_calc, status)) {
                log(platform::Format("%d Read error", dev_link->nd0));
                active.reset(a);
                continue;
            }
            const ClimateClass cls = climateClass(status);
            if (cls == ClimateClass::Running) continue;
            if (cls == ClimateClass::Jumper) {
                active.reset(a);
                pending.reset(a);
                const std::string line = climateJumperLine(nowText(), status, nd, sn[a]);
                into(t0[a] >= kColdReading, line);
                report(line);
                continue;
            }
            std::array<std::uint16_t, 5> g{};
            std::uint16_t reading = 0;
            if (!manio::readBlock(regmap::gloop_rez, g.data(), 5) || !manio::read(regmap::temper, reading)) {
                log(platform::Format("modb#%d communication error", dev_link->nd0));
                continue;
            }
            if (cls == ClimateClass::Failed) {
                std::uint16_t ver1 = 0;
                if (!manio::read(regmap::Ver1, ver1)) {
                    log(platform::Format("%d Read error", dev_link->nd0));
                    active.reset(a);
                    continue;
                }
            }
            bool cold = false;
            const std::string line =
                climateResultLine(nowText(), status, nd, sn[a], reading, model[a], tipword[a], g, cold);
            into(cold, line);
            report(line);
            active.reset(a);
            pending.reset(a);
        }
    }
    logwait(false);

    // Final pass
    for (int a = 0; a < 256; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (cb3g->isChecked() && devSet.test(i)) {
            manio::search(dev_link->ncom0, a);
            if (dev_link->t_connect >= 2) {
                if (devmodel::among(devmodel::kSecondRaisedSet, model[i])) setsclk(3);
                if (setdev({adev_def[0], adev_def[1], adev_def[2], adev_def[3]}) <= 0) devSet.reset(i);
            }
        }
        // A sensor without a result gets its line whatever its DEV restore came to.
        if (pending.test(i)) {
            const bool coldStart = t0[i] >= kColdReading;
            const std::string line = climateNoResultLine(nowText(), a, sn[i], coldStart);
            into(coldStart, line);
            report(line);
        }
    }
    if (cb3g->isChecked())
        for (int a = 0; a < 256; ++a)
            if (devSet.test(static_cast<std::size_t>(a)))
                memo(platform::Format("!!! ERR: ND%d; HI DEV !!!", a));

    makeFolder(run.man_dir, "Access denied ");
    if (!platform::writeTextLines(plusFile, plus))
        throw std::runtime_error("Access denied " + plusFile.string());
    if (!platform::writeTextLines(minusFile, minus))
        throw std::runtime_error("Access denied " + minusFile.string());
    log(minusFile.string());
    log(plusFile.string());
    dev_link->ncon = manio::kSingleProbes;
    SetCheckedSilent(cbclimat130, false);
    SetCheckedSilent(cb3g, false);
    return run.man_stop ? StepResult::Stopped : StepResult::Done;
}
