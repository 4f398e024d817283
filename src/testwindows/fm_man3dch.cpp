#include "testwindows/fm_man3dch.h"

#include "link/devtypes.h"

TfmMan3dch* fmMan3dch = nullptr;

namespace {
using testwin::LineKind;
using testwin::StandTest;

const testwin::WindowRow kMan3dchBench = {{.address = factory::kStandBoardAddress},
                                          testwin::kMan3dControls,
                                          testwin::kMan3dchMram,
                                          nullptr,
                                          testwin::kWaitDots,
                                          false,
                                          factory::kitMan3dch};

// Consumption, signal, 4-20 mA, clock, M-RAM, inclinometer, SD card and the hardware reset.
const testwin::StandWindowRow kMan3dchRow = {
    .stand = factory::kMan3dchStand,
    .bench = kMan3dchBench,
    .conf = {"m3dconf.txt",
             {{LineKind::Text, ""},
              {LineKind::Integer, "%d"},
              {LineKind::Integer, "%d"},
              {LineKind::Integer, "%d"}},
             4,
             "There are only %d parameters in m3dconf.txt, must be %d."},
    .models = {7, 8, 10, devmodel::k3d, 28},
    .doAllCaption = "Do all (except BT,SW)",
    .btlinkWhenReady = false,
    .folderByModelName = false,
    .crcReport = false,
    .waitOffAll = false,
    .raiseWhileBusy = false,
    .chain = {{StandTest::Consumption, "Consumption current"},
              {StandTest::Signal, "Signal"},
              {StandTest::Tok, "4-20mA"},
              {StandTest::Rtc, "Real time clock test"},
              {StandTest::Mram, "M-RAM test"},
              {StandTest::Incl, "Inclinometer"},
              {StandTest::Sd, "SD test", false},
              {StandTest::Hrst, "Hardware reset", false}}};
}  // namespace

TfmMan3dch::TfmMan3dch(QWidget* parent)
    : testwin::StandFrame("fmMan3dch", QString::fromUtf8("Manufacture"), kMan3dchRow, parent) {}
