// The climate test of a bus on the production window's station: "DEV +Ghz" (cb3g) decides the DEV
// restore, the window's sensor services and its time-out timer serve the test, and a test that
// found sensors unticks its box and cb3g.
#include <QCheckBox>

#include "factory/bus_steps.h"
#include "production/fm_manufacture.h"

StepResult TfmManufacture::climat130() {
    const factory::ClimatOptions o{
        .restoreDev = cb3g->isChecked(),
        .SetSoftConfReg = [this](std::uint16_t sc, std::uint16_t reg) { return SetSoftConfReg(sc, reg); },
        .setsclk = [this](std::uint16_t sclk) { return setsclk(sclk); },
        .setdev = [this](const std::vector<std::uint16_t>& values) { return setdev(values); },
        .startTimeout = [this] { startClimateTimeout(); },
    };
    const StepResult r = factory::climat130(station, o);
    // Failed: nobody was found, and the boxes stay as the operator left them.
    if (r != StepResult::Failed) {
        SetCheckedSilent(cbclimat130, false);
        SetCheckedSilent(cb3g, false);
    }
    return r;
}
