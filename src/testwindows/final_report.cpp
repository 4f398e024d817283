/*
 * Builds the 3D window's final report. finalReport identifies the sensor with its report lines and
 * makes its folder, then makerep runs the checks in a fixed order through one factory::Report. The
 * first check that fails records its error there and ends the chain. The report is saved whatever
 * the chain's outcome, and the result is true only when saving and every check passed.
 */
#include "testwindows/final_report.h"

#include <QCheckBox>

#include "factory/man_io.h"
#include "factory/norm.h"
#include "factory/report.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "platform/delphi.h"

namespace testwin {

namespace {

constexpr int kCommandWaitMs = 300;
constexpr int kReferenceShots = 5;

// The first echo is on in every finished sensor.
bool firstEcho(factory::Report& rep) {
    std::uint16_t v = 0;
    if (!readRegister(regmap::fl_first_ech, v, manio::kMapped))
        return rep.fail("ERROR: communication err read fl_first_ech");
    // When the flag is not 1, the value read is reported, then 1 is written and the parameter
    // block saved; a failed save is only a report line and the check still passes.
    if (v == 1) {
        rep.lines.push_back("fl_first_ech = 1 ok");
        return true;
    }
    rep.lines.push_back(platform::Format("fl_first_ech = %d", v));
    if (!writeRegister(regmap::fl_first_ech, 1, manio::kMapped))
        return rep.fail("ERROR: communication err w fl_first_ech");
    rep.lines.push_back(rep.st.sbp() == 0 ? "w fl_first_ech = 1, sbp ok;"
                                          : "ERROR: w fl_first_ech = 1, SBP FAIL");
    return true;
}

}  // namespace

bool makerep(TestFrame& f, Bench& b) {
    factory::Station& st = f.station;
    TestRunState& run = f.run;
    factory::Report rep(st);
    const std::string repDir = run.cmpdir + "/rep";
    // Every model's report is filed under the 3D sensor's name.
    const std::string model = mdl_dir(devmodel::k3d);
    const std::string normDir = run.workdir + "/Нормированные/" + model;
    // A stopped report says so: it is no passed one.
    const auto stopped = [&] { return st.stopped() && !rep.fail("Aborted by user"); };
    const auto checks = [&] {
        if (!factory::reportFolder(rep, repDir)) return false;
        if (!folderMade(normDir)) return rep.fail("ERROR: Could not create " + normDir);
        if (!factory::reportJumper(rep) || stopped()) return false;
        std::string angles;
        if (!factory::report3dView(rep, angles) || !factory::reportCurrent(rep)) return false;
        factory::Identity id;
        if (!factory::reportIdentity(rep, id)) return false;
        // The type read by the identity check is kept in the run state.
        run.id.sens_tipw = id.tip;
        rep.lines.push_back(angles);
        if (stopped() || !factory::reportZnum(rep, run.cmpdir, normDir, model, id)) return false;
        if (stopped() || !factory::reportFzag(rep, kCommandWaitMs)) return false;
        const factory::BluetoothCheck bt{.rename = f.cbDoBT->isChecked(),
                                         .mismatchFails = true,
                                         .setBTName = [&b](bool) { return setbtname(b) ? 0 : 1; }};
        if (stopped() || !factory::reportBluetooth(rep, id, bt)) return false;
        if (stopped() || !factory::reportStoredZnum(rep)) return false;
        // Each of the five shots s snapshots only index s into normDir. A stop is checked before
        // each shot, and the chain ends at the first shot that leaves rep.ok false.
        CaptureFirstEcho();
        for (int s = 1; s <= kReferenceShots; ++s) {
            if (stopped()) return false;
            factory::snapshotsAndZeroLevel(rep, {.first = s, .last = s}, normDir, id.vnum, 0);
            if (!rep.ok) return false;
        }
        if (!firstEcho(rep)) return false;
        if (f.Cbsdon->isChecked() && (stopped() || !factory::reportSd(rep, factory::reportFirmware(), true)))
            return false;
        return true;
    };
    // The lambda's own result is not used: rep.ok carries it, so the report is saved even after an
    // early return.
    checks();
    return factory::saveReport(rep, repDir, false) && rep.ok;
}

StepResult finalReport(TestFrame& f, const char*) {
    f.run.fl_abort() = false;
    Bench b = f.bench();
    if (!ConBroadcast(b, true, true) || setdir(b, false) != 0) return StepResult::Failed;
    return makerep(f, b) ? StepResult::Done : StepResult::Failed;
}

}  // namespace testwin
