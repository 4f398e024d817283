#include "testwindows/fm_man_pyxch.h"

TfmManPYXch* fmManPYXch = nullptr;

namespace {
using testwin::LineKind;
using testwin::StandTest;

const testwin::WindowRow kManPyxchBench = {
    {.address = factory::kStandBoardAddress, .folderFromDeviceTable = true},
    testwin::kMan83fchControls,
    testwin::kManPyxchMram,
    nullptr,
    testwin::kWaitDots,
    false,
    factory::kitMan83fch};

// Get info, FSK, Bluetooth, DIP switches, consumption, signal paths, 4-20 mA, clock, M-RAM,
// inclinometer, SD card, relays and the hardware reset.
const testwin::StandWindowRow kManPyxchRow = {
    .stand = factory::kManPyxchStand,
    .bench = kManPyxchBench,
    .conf = {"mpyxconf.txt",
             {{LineKind::Text, ""},
              {LineKind::Integer, "%d"},
              {LineKind::Integer, "%d"},
              {LineKind::Integer, "%d"}},
             4,
             "There are only %d parameters in mpyxconf.txt, must be %d."},
    .models = {28, 34},
    .doAllCaption = "DO ALL",
    .btlinkWhenReady = true,
    .folderByModelName = true,
    .crcReport = true,
    .waitOffAll = true,
    .raiseWhileBusy = true,
    .chain = {{StandTest::GetInfo, "Get info", true, false},
              {StandTest::Fsk, "FSK test", true, true, 11},
              {StandTest::BtName, "Set Bluetooth name", true, false, 12},
              {StandTest::Dip, "DIP Switch test"},
              {StandTest::Consumption, "Consumption current"},
              {StandTest::Signal, "Signal"},
              {StandTest::Tok, "4-20mA"},
              {StandTest::Rtc, "Real time clock", true, true, 5, true},
              {StandTest::Mram, "M-RAM test", true, true, 6, true},
              {StandTest::Incl, "Inclinometer"},
              {StandTest::Sd, "SD test", false, true, 8},
              {StandTest::Relay, "Relay", false},
              {StandTest::Hrst, "Hardware reset", false}}};
}  // namespace

TfmManPYXch::TfmManPYXch(QWidget* parent)
    : testwin::StandFrame("fmManPYXch", QString::fromUtf8("Manufacture KAV-8x"), kManPyxchRow, parent) {}
