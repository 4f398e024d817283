// The editor's operations: opening and closing, the modes, the calculations' buttons and the
// interference line tools.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <filesystem>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/fmprolaz_fields.h"
#include "lmaline/lma_tools.h"
#include "mainwindow/busy_gate.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/silent_check.h"

namespace {

using lmafields::intOf;
using lmafields::realOf;

// Bit of the monitor's feature flags that layoutInput turns into the layout's ball input.
constexpr int kBallFlag = 0x200;
// Snapshots whose VerBP is below this make btautoClick return at once.
constexpr int kAutoVersion = 296;
// From this snapshot firmware on, confinterface checks both reread boxes, ManDis fills the cursor
// fields and the layout gets fw295.
constexpr int kServiceVersion = 295;
// A live, connected sensor with fl_nohartfsk set and VerBP below this disables the automatic
// button in FormShow.
constexpr int kFskAutoVersion = 332;

// Lower-cased object name, or an empty string for null. btautoClick and btCalcPomClick compare it
// with "tallfot" and "btauto" to tell the batch timer and the automatic button from other callers.
std::string lowerName(const QObject* o) {
    return o != nullptr ? o->objectName().toLower().toStdString() : std::string();
}

}  // namespace

// Gathers the layout inputs from the monitor, the open snapshot, the link and the register map.
// Without a snapshot both fw295 and pomuse stay false.
lma::LayoutInput Tfmprolaz::layoutInput() const {
    lma::LayoutInput in;
    in.production = lmamonitor::manufactureMode() > 0;
    in.rbman = rbman->isChecked();
    in.fw295 = fot_file != nullptr && fot_file->VerBP >= kServiceVersion;
    in.live = lmaLive();
    in.deviceType = lmaDeviceType();
    in.ball = (lmamonitor::featureFlags() & kBallFlag) != 0;
    in.pomuse = fot_file != nullptr && fot_file->fl_pomuse;
    in.tipInBlock = regmap::tip >= regmap::znum;
    // For example, live with device type 33 gives true, while type 16 on a snapshot that is not
    // live gives false.
    in.liveChannel = in.live && (in.deviceType == 16 || in.deviceType == 33);
    return in;
}

void Tfmprolaz::maninterface() {
    // Silent checks run no handler, so the scheme's kr3clc flag is set beside the box by hand.
    SetCheckedSilent(cbkr3clc, true);
    prlzState.prlz_scheme.kr3clc = true;
    SetCheckedSilent(cbReReadn01, false);
    SetCheckedSilent(cbReReadnkr3, false);
    applyLayout(lma::editorLayout(layoutInput()));
}

void Tfmprolaz::confinterface() {
    SetCheckedSilent(cbkr3clc, false);
    prlzState.prlz_scheme.kr3clc = false;
    // On older snapshots the reread boxes and the decrement field keep whatever they held.
    if (fot_file != nullptr && fot_file->VerBP >= kServiceVersion) {
        SetCheckedSilent(cbReReadn01, true);
        SetCheckedSilent(cbReReadnkr3, true);
        // The field shows the factor in force: in a production mode no settings file has filled it.
        edkdec->setText(lmafields::fmt("%3.1f", prlzState.prlz_kdec));
    }
    applyLayout(lma::editorLayout(layoutInput()));
}

void Tfmprolaz::ManDis() {
    if (fot_file != nullptr && fot_file->VerBP >= kServiceVersion) {
        // Default cursor search values 8, 12 and 3, set only for firmware 295 and later.
        edcurn0->setText(QStringLiteral("8"));
        edcurdn->setText(QStringLiteral("12"));
        edcurkf3->setText(QStringLiteral("3"));
    }
    btWriteRes->setEnabled(!lmaLive());
    rbconf->setChecked(true);
    const int reg = fot_file != nullptr ? fot_file->parWord(regmap::reg) : 0;
    // The channel radio follows the snapshot's reg word: reg 3 checks rbc[2], and reg 0 or above 5
    // checks none of them.
    for (int i = 0; i < 5; ++i) rbc[i]->setChecked(reg == i + 1);
    ed3dch->setText(QString::number(reg));
}

void Tfmprolaz::ShowPom() {
    applyLayout(lma::editorLayout(layoutInput()));
}

void Tfmprolaz::HidePom() {
    // The calc-all and use-line boxes are cleared without their handlers, so nothing uses the
    // hidden interference controls.
    SetCheckedSilent(CBCalcAll, false);
    SetCheckedSilent(cbuseMLn, false);
    applyLayout(lma::editorLayout(layoutInput()));
}

namespace {

// The firmware source folders beside the program.
void GetSrcList(QComboBox* cbsrc) {
    // The list is emptied and left with no item chosen, so no source folder is picked until the
    // operator chooses one.
    cbsrc->clear();
    cbsrc->setEditText(QString());
    const std::filesystem::path base = std::filesystem::path(exesubdir("")) / "source";
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code, a missing or unreadable folder ends the loop and gives an empty list
    // instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
        const std::string n = e.path().filename().string();
        // Only subfolders whose names hold no dot are listed, sorted by name.
        if (e.is_directory(ec) && n.find('.') == std::string::npos) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) cbsrc->addItem(QString::fromStdString(n));
    cbsrc->setCurrentIndex(-1);
}

}  // namespace

void Tfmprolaz::FormShow() {
    // Needs both the snapshot and its view. Each later step reads from them.
    if (fot_file == nullptr || fotwiev.get() == nullptr) return;
    TFotFile& f = *fot_file;
    prlzState.fl_adv = lma::readadv(exesubdir("configs"));
    prlzState.prlz_modified = false;
    f.fl_pomuse = f.interferenceLineInUse();
    prlzState.prlz_nkoef = 0;
    prlzState.prlz_dist = 0;
    prlzState.prlz_zoneset = false;
    prlzState.prlz_busy = 0;
    // The manual and automatic zone fields start at 0 on each opening.
    for (QLineEdit* e : {edp0, edp1, edp0auto}) e->setText(QStringLiteral("0"));
    fotwiev->pom_dec_mode = 3;
    SetCheckedSilent(cbReReadn01, true);
    SetCheckedSilent(cbReReadnkr3, true);
    prlzState.prlz_scheme.kr3clc = cbkr3clc->isChecked();
    prlzState.prlz_scheme.kr3max = prlzState.prlz_scheme.kr31max = 0;
    prlzState.prlz_line.nkr3 = 0;

    // Writing buttons work only live with t_connect above 1. Reread and get-data always work.
    const bool connected = dev_link != nullptr && dev_link->t_connect > 1;
    const bool on = lmaLive() && connected;
    for (QPushButton* b : {btwpr, btsbp, btdefault, BtcleanPrlzBuf}) b->setEnabled(on);
    for (QPushButton* b : {btreread, btgetdata}) b->setEnabled(true);
    btauto->setEnabled(!(on && dev_link->fl_nohartfsk != 0 && dev_link->VerBP < kFskAutoVersion));

    const bool production = lmamonitor::manufactureMode() > 0;
    // Schemes are read only in a production mode, before GetData and the layout that use them.
    if (production) getschems();
    GetData(false);
    SetFullZone();
    if (f.hasPar(regmap::n_kr3)) prlzState.prlz_line.nkr3 = f.parWord(regmap::n_kr3);
    if (f.hasPar(regmap::xn01)) prlzState.prlz_line.n01 = platform::Word(f.parWord(regmap::xn01));
    if (!production) {
        GetUserControls();
        ManDis();
        confinterface();
    } else if (rbman->isChecked()) {
        maninterface();
    } else {
        confinterface();
    }
    if (production && rbman->isChecked() && !prlzState.prlz_schems.empty()) {
        // The saved scheme index is clamped. A negative index or one past the list picks item 0,
        // so index 7 with 5 schemes picks item 0.
        cbchm->setCurrentIndex(std::max(schemindex, 0) < cbchm->count() ? std::max(schemindex, 0) : 0);
        getschemparam();
    }
    // Interference tools show only outside production, with the register tip in the parameter
    // block and the snapshot's interference line in use.
    if (!production && regmap::tip >= regmap::znum && f.fl_pomuse)
        ShowPom();
    else
        HidePom();

    // Getkk fills the source values, which then become the working kr3, kr31 and the first 16 of
    // the 256 source multipliers.
    Getkk();
    prlzState.prlz_line.kr3 = prlzState.prlz_kr3src;
    prlzState.prlz_line.kr31 = prlzState.prlz_kr31src;
    clckr3_1_max();
    std::copy(prlzState.prlz_kksrc.begin(), prlzState.prlz_kksrc.begin() + 16,
              prlzState.prlz_line.kk01.begin());
    ShowData();
    AmpLineToFot(true);
    // The undo copy is taken after the line is shown and pushed, so undo returns to the line as
    // opened.
    saveprlzundo();
    GetSrcList(cbsrc);
    drawcursor();
    fill_cbline();
    f.fl_pomeha_lock = false;
    // The monitor's cursor tracking is saved and switched off. FormClose restores the saved state.
    fl_sledcur = lmamonitor::cursorTracking();
    lmamonitor::setCursorTracking(false);
}

void Tfmprolaz::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // System-made shows, such as restoring from minimised, skip FormShow. inShow_ stops a show
    // raised inside FormShow from running it again.
    if (!event->spontaneous() && !inShow_) {
        inShow_ = true;
        FormShow();
        inShow_ = false;
    }
}

bool Tfmprolaz::FormCloseQuery() {
    // No close while a write, reset, reload or an earlier close question runs.
    if (prlzState.prlz_busy) return false;
    bool allow = true;
    {
        // The busy word stays held through the question, so operations that check prlz_busy refuse
        // meanwhile.
        BusyWord busy(prlzState.prlz_busy);
        if (fotwiev.get() != nullptr) fotwiev->fl_showminln = false;
        // A live, modified line is offered for writing to the sensor with message 152.
        if (lmaLive() && prlzState.prlz_modified && platform::askYesNo(msg(152))) wpr();
        // Alt+F4's refusal applies to one close request only, whatever the answer was.
        if (fl_notclose) allow = false;
        fl_notclose = false;
    }
    return allow;
}

void Tfmprolaz::FormClose() {
    WriteUserControls();
    lmamonitor::setCursorTracking(fl_sledcur);
    if (fotwiev.get() != nullptr) fotwiev->pom_start = fotwiev->pom_end = 0;
    if (fot_file == nullptr) return;
    fot_file->fl_pomeha_lock = false;
    // Offline, the snapshot is reloaded from its file, so unsaved edits are dropped from the view.
    if (!lmaLive()) {
        // What was not written to a file leaves the view with the window.
        fot_file->LoadFromFile(fot_file->FIndex);
        reloadDrawing();
        redrawMonitor();
    }
}

void Tfmprolaz::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    platform::Form::closeEvent(event);
}

// ---- the scheme calculation ----

void Tfmprolaz::btclcClick() {
    prlzState.prlz_scheme.nasp = platform::Word(intOf(ednasp, 0));
    prlzState.prlz_kyellow = realOf(edkyellow, 1);
    prlzState.prlz_scheme.kosl = static_cast<float>(realOf(edkosl, 0));
    // Edkda defaults to 10 and is floored at 1. A field holding 0.5 becomes 1, and the field is
    // rewritten to show it.
    prlzState.prlz_scheme.da = static_cast<float>(realOf(Edkda, 10));
    if (prlzState.prlz_scheme.da < 1) {
        prlzState.prlz_scheme.da = 1;
        Edkda->setText(QStringLiteral("1"));
    }
    if (fotwiev.get() != nullptr) {
        // With a view, the kr3 sources come from the drawing rather than from Getkk.
        prlzState.prlz_kr3src = fotwiev->kr3;
        prlzState.prlz_kr31src = fotwiev->kr3_1;
    }
    prlzState.prlz_line.nkr3 = intOf(ednkr, 0);
    prlzState.prlz_scheme.kr3k = static_cast<float>(realOf(edkkr3, 1));
    prlzState.prlz_scheme.kr31k = static_cast<float>(realOf(edkkr31, 1));
    prlzState.prlz_scheme.kr3max = static_cast<float>(realOf(edkr3max, 0));
    prlzState.prlz_scheme.kr31max = static_cast<float>(realOf(edkr31max, 0));
    for (int i = 0; i < 16; ++i) {
        prlzState.prlz_scheme.k[i] = static_cast<float>(realOf(edk[i], 1));
        // Unreadable sp fields become -1, k fields become 1.
        prlzState.prlz_scheme.sp[i] = static_cast<float>(realOf(edsp[i], -1));
    }
    CalcPrlz();
    ShowData();
    AmpLineToFot(true);
}

void Tfmprolaz::btgetdataClick() {
    // In configuration mode the button copies the snapshot's own line into the result instead of
    // reading a new one.
    if (rbconf->isChecked()) {
        BTSourceToResClick();
        return;
    }
    AmpLineToFot(true);
    GetData(true);
    clckr3_1_max();
    ShowData();
    // The calculation runs through the button, so a disabled calculate button leaves the data
    // unrecalculated.
    btclc->click();
}

// ---- reloading the line ----

void Tfmprolaz::btrereadClick() {
    if (prlzState.prlz_busy || fot_file == nullptr || fotwiev.get() == nullptr) return;
    BusyWord busy(prlzState.prlz_busy);
    if (lmaLive()) {
        // Live, the lock that btCleanPomClick sets is released, so the interference line can be
        // taken from the sensor again.
        fot_file->fl_pomeha_lock = false;
    } else {
        fot_file->LoadFromFile(fot_file->FIndex);
        reloadDrawing();
        redrawMonitor();
    }
    SetCheckedSilent(cbReReadn01, true);
    SetCheckedSilent(cbReReadnkr3, true);
    // nkr3 comes from the view here, while BTSourceToResClick and FormShow read it from the
    // snapshot's parameter.
    prlzState.prlz_line.nkr3 = fotwiev->n_kr3;
    if (fot_file->hasPar(regmap::xn01))
        prlzState.prlz_line.n01 = platform::Word(fot_file->parWord(regmap::xn01));
    Getkk();
    prlzState.prlz_line.kr3 = prlzState.prlz_kr3src;
    prlzState.prlz_line.kr31 = prlzState.prlz_kr31src;
    clckr3_1_max();
    GetData(true);
    ShowData();
    // After a reread the line matches its source, so it is no longer counted as modified.
    prlzState.prlz_modified = false;
}

void Tfmprolaz::BTSourceToResClick() {
    if (fot_file == nullptr) return;
    SetCheckedSilent(cbReReadn01, true);
    SetCheckedSilent(cbReReadnkr3, true);
    // Unlike a reread, nothing is reloaded and the modified flag keeps its value.
    if (fot_file->hasPar(regmap::n_kr3)) prlzState.prlz_line.nkr3 = fot_file->parWord(regmap::n_kr3);
    if (fot_file->hasPar(regmap::xn01))
        prlzState.prlz_line.n01 = platform::Word(fot_file->parWord(regmap::xn01));
    Getkk();
    prlzState.prlz_line.kr3 = prlzState.prlz_kr3src;
    prlzState.prlz_line.kr31 = prlzState.prlz_kr31src;
    std::copy(prlzState.prlz_kksrc.begin(), prlzState.prlz_kksrc.begin() + 16,
              prlzState.prlz_line.kk01.begin());
    clckr3_1_max();
    ShowData();
    AmpLineToFot(true);
}

void Tfmprolaz::BtundoClick() {
    if (prlzState.prlz_busy) return;
    restoreprlzundo();
    AmpLineToFot(false);
    GetData(false);
    ShowData();
    // The restored line is the copy taken at opening or at the last saveprlzundo, so it counts as
    // unmodified.
    prlzState.prlz_modified = false;
}

// ---- the automatic line ----

void Tfmprolaz::btcleanClick() {
    prlzState.prlz_modified = true;
    prlzState.prlz_line.kk01.fill(0);
    for (QLineEdit* e : edres) e->setText(QStringLiteral("0"));
    AmpLineToFot(true);
    ShowData();
}

void Tfmprolaz::btkr3Click() {
    if (tallfot->isActive()) return;
    // With the all-snapshots box checked, the button starts batch kind 1 from state 0 on the
    // tallfot timer instead of calculating once. It is ignored while a batch runs.
    if (cballfot->isChecked()) {
        prlzState.prlz_batchkind = 1;
        prlzState.prlz_batchstate = 0;
        prlzState.fl_newcnf = true;
        tallfot->start();
        return;
    }
    kr3_clk();
}

void Tfmprolaz::btautoClick() {
    btautoClick(btauto);
}

bool Tfmprolaz::batchRunning() const {
    return tallfot->isActive();
}

void Tfmprolaz::btautoClick(QObject* sender) {
    if (fot_file == nullptr || fot_file->VerBP < kAutoVersion) return;
    // While a batch runs, only the tallfot timer may run this. Clicks are ignored.
    if (tallfot->isActive() && lowerName(sender) != "tallfot") return;
    if (cballfot->isChecked() && !tallfot->isActive()) {
        prlzState.prlz_batchkind = 2;
        prlzState.prlz_batchstate = 0;
        if (cblast64->isChecked()) {
            // The monitor's own place in the folder moves with it: the batch steps on from there.
            const int at = SearchLast64();
            if (at >= 0) lmamonitor::showSnapshot(at);
        }
        tallfot->start();
        prlzState.fl_newcnf = true;
        return;
    }
    // Fewer than 5 coefficients stops the calculation with message 125. Inside a batch the batch
    // kind is also set to 3.
    if (prlzState.prlz_nkoef < 5) {
        if (tallfot->isActive()) prlzState.prlz_batchkind = 3;
        platform::showMessage(msg(125, 0) + "\n" + msg(125, 1) + "\n" + msg(125, 2));
        ednkoef->setFocus();
        return;
    }
    // Order matters: the line is cleared before the kr3 step and the interference calculation, and
    // the near-ball cut is applied only after autoLine.
    if (cbCutBall->isChecked()) btcleanClick();
    if (cbautokr3->isChecked()) kr3_clk();
    if (CBCalcAll->isChecked()) btCalcPomClick(sender);
    getinterface();
    if (lma::autoLine(cbinc->isChecked(), prlzState.prlz_line, spectrum(), autoParams()))
        prlzState.prlz_modified = true;
    if (cbCutBall->isChecked()) CutBall();
    ShowData();
    AmpLineToFot(true);
    // Offline, with automatic CNF checked, the snapshot file and both scripts are written, then
    // the interference lock is released.
    if (!lmaLive() && cbautocnf->isChecked()) {
        writefot();
        writecnf();
        writecnf3d();
        fot_file->fl_pomeha_lock = false;
    }
}

// ---- the interference line ----

void Tfmprolaz::btCalcPomClick(QObject* sender) {
    if (sender == nullptr || fotwiev.get() == nullptr || fot_file == nullptr) return;
    const std::string who = lowerName(sender);
    // Calls from the automatic button or the batch timer use the automatic zone. Any other sender
    // uses the edp0 to edp1 fields.
    const bool automatic = who == "btauto" || who == "tallfot";
    int x0 = intOf(edp0, 0), x1 = intOf(edp1, 0);
    if (automatic) {
        x0 = intOf(edp0auto, 0);
        x1 = prlzState.prlz_nkoef;
        if (Cbcutsig->isChecked()) {
            // The zone may be narrowed by autoPomZone over the view's first len+1 samples. Finding
            // no zone ends the calculation with nothing changed.
            const auto z = lma::autoPomZone(
                x0, prlzState.prlz_nkoef, true, intOf(edcutsigw, 1), intOf(edcutsign0, 1),
                std::vector<std::int32_t>(fotwiev->data.begin(), fotwiev->data.begin() + fotwiev->len + 1),
                fotwiev->len);
            if (!z) return;
            x0 = z->x0;
            x1 = z->x1;
        }
    }
    fotwiev->SetPomZone(x0, x1);
    // SetPomZone leaves pom_end at 0 when it rejects the zone. Message 186 is shown and the end
    // field takes the focus.
    if (fotwiev->pom_end == 0) {
        platform::showMessage(msg(186));
        edp1->setFocus();
        return;
    }
    prlzState.prlz_modified = true;
    const bool nolma = cbnolma->isChecked();
    const bool dec = nolma && cbDecLmaPom->isChecked();
    std::array<std::uint16_t, lma::kPomPoints> old{};
    // Old interference values are kept only inside the zone, clamped to 0..kPomPoints, for
    // DecLmaPom to compare.
    if (dec)
        for (int j = std::max(fotwiev->pom_start, 0); j < std::min(fotwiev->pom_end, lma::kPomPoints); ++j)
            old[j] = fotwiev->pomeha[j];
    if (!automatic && nolma) fotwiev->fl_useminln = false;
    // The argument is false only for a manual calculation with cbnolma checked. In that case
    // fl_useminln is also off during the call and is restored from cbuseMLn after it.
    const int leftOut = fotwiev->CalculatePomeha(automatic && nolma ? true : !nolma);
    fotwiev->fl_useminln = cbuseMLn->isChecked();
    // A positive count is reported with message 187.
    if (leftOut > 0) platform::showMessage(platform::Format(msg(187), leftOut));
    if (dec) {
        lma::DecLmaPom(prlzState.prlz_line, old, fotwiev->pomeha, fotwiev->pom_start, fotwiev->pom_end);
        AmpLineToFot(false);
    } else {
        AmpLineToFot(true);
    }
    reloadDrawing();
    GetData(false);
    clckr3_1_max();
    ShowData();
    if (CBCalcAll->isChecked()) {
        // With calc-all, the automatic run's zone is replaced again by the manual fields' zone.
        int a = intOf(edp0, 0), b = intOf(edp1, 0);
        fotwiev->SetPomZone(a, b);
    }
}

void Tfmprolaz::BtCleanPomPartClick() {
    if (fotwiev.get() == nullptr) return;
    int x0 = intOf(edp0, 0), x1 = intOf(edp1, 0);
    fotwiev->SetPomZone(x0, x1);
    // Same zone rejection as btCalcPomClick. The clean is then packed.
    if (fotwiev->pom_end == 0) {
        platform::showMessage(msg(186));
        edp1->setFocus();
        return;
    }
    prlzState.prlz_modified = true;
    fotwiev->CleanPomeha();
    fotwiev->packpom();
    AmpLineToFot(true);
    GetData(false);
    clckr3_1_max();
    ShowData();
}

void Tfmprolaz::btCleanPomClick() {
    if (fotwiev.get() == nullptr || fot_file == nullptr) return;
    prlzState.prlz_modified = true;
    // Live, the cleared line is locked against the sensor's data until a reread, the next opening,
    // the close or an automatic CNF run releases it.
    if (lmaLive()) fot_file->fl_pomeha_lock = true;
    fot_file->ClearPom();
    reloadDrawing();
    fotwiev->CalcWin();
    fotwiev->Paint();
    GetData(true);
    clckr3_1_max();
    ShowData();
}

void Tfmprolaz::zoomIn() {
    if (fotwiev.get() == nullptr) return;
    // "+" widens the amplitude range, as the operators know it.
    for (int i = 0; i < 5; ++i) fotwiev->ZoomOutY();
    redrawMonitor();
}

void Tfmprolaz::zoomOut() {
    if (fotwiev.get() == nullptr) return;
    // "−" does the reverse of zoomIn, with the same five steps.
    for (int i = 0; i < 5; ++i) fotwiev->ZoomInY();
    redrawMonitor();
}
