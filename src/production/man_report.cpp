// The production window's final report on the factory station (factory/report.h), with the
// finishing settings its boxes tick. Also the record of the configuration name the sensor holds
// (fzag.txt).
#include "production/man_report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <optional>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "production/fm_manufacture.h"

namespace fs = std::filesystem;

namespace {

using sensorcmd::kDone;
// The pauses of the name commands.
constexpr int kNameCommandWaitMs = 500, kRecordCommandWaitMs = 150;
constexpr int kFirmwareRecord = 335;
constexpr int kRecordVer1 = 30;

}  // namespace

factory::ReportOptions TfmManufacture::reportOptions() {
    factory::ReportOptions o;
    o.setHart = cbsethart->isChecked();
    o.sdOn = cbsdfr->isChecked();
    o.metrology = cbmetrolog->isEnabled() && cbmetrolog->isChecked();
    o.fsk = cbfsk2->isChecked();
    o.fskPort = static_cast<std::uint8_t>(platform::StrToIntDef(edfskport->text().toStdString(), 0) & 0xFF);
    o.chosenModel = getdevcode(cbDevType->currentText().toStdString());
    o.setBTName = [this](bool classic) { return SetBTName(classic); };
    o.setSoftConfReg = [this](std::uint16_t sc, std::uint16_t reg) { return SetSoftConfReg(sc, reg); };
    o.fskcheck = [](std::uint8_t port) { return fskcheck(port); };
    return o;
}

StepResult TfmManufacture::makerep() {
    station.experiment = cbexperiment->isChecked();
    return factory::makerep(station, reportOptions());
}

StepResult TfmManufacture::getFZName() {
    const auto fail = [this](const std::string& text) {
        memo(text);
        return StepResult::Failed;
    };
    std::string name;
    std::uint16_t v = 0;
    // A 256 left by an earlier command is not taken for this one's.
    const CommandResult loaded =
        sensorCommand(sensorcmd::kLoadConfig, 0, manio::manWait(kNameCommandWaitMs, false));
    if (loaded.failed == CommandResult::Failed::Argument || loaded.failed == CommandResult::Failed::Code)
        return fail("ERROR: write FL_MY");
    if (!loaded.ok()) return fail("ERROR: read fl_rez");
    v = loaded.value;
    const int ver = factory::reportFirmware();
    bool record = false;
    if (v == kDone) {
        std::uint16_t words[10] = {};
        if (regmap::buf_param == 0 || !manio::readBlock(regmap::buf_param + 4, words, 10))
            return fail("ERROR: read buf_param");
        name = fzagNameFromWords(words, 10);
    } else if (ver < kFirmwareRecord) {
        name = "FZAG отсутствует";
        memo(name);
    } else {
        record = true;
        if (ver == kFirmwareRecord) {
            std::uint16_t ver1 = 0;
            if (!manio::read(regmap::Ver1, ver1)) return fail("ERROR: read Ver1");
            if (ver1 < kRecordVer1) {
                name = "FZAG отсутствует";
                memo(name);
                record = false;
            }
        }
    }
    if (record) {
        const CommandResult named =
            sensorCommand(sensorcmd::kConfigName, 0, manio::manWait(kRecordCommandWaitMs, false));
        if (named.failed == CommandResult::Failed::Argument || named.failed == CommandResult::Failed::Code)
            return fail("ERROR: write fl_my,105");
        if (!named.ok()) return fail("ERROR: read fl_rez");
        v = named.value;
        if (v != kDone) {
            name = "FZAG отсутствует";
            memo(name);
        } else {
            std::uint16_t words[21] = {};
            if (regmap::buf_param == 0 || !manio::readBlock(regmap::buf_param, words, 21))
                return fail("Error: read buf_param");
            name = fzagNameFromRecord(words, 21);
        }
    }
    memo(name + ".fzg");
    const std::string dir = Get_Dir(run.man_dir, "", run.man_vnum, 22, 0, run.man_tip, 0, 0);
    const std::optional<fs::path> folder = folderMade(dir);
    if (!folder) return fail("Coud not create " + dir);
    std::string error;
    if (!platform::writeTextLines(*folder / "fzag.txt",
                                  {platform::Format("%s; VNum=%d;", nowText(), run.man_vnum), name + ".fzg"},
                                  &error))
        return fail(error);
    return StepResult::Done;
}
