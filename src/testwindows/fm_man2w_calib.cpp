// The two-wire window's calibrations and settings: the current output against the board on the
// RS-485 port, the inclinometer, the SD card, the Bluetooth name, the minimum current, the save
// command, the CNF file; their buttons and their links of the do-all chain.
#include <QPushButton>

#include "factory/inclin_zero.h"
#include "factory/man2w_calib.h"
#include "factory/man2w_settings.h"
#include "factory/setlink.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "testwindows/fm_man2w.h"

namespace {
using F = testwin::TestFrame;
constexpr int kBoardAddress = 254;
}  // namespace

std::vector<F::ChainLink> TfmMan2w::chain2w() {
    // The signal test hands on to the calibration only from the ceiling bench; without the
    // Bluetooth name the chain finishes after the SD test.
    return {
        {"SIGNAL TEST", &F::signalTestStep, nullptr, true},
        {"Current DAC calibration", [this](F&) { return tokStep2w(); }},
        {"SD test", [this](F&) { return sdStep(); }},
        {"Set Bluetooth name", [this](F&) { return btNameStep2w(); }, &F::btNameChosen},
        {"Minimum Current", [this](F&) { return mincurStep(); }, &F::btNameChosen},
    };
}

void TfmMan2w::connectCalibrations() {
    QObject::connect(btSD, &QPushButton::clicked, this, [this] { btSDClick(); });
    QObject::connect(btfcnf, &QPushButton::clicked, this, [this] { btfcnfClick(); });
}

std::function<void(const std::string&)> TfmMan2w::reportLine() {
    return [this](const std::string& line) {
        testwin::Bench b = bench();
        testwin::addrep(b, line);
    };
}

// The finish

void TfmMan2w::finish2w(bool everyStepPassed) {
    testwin::Bench b = bench();
    testwin::finish(b, everyStepPassed);
    if (fl_sbp) savepar();
    fl_sbp = false;
    run.fl_doall = false;
}

void TfmMan2w::chainFinish(bool everyStepPassed) {
    finish2w(everyStepPassed);
}

// The current output

StepResult TfmMan2w::tokStep2w() {
    // Only a calibration that ran and was saved passes: without the port, the board or the sensor
    // nothing was calibrated, and a stopped one was not finished.
    if (com485 == 0) {
        station.log("ADC COM = 0; Check m2wconf.txt");
        return StepResult::Failed;
    }
    StepResult r = StepResult::Failed;
    factory::TwoWireBench l = line();
    // A STOP during the searches ends the step as well: they give up at once, and the stop stays
    // set for the calibration to see.
    const bool board = factory::instrumentLink(l, kBoardAddress);
    if (!board) {
        station.log(station.stopped() ? factory::kCurTexts2w.stopped : "No Current calibration board");
    } else {
        setdir();
        if (!connect(true, false)) {
            if (station.stopped()) station.log(factory::kCurTexts2w.stopped);
        } else if (curcal()) {
            r = StepResult::Done;
        }
    }
    if (r != StepResult::Done && station.stopped()) r = StepResult::Stopped;
    fl_sbp = true;
    factory::setlink(comfsk, factory::kFskSide, factory::LinkOpening::BySearch);
    return r;
}

bool TfmMan2w::curcal() {
    factory::TwoWireBench l = line();
    return factory::curcal2w(l, run.sensdir, reportLine());
}

void TfmMan2w::btTokClick() {
    guarded([this] {
        startOwnRun();
        const StepResult r = tokStep2w();
        counted(r);
        finish2w(r == StepResult::Done);
    });
}

// The inclinometer

bool TfmMan2w::inclin() {
    return factory::inclinZero(station, factory::kInclinMan2w, run.sensdir, reportLine());
}

void TfmMan2w::btInclinClick() {
    guarded([this] {
        run.fl_abort() = false;
        setdir();
        if (!connect(false, false)) return;
        inclin();
        savepar();
    });
}

// The SD card

StepResult TfmMan2w::sdStep() {
    setdir();
    if (!dev_link || dev_link->t_connect < 2) connect(false, false);
    return factory::sdtest2w(station, run.sensdir, run.rez_code) ? StepResult::Done : StepResult::Failed;
}

void TfmMan2w::btSDClick() {
    guarded([this] {
        startOwnRun();
        counted(sdStep());
        finish2w(true);
    });
}

// The Bluetooth name, the minimum current, the save

StepResult TfmMan2w::btNameStep2w() {
    station.log(writeznum() ? "znum.txt ok" : "znum.txt err");
    factory::TwoWireBench l = line();
    return factory::setbtname2w(l, reportLine()) ? StepResult::Done : StepResult::Failed;
}

void TfmMan2w::btSetBTNameClick() {
    guarded([this] {
        startOwnRun();
        counted(btNameStep2w());
        finish2w(true);
    });
}

StepResult TfmMan2w::mincurStep() {
    factory::TwoWireBench l = line();
    return factory::mincur(l, cur_min) ? StepResult::Done : StepResult::Failed;
}

bool TfmMan2w::savepar() {
    factory::TwoWireBench l = line();
    return factory::savepar(l, reportLine());
}

// The CNF file

bool TfmMan2w::makecnf(bool block, bool zl0line) {
    const TFotFile* fot = station.monitor().snapshot();
    if (!fot) return false;
    return factory::makecnf(station, *fot, run.sensdir, run.id.sens_vn, block, zl0line);
}

void TfmMan2w::btfcnfClick() {
    // This button has no busy gate.
    TFotFile* fot = station.monitor().snapshot();
    if (!fot) return;
    const factory::CnfUnit u = factory::FotCnf(station, *fot, run.workdir);
    if (u.sens_vn == 0) return;
    run.id.sens_tip = u.sens_tip;
    run.id.sens_vn = u.sens_vn;
    run.sensdir = u.sensdir;
    run.cmpdir = u.cmpdir;
}
