/*
 * Defines the KAV-8x hardware test window as a stand frame configured by one row: the stand, the
 * bench, the mpyxconf.txt layout, models 28 and 34, and a thirteen-step chain. Four chain steps
 * (Signal, Relay, BtName and Dip) are bound to functions in this file. Each takes the frame and
 * returns whether the step passed, reporting through the frame's addrep. The row also names the
 * static inclinometer calibration, which works on the run's sensor folder and the same report.
 */
#include "testwindows/fm_man_pyxch.h"

#include "factory/identify.h"
#include "factory/inclin_zero.h"
#include "factory/pathtest.h"
#include "factory/relay_test.h"
#include "link/tcol.h"
#include "platform/delphi.h"

platform::LazyWindow<TfmManPYXch> fmManPYXch;

namespace {
using testwin::LineKind;
using testwin::StandFrame;
using testwin::StandTest;

// Bluetooth Classic is taken from this firmware on.
constexpr int kClassicFrom = 325;

// Unlike the 3D stand's bench, this one sets folderFromDeviceTable, and its kit is kitMan83fch.
const testwin::WindowRow kManPyxchBench = {
    {.address = factory::kStandBoardAddress, .folderFromDeviceTable = true},
    testwin::kMan83fchControls,
    testwin::kManPyxchMram,
    nullptr,
    testwin::kWaitDots,
    false,
    factory::kitMan83fch};

// The board named "KAV-" and its factory number, its module switched to Bluetooth Classic; only
// the Classic mode's success is a report line.
bool setbtname(StandFrame& f) {
    factory::StandBench b = f.stand();
    // Without a connection to the stand board the step fails before any option is prepared.
    if (!factory::standConnect(b, true, false)) return false;
    // The time prefix goes on the error and Classic lines only; the name's success line has none.
    const std::string head = nowText() + "> ";
    factory::BTNameOptions o;
    // The plain and 3D firmware thresholds are given the same value.
    o.classicFrom = o.classicFrom3d = kClassicFrom;
    o.nameOk = platform::Format("Set Bluetooth module name: KAV-%d OK", f.ident.sens_zn);
    o.nameError = head + "ERROR Bluetooth module name";
    o.nameErrorEnds = true;
    o.classicOk = head + "Bluetooth : OK";
    o.reportName = false;
    o.classicHint = "Use vbp.325 or higher";
    o.classicCheck = "Check vbp.329.4 or higher";
    o.skipModelsWithoutBluetooth = false;
    o.toLog = true;
    // The board answers at once.
    o.waitMs = 0;
    // The frame is captured by reference and outlives the SetBTName call, so lines reach the
    // frame's report.
    o.report = [&f](const std::string& line) { f.addrep(line); };
    // Only a SetBTName result of 0 passes the step; any other code fails it.
    return factory::SetBTName(f.station, o) == 0;
}

bool pathtest(StandFrame& f) {
    factory::StandBench b = f.stand();
    // Only a pathtest result of 1 passes; any other code fails the Signal step.
    return factory::pathtest(b) == 1;
}

bool relayTest(StandFrame& f) {
    // The relay test is given the ADC selector port, and as with the signal paths, only 1 passes.
    return factory::relayTest(f.station, factory::kManPyxchRelay, f.ports.adc_sel,
                              [&f](const std::string& line) { f.addrep(line); }) == 1;
}

bool dipTest(StandFrame& f) {
    return f.dipTest() == 1;
}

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
              {StandTest::Hrst, "Hardware reset", false}},
    .clientWidth = 794,
    .clientHeight = 301,
    .ownTests = {{StandTest::Signal, pathtest},
                 {StandTest::Relay, relayTest},
                 {StandTest::BtName, setbtname},
                 {StandTest::Dip, dipTest}},
    .inclCalibration = TfmManPYXch::inclinometerCalibration};
}  // namespace

TfmManPYXch::TfmManPYXch(QWidget* parent)
    : testwin::StandFrame("fmManPYXch", QString::fromUtf8("Manufacture KAV-8x"), kManPyxchRow, parent) {}

void TfmManPYXch::inclinometerCalibration(StandFrame& f) {
    // The calibration is given the run's sensor folder, and its lines go to the frame's report.
    factory::inclinZero(f.station, factory::kInclinManPyx, f.run.sensdir,
                        [&f](const std::string& line) { f.addrep(line); });
}
