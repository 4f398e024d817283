// Loop gain: the calibration of every sensor on a bus with its protocol gloop.txt, the collector
// of a sensor's own f0 measurement, and the GLoop values taken from a unit's comparison snapshots.
#include <QProgressBar>
#include <bitset>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/regmap_guard.h"
#include "link/tcol.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"
#include "production/man_selftests.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFirstClimatFlagVersion = 291;
constexpr int kFinished = 1000;
// A started sensor that neither answers its search nor its status for this many passes in a row
// has left the bus: it is given up rather than polled until the operator stops.
constexpr int kLostSensorPasses = 30;
// The 3D sensor shows its modes' parameters after this switch.
constexpr std::uint16_t kModeViewAll = 2;
constexpr int kModeViewPauseMs = 300;

// ZAP<n>.FOT in any letter case, as the files come from Windows installations.
bool isSnapshotName(const std::string& name) {
    std::string up = name;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up.size() >= 7 && up.rfind("ZAP", 0) == 0 && up.compare(up.size() - 4, 4, ".FOT") == 0;
}

}  // namespace

StepResult TfmManufacture::SetGloop() {
    std::vector<std::string> list;
    const fs::path file = fs::path(run.man_dir) / "gloop.txt";
    if (fs::exists(file)) platform::readTextLines(file, list);
    std::bitset<256> pending;
    std::array<int, 256> misses{};
    if (!dev_link) {
        log("Nobody online.");
        return StepResult::Failed;
    }
    dev_link->MaxNum = manio::kHighestAddress;
    dev_link->ncon = manio::kBusProbes;
    dev_link->fl_loop = false;
    memo("Searching...");
    manio::search(ncom_sel, 0);
    if (dev_link->kol == 0) return StepResult::Failed;
    const std::vector<int> found = busAddresses();
    const auto add = [&](const std::string& line) {
        list.push_back(line);
        memo(line);
    };
    add(std::string(48, '='));
    add(nowText());
    add(platform::Format("%d devices found;", static_cast<int>(found.size())));

    for (int nd : found) {
        manio::search(dev_link->ncom0, nd);
        if (dev_link->t_connect < 2) continue;
        if (dev_link->VerBP >= kFirstClimatFlagVersion)
            manio::write(regmap::fl_climat, run.man_glp1f0 ? 1 : 0);
        // Polled without its start, the sensor would report what an earlier calibration left.
        if (!manio::write(regmap::fl_gloop_calc, 0)) {
            memo(platform::Format("%d Write error", nd));
            continue;
        }
        pending.set(static_cast<std::size_t>(nd));
    }

    bool stopped = false;
    const auto stop = [&] {
        log("Aborted by user.");
        pb1->setValue(0);
        dev_link->ncon = manio::kSingleProbes;
        stopped = true;
    };
    while (pending.any() && !stopped) {
        if (run.man_stop) {
            stop();
            break;
        }
        for (int nd : found) {
            if (!pending.test(static_cast<std::size_t>(nd))) continue;
            if (run.man_stop) {
                stop();
                break;
            }
            manio::search(dev_link->ncom0, nd);
            std::uint16_t status = 0;
            if (dev_link->t_connect < 2 || !manio::read(regmap::fl_gloop_calc, status)) {
                if (++misses[static_cast<std::size_t>(nd)] >= kLostSensorPasses) {
                    memo(platform::Format("%d Read error", nd));
                    pending.reset(static_cast<std::size_t>(nd));
                }
                continue;
            }
            misses[static_cast<std::size_t>(nd)] = 0;
            if (status < kFinished) continue;
            std::uint16_t vn = 0;
            std::array<std::uint16_t, 10> w{};
            pending.reset(static_cast<std::size_t>(nd));
            if (!manio::read(regmap::vnum, vn) || !manio::readBlock(regmap::gloop_rez, w.data(), 10)) {
                memo(platform::Format("%d Read error", nd));
                continue;
            }
            add("");
            add(gloopStatusLine(nd, vn, status));
            for (const std::string& l : gloopResultLines(run.man_glp1f0, w)) add(l);
        }
    }

    makeFolder(run.man_dir, "Не удаётся создать ");
    if (!platform::writeTextLines(file, list))
        throw std::runtime_error("Не удаётся создать " + file.string());
    log("GLOOP Done");
    return stopped ? StepResult::Stopped : StepResult::Done;
}

bool TfmManufacture::Getf0_1(std::vector<TF0sled>& f0, std::uint16_t k, std::uint16_t t) {
    if (!dev_link || k >= f0.size() || t > 1) return false;
    TF0sled& rec = f0[k];
    manio::search(dev_link->ncom0, rec.nd);
    if (dev_link->t_connect < 2) return false;
    std::uint16_t status = 0;
    if (!manio::read(regmap::fl_gloop_calc, status)) status = 0;
    if (status < kFinished) return false;
    std::array<std::uint16_t, 10> w{};
    if (!manio::readBlock(regmap::gloop_rez, w.data(), 10)) {
        memo(platform::Format("%d Read error", dev_link->nd0));
        return false;
    }
    memo(gloopCollectorLine(rec.nd, status));
    const std::array<bool, 5> ticked = modesTicked();
    for (int r = 1; r <= 5; ++r) {
        if (!(r <= 4 ? ticked[static_cast<std::size_t>(r)] : run.man_tip == devmodel::k3d)) continue;
        std::int32_t* e = rec.edge[r - 1][t];
        e[0] = e[1] = -1;
        if (w[static_cast<std::size_t>(2 * r - 2)] != 0) e[0] = w[static_cast<std::size_t>(2 * r - 2)];
        if (w[static_cast<std::size_t>(2 * r - 1)] != 0) e[1] = w[static_cast<std::size_t>(2 * r - 1)];
        memo(platform::Format("D%d R%d: %4d/%4d", rec.VNum, r, e[0], e[1]));
    }
    return true;
}

int TfmManufacture::getCMPGlp() {
    if (!ConBroadcast()) return -1;
    std::string folder;
    if (run.man_tip == devmodel::k3d) {
        folder = Get_Dir(run.man_dir, "", run.man_vnum, 4, 0, run.man_tip, 0, 0);
        if (!manio::write(regmap::d3_modeview, kModeViewAll)) {
            memo("Communication error");
            return -3;
        }
        manPause(kModeViewPauseMs);
    } else {
        folder = Get_Dir(run.man_dir, "CMP", run.man_vnum, 2, 0, run.man_tip, 0, 0);
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && isSnapshotName(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    if (names.empty()) return -2;

    std::array<std::uint16_t, 11> glp{};
    {
        // Loading a snapshot sets the register map for its firmware; the connected sensor's map
        // is back before its registers are touched.
        RegmapGuard keepSensorMap;
        std::unique_ptr<TFotFile> own;
        TFotFile* fot = fot_file;
        if (!fot) {
            own = std::make_unique<TFotFile>();
            fot = own.get();
        }
        fot->SetPath(folder);
        for (const std::string& name : names) {
            fot->ZeroData();
            fot->SetModel(run.man_tip);
            fot->LoadFromFile((fs::path(folder) / name).string());
            const int r = fot->parWord(regmap::reg);
            if (r >= 1 && r <= 10)
                glp[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(fot->parWord(regmap::gloop));
        }
    }
    std::uint16_t len = 0, selected = 0;
    if (!manio::read(regmap::regtab_len, len) || !manio::read(regmap::reg, selected)) {
        memo("Communication error");
        return -3;
    }
    if (selected <= 10 && glp[selected] != 0) {
        if (!manio::write(regmap::gloop, glp[selected])) {
            memo("Communication error");
            return -3;
        }
        memo(platform::Format("REG%d Gloop = %d;", selected, glp[selected]));
    }
    for (int r = 1; r <= 5; ++r) {
        if (r == selected || glp[static_cast<std::size_t>(r)] == 0) continue;
        const int reg = regmap::regtab != 0 && regmap::regtab_gloop != 0
                            ? regmap::regtab + (r - 1) * len + regmap::regtab_gloop
                            : 0;
        if (!manio::write(reg, glp[static_cast<std::size_t>(r)])) {
            memo("Communication error");
            return -3;
        }
        memo(platform::Format("REG%d Gloop = %d;", r, glp[static_cast<std::size_t>(r)]));
    }
    if (!Form7 || Form7->sbp() != 0) {
        memo("SBP ERROR");
        return -4;
    }
    memo("SBP");
    return 0;
}
