// The production window's controls keep each other consistent: one handler unticks what excludes
// the control just used and fills the defaults of the model and the position.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <initializer_list>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "production/fm_manufacture.h"

namespace {

// U/R templates by position group (okno/patr, ko, ko6, ko15, ko30/ko45, oslo): four groups of
// U 0..3, each four characters for R 1..4.
struct Template {
    std::initializer_list<int> models;
    const char* group[6];
};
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

const char* templateOf(int model, int pos) {
    const int g = templateGroup(pos);
    if (g < 0) return nullptr;
    for (const Template& t : kTemplates)
        for (int m : t.models)
            if (m == model) return t.group[g];
    return nullptr;
}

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

constexpr int kOknoSingleRange[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 22,
                                    23, 25, 26, 27, 28, 34, 39, 41, 42};
constexpr int kOsloTwoRange[] = {8, 12, 13, 16, 17, 18, 19, 20, 22, 23, 25, 26, 27, 28, 34, 39, 41, 42};
constexpr int kOsloN0Of15[] = {11, 12, 13, 15, 17, 18, 19, 20, 23};

void off(std::initializer_list<QCheckBox*> boxes) {
    for (QCheckBox* b : boxes) SetCheckedSilent(b, false);
}

}  // namespace

std::vector<QCheckBox*> TfmManufacture::calibrationBoxes() const {
    return {cbddr, cbincl, cbTok, cbrtc, cbmram, cbcrc, cbfsk1, cbfzn, cbbtname2};
}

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
    for (QCheckBox* b : controlled) connect(b, &QCheckBox::toggled, this, [this, b] { SetControls(b); });
    for (QCheckBox* b : cbUR) connect(b, &QCheckBox::toggled, this, [this, b] { SetControls(b); });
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
    connect(cbur, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox* b : cbUR) b->setChecked(on);
        for (int i = 0; i < 4; ++i) {
            cbr[i]->setChecked(on);
            cbu[i]->setChecked(on);
        }
        SetControls(cbur);
    });
    connect(cbmetrolog, &QCheckBox::toggled, this, [this] { cbmetrologClick(); });
    connect(cbDir, &QComboBox::activated, this, [this] { SetControls(cbDir); });
    connect(cbDir->lineEdit(), &QLineEdit::editingFinished, this, [this] { SetControls(cbDir); });
    connect(cbDevType, &QComboBox::activated, this, [this] { SetControls(cbDevType); });
    connect(edzn, &QLineEdit::textChanged, this, [this] { SetControls(edzn); });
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
    connect(tclimattimeout, &QTimer::timeout, this, [this] {
        run.man_climattimeout = true;
        tclimattimeout->stop();
    });
}

void TfmManufacture::cbmetrologClick() {
    const int model = getdevcode(cbDevType->currentText().toStdString());
    if (cbmetrolog->isChecked() && devmodel::among(devmodel::kMetrologyLess, model))
        SetCheckedSilent(cbmetrolog, false);
}

void TfmManufacture::getCheckBoxes(QWidget* page) {
    const QString name = page ? page->objectName().toLower() : QString();
    const auto keep = [](const std::vector<QCheckBox*>& boxes, std::vector<bool>& into) {
        into.clear();
        for (QCheckBox* b : boxes) into.push_back(b->isChecked());
    };
    if (name == QLatin1String("tabsheetfot")) keep(calibrationBoxes(), rememberedCalibration);
    if (name == QLatin1String("tabsheetcalibration")) keep(snapshotBoxes(), rememberedSnapshot);
}

void TfmManufacture::SetCheckBoxes() {
    const auto restore = [](const std::vector<QCheckBox*>& boxes, const std::vector<bool>& from) {
        for (std::size_t i = 0; i < boxes.size() && i < from.size(); ++i) boxes[i]->setChecked(from[i]);
    };
    if (PgCtrlOperations->currentIndex() == 1) restore(calibrationBoxes(), rememberedCalibration);
    if (PgCtrlOperations->currentIndex() == 0) restore(snapshotBoxes(), rememberedSnapshot);
}

void TfmManufacture::SetControls(QObject* sender) {
    const QString s = sender ? sender->objectName().toLower() : QString();
    const auto is = [&](const char* n) { return s == QLatin1String(n); };
    const auto isAny = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (is(n)) return true;
        return false;
    };
    const auto pos = [this] {
        return cbDir->findText(cbDir->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    };
    const auto setPos = [this](int p) {
        const QSignalBlocker quiet(cbDir);
        cbDir->setCurrentIndex(p);
    };
    const int model = getdevcode(cbDevType->currentText().toStdString());
    const bool known = model >= 0;
    const auto showFlange = [&] {
        const int row = getdevindex(cbDevType->currentText().toStdString());
        edflange->setText(QString::fromStdString(platform::FloatToStr(flangeW[row + 1], dec_sep)));
    };

    // 1. GLoop pair
    if (is("cbglp1f0") && cbglp1f0->isChecked()) off({cbgloop});
    if (is("cbgloop") && cbgloop->isChecked()) off({cbglp1f0});
    // 2. Extra page group
    if (is("cbbtname")) off({cbgetglp, cbzn, cbWFZ, cbRFZ, cbDFZ});
    if (is("cbzn") || is("edzn")) {
        off({cbgetglp, cbBTName, cbbtname2, cbWFZ, cbRFZ, cbDFZ, cbrep, cbrepL0});
        if (is("edzn")) SetCheckedSilent(cbzn, true);
        if (is("cbzn") && cbzn->isChecked()) edzn->setFocus();
    }
    if (isAny({"cbwfz", "cbrfz", "cbdfz"})) {
        off({cbgetglp, cbBTName, cbbtname2, cbzn});
        for (QCheckBox* b : {cbWFZ, cbRFZ, cbDFZ})
            if (b != sender) SetCheckedSilent(b, false);
        {
            const QSignalBlocker quiet(edzn);
            edzn->clear();
        }
        off({cbrep});
        if (!is("cbwfz")) off({cbrepL0});
    }
    // 3. Model, VNum list and position
    if (isAny({"cbdevtype", "cbvnum", "cbdir"})) {
        if (run.man_vnumdrop && !is("cbvnum")) {
            cbVnum->setEditText({});
            run.man_vnumdrop = false;
        }
        if (is("cbvnum")) run.man_vnumdrop = true;
        Fill_cbVnum();
        if (is("cbdevtype")) {
            run.man_tip = model;
            // A model with metrology gets the box back.
            cbmetrolog->setEnabled(!devmodel::among(devmodel::kMetrologyLess, model));
            if (!cbURDef->isChecked()) SetCheckedSilent(cbURDef, true);
        }
        if (model == 7) {
            CheckBoxAll->setChecked(true);
            CheckBoxFast->setEnabled(false);
        } else {
            CheckBoxFast->setEnabled(true);
        }
        const int p = pos();
        if (p == kOkno && devmodel::among(kOknoSingleRange, model)) SetCheckedSilent(cbrange2, false);
        if (p == kKo && model == 22) SetCheckedSilent(cbrange2, false);
        if (p == kOslo && devmodel::among(kOsloTwoRange, model)) SetCheckedSilent(cbrange2, true);
    }
    // 4. Operation exclusions
    const std::initializer_list<QCheckBox*> inclSet = {cbgetglp, cbBTName, cbclimat130, cbgloop, cbf0sl,
                                                       cbsvn,    cbAmp,    cbl0,        cbNorm,  cbCMP,
                                                       CBFot,    cbrep,    cbrepL0};
    if (is("cbincl")) off(inclSet);
    if (is("cbf0sl"))
        off({cbgetglp, cbBTName, cbbtname2, cbclimat130, cbrtc, cbcrc, cbfsk1, cbfsk2, cbmram, cbTok, cbgloop,
             cbincl, cbAmp, cbl0, cbNorm, cbCMP, CBFot, cbrep, cbrepL0});
    if (is("cbclimat130"))
        off({cbgetglp, cbBTName, cbbtname2, cbf0sl, cbrtc, cbcrc, cbfsk1, cbfsk2, cbmram, cbTok, cbgloop,
             cbincl, cbAmp, cbl0, cbNorm, cbCMP, CBFot, cbrep, cbrepL0});
    if (is("cbsvn"))
        off({cbgetglp, cbrtc, cbcrc, cbmram, cbTok, cbincl, cbAmp, cbl0, cbNorm, cbCMP, CBFot, cbrep,
             cbrepL0});
    if (is("cbnorm") || is("cbcmp"))
        off({cbfzn, cbgetglp, cbBTName, cbbtname2, cbclimat130, cbrtc, cbcrc, cbfsk1, cbfsk2, cbmram, cbTok,
             cbgloop, cbincl, cbsvn, cbf0sl, cbAmp, cbl0, cbrep, cbrepL0});
    if (is("cbrep")) {
        if (cbrep->isChecked()) off({cbrepL0});
        off({cbfzn,  cbgetglp, cbbtname2, cbclimat130, cbrtc, cbcrc,  cbfsk1, cbmram, cbTok, cbgloop,
             cbincl, cbsvn,    cbf0sl,    cbAmp,       cbl0,  cbNorm, cbCMP,  cbWFZ,  cbRFZ, cbDFZ});
    }
    if (is("cbrepl0")) {
        if (cbrepL0->isChecked()) off({cbrep});
        off({cbfzn,    cbbtname2, cbclimat130, cbrtc, cbcrc, cbfsk1, cbmram, cbTok, cbgloop, cbincl, cbgetglp,
             cbBTName, cbf0sl,    cbsvn,       cbAmp, cbl0,  cbNorm, cbCMP,  CBFot, cbWFZ,   cbRFZ,  cbDFZ});
    }
    if (is("cbgetglp"))
        off({cbbtname2, cbrep, cbrepL0, cbclimat130, cbrtc, cbcrc,  cbfsk1, cbfsk2, cbmram, cbTok, cbgloop,
             cbincl,    cbsvn, cbf0sl,  cbAmp,       cbl0,  cbNorm, cbCMP,  cbWFZ,  cbRFZ,  cbDFZ});
    // 5. A hand-made point set is no longer the template.
    const bool matrix = std::find(cbUR.begin(), cbUR.end(), sender) != cbUR.end() ||
                        std::find(cbr.begin(), cbr.end(), sender) != cbr.end() ||
                        std::find(cbu.begin(), cbu.end(), sender) != cbu.end() || sender == cbur;
    if (matrix) cbURDef->setChecked(false);
    // 6. Zero level
    if (is("cbl0") && cbl0->isChecked()) {
        if (model == 22 || !known) {
            setPos(kKo);
        } else {
            setPos(kKo6);
        }
        SetCheckedSilent(cbAmp, true);
        SetCheckedSilent(CBFot, true);
        showFlange();
        off({cbfzn, cbgetglp, cbgloop, cbTok, cbrtc, cbcrc, cbfsk1, cbfsk2, cbmram, cbincl, cbsvn, cbf0sl,
             cbrep, cbrepL0, cbclimat130});
    }
    // 7. The zero level needs the amplitude capture.
    if (is("cbamp") && cbl0->isChecked() && !cbAmp->isChecked()) cbl0->setChecked(false);
    // 8.
    if (isAny({"cbfot", "cbamp", "cbl0"})) {
        off({cbfzn, cbgetglp, cbBTName, cbbtname2, cbzn, cbrtc, cbcrc, cbfsk1, cbfsk2, cbmram, cbgloop, cbTok,
             cbincl, cbsvn, cbf0sl, cbrep, cbrepL0, cbclimat130});
        if (!is("cbfot")) off({cbNorm, cbCMP});
    }
    // 9.
    if (is("cbdevtype")) {
        const int p = pos();
        if (cbAmp->isChecked() && (p == kOkno || p == kPatr)) setPos(model == 5 ? kKo6 : kKo);
        if (cbl0->isChecked()) {
            if (model == 22 || !known) {
                setPos(kKo);
            } else {
                setPos(kKo6);
                showFlange();
            }
        }
    }
    // 10.
    if (is("cbdir")) {
        int p = pos();
        if (p == kOkno || p == kPatr) {
            cbAmp->setChecked(false);
            cbl0->setChecked(false);
        }
        p = pos();
        if (p == kOkno) {
            off({cbAmp, cbl0});
            SetCheckedSilent(CBFot, true);
        }
        if (p == kKo || p == kKo15 || p == kKo30 || p == kKo45) {
            if (p == kKo && model != 22 && known) SetCheckedSilent(cbl0, true);
            SetCheckedSilent(cbAmp, true);
            SetCheckedSilent(CBFot, true);
            SetCheckedSilent(cbrange2, false);
            cbrange2->setEnabled(false);
        }
        if (p == kKo6) {
            if (model != 22 && known) {
                SetCheckedSilent(cbl0, true);
                showFlange();
            }
            SetCheckedSilent(cbAmp, true);
            SetCheckedSilent(cbrange2, false);
            cbrange2->setEnabled(false);
        }
        if (p == kOslo) {
            SetCheckedSilent(cbAmp, model != 11 && model != 12);
            SetCheckedSilent(cbl0, false);
            SetCheckedSilent(CBFot, true);
        }
        if (cbNorm->isChecked() || cbCMP->isChecked()) off({cbAmp, cbl0, CBFot});
    }
    // 11. Always, while the amplitude capture is chosen.
    if (cbAmp->isChecked()) {
        int p = pos();
        if (p == kOkno || p == kPatr) setPos(model == 22 || !known ? kKo : kKo6);
        p = pos();
        if (p == kKo || p == kOslo) {
            int code = model;
            if ((model == 4 || model == 7) && cb220->isChecked()) code = 5;
            const int row = getdevindexbycode(code);
            const double d = lptlk[row + 1];
            edL->setText(QString::fromStdString(platform::Format("%5.1f", d)));
        }
        if (!cbl0->isChecked()) {
            if (p == kKo15) edL->setText(QStringLiteral("15000"));
            if (p == kKo30) edL->setText(QStringLiteral("30000"));
            if (p == kKo45) edL->setText(QStringLiteral("38000"));
        }
    }
    // 12. Range 1 by position
    {
        const int p = pos();
        int n0mb = 0, n0 = 10, nmax = 215;
        switch (p) {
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
                n0 = devmodel::among(kOsloN0Of15, model) ? 15 : 10;
                break;
            default:
                break;
        }
        edn0mb1->setText(QString::number(n0mb));
        edn01->setText(QString::number(n0));
        ednmax1->setText(QString::number(nmax));
    }
    // 13. Snapshots per point
    {
        const int p = pos();
        if (isAny({"cbdir", "cbamp", "cbl0", "cbfot"}))
            EdNumFot->setText(p == kOkno || p == kPatr ? QStringLiteral("25") : QStringLiteral("10"));
        if (dev_link && dev_link->VerBP >= 261)
            EdNumFot->setText(p == kOkno || p == kOslo ? QStringLiteral("25") : QStringLiteral("10"));
    }
    // 14. KU
    if (model == 5 || model == 6 || model == 9) {
        if (cbl0->isChecked() || cbNorm->isChecked())
            EdKU->setText(QString::fromStdString(platform::FloatToStr(3.2, dec_sep)));
    } else {
        EdKU->setText(QString::fromStdString(platform::FloatToStr(kuOf(model), dec_sep)));
    }
    // 15. The model's template
    const int p = pos();
    if (cbURDef->isChecked() && known) {
        if (const char* t = templateOf(model, p)) {
            int k = 0;
            for (int u = 0; u < 4; ++u)
                for (int r = 1; r <= 4; ++r) {
                    while (t[k] == ' ') ++k;
                    run.man_ur[u][r] = t[k++] == '1';
                }
            if (p == kOkno) {
                if (model == 7 || model == 8) {
                    SetCheckedSilent(cbrange1, true);
                    SetCheckedSilent(cbrange2, false);
                }
                if (model == 9 || model == 6) {
                    SetCheckedSilent(cbrange1, true);
                    SetCheckedSilent(cbrange2, true);
                }
            }
            if (p == kKo && model == 7) {
                SetCheckedSilent(cbrange1, true);
                SetCheckedSilent(cbrange2, false);
            }
            if ((p == kKo30 || p == kKo45) && model == 7) run.man_ur[1][1] = false;
            if (p == kOslo && model == 7) {
                run.man_ur[1][1] = false;
                SetCheckedSilent(cbrange1, false);
                SetCheckedSilent(cbrange2, true);
            }
            if (p == kOslo && model == 22) {
                SetCheckedSilent(cbrange1, true);
                SetCheckedSilent(cbrange2, true);
            }
            for (int u = 0; u < 4; ++u)
                for (int r = 1; r <= 4; ++r) SetCheckedSilent(cbUR[4 * u + r - 1], run.man_ur[u][r]);
        }
    }
    // 16.
    if ((is("cbdir") || is("cbdevtype")) && p == kOslo && (model == 1 || model == 2)) off({cbAmp});
    // 17.
    if (p != kKo && p != kKo6 && p != kKo15 && p != kKo30 && p != kKo45) cbrange2->setEnabled(true);
    // 18.
    if (is("cbtok") || is("cbrtc")) off(inclSet);
    if (is("cba"))
        off({cbfzn, cbgetglp, cbBTName, cbbtname2, cbclimat130, cbgloop, cbf0sl, cbsvn, cbAmp, cbl0, cbTok,
             cbincl, cbrtc, cbcrc, cbfsk1, cbfsk2, cbmram});
    if (is("cbfzn")) off({cbfsk2, cbgetglp, cbf0sl, cbAmp, cbl0, cbNorm, cbCMP, CBFot, cbrep, cbrepL0});
}

bool oknoTemplateMarks(int model, int u, int r) {
    const char* t = templateOf(model, kOkno);
    if (!t || u < 0 || u > 3 || r < 1 || r > 4) return false;
    // Four groups of four characters, a blank between groups.
    return t[5 * u + (r - 1)] == '1';
}
