// The inclinometer's zero: the sensor standing level on the stand takes its present inclination
// as the zero, which is kept in incl.txt and in the sensor's flash.
#include <QProgressBar>

#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace {

constexpr std::uint16_t kAveraging = 9000;  // n_usr while the zero is taken
// Firmware from this version settles within kSettleMs; older firmware needs an hour and a half
// of standing still, counted in cycles of kCycleMs.
constexpr int kFirstQuickVersion = 261;
constexpr int kSettleMs = 10000;
constexpr int kCycles = 10800, kCycleMs = 500;
constexpr int kAfterSaveMs = 1000;

}  // namespace

void TfmManufacture::replaceLast(const std::string& line) {
    station.replaceLast(line);
}

bool TfmManufacture::Setincl() {
    if (!manio::write(regmap::n_usr, kAveraging)) {
        log("Communication error");
        return false;
    }
    log(platform::Format("N_usr = %d;", kAveraging));
    std::string waiting = "Set X0,Y0 ";
    log(waiting);
    if (dev_link && dev_link->VerBP >= kFirstQuickVersion) {
        manPause(kSettleMs);
    } else {
        for (int i = 0; i < kCycles; ++i) {
            manPause(kCycleMs);
            platform::processMessages();
            if (run.man_stop) {
                log("Aborted by user");
                return false;
            }
            waiting += ".";
            replaceLast(waiting);
        }
    }
    if (!sensorCommand(sensorcmd::kZeroInclinometer, std::nullopt, nullptr, {.polls = 0}).ok()) {
        log("Communication error");
        return false;
    }
    replaceLast(waiting + "OK");
    std::uint16_t x0 = 0, y0 = 0;
    if (!manio::read(regmap::a_x0, x0) || !manio::read(regmap::a_y0, y0)) {
        log("Communication error");
        return false;
    }
    const std::string path = unitFolder() + "/incl.txt";
    if (!platform::writeTextLines(path, {std::to_string(x0), std::to_string(y0)})) {
        log("Error open file: " + path);
        return false;
    }
    log(path + " OK");
    const bool saved = Form7 && Form7->sbp() == 0;
    if (!saved) log("Save failed: the zero is not kept over a restart");
    manPause(kAfterSaveMs);
    return saved;
}
