// A production run: reading the controls, the fixed order of the steps, stopping, and the
// folder layout the steps share.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "factory/runner.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace {
bool ticked(const QCheckBox* b) {
    return b->isChecked();
}
// Text that does not parse gives 0. Larger values wrap to their low 16 bits, so 70000 becomes
// 4464.
std::uint16_t word(const QLineEdit* e) {
    return static_cast<std::uint16_t>(platform::StrToIntDef(e->text().toStdString(), 0));
}
}  // namespace

void TfmManufacture::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // FormShow runs only for shows the program asks for; a spontaneous show from the window system
    // does not refill the controls.
    if (!event->spontaneous()) FormShow();
}

// Every way out of the window (its frame's close, Esc, the end of the modal loop) ends here.
void TfmManufacture::done(int result) {
    // A window that is already hidden closes without the query, so FormClose runs at most once per
    // visible session.
    if (!isVisible()) {
        platform::Form::done(result);
        return;
    }
    // FormCloseQuery refuses while a run is busy or the FSK test is active, and then the window
    // stays open.
    if (!FormCloseQuery()) return;
    FormClose();
    platform::Form::done(result);
}

// Copies the controls into run and returns a mask of what is missing; 0 lets the run start. As
// side effects, it clears the VNum edit text and the snapshot-count field when they are required
// but zero.
std::uint16_t TfmManufacture::GetPar() {
    std::uint16_t flags = 0;
    run.man_fast = ticked(CheckBoxFast);
    double d = 0;
    // Distance text that does not parse gives 0.
    run.man_dist = strtofloatx(edL->text().toStdString(), d) ? static_cast<float>(d) : 0.0f;
    const int posIndex = cbDir->findText(cbDir->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // The flange width is added only when L0 is ticked and the position text is found in cbDir at
    // kKo6 or later. flangeW is read one past the model row, so row 0 reads flangeW[1].
    if (ticked(cbl0) && posIndex >= kKo6) {
        const int row = getdevindex(cbDevType->currentText().toStdString());
        run.man_dist += static_cast<float>(flangeW[row + 1]);
    }
    bool anyPoint = false;
    // Column 0 of each gain row is always false. The boxes sit four per gain step, so u=1, r=2
    // reads cbUR[5].
    for (int u = 0; u < 4; ++u) {
        run.man_ur[u][0] = false;
        for (int r = 1; r <= 4; ++r) {
            run.man_ur[u][r] = ticked(cbUR[4 * u + r - 1]);
            anyPoint = anyPoint || run.man_ur[u][r];
        }
    }
    run.man_pos = cbDir->currentText().toStdString();
    if (!anyPoint) flags |= kNoUR;
    run.man_vnum = static_cast<std::uint16_t>(platform::StrToIntDef(cbVnum->currentText().toStdString(), 0));
    ku = strtofloatdefx(EdKU->text().toStdString(), 1);
    // A zero VNum is accepted when any of cbsvn, cbf0sl, cbgloop, cbglp1f0 or cbclimat130 is
    // ticked. Otherwise the edit is cleared, and unless CheckBoxAll is ticked the run is refused.
    if (run.man_vnum == 0 && !ticked(cbsvn) && !ticked(cbf0sl) && !ticked(cbgloop) && !ticked(cbglp1f0) &&
        !ticked(cbclimat130)) {
        cbVnum->setEditText({});
        if (!ticked(CheckBoxAll)) flags |= kNoVnum;
    }
    run.man_glp1f0 = ticked(cbglp1f0);
    // The tolerance is 100 by default and is lowered to 5 below when cbl0 is ticked.
    run.man_tol = 100;
    run.man_ops.reset();
    // The position's list index is set as a bit of man_ops, ahead of the box bits; a text not in
    // the list sets none.
    if (posIndex >= 0) run.man_ops.set(static_cast<std::size_t>(posIndex));
    const std::pair<QCheckBox*, ManOp> boxes[] = {
        {cbAmp, opAmp},       {CBFot, opFot},   {cbl0, opL0},     {cbrange1, opRange1},
        {cbrange2, opRange2}, {cbNorm, opNorm}, {cbCMP, opCMP},   {cba, opTest},
        {cbf0sl, opF0sl},     {cbsvn, opSvn},   {cbincl, opIncl}, {cbTok, opTok}};
    for (const auto& [b, op] : boxes)
        if (ticked(b)) run.man_ops.set(op);
    if (ticked(cbl0)) run.man_tol = 5;
    if (PgCtrlOperations->currentWidget() == tsflashdop && !edzn->text().isEmpty()) run.man_ops.set(opZn);
    if (ticked(cbgloop) || ticked(cbglp1f0)) run.man_ops.set(opGloop);
    const std::pair<QCheckBox*, ManOp> more[] = {
        {cbWFZ, opWFZ}, {cbRFZ, opRFZ},       {cbDFZ, opDFZ},    {cbrtc, opRtc}, {cbclimat130, opClimat130},
        {cbrep, opRep}, {cbgetglp, opGetGlp}, {cbmram, opMram},  {cbcrc, opCrc}, {cbfsk1, opFsk1},
        {cbfzn, opFzn}, {cbddr, opDdr},       {cbrepL0, opRepL0}};
    for (const auto& [b, op] : more)
        if (ticked(b)) run.man_ops.set(op);
    if (ticked(cbBTName) || ticked(cbbtname2)) run.man_ops.set(opBTName);
    // Only bits from opAmp to opRepL0 count, and range1 and range2 are skipped. With only cbrange1
    // ticked, the mask still gets kNoOperation.
    bool anyOperation = false;
    for (int op = opAmp; op <= opRepL0; ++op)
        if (op != opRange1 && op != opRange2 && run.man_ops.test(static_cast<std::size_t>(op)))
            anyOperation = true;
    if (!anyOperation) flags |= kNoOperation;
    run.man_tip = getdevcode(cbDevType->currentText().toStdString());
    run.man_n0mb1 = word(edn0mb1);
    run.man_n0mb2 = word(edn0mb2);
    run.man_n01 = word(edn01);
    run.man_n02 = word(edn02);
    run.man_nmax1 = word(ednmax1);
    run.man_nmax2 = word(ednmax2);
    run.man_numfot = word(EdNumFot);
    // Zero snapshots with CBFot ticked is refused, and the field is cleared.
    if (run.man_numfot == 0 && ticked(CBFot)) {
        EdNumFot->clear();
        flags |= kNoSnapshotCount;
    }
    return flags;
}

std::string TfmManufacture::Get_Dir(const std::string& root, const std::string& dir, std::uint16_t VN,
                                    int Action, int range, int DevType, int U, int R, int) const {
    return station.Get_Dir(root, dir, VN, Action, range, DevType, U, R);
}

StepResult TfmManufacture::writeHardwareConfig() {
    platform::OpenFileRequest request;
    request.initialDir = odfz.InitialDir.toStdString();
    request.filter = "Конфигурация аппаратуры|*.fzg";
    const std::string file = platform::chooseOpenFile(request);
    // Cancelling the dialog still returns Done, so the run goes on to the next step.
    if (file.empty()) return StepResult::Done;  // nothing chosen, nothing to write
    odfz.FileName = QString::fromStdString(file);
    // The chosen file's folder becomes the dialog's next start folder and is saved to mandir.txt
    // before the block is read and written.
    odfz.InitialDir = QString::fromStdString(std::filesystem::path(file).parent_path().string());
    savepar();
    GetFZ(0);
    WriteFZ(0);
    return StepResult::Done;
}

StepResult TfmManufacture::notAvailable(const std::string& name) {
    log(name + ": not available");
    return StepResult::Failed;
}

void TfmManufacture::btDOClick() {
    // tl is stopped on both the start and the stop path.
    tl->stop();
    if (run.man_busy) {
        // Only a request: the run ends itself once the step under way has seen it, and the button
        // takes no click before then.
        pb1->setValue(0);
        run.man_stop = true;
        if (dev_link) dev_link->fl_stopSearch = 1;
        btDO->setEnabled(false);
        // Raised settings are not restored here; endRun restores them once the run has ended.
        if (run.man_devraised) restoreAfterRun = true;
        return;
    }
    // Settings still raised from earlier are restored before a new run begins.
    if (run.man_devraised) restoreDevDefaults();
    pb1->setValue(0);
    run.man_busy = true;
    run.man_stop = false;
    // main runs the whole sequence before returning and calls endRun itself. man_rerun then marks
    // that at least one run has happened.
    main();
    log("");
    run.man_rerun = true;
}

void TfmManufacture::main() {
    btDO->setText(QString::fromUtf8("СТОП"));
    // Lets the event loop paint the STOP label before the long work starts.
    platform::processMessages();
    run.man_repfile.clear();
    const std::uint16_t flags = GetPar();
    const auto has = [](int op) { return manRun.man_ops.test(static_cast<std::size_t>(op)); };
    // From the second run on, the steps that talk to the unit first need ConBroadcast to succeed.
    // The first run skips this check, since FormShow already called ConBroadcast.
    if (run.man_rerun && (has(opAmp) || has(opFot) || has(opIncl) || has(opRtc) || has(opRep))) {
        if (!ConBroadcast()) {
            endRun();
            return;
        }
    }
    // Each missing item adds one line to a single message. With no VNum and no U/R ticked, the
    // message has two lines, and no step runs.
    if (flags != 0) {
        std::string s;
        if (flags & kNoOperation) s += "Что делать?\n";
        if (flags & kNoVnum) s += "Укажите VNum;\n";
        if (flags & kNoUR) s += "Укажите U/R;\n";
        if (flags & kNoSnapshotCount) s += "Кол-во фот?\n";
        platform::showMessage(s);
        endRun();
        return;
    }
    // With no link the version counts as 0, which takes the verBP < 261 branch of step 3.
    const int verBP = dev_link ? dev_link->VerBP : 0;
    // Steps 1 and 25 set endNow by reference, and runSteps receives the same variable.
    bool endNow = false;
    // The list order is the order of the run. Each entry's boolean after the name is evaluated
    // once, now, from the operations GetPar set.
    const std::vector<factory::Step> steps = {
        {1, "DoFot", has(opFot),
         [this, &endNow] {
             // Model 22 at the ko position waits five seconds before the snapshots, and
             // oplog->DelLust is called afterwards.
             if (run.man_tip == 22 && run.man_pos == "ko") {
                 log("Waiting 5sec...");
                 manPause(5000, false);
                 if (oplog) oplog->DelLust();
             }
             StepResult r = StepResult::Failed;
             try {
                 r = DoFot();
             } catch (const FotFolderError& e) {
                 // A snapshot folder that cannot be made ready ends the whole run.
                 log(e.what());
                 endNow = true;
                 return r;
             }
             // The direction may advance after DoFot returns, and AfterFot can still turn the
             // result into Failed.
             autoAdvance();
             if (!AfterFot()) r = StepResult::Failed;
             return r;
         }},
        {2, "man_amperr", true,
         [] {
             // This step always runs, so the amplitude error list is empty before GetAmpL0 and
             // AmplWriteErrors.
             manRun.man_amperr.clear();
             return StepResult::Done;
         }},
        {3, "GetAmpL0",
         (has(opAmp) && !has(opFot) && verBP >= 261) || ((has(opAmp) || has(opL0)) && verBP < 261),
         [this] { return GetAmpL0(); }},
        {4, "DEV restore", cb3gf->isChecked() && devmodel::among(devmodel::kDevRestoreAfterAmp, run.man_tip),
         [this] { return restoreDev() ? StepResult::Done : StepResult::Failed; }},
        {5, "AmplWriteErrors", true, [this] { return AmplWriteErrors(); }},
        {6, "Norm", has(opNorm) || has(opCMP), [this] { return Norm(); }},
        {7, "CleanDevList", true,
         [] {
             // Runs on every pass, between Norm and SetVnum.
             if (dev_link) dev_link->CleanDevList();
             return StepResult::Done;
         }},
        {8, "SetVnum", has(opSvn), [this] { return SetVnum(); }},
        {9, "SledF0", has(opF0sl), [this] { return SledF0(); }},
        {10,
         "GetTok",
         has(opTok),
         [this] { return GetTok() ? StepResult::Done : StepResult::Failed; },
         true,
         {"ОШИБКА калибровки токового выхода", "Операция прервана."}},
        {11, "Test", has(opTest), [this] { return Test(); }},
        {12, "SetZNum", has(opZn), [this] { return SetZNum(); }},
        {13, "SetGloop", has(opGloop), [this] { return SetGloop(); }},
        {14, "WriteFZ", has(opWFZ), [this] { return writeHardwareConfig(); }},
        {15, "ReadFZ", has(opRFZ),
         [this] {
             ReadFZ();
             return StepResult::Done;
         }},
        {16, "DelFZ", has(opDFZ),
         [this] {
             DelFZ();
             return StepResult::Done;
         }},
        {17, "makerep", has(opRep), [this] { return makerep(); }},
        {18, "SetBTName", has(opBTName),
         [this] { return SetBTName(true) == 0 ? StepResult::Done : StepResult::Failed; }},
        {19, "Setincl", has(opIncl),
         [this] {
             if (Setincl()) return StepResult::Done;
             // A failed zero reports Stopped rather than Failed when the operator has asked to
             // stop.
             return run.man_stop ? StepResult::Stopped : StepResult::Failed;
         }},
        {20, "RTCTest", has(opRtc),
         [this] {
             RTCTest();
             return StepResult::Done;
         }},
        {21, "climat130", has(opClimat130), [this] { return climat130(); }},
        {22, "getCMPGlp", has(opGetGlp),
         [this] {
             // Only a missing folder is the sequencer's to name; the other failures said their own.
             const int r = getCMPGlp();
             if (r == 0) log("OK");
             // getCMPGlp returns -2 for missing comparison material.
             if (r == -2) log("Материалы не найдены");
             return r == 0 ? StepResult::Done : StepResult::Failed;
         }},
        {23, "MRAMTest", has(opMram),
         [this] {
             MRAMTest(0);
             return StepResult::Done;
         }},
        {24, "CRCCheck", has(opCrc),
         [this] { return CRCCheck() == 0 ? StepResult::Done : StepResult::Failed; }},
        {25, "FSK", has(opFsk1),
         [this, &endNow] {
             // No sensor: the run ends here.
             if (!ConBroadcast()) return endNow = true, StepResult::Failed;
             // tfsk keeps running after main returns, so endRun leaves man_busy set and the STOP
             // label in place while the test is active.
             startFskTest();
             return StepResult::Done;
         }},
        {26, "getFZName", has(opFzn), [this] { return getFZName(); }},
        {27, "DDRTest", has(opDdr),
         [this] {
             DDRTest();
             return StepResult::Done;
         }},
        {28, "remakezl0", has(opRepL0), [this] { return remakezl0(); }},
    };
    factory::runSteps(station, steps, endNow);
    // endRun also runs after a step ends the sequence early, so the button is always re-enabled.
    endRun();
}

// Restores deferred settings and allows searching again. It resets the label and man_busy only
// when the FSK test is not running; the button is re-enabled either way.
void TfmManufacture::endRun() {
    lbStep->clear();
    if (restoreAfterRun) {
        restoreAfterRun = false;
        restoreDevDefaults();
    }
    if (!tfsk->isActive()) {
        btDO->setText(QString::fromUtf8("Сделать"));
        run.man_busy = false;
    }
    btDO->setEnabled(true);
    if (dev_link) dev_link->fl_stopSearch = 0;
    log("===== FINISH =====");
}

void TfmManufacture::autoAdvance() {
    // Advancing needs both cbautodir and CBFot to be ticked.
    if (!cbautodir->isChecked() || !CBFot->isChecked()) return;
    const int i = cbDir->currentIndex();
    int next = -1;
    // Models in kAutoAdvance go from kKo to kOslo to kOkno. Model 11 goes only from kKo to kOslo,
    // and every other case keeps the current position.
    if (devmodel::among(devmodel::kAutoAdvance, run.man_tip)) {
        if (i == kKo) next = kOslo;
        if (i == kOslo) next = kOkno;
    } else if (run.man_tip == 11 && i == kKo) {
        next = kOslo;
    }
    if (next < 0) return;
    {
        // The blocker keeps the index change from firing cbDir's handlers, and SetControls is then
        // called exactly once.
        const QSignalBlocker quiet(cbDir);
        cbDir->setCurrentIndex(next);
    }
    SetControls(cbDir);
}
