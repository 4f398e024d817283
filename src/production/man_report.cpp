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
    return factory::makerep(station, reportOptions());
}

StepResult TfmManufacture::getFZName() {
    return factory::getFZName(station);
}
