// The editor's files and its calculation schemes.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/fmprolaz_fields.h"
#include "mainwindow/program_state.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"
#include "platform/ui/silent_check.h"

namespace {

using lmafields::fmt;
using lmafields::intOf;
using lmafields::realOf;

// Resolves a name inside the configs subfolder returned by exesubdir, so every file here is read
// and written next to the program.
std::filesystem::path configFile(const char* name) {
    return std::filesystem::path(exesubdir("configs")) / name;
}

bool productionMode() {
    return lmamonitor::manufactureMode() > 0;
}

// A bit tested against the monitor's feature flags: when set, cbCutBall is shown and
// readUserControls is told to take the related setting.
constexpr int kBallFlag = 0x200;

}  // namespace

// Index 0 always holds the fixed calculated-line entry, so template name i sits at combo index i +
// 1. For example, a scheme whose calcln equals names[2] selects index 3. If prlzln2.txt cannot be
// read, only the fixed entry is listed and prlz_lines keeps whatever it held before.
void Tfmprolaz::fill_cbline() {
    cbline->clear();
    cbline->addItem(QString::fromUtf8("Расчётная линия"));
    cbline->setCurrentIndex(0);
    std::vector<std::string> lines;
    if (!platform::readTextLines(configFile("prlzln2.txt"), lines)) return;
    prlzState.prlz_lines = lma::readTemplateLines(lines, dec_sep);
    const std::vector<std::string> names = lma::templateNames(prlzState.prlz_lines);
    // The preselection follows the scheme chosen in cbchm. With no valid choice, or an empty
    // calcln, the combo stays at index 0.
    const int chosen = cbchm->currentIndex();
    const std::string calcln = chosen >= 0 && chosen < static_cast<int>(prlzState.prlz_schems.size())
                                   ? prlzState.prlz_schems[chosen].calcln
                                   : std::string();
    for (std::size_t i = 0; i < names.size(); ++i) {
        cbline->addItem(QString::fromStdString(names[i]));
        if (!calcln.empty() && names[i] == calcln) cbline->setCurrentIndex(static_cast<int>(i) + 1);
    }
}

// The list and the combo are emptied before reading, so a missing prlz_sch.txt leaves both empty.
// Their entries are added in the same order, so a combo index is also a vector index.
void Tfmprolaz::getschems() {
    prlzState.prlz_schems.clear();
    cbchm->clear();
    std::vector<std::string> lines;
    if (!platform::readTextLines(configFile("prlz_sch.txt"), lines)) return;
    prlzState.prlz_schems = lma::readSchemes(lines);
    for (const lma::Scheme& s : prlzState.prlz_schems) cbchm->addItem(QString::fromStdString(s.name));
}

// The whole scheme list is rewritten each time. This is called after every add and every delete.
void Tfmprolaz::writechm() {
    if (!platform::writeTextLines(configFile("prlz_sch.txt"),
                                  lma::writeSchemes(prlzState.prlz_schems, dec_sep)))
        platform::showMessage("Write file error");
}

// With no valid selection, only the 16 coefficients are reset to 1 and the other scheme fields
// keep their values. Otherwise the scheme is copied into prlz_scheme, and also into prlz_line
// (n01, nkr3) and prlz_srpr.
void Tfmprolaz::getschemparam() {
    const int i = cbchm->currentIndex();
    if (i < 0 || i >= static_cast<int>(prlzState.prlz_schems.size())) {
        prlzState.prlz_scheme.k.fill(1);
        return;
    }
    const lma::Scheme& s = prlzState.prlz_schems[static_cast<std::size_t>(i)];
    prlzState.prlz_scheme.k = s.k;
    prlzState.prlz_scheme.kr3k = s.kr3k;
    prlzState.prlz_scheme.kr31k = s.kr31k;
    prlzState.prlz_srpr = s.sr_pr;
    prlzState.prlz_scheme.fldec = s.fl_dec;
    prlzState.prlz_scheme.nasp = s.nasp;
    prlzState.prlz_scheme.kosl = s.kosl;
    prlzState.prlz_scheme.fla1 = s.fl_a1;
    prlzState.prlz_scheme.fla2 = s.fl_a2;
    prlzState.prlz_scheme.da = s.dA;
    prlzState.prlz_scheme.flda = s.fl_da;
    prlzState.prlz_line.n01 = s.n01;
    prlzState.prlz_line.nkr3 = s.nkr3;
    prlzState.prlz_scheme.kr3clc = s.kr3clc;
}

// The chosen scheme is copied into the state first, then the line list is rebuilt for it. The data
// is then reread and shown, and the calculation is run through a click on btclc.
void Tfmprolaz::cbchmSelect() {
    getschemparam();
    fill_cbline();
    Getkk();
    GetData(false);
    clckr3_1_max();
    ShowData();
    btclc->click();
}

// Schemes are matched by exact name. A match is overwritten in place after the operator confirms.
// A new name is appended to both the vector and the combo, keeping their indices aligned, and is
// refused once kMaxSchemes are stored.
void Tfmprolaz::btaddClick() {
    const std::string name = cbchm->currentText().toStdString();
    auto found = std::find_if(prlzState.prlz_schems.begin(), prlzState.prlz_schems.end(),
                              [&](const lma::Scheme& s) { return s.name == name; });
    std::size_t at;
    if (found != prlzState.prlz_schems.end()) {
        if (!platform::askYesNo(msg(201))) return;
        at = static_cast<std::size_t>(found - prlzState.prlz_schems.begin());
    } else {
        if (prlzState.prlz_schems.size() >= static_cast<std::size_t>(lma::kMaxSchemes)) {
            platform::showMessage(platform::Format("Не более %d схем", lma::kMaxSchemes));
            return;
        }
        prlzState.prlz_schems.emplace_back();
        cbchm->addItem(QString::fromStdString(name));
        at = prlzState.prlz_schems.size() - 1;
    }
    lma::Scheme& s = prlzState.prlz_schems[at];
    s.name = name;
    for (int i = 0; i < 16; ++i) s.k[i] = static_cast<float>(realOf(edk[i], 1));
    s.kr3k = static_cast<float>(realOf(edkkr3, 1));
    s.kr31k = static_cast<float>(realOf(edkkr31, 1));
    s.kosl = static_cast<float>(realOf(edkosl, 1));
    s.dA = static_cast<float>(realOf(Edkda, 10));
    // A step below 1 is raised to 1 and the field shows the corrected value, so 0.5 is stored and
    // displayed as 1.
    if (s.dA < 1) {
        s.dA = 1;
        Edkda->setText(QStringLiteral("1"));
    }
    s.fl_dec = cbdec->isChecked();
    s.fl_a1 = cba1->isChecked();
    s.fl_a2 = cba2->isChecked();
    s.fl_da = CBda->isChecked();
    s.kr3clc = cbkr3clc->isChecked();
    s.nasp = platform::Word(intOf(ednasp, 0));
    s.n01 = platform::Word(intOf(edn01, 16));
    s.nkr3 = platform::Word(intOf(ednkr, 50));
    // sr_pr has no field of its own here; it is taken from the state that getschemparam last
    // filled.
    s.sr_pr = prlzState.prlz_srpr;
    // Index 0, the fixed calculated-line entry, is stored as an empty calcln. fill_cbline then
    // leaves such a scheme at index 0.
    s.calcln = cbline->currentIndex() > 0 ? cbline->currentText().toStdString() : std::string();
    writechm();
}

// The entry is erased at the same index from the vector and the combo so the two stay aligned. The
// first remaining scheme is selected, or none when the list is empty, and the file is rewritten.
void Tfmprolaz::btdelClick() {
    const int i = cbchm->currentIndex();
    if (prlzState.prlz_schems.empty() || i < 0 || i >= static_cast<int>(prlzState.prlz_schems.size())) return;
    prlzState.prlz_schems.erase(prlzState.prlz_schems.begin() + i);
    cbchm->removeItem(i);
    cbchm->setEditText(QString());
    cbchm->setCurrentIndex(cbchm->count() > 0 ? 0 : -1);
    writechm();
}

int Tfmprolaz::chosenSchemeIndex() const {
    // The schemes are listed only once the editor has opened in a production mode; until then
    // the stored choice stands, or saving the settings would overwrite it with "none".
    return cbchm->count() == 0 ? schemindex : cbchm->currentIndex();
}

// The current choice is copied into schemindex before savecfg so that the saved settings carry it.
void Tfmprolaz::rxsbSavCfgClick() {
    schemindex = cbchm->currentIndex();
    if (MainWindowFace* f = mainWindow()) f->savecfg();
}

// Coefficients come from the state, flags from the check boxes and numbers from the fields. The
// viewer's factors are filled only when a viewer exists; otherwise they keep UserControls' own
// values.
lma::UserControls Tfmprolaz::userControls() const {
    lma::UserControls u;
    u.kyellow = prlzState.prlz_kyellow;
    u.kdec = prlzState.prlz_kdec;
    u.nkoef = prlzState.prlz_nkoef;
    u.inc = cbinc->isChecked();
    u.curln = cbcurln->isChecked();
    u.cutsig = Cbcutsig->isChecked();
    u.pom0 = intOf(edp0, 0);
    u.pom1 = intOf(edp1, 1);
    u.autocnf = cbautocnf->isChecked();
    u.useMinLn = cbuseMLn->isChecked();
    u.pom0auto = intOf(edp0auto, 0);
    u.calcAll = CBCalcAll->isChecked();
    u.showMinLn = cbShowmln->isChecked();
    u.cutn0 = intOf(edcutsign0, 1);
    u.cutw = intOf(edcutsigw, 1);
    u.autoKr3 = cbautokr3->isChecked();
    u.cutBall = cbCutBall->isChecked();
    if (fotwiev.get() != nullptr) {
        u.kpom = fotwiev->PomKoef;
        u.kpns = fotwiev->kpns;
        u.lnmul = fotwiev->ln_mul;
        u.kpom2 = fotwiev->pomKoef2;
        u.kpnsKr3 = fotwiev->kpnsKr3;
    }
    return u;
}

// Nothing is written in production mode. The file's present lines, or an empty list when it cannot
// be read, are handed to writeUserControls together with the current controls and the snapshot's
// fl_pomuse.
void Tfmprolaz::WriteUserControls() {
    if (productionMode()) return;
    const std::filesystem::path file = configFile("prlzu.txt");
    std::vector<std::string> present;
    if (!platform::readTextLines(file, present)) present.clear();
    const bool pomuse = fot_file != nullptr && fot_file->fl_pomuse;
    const bool written =
        platform::writeTextLines(file, lma::writeUserControls(present, userControls(), pomuse, dec_sep));
    // The file is written at nearly every field the operator leaves: a disk that refuses it is
    // told once, and again only after a write has succeeded in between.
    if (!written && !userFileFailed_)
        platform::showMessage("Disk write error " + file.string(), {}, platform::DialogKind::Error);
    userFileFailed_ = !written;
}

void Tfmprolaz::GetUserControls() {
    // cbCutBall is shown or hidden by the feature bit before any settings are applied.
    const bool ball = (lmamonitor::featureFlags() & kBallFlag) != 0;
    cbCutBall->setVisible(ball);
    lma::UserControls u;
    std::vector<std::string> lines;
    // When prlzu.txt cannot be read, u keeps its defaults and those defaults are still applied
    // below.
    if (platform::readTextLines(configFile("prlzu.txt"), lines))
        lma::readUserControls(lines, prlzState.fl_adv != 0, ball, u);
    prlzState.prlz_kyellow = u.kyellow;
    prlzState.prlz_kdec = u.kdec;
    prlzState.prlz_nkoef = u.nkoef;
    SetCheckedSilent(cbinc, u.inc);
    SetCheckedSilent(cbcurln, u.curln);
    SetCheckedSilent(Cbcutsig, u.cutsig);
    SetCheckedSilent(cbautocnf, u.autocnf);
    SetCheckedSilent(cbautokr3, u.autoKr3);
    SetCheckedSilent(CBCalcAll, u.calcAll);
    SetCheckedSilent(cbCutBall, u.cutBall);
    edp0->setText(QString::number(u.pom0));
    edp1->setText(QString::number(u.pom1));
    edp0auto->setText(QString::number(u.pom0auto));
    edcutsign0->setText(QString::number(u.cutn0));
    edcutsigw->setText(QString::number(u.cutw));
    if (fotwiev.get() != nullptr) {
        fotwiev->fl_useminln = u.useMinLn;
        fotwiev->fl_showminln = u.showMinLn;
        fotwiev->ln_mul = u.lnmul;
        fotwiev->PomKoef = u.kpom;
        fotwiev->pomKoef2 = u.kpom2;
        fotwiev->kpns = u.kpns;
        fotwiev->kpnsKr3 = u.kpnsKr3;
        SetCheckedSilent(cbuseMLn, fotwiev->fl_useminln);
        SetCheckedSilent(cbShowmln, fotwiev->fl_showminln);
        edmulmin->setText(fmt("%3.2f", fotwiev->ln_mul));
        Getpomzone();
        // With cbcurln checked, the coefficient count is replaced by the viewer's CurLn, after
        // Getpomzone has run.
        if (cbcurln->isChecked()) prlzState.prlz_nkoef = fotwiev->CurLn;
        edkpom->setText(fmt("%3.1f", fotwiev->PomKoef));
        edkpn->setText(fmt("%3.1f", fotwiev->kpns));
        edkr3n->setText(fmt("%3.1f", fotwiev->kpnsKr3));
    }
    // A count of 0 or less leaves ednkoef's text as it was.
    if (prlzState.prlz_nkoef > 0) ednkoef->setText(QString::number(prlzState.prlz_nkoef));
    edkdec->setText(fmt("%3.1f", prlzState.prlz_kdec));
    edkyellow->setText(fmt("%3.1f", prlzState.prlz_kyellow));
}
