// The board self-tests of the production window, run on its station, and the calibration page's
// default button.
#include <QCheckBox>

#include "factory/selftest.h"
#include "production/fm_manufacture.h"

std::string TfmManufacture::unitFolder() {
    return station.unitFolder();
}

std::int32_t TfmManufacture::CRCCheck() {
    return factory::CRCCheck(station);
}

bool TfmManufacture::MRAMTest(std::uint16_t once) {
    // One pass (the start-up page's check) keeps no file.
    return factory::MRAMTest(station, {.passes = once == 1 ? 1 : 2, .keepFiles = once != 1}).allPassed();
}

void TfmManufacture::DDRTest() {
    factory::DDRTest(station);
}

bool TfmManufacture::SDTest() {
    return factory::SDTest(station);
}

bool TfmManufacture::RTCTest() {
    return factory::RTCTest(station).passed;
}

void TfmManufacture::btdefcbClick() {
    const bool withOutputs = run.man_tip != 22;
    for (QCheckBox* b : {cbbtname2, cbincl, cbTok}) SetCheckedSilent(b, withOutputs);
    for (QCheckBox* b : {cbrtc, cbmram, cbfzn}) SetCheckedSilent(b, true);
}
