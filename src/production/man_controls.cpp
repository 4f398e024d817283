// The production window's controls keep each other consistent: one handler unticks what excludes
// the control just used and fills the defaults of the model and the position.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "production/fm_manufacture.h"

namespace {

// U/R templates by position group (okno/patr, ko, ko6, ko15, ko30/ko45, oslo): four groups of
// U 0..3, each four characters for R 1..4.
struct Template {
    // Device model codes that share this row of templates. templateOf returns the first row whose
    // list holds the model.
    std::initializer_list<int> models;
    // Indexed by templateGroup's result, 0 to 5. In each string, a '1' marks a U/R point and '-'
    // leaves it out. A blank separates the four U groups.
    const char* group[6];
};
// A model listed in no row gets no template. modelTemplate then leaves the U/R boxes as they are.
const Template kTemplates[] = {
    {{0, 1},
     {"1111 1111 1111 1111", "1111 1111 1111 1111", "1111 1111 1111 1111", "1111 1111 1111 1111",
      "1111 1111 1111 1111", "1111 1111 1111 1111"}},
    {{2},
     {"---- 11-- ---- ----", "---- 11-- ---- ----", "-1-- ---- ---- ----", "---- 11-- ---- ----",
      "---- 11-- ---- ----", "---- 11-- ---- ----"}},
    {{3},
     {"---- -11- ---- ----", "---- -11- ---- ----", "--1- ---- ---- ----", "---- -11- ---- ----",
      "---- -11- ---- ----", "---- -11- ---- ----"}},
    {{4},
     {"---- 111- 111- ---1", "---- 1111 111- ----", "--1- ---- ---- ----", "---- 1111 111- ----",
      "---- 1111 111- ----", "---- 1111 ---- ---1"}},
    {{5},
     {"---- -1-- ---- ----", "-1-- -1-- ---- ----", "-1-- ---- ---- ----", "-1-- -1-- ---- ----",
      "-1-- -1-- ---- ----", "---- -1-- ---- ----"}},
    {{6, 9},
     {"---- -1-- ---- ----", "-1-- -1-- ---- ----", "-1-- ---- ---- ----", "-1-- -1-- ---- ----",
      "-1-- -1-- ---- ----", "-1-- ---- ---- ----"}},
    {{7, 8},
     {"---- 1-1- --1- --11", "---- 1-1- --1- --11", "--1- ---- ---- ----", "---- 1-1- --1- --11",
      "---- 1-1- --1- --11", "---- 1-1- --1- --11"}},
    {{10, 16},
     {"1--- ---- ---- ----", "---- ---- ---- ----", "1--- ---- ---- ----", "---- ---- ---- ----",
      "---- ---- ---- ----", "1--- ---- ---- ----"}},
    {{11},
     {"---- 1--- ---- ----", "---- 1--- ---- ----", "1--- ---- ---- ----", "---- 1--- ---- ----",
      "---- 1--- ---- ----", "---- 1--- ---- ----"}},
    {{12},
     {"---- ---- --11 ----", "1-11 ---- ---- ----", "--1- ---- ---- ----", "1-1- ---- --11 ----",
      "---1 ---1 --11 ----", "1-1- ---- --11 ----"}},
    {{13},
     {"-1-- ---- --11 ----", "1111 ---- ---- ----", "-1-- ---- ---- ----", "111- ---- --11 ----",
      "-1-1 ---1 --11 ----", "111- ---- --11 ----"}},
    {{14, 26, 28, 34, 41},
     {"---- 1-1- --11 ----", "---- 1-1- --11 ----", "--1- ---- ---- ----", "---- 1-1- --11 ----",
      "---- ---- --11 ----", "---- 1-1- --11 ----"}},
    {{15},
     {"---- 111- --11 ----", "---- 111- --11 ----", "-1-- ---- ---- ----", "---- 111- --11 ----",
      "---- -1-- --11 ----", "---- 111- --11 ----"}},
    {{17},
     {"---- 1--- --11 ----", "1-11 ---- ---- ----", "--1- ---- ---- ----", "1-1- ---- --11 ----",
      "---1 ---1 --11 ----", "--1- 1--- --11 ----"}},
    {{18, 25, 27, 39, 42},
     {"---- 1-1- --11 ----", "1-11 ---- ---- ----", "--1- ---- ---- ----", "1-1- ---- --11 ----",
      "---1 ---1 --11 ----", "--1- 1-1- --11 ----"}},
    {{19, 23},
     {"---- 11-- --11 ----", "1111 ---- ---- ----", "-1-- ---- ---- ----", "1-1- ---- --11 ----",
      "---- -1-- --11 ----", "---- 11-- --11 ----"}},
    {{20},
     {"-1-- 1-1- --11 ----", "1111 ---- ---- ----", "-1-- ---- ---- ----", "1-1- ---- --11 ----",
      "-1-- ---- --11 ----", "-11- 1-1- --11 ----"}},
    {{21, 29, 30, 33, 40, 43, 44},
     {"1--- ---- ---- ----", "1--- ---- ---- ----", "1--- ---- ---- ----", "1--- ---- ---- ----",
      "1--- ---- ---- ----", "1--- ---- ---- ----"}},
    {{22},
     {"---- ---1 ---- ----", "---1 ---- ---- ----", "---1 ---- ---- ----", "---1 ---- ---- ----",
      "---1 ---1 ---- ----", "---- ---1 ---- ----"}},
    {{24},
     {"1-11 ---- ---- ----", "1-11 ---- ---- ----", "--1- ---- ---- ----", "1-11 ---- ---- ----",
      "1-11 ---- ---- ----", "1-11 ---- ---- ----"}},
    {{31, 32, 35, 36, 37, 38},
     {"---- ---- ---- ----", "---- ---- ---- ----", "---- ---- ---- ----", "---- ---- ---- ----",
      "---- ---- ---- ----", "---- ---- ---- ----"}},
};

// Maps a position to its column in kTemplates. Any other position gives -1, so templateOf returns
// nullptr.
int templateGroup(int pos) {
    switch (pos) {
        case kOkno:
        case kPatr:
            return 0;
        case kKo:
            return 1;
        case kKo6:
            return 2;
        case kKo15:
            return 3;
        case kKo30:
        case kKo45:
            return 4;
        case kOslo:
            return 5;
        default:
            return -1;
    }
}

// Example: model 22 at kKo6 gives group 2, so the result is "---1 ---- ---- ----". That means only
// U0 R4 is marked.
const char* templateOf(int model, int pos) {
    const int g = templateGroup(pos);
    if (g < 0) return nullptr;
    for (const Template& t : kTemplates)
        for (int m : t.models)
            if (m == model) return t.group[g];
    return nullptr;
}

// Default gain factor per model: for example 22 gives 6.81, and an unlisted model gives 4.
// gainFactor does not use this for models 5, 6 and 9.
double kuOf(int model) {
    switch (model) {
        case 11:
            return 5.1;
        case 12:
        case 13:
            return 6.52;
        case 14:
        case 15:
        case 24:
        case 26:
        case 28:
        case 30:
        case 34:
        case 41:
        case 43:
            return 5.7;
        case 17:
        case 20:
        case 21:
            return 3.3;
        case 22:
            return 6.81;
        default:
            return 4;
    }
}

// At okno, these models have range 2 unticked by modelListAndPosition.
constexpr int kOknoSingleRange[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 22,
                                    23, 25, 26, 27, 28, 34, 39, 41, 42};
// At oslo, these models have range 2 ticked by modelListAndPosition.
constexpr int kOsloTwoRange[] = {8, 12, 13, 16, 17, 18, 19, 20, 22, 23, 25, 26, 27, 28, 34, 39, 41, 42};
// At oslo, these models start range 1 at n0 = 15 instead of 10.
constexpr int kOsloN0Of15[] = {11, 12, 13, 15, 17, 18, 19, 20, 23};

// Unticks each box through SetCheckedSilent. No toggled handler runs, so clearing never starts
// another SetControls pass.
void off(std::initializer_list<QCheckBox*> boxes) {
    for (QCheckBox* b : boxes) SetCheckedSilent(b, false);
}

}  // namespace

// The order matters: SetCheckBoxes restores rememberedCalibration by index into this list.
std::vector<QCheckBox*> TfmManufacture::calibrationBoxes() const {
    return {cbddr, cbincl, cbTok, cbrtc, cbmram, cbcrc, cbfsk1, cbfzn, cbbtname2};
}

// The order matters: rememberedSnapshot is restored by index into this list.
std::vector<QCheckBox*> TfmManufacture::snapshotBoxes() const {
    return {cbAmp, cbl0, CBFot, cbautodir};
}

void TfmManufacture::wire() {
    // A box's handler runs on every change of its state, by the operator or by code; only
    // SetCheckedSilent passes it by.
    const std::initializer_list<QCheckBox*> controlled = {
        cbURDef, cbAmp,       CBFot,    cbl0, cbincl, cbTok, cbf0sl, cbgloop,  cbglp1f0,
        cbrtc,   cbclimat130, cbfzn,    cba,  cbNorm, cbCMP, cbrep,  cbgetglp, cbrepL0,
        cbsvn,   cb220,       cbBTName, cbzn, cbWFZ,  cbRFZ, cbDFZ};
    // Each box passes itself as sender. The rules then match the box by its lower-cased
    // objectName.
    for (QCheckBox* b : controlled) connect(b, &QCheckBox::toggled, this, [this, b] { SetControls(b); });
    // The 16 U/R point boxes. handMadePoints finds them by pointer, not by name.
    for (QCheckBox* b : cbUR) connect(b, &QCheckBox::toggled, this, [this, b] { SetControls(b); });
    // cbr[i] sets cbUR[4*i] to cbUR[4*i+3], and cbu[i] sets cbUR[i], [4+i], [8+i] and [12+i]. Each
    // of those boxes whose state changes runs its own SetControls first, then the row or column
    // box runs it once more.
    for (int i = 0; i < 4; ++i) {
        connect(cbr[i], &QCheckBox::toggled, this, [this, i](bool on) {
            for (int r = 0; r < 4; ++r) cbUR[4 * i + r]->setChecked(on);
            SetControls(cbr[i]);
        });
        connect(cbu[i], &QCheckBox::toggled, this, [this, i](bool on) {
            for (int u = 0; u < 4; ++u) cbUR[4 * u + i]->setChecked(on);
            SetControls(cbu[i]);
        });
    }
    // Sets all 16 points and all eight row and column boxes. Their own handlers then run as well,
    // and setting a grid box again to the state it already has changes nothing.
    connect(cbur, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox* b : cbUR) b->setChecked(on);
        for (int i = 0; i < 4; ++i) {
            cbr[i]->setChecked(on);
            cbu[i]->setChecked(on);
        }
        SetControls(cbur);
    });
    // Any tick change goes to the metrology check, not to SetControls.
    connect(cbmetrolog, &QCheckBox::toggled, this, [this] { cbmetrologClick(); });
    // The position reaches the rules both when an item is picked and when typed text is finished.
    connect(cbDir, &QComboBox::activated, this, [this] { SetControls(cbDir); });
    connect(cbDir->lineEdit(), &QLineEdit::editingFinished, this, [this] { SetControls(cbDir); });
    connect(cbDevType, &QComboBox::activated, this, [this] { SetControls(cbDevType); });
    // Each edit of the number field runs the rules; extraPage then ticks cbzn.
    connect(edzn, &QLineEdit::textChanged, this, [this] { SetControls(edzn); });
    // getCheckBoxes remembers the boxes while they are still ticked, before the page just left
    // clears them. Silent off() calls clear without side effects. The setChecked(false) calls run
    // their handlers, so, for example, unticking cbAmp also lets zeroLevelNeedsAmplitude untick
    // cbl0.
    connect(PgCtrlOperations, &QTabWidget::currentChanged, this, [this](int now) {
        QWidget* shown = PgCtrlOperations->widget(now);
        QWidget* hidden = PgCtrlOperations->widget(prevPage_);
        prevPage_ = now;
        getCheckBoxes(shown);
        if (hidden == TabSheetFot) {
            off({cbgloop, cbrtc, cbcrc, cbfsk1, cbmram});
            for (QCheckBox* b : {cbAmp, cbl0, CBFot}) b->setChecked(false);
        } else if (hidden == TabSheetCalibration) {
            off({cbgloop, cbbtname2, cbrtc, cbcrc, cbfsk1, cbmram, cbclimat130, cbglp1f0, cbfzn});
            for (QCheckBox* b : {cbincl, cbTok, cbf0sl}) b->setChecked(false);
        } else if (hidden == TabSheetPostprocessing) {
            off({cbgloop});
            for (QCheckBox* b : {cbNorm, cbCMP, cba}) b->setChecked(false);
        }
        // Called after the clears, so it sees the boxes as the page change left them.
        PgCtrlOperationsChange();
    });
    connect(dirEd1, &QLineEdit::textChanged, this, [this] { dirEd1Change(); });
    connect(btDO, &QPushButton::clicked, this, [this] { btDOClick(); });
    connect(btcon, &QPushButton::clicked, this, [this] { btconClick(); });
    connect(btreset, &QPushButton::clicked, this, [this] { btresetClick(); });
    connect(bthrst, &QPushButton::clicked, this, [this] { bthrstClick(); });
    connect(btrfbf, &QPushButton::clicked, this, [this] { btrfbfClick(); });
    connect(btsd, &QPushButton::clicked, this, [this] { btsdClick(); });
    connect(btrel, &QPushButton::clicked, this, [this] { btrelClick(); });
    connect(BtWVnum, &QPushButton::clicked, this, [this] { BtWVnumClick(); });
    connect(trel, &QTimer::timeout, this, [this] { trelTimer(); });
    bindFieldHandlers();
    wireZeroLevel();
    // The timer is stopped, so each start sets man_climattimeout only once.
    connect(tclimattimeout, &QTimer::timeout, this, [this] {
        run.man_climattimeout = true;
        tclimattimeout->stop();
    });
}

// A model listed in kMetrologyLess cannot keep metrology ticked. The untick is silent, so this
// handler does not run again.
void TfmManufacture::cbmetrologClick() {
    const int model = getdevcode(cbDevType->currentText().toStdString());
    if (cbmetrolog->isChecked() && devmodel::among(devmodel::kMetrologyLess, model))
        SetCheckedSilent(cbmetrolog, false);
}

// A null page gives an empty name, and nothing is remembered. keep empties the vector before
// filling it, so its size always equals the box count.
void TfmManufacture::getCheckBoxes(QWidget* page) {
    const QString name = page ? page->objectName().toLower() : QString();
    const auto keep = [](const std::vector<QCheckBox*>& boxes, std::vector<bool>& into) {
        into.clear();
        for (QCheckBox* b : boxes) into.push_back(b->isChecked());
    };
    if (name == QLatin1String("tabsheetfot")) keep(calibrationBoxes(), rememberedCalibration);
    if (name == QLatin1String("tabsheetcalibration")) keep(snapshotBoxes(), rememberedSnapshot);
}

// Restores only up to the shorter length. With nothing remembered yet, no box changes. setChecked
// runs each box's handler.
void TfmManufacture::SetCheckBoxes() {
    const auto restore = [](const std::vector<QCheckBox*>& boxes, const std::vector<bool>& from) {
        for (std::size_t i = 0; i < boxes.size() && i < from.size(); ++i) boxes[i]->setChecked(from[i]);
    };
    if (PgCtrlOperations->currentIndex() == 1) restore(calibrationBoxes(), rememberedCalibration);
    if (PgCtrlOperations->currentIndex() == 0) restore(snapshotBoxes(), rememberedSnapshot);
}

namespace {

using Box = QCheckBox* TfmManufacture::*;
using T = TfmManufacture;

// The control whose change the rules answer, with the model chosen at the time.
struct ControlChange {
    // The control that changed, or null.
    QObject* sender;
    // Compared with the literal names in the rule tables.
    QString name;  // lower case
    // Device code of cbDevType's current text.
    int model;
    // True when model is 0 or more. templates, zero-level placement and position captures treat a
    // model that is not known differently.
    bool known;
    bool is(const char* n) const { return name == QLatin1String(n); }
    bool isAny(std::initializer_list<const char*> names) const {
        for (const char* n : names)
            if (is(n)) return true;
        return false;
    }
};

// Index of the exact current text in cbDir's list, or -1 when typed text matches no item.
int pos(const T& w) {
    return w.cbDir->findText(w.cbDir->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}
// Moves the position with cbDir's signals blocked, so no handler runs. Later rules still read the
// new position through pos.
void setPos(T& w, int p) {
    const QSignalBlocker quiet(w.cbDir);
    w.cbDir->setCurrentIndex(p);
}
void off(T& w, const std::vector<Box>& boxes) {
    for (Box b : boxes) SetCheckedSilent(w.*b, false);
}
// Shows the flange value of the current model, taken from flangeW at getdevindex + 1.
void showFlange(T& w) {
    const int row = getdevindex(w.cbDevType->currentText().toStdString());
    w.edflange->setText(QString::fromStdString(platform::FloatToStr(w.flangeW[row + 1], dec_sep)));
}
// Model 22, or a model not known, takes the zero level at ko instead of ko6.
bool zeroLevelAtKo(const ControlChange& c) {
    return c.model == 22 || !c.known;
}

// What ticking or changing a control unticks: the controls' names, the boxes.
struct Clears {
    std::initializer_list<const char*> senders;
    std::vector<Box> boxes;
};
// Cleared by cbincl and, in kLateClears, by cbtok and cbrtc.
const std::vector<Box> kInclSet = {&T::cbgetglp, &T::cbBTName, &T::cbclimat130, &T::cbgloop, &T::cbf0sl,
                                   &T::cbsvn,    &T::cbAmp,    &T::cbl0,        &T::cbNorm,  &T::cbCMP,
                                   &T::CBFot,    &T::cbrep,    &T::cbrepL0};
// The operations that exclude each other, cleared before the model and position rules look at the
// boxes.
const Clears kOperationClears[] = {
    {{"cbbtname"}, {&T::cbgetglp, &T::cbzn, &T::cbWFZ, &T::cbRFZ, &T::cbDFZ}},
    {{"cbincl"}, kInclSet},
    {{"cbf0sl"},
     {&T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbclimat130, &T::cbrtc, &T::cbcrc, &T::cbfsk1,
      &T::cbfsk2, &T::cbmram, &T::cbTok, &T::cbgloop, &T::cbincl, &T::cbAmp, &T::cbl0, &T::cbNorm, &T::cbCMP,
      &T::CBFot, &T::cbrep, &T::cbrepL0}},
    {{"cbclimat130"},
     {&T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbf0sl, &T::cbrtc, &T::cbcrc, &T::cbfsk1, &T::cbfsk2,
      &T::cbmram, &T::cbTok, &T::cbgloop, &T::cbincl, &T::cbAmp, &T::cbl0, &T::cbNorm, &T::cbCMP, &T::CBFot,
      &T::cbrep, &T::cbrepL0}},
    {{"cbsvn"},
     {&T::cbgetglp, &T::cbrtc, &T::cbcrc, &T::cbmram, &T::cbTok, &T::cbincl, &T::cbAmp, &T::cbl0, &T::cbNorm,
      &T::cbCMP, &T::CBFot, &T::cbrep, &T::cbrepL0}},
    {{"cbnorm", "cbcmp"},
     {&T::cbfzn, &T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbclimat130, &T::cbrtc, &T::cbcrc, &T::cbfsk1,
      &T::cbfsk2, &T::cbmram, &T::cbTok, &T::cbgloop, &T::cbincl, &T::cbsvn, &T::cbf0sl, &T::cbAmp, &T::cbl0,
      &T::cbrep, &T::cbrepL0}},
    {{"cbrep"}, {&T::cbfzn,  &T::cbgetglp, &T::cbbtname2, &T::cbclimat130, &T::cbrtc, &T::cbcrc,  &T::cbfsk1,
                 &T::cbmram, &T::cbTok,    &T::cbgloop,   &T::cbincl,      &T::cbsvn, &T::cbf0sl, &T::cbAmp,
                 &T::cbl0,   &T::cbNorm,   &T::cbCMP,     &T::cbWFZ,       &T::cbRFZ, &T::cbDFZ}},
    {{"cbrepl0"}, {&T::cbfzn,  &T::cbbtname2, &T::cbclimat130, &T::cbrtc,  &T::cbcrc,    &T::cbfsk1,
                   &T::cbmram, &T::cbTok,     &T::cbgloop,     &T::cbincl, &T::cbgetglp, &T::cbBTName,
                   &T::cbf0sl, &T::cbsvn,     &T::cbAmp,       &T::cbl0,   &T::cbNorm,   &T::cbCMP,
                   &T::CBFot,  &T::cbWFZ,     &T::cbRFZ,       &T::cbDFZ}},
    {{"cbgetglp"},
     {&T::cbbtname2, &T::cbrep,  &T::cbrepL0, &T::cbclimat130, &T::cbrtc,  &T::cbcrc, &T::cbfsk1,
      &T::cbfsk2,    &T::cbmram, &T::cbTok,   &T::cbgloop,     &T::cbincl, &T::cbsvn, &T::cbf0sl,
      &T::cbAmp,     &T::cbl0,   &T::cbNorm,  &T::cbCMP,       &T::cbWFZ,  &T::cbRFZ, &T::cbDFZ}},
    // The snapshot boxes clear the calibrations; amplitude and zero level also the post-processing.
    {{"cbfot", "cbamp", "cbl0"},
     {&T::cbfzn, &T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbzn, &T::cbrtc, &T::cbcrc, &T::cbfsk1,
      &T::cbfsk2, &T::cbmram, &T::cbgloop, &T::cbTok, &T::cbincl, &T::cbsvn, &T::cbf0sl, &T::cbrep,
      &T::cbrepL0, &T::cbclimat130}},
    {{"cbamp", "cbl0"}, {&T::cbNorm, &T::cbCMP}},
};
// The calibrations and the gain-step test, cleared once the model and position rules are done.
const Clears kLateClears[] = {
    {{"cbtok", "cbrtc"}, kInclSet},
    {{"cba"},
     {&T::cbfzn, &T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbclimat130, &T::cbgloop, &T::cbf0sl,
      &T::cbsvn, &T::cbAmp, &T::cbl0, &T::cbTok, &T::cbincl, &T::cbrtc, &T::cbcrc, &T::cbfsk1, &T::cbfsk2,
      &T::cbmram}},
    {{"cbfzn"},
     {&T::cbfsk2, &T::cbgetglp, &T::cbf0sl, &T::cbAmp, &T::cbl0, &T::cbNorm, &T::cbCMP, &T::CBFot, &T::cbrep,
      &T::cbrepL0}},
};
// Every entry that names the sender is applied, whether the box was ticked or unticked. cbamp and
// cbl0 therefore get both of their lists. The clears are silent and cause no cascade.
void clearAll(T& w, const ControlChange& c, const Clears* begin, const Clears* end) {
    for (const Clears* k = begin; k != end; ++k)
        if (c.isAny(k->senders)) off(w, k->boxes);
}

// Boxes of which only one may be ticked: ticking one unticks the other.
struct Pair {
    const char* name;
    Box ticked, other;
};
// Each pair is listed both ways, so either box excludes the other.
const Pair kPairs[] = {{"cbglp1f0", &T::cbglp1f0, &T::cbgloop},
                       {"cbgloop", &T::cbgloop, &T::cbglp1f0},
                       {"cbrep", &T::cbrep, &T::cbrepL0},
                       {"cbrepl0", &T::cbrepL0, &T::cbrep}};

// Only ticking the box unticks its partner. Unticking it leaves the partner as it is.
void exclusivePairs(T& w, const ControlChange& c) {
    for (const Pair& p : kPairs)
        if (c.is(p.name) && (w.*p.ticked)->isChecked()) off(w, {p.other});
}

// The extra page: numbering, the name and the configuration block exclude each other.
void extraPage(T& w, const ControlChange& c) {
    // Numbering excludes the name, the configuration block and the repeats.
    if (c.is("cbzn") || c.is("edzn")) {
        off(w, {&T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbWFZ, &T::cbRFZ, &T::cbDFZ, &T::cbrep,
                &T::cbrepL0});
        // Typing a number ticks numbering silently.
        if (c.is("edzn")) SetCheckedSilent(w.cbzn, true);
        // Ticking numbering puts the cursor in the number field.
        if (c.is("cbzn") && w.cbzn->isChecked()) w.edzn->setFocus();
    }
    // cbWFZ, cbRFZ and cbDFZ exclude each other: every one of the three except the sender is
    // unticked.
    if (c.isAny({"cbwfz", "cbrfz", "cbdfz"})) {
        off(w, {&T::cbgetglp, &T::cbBTName, &T::cbbtname2, &T::cbzn});
        for (QCheckBox* b : {w.cbWFZ, w.cbRFZ, w.cbDFZ})
            if (b != c.sender) SetCheckedSilent(b, false);
        {
            // Blocked so that clearing the text does not emit textChanged, which would run
            // SetControls(edzn) and tick cbzn again.
            const QSignalBlocker quiet(w.edzn);
            w.edzn->clear();
        }
        off(w, {&T::cbrep});
        // Only cbWFZ keeps cbrepL0.
        if (!c.is("cbwfz")) off(w, {&T::cbrepL0});
    }
}

// The model, the VNum list and the position.
void modelListAndPosition(T& w, const ControlChange& c) {
    // Only a change of model, VNum list or position goes on.
    if (!c.isAny({"cbdevtype", "cbvnum", "cbdir"})) return;
    // After a VNum choice, the next change of model or position empties the VNum edit text.
    if (w.run.man_vnumdrop && !c.is("cbvnum")) {
        w.cbVnum->setEditText({});
        w.run.man_vnumdrop = false;
    }
    if (c.is("cbvnum")) w.run.man_vnumdrop = true;
    // The VNum list is rebuilt on each of these three changes.
    w.Fill_cbVnum();
    if (c.is("cbdevtype")) {
        // man_tip holds the model most recently chosen.
        w.run.man_tip = c.model;
        // A model with metrology gets the box back.
        w.cbmetrolog->setEnabled(!devmodel::among(devmodel::kMetrologyLess, c.model));
        // A new model brings the template back, so modelTemplate refills the U/R boxes later in
        // the same pass.
        if (!w.cbURDef->isChecked()) SetCheckedSilent(w.cbURDef, true);
    }
    // Model 7 forces CheckBoxAll ticked and takes CheckBoxFast out of the operator's hands.
    if (c.model == 7) {
        w.CheckBoxAll->setChecked(true);
        w.CheckBoxFast->setEnabled(false);
    } else {
        w.CheckBoxFast->setEnabled(true);
    }
    // Range 2 by position and model, read after any position change of this pass.
    const int p = pos(w);
    if (p == kOkno && devmodel::among(kOknoSingleRange, c.model)) SetCheckedSilent(w.cbrange2, false);
    if (p == kKo && c.model == 22) SetCheckedSilent(w.cbrange2, false);
    if (p == kOslo && devmodel::among(kOsloTwoRange, c.model)) SetCheckedSilent(w.cbrange2, true);
}

// Run before the model and position rules, so those rules see the boxes that are still ticked.
void operationClears(T& w, const ControlChange& c) {
    clearAll(w, c, std::begin(kOperationClears), std::end(kOperationClears));
}

// A hand-made point set is no longer the template.
void handMadePoints(T& w, const ControlChange& c) {
    // Works for the cbUR, cbr and cbu containers alike by comparing pointers.
    const auto among = [&](const auto& boxes) {
        return std::find(boxes.begin(), boxes.end(), c.sender) != boxes.end();
    };
    // The untick runs cbURDef's handler, a full nested SetControls, before this pass goes on. With
    // cbURDef unticked, modelTemplate then leaves the hand-made points alone.
    if (among(w.cbUR) || among(w.cbr) || among(w.cbu) || c.sender == w.cbur) w.cbURDef->setChecked(false);
}

// The zero level is measured at ko6 (at ko for model 22 and unknown models), with the amplitude.
void zeroLevel(T& w, const ControlChange& c) {
    // Acts only when the zero level is ticked.
    if (!c.is("cbl0") || !w.cbl0->isChecked()) return;
    // Example: model 22 goes to ko, and model 5 goes to ko6.
    setPos(w, zeroLevelAtKo(c) ? kKo : kKo6);
    // The zero level needs the amplitude and snapshot captures, so both are ticked silently.
    SetCheckedSilent(w.cbAmp, true);
    SetCheckedSilent(w.CBFot, true);
    showFlange(w);
    off(w, {&T::cbfzn, &T::cbgetglp, &T::cbgloop, &T::cbTok, &T::cbrtc, &T::cbcrc, &T::cbfsk1, &T::cbfsk2,
            &T::cbmram, &T::cbincl, &T::cbsvn, &T::cbf0sl, &T::cbrep, &T::cbrepL0, &T::cbclimat130});
}

// The zero level needs the amplitude capture.
void zeroLevelNeedsAmplitude(T& w, const ControlChange& c) {
    // Unticking the amplitude unticks the zero level with its handler. In that nested pass,
    // zeroLevel returns at once.
    if (c.is("cbamp") && w.cbl0->isChecked() && !w.cbAmp->isChecked()) w.cbl0->setChecked(false);
}

// A new model moves the amplitude capture off okno/patr and the zero level to its position.
void modelPosition(T& w, const ControlChange& c) {
    // Acts only on a model change.
    if (!c.is("cbdevtype")) return;
    const int p = pos(w);
    // The amplitude cannot stay at okno or patr: model 5 moves to ko6, and others move to ko.
    if (w.cbAmp->isChecked() && (p == kOkno || p == kPatr)) setPos(w, c.model == 5 ? kKo6 : kKo);
    // The zero level follows the new model to ko or ko6. The flange is shown only at ko6.
    if (w.cbl0->isChecked()) {
        if (zeroLevelAtKo(c)) {
            setPos(w, kKo);
        } else {
            setPos(w, kKo6);
            showFlange(w);
        }
    }
}

// A new position chooses its captures.
void positionCaptures(T& w, const ControlChange& c) {
    // Acts only on a position change.
    if (!c.is("cbdir")) return;
    int p = pos(w);
    // The unticks run the boxes' handlers, so nested passes see both captures off.
    if (p == kOkno || p == kPatr) {
        w.cbAmp->setChecked(false);
        w.cbl0->setChecked(false);
    }
    p = pos(w);
    // At okno, only the snapshot capture stays.
    if (p == kOkno) {
        off(w, {&T::cbAmp, &T::cbl0});
        SetCheckedSilent(w.CBFot, true);
    }
    // The far ko positions take both captures. At ko, the zero level is added only for known
    // models other than 22.
    if (p == kKo || p == kKo15 || p == kKo30 || p == kKo45) {
        if (p == kKo && c.model != 22 && c.known) SetCheckedSilent(w.cbl0, true);
        SetCheckedSilent(w.cbAmp, true);
        SetCheckedSilent(w.CBFot, true);
        // Range 2 is locked off here. rangeTwoEnabled unlocks it only outside the ko positions.
        SetCheckedSilent(w.cbrange2, false);
        w.cbrange2->setEnabled(false);
    }
    // At ko6, the zero level and flange apply to known models other than 22.
    if (p == kKo6) {
        if (c.model != 22 && c.known) {
            SetCheckedSilent(w.cbl0, true);
            showFlange(w);
        }
        SetCheckedSilent(w.cbAmp, true);
        SetCheckedSilent(w.cbrange2, false);
        w.cbrange2->setEnabled(false);
    }
    // At oslo, models 11 and 12 take no amplitude, and no model takes the zero level.
    if (p == kOslo) {
        SetCheckedSilent(w.cbAmp, c.model != 11 && c.model != 12);
        SetCheckedSilent(w.cbl0, false);
        SetCheckedSilent(w.CBFot, true);
    }
    // Normalisation or comparison ticked overrides every capture set above.
    if (w.cbNorm->isChecked() || w.cbCMP->isChecked()) off(w, {&T::cbAmp, &T::cbl0, &T::CBFot});
}

// Always, while the amplitude capture is chosen: its position and distance.
void amplitudeDistance(T& w, const ControlChange& c) {
    // Runs on any change, not only position changes, for as long as the amplitude stays ticked.
    if (!w.cbAmp->isChecked()) return;
    int p = pos(w);
    // The amplitude is moved off okno or patr to the zero level's position.
    if (p == kOkno || p == kPatr) setPos(w, zeroLevelAtKo(c) ? kKo : kKo6);
    p = pos(w);
    if (p == kKo || p == kOslo) {
        // With cb220 ticked, models 4 and 7 read the distance of model 5.
        int code = c.model;
        if ((c.model == 4 || c.model == 7) && w.cb220->isChecked()) code = 5;
        // Distance from lptlk at the model's index + 1. "%5.1f" shows 12.5 as " 12.5".
        const double d = w.lptlk[getdevindexbycode(code) + 1];
        w.edL->setText(QString::fromStdString(platform::Format("%5.1f", d)));
    }
    // Without the zero level, the far positions get fixed distances.
    if (!w.cbl0->isChecked()) {
        if (p == kKo15) w.edL->setText(QStringLiteral("15000"));
        if (p == kKo30) w.edL->setText(QStringLiteral("30000"));
        if (p == kKo45) w.edL->setText(QStringLiteral("38000"));
    }
}

// Range 1's bounds by position.
void rangeOneByPosition(T& w, const ControlChange& c) {
    // These defaults stay for okno, patr and unmatched positions. For example, kKo45 gives 90, 220
    // and 315.
    int n0mb = 0, n0 = 10, nmax = 215;
    switch (pos(w)) {
        case kKo:
            nmax = 75;
            break;
        case kKo6:
            nmax = 50;
            break;
        case kKo15:
            n0 = 60, nmax = 140;
            break;
        case kKo30:
            n0 = 150, nmax = 220;
            break;
        case kKo45:
            n0mb = 90, n0 = 220, nmax = 315;
            break;
        case kOslo:
            // At oslo, n0 is 15 for the models in kOsloN0Of15, otherwise 10.
            n0 = devmodel::among(kOsloN0Of15, c.model) ? 15 : 10;
            break;
        default:
            break;
    }
    w.edn0mb1->setText(QString::number(n0mb));
    w.edn01->setText(QString::number(n0));
    w.ednmax1->setText(QString::number(nmax));
}

void snapshotsPerPoint(T& w, const ControlChange& c) {
    const int p = pos(w);
    // On these senders, okno and patr take 25 snapshots and other positions take 10.
    if (c.isAny({"cbdir", "cbamp", "cbl0", "cbfot"}))
        w.EdNumFot->setText(p == kOkno || p == kPatr ? QStringLiteral("25") : QStringLiteral("10"));
    // With VerBP 261 or later, every pass overrides the line above: okno and oslo take 25. For
    // example, patr gets 25 and then 10.
    if (dev_link && dev_link->VerBP >= 261)
        w.EdNumFot->setText(p == kOkno || p == kOslo ? QStringLiteral("25") : QStringLiteral("10"));
}

void gainFactor(T& w, const ControlChange& c) {
    // For models 5, 6 and 9, the factor is set to 3.2 only with the zero level or normalisation
    // ticked. Otherwise EdKU keeps its text.
    if (c.model == 5 || c.model == 6 || c.model == 9) {
        if (w.cbl0->isChecked() || w.cbNorm->isChecked())
            w.EdKU->setText(QString::fromStdString(platform::FloatToStr(3.2, dec_sep)));
    } else {
        w.EdKU->setText(QString::fromStdString(platform::FloatToStr(kuOf(c.model), dec_sep)));
    }
}

// The model's U/R template, with its ranges.
void modelTemplate(T& w, const ControlChange& c) {
    const int p = pos(w);
    // Runs only while the template box is ticked and the model is known.
    if (!w.cbURDef->isChecked() || !c.known) return;
    const char* t = templateOf(c.model, p);
    if (!t) return;
    auto& ur = w.run.man_ur;
    int k = 0;
    // Blanks are skipped, so 16 marks fill ur[u][1..4]. Example: "---- 11-- ---- ----" sets
    // ur[1][1] and ur[1][2] only.
    for (int u = 0; u < 4; ++u)
        for (int r = 1; r <= 4; ++r) {
            while (t[k] == ' ') ++k;
            ur[u][r] = t[k++] == '1';
        }
    const auto ranges = [&](bool one, bool two) {
        SetCheckedSilent(w.cbrange1, one);
        SetCheckedSilent(w.cbrange2, two);
    };
    // Per-model exceptions to the template, which override both the parsed marks and the ranges.
    if (p == kOkno && (c.model == 7 || c.model == 8)) ranges(true, false);
    if (p == kOkno && (c.model == 9 || c.model == 6)) ranges(true, true);
    if (p == kKo && c.model == 7) ranges(true, false);
    if ((p == kKo30 || p == kKo45) && c.model == 7) ur[1][1] = false;
    if (p == kOslo && c.model == 7) {
        ur[1][1] = false;
        ranges(false, true);
    }
    if (p == kOslo && c.model == 22) ranges(true, true);
    // ur[u][r] goes to cbUR[4*u + r - 1]. The boxes are set silently, so they do not untick
    // cbURDef through handMadePoints.
    for (int u = 0; u < 4; ++u)
        for (int r = 1; r <= 4; ++r) SetCheckedSilent(w.cbUR[4 * u + r - 1], ur[u][r]);
}

// Models 1 and 2 take no amplitude at oslo.
void osloWithoutAmplitude(T& w, const ControlChange& c) {
    // Runs after positionCaptures, which ticks the amplitude at oslo for these models.
    if ((c.is("cbdir") || c.is("cbdevtype")) && pos(w) == kOslo && (c.model == 1 || c.model == 2))
        off(w, {&T::cbAmp});
}

// Range 2 is the operator's outside the ko positions.
void rangeTwoEnabled(T& w, const ControlChange&) {
    // Unlocks range 2 outside the ko positions, which positionCaptures locked.
    const int p = pos(w);
    if (p != kKo && p != kKo6 && p != kKo15 && p != kKo30 && p != kKo45) w.cbrange2->setEnabled(true);
}

// Run last, so none of the earlier rules ticks these boxes back.
void lateClears(T& w, const ControlChange& c) {
    clearAll(w, c, std::begin(kLateClears), std::end(kLateClears));
}

// The rules in the order they apply: each later rule sees what the earlier ones set.
using Rule = void (*)(T&, const ControlChange&);
// exclusivePairs and extraPage run first, and the clears bracket the model and position rules.
const Rule kControlRules[] = {exclusivePairs,   extraPage,         modelListAndPosition,    operationClears,
                              handMadePoints,   zeroLevel,         zeroLevelNeedsAmplitude, modelPosition,
                              positionCaptures, amplitudeDistance, rangeOneByPosition,      snapshotsPerPoint,
                              gainFactor,       modelTemplate,     osloWithoutAmplitude,    rangeTwoEnabled,
                              lateClears};

}  // namespace

// Each call reads the model again from cbDevType. Rules that check no name still run when the
// sender is null.
void TfmManufacture::SetControls(QObject* sender) {
    const int model = getdevcode(cbDevType->currentText().toStdString());
    const ControlChange change{sender, sender ? sender->objectName().toLower() : QString(), model,
                               model >= 0};
    for (Rule rule : kControlRules) rule(*this, change);
}

// Reads the okno template without the parsing loop. u outside 0..3 or r outside 1..4 gives false.
bool oknoTemplateMarks(int model, int u, int r) {
    const char* t = templateOf(model, kOkno);
    if (!t || u < 0 || u > 3 || r < 1 || r > 4) return false;
    // Four groups of four characters, a blank between groups.
    return t[5 * u + (r - 1)] == '1';
}
