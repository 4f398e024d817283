// The options dialog's field rules, OK and closing, the filter's type boxes and the line sets.
#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/field_events.h"

using platform::ui::named;

namespace {

// True only when a link exists and its fl_fsk is above zero; the journal's 5-second floor, and the
// 10-second photo floor at OK, apply only then.
bool hartMode() {
    return dev_link != nullptr && dev_link->fl_fsk > 0;
}

// The text is part 0 of message 86, then the low bound, then part 1, then the high bound; for (1,
// 10) the bounds read "1" and "10".
void rangeMessage(int lo, int hi) {
    platform::showMessage(msg(86, 0) + std::to_string(lo) + msg(86, 1) + std::to_string(hi));
}

// The integer as typed; false when the field holds none.
bool intIn(const QLineEdit* e, int& v) {
    bool ok = false;
    // Qt's toInt sets v to 0 when the text is empty or not a number, so a caller's preset default
    // is lost on failure. Callers that treat an empty field as a default (edspcmp, EdAS) test for
    // emptiness before calling this.
    v = e->text().trimmed().toInt(&ok);
    return ok;
}

// Reads the trimmed text with the program's decimal mark and returns `none` when it is not a
// number. Each caller picks its own fallback: the field handlers use 1.0, while okClick uses 100,
// 4, 3.2 and 8 for the confirmed factors.
double floatIn(const QLineEdit* e, double none) {
    double v = 0.0;
    return platform::TryStrToFloat(platform::Trim(e->text().toStdString()), v, dec_sep) ? v : none;
}

// In the program's decimal mark: the field and OK read only that one.
QString fixed1(double v) {
    return QString::fromStdString(platform::FormatV("%3.1f", {v}, dec_sep));
}

// Index into the words read from edr0 onward. The read must cover at least 13 words (nr > 12),
// which the default ednr of "13" does, so word 12 is register r0 + 12.
constexpr int kBaseHeightWord = 12;

// The common numeric filter; the decimal keys give the program's mark once per field.
void attach(QLineEdit* e, bool decimal, std::function<void()> onEnter, std::function<void()> onExit = {}) {
    using platform::kBackspace;
    using platform::kEnter;
    using platform::KeyChar;
    // The key handler runs for each typed key, and setting k to 0 drops it. Enter is swallowed and
    // runs onEnter. Digits and backspace pass. In a decimal field, platform::decimalKey decides
    // for the other keys from the current text. Any other key, a minus sign in an integer field
    // included, is dropped.
    platform::FieldEvents::attach(
        e,
        [e, decimal, onEnter](KeyChar& k) {
            if (k == kEnter) {
                k = 0;
                if (onEnter) onEnter();
                return;
            }
            if (platform::isDigit(k) || k == kBackspace) return;
            if (decimal && platform::decimalKey(k, e->text(), dec_sep)) return;
            k = 0;
        },
        onExit);
}

}  // namespace

// The starting texts stand until prepareShow or the settings overwrite them. ednd starts disabled
// until cbgur is checked. edtBaseHeight starts disabled because chbDeviceBaseHeight starts
// checked, so the sensor's value is used.
void TFMVOptions::createOptionControls() {
    auto field = [this](const char* name, const char* text) {
        return named(new QLineEdit(QString::fromUtf8(text), this), name);
    };
    edkAmpLen = field("edkAmpLen", "16");
    edmaxenv = field("edmaxenv", "214");
    edspcmp = field("edspcmp", "");
    EdAS = field("EdAS", "");
    edRegPrior = field("edRegPrior", "");
    cbgur = named(new QCheckBox(QString::fromUtf8("Писать журнал каждые"), this), "cbgur");
    edTgur = field("edTgur", "5");
    cbfot = named(new QCheckBox(QString::fromUtf8("Делать фото каждые"), this), "cbfot");
    EdTFot = field("EdTFot", "10");
    ednd = field("ednd", "");
    ednd->setToolTip(QString::fromUtf8("modbus адрес контрольного датчика"));
    ednd->setEnabled(false);
    edr0 = field("edr0", "0");
    edr0->setToolTip(QString::fromUtf8("С какого регистра читать"));
    ednr = field("ednr", "13");
    ednr->setToolTip(QString::fromUtf8("Сколько регистров читать"));
    edtBaseHeight = field("edtBaseHeight", "0");
    edtBaseHeight->setEnabled(false);
    chbDeviceBaseHeight = named(new QCheckBox(QString::fromUtf8("Брать базовую высоту из датчика"), this),
                                "chbDeviceBaseHeight");
    chbDeviceBaseHeight->setChecked(true);
    cbGColor = named(new QCheckBox(QString::fromUtf8("Другой цвет"), this), "cbGColor");
    cbGColor->setEnabled(false);
    cbCurlnxp = named(new QCheckBox(QString::fromUtf8("Точная дальность"), this), "cbCurlnxp");
    RxSpeedButton1 =
        named(new QPushButton(QString::fromUtf8("Взять критерии отбора из текущей фотографии"), this),
              "RxSpeedButton1");
    lbCtrlX = named(new QLabel(QStringLiteral("<Ctrl+X>"), this), "lbCtrlX");
    btOK = named(new QPushButton(QString::fromUtf8("ОК"), this), "btOK");
}

// Each bind reads the member pointers when it runs, so every control, those made by
// createFilterControls included, must already exist before this call.
void TFMVOptions::bindRules() {
    bindViewFields();
    bindMonitorFields();
    bindButtons();
    bindViewBoxes();
    bindMonitorBoxes();
}

// Every handler checks its target (the loaded snapshot or the echo view) for null first, so a
// field still edits with nothing loaded; the value is just not taken anywhere until OK or the next
// showing.
void TFMVOptions::bindViewFields() {
    // Enter reads any decimal, with 1.0 when it is not a number. Leaving the field reads only a
    // whole number in 1..65535 and otherwise shows the message without setting kred.
    attach(
        edkReduce, true,
        [this] {
            if (fot_file != nullptr) fot_file->kred = static_cast<float>(floatIn(edkReduce, 1.0));
        },
        [this] {
            int v = 0;
            if (intIn(edkReduce, v) && v >= 1 && v <= 65535) {
                if (fot_file != nullptr) fot_file->kred = static_cast<float>(v);
            } else {
                platform::showMessage("Value must belong to range 1..65535");
            }
        });
    attach(edkmulred, true, [this] {
        if (fot_file != nullptr) fot_file->kredmul = static_cast<float>(floatIn(edkmulred, 1.0));
    });
    attach(edkredmulas, true, [this] {
        if (fot_file != nullptr) fot_file->kredmulAverage = static_cast<float>(floatIn(edkredmulas, 1.0));
    });
    attach(edkusil, true, [this] {
        if (fotwiev.get() != nullptr) fotwiev->kusil2 = static_cast<float>(floatIn(edkusil, 1.0));
    });
    attach(edkAmpLen, false, [this] {
        int v = 0;
        if (intIn(edkAmpLen, v) && v > 0 && v <= 1000) {
            if (fotwiev.get() != nullptr) fotwiev->k_AmpLen = v;
        } else {
            platform::showMessage("Value must belong to range 0..1000");
        }
    });
    attach(edmaxenv, false, [this] {
        int v = 0;
        if (intIn(edmaxenv, v) && v >= 1 && v <= 215) {
            if (fot_file != nullptr) fot_file->maxEnv = v;
        } else {
            platform::showMessage("Value must belong to range 1..215");
        }
    });
    attach(edspcmp, false, [this] {
        int v = 1;
        // An empty field counts as 1, and a text that is not a number as 0, which fails the range.
        // So "" sets sp_compress to 1, while "abc" only shows the message.
        if (!edspcmp->text().trimmed().isEmpty() && !intIn(edspcmp, v)) v = 0;
        if (v >= 1 && v <= 10) {
            if (fotwiev.get() != nullptr) fotwiev->sp_compress = static_cast<std::uint8_t>(v);
        } else {
            platform::showMessage("Value must belong to range 1..10");
        }
    });
    auto averageShare = [this] {
        int v = 100;
        // An empty field counts as 100, a full share. The same check is bound to Enter and to
        // leaving, so either one takes the value.
        if (!EdAS->text().trimmed().isEmpty() && !intIn(EdAS, v)) v = 0;
        if (v >= 1 && v <= 100) {
            if (fotwiev.get() != nullptr) fotwiev->AverageRange = static_cast<std::uint8_t>(v);
        } else {
            platform::showMessage("Value must belong to range 1..100");
        }
    };
    attach(EdAS, false, averageShare, averageShare);
}

// These targets live on the monitor, so a value reaches it only once the monitor is made; until
// then only OK or a later Enter takes it.
void TFMVOptions::bindMonitorFields() {
    attach(edRegPrior, false, [this] {
        int v = 0;
        if (intIn(edRegPrior, v) && v >= 1 && v <= 10) {
            if (Form7.get() != nullptr) Form7->ReadRegPrior = v;
        } else {
            rangeMessage(1, 10);
        }
    });
    attach(EdNumUsr, false, [this] {
        int v = 0;
        if (intIn(EdNumUsr, v) && v >= 1 && v <= 1000) {
            if (Form7.get() != nullptr) Form7->num_usrregval = v;
        } else {
            rangeMessage(1, 1000);
        }
    });
    attach(edNumW, false, [this] {
        int v = 0;
        if (intIn(edNumW, v) && v >= 1 && v <= 100) {
            if (Form7.get() != nullptr) Form7->WRNum = v;
        } else {
            rangeMessage(1, 100);
        }
    });
    attach(edTgur, false, [this] {
        int v = 0;
        // Seconds from 0 to 1000. With a HART link, anything under 5 is raised to 5 and written
        // back into the field. The interval is kept at 50 ms or more, so 0 gives a 50 ms timer,
        // not a zero one.
        if (intIn(edTgur, v) && v >= 0 && v <= 1000) {
            if (hartMode() && v < 5) {
                v = 5;
                edTgur->setText(QStringLiteral("5"));
            }
            if (Form7.get() != nullptr && Form7->TGur != nullptr)
                Form7->TGur->setInterval(std::max(v * 1000, 50));
        } else {
            rangeMessage(1, 1000);
        }
    });
    attach(EdTFot, false, [this] {
        int v = 0;
        if (intIn(EdTFot, v) && v >= 1 && v <= 1000) {
            if (Form7.get() != nullptr) {
                if (Form7->Tfot != nullptr) Form7->Tfot->setInterval(v * 1000);
                // Four seconds or less turns fl_FastFot on; nothing here turns it off again.
                if (v <= 4) Form7->fl_FastFot = true;
            }
        } else {
            rangeMessage(1, 1000);
        }
    });
    // The journal's sensor and registers: Enter moves on to "ОК"; leaving with a bad number stays.
    auto toOk = [this] { btOK->setFocus(); };
    // enterHi bounds the value on Enter and exitHi bounds it on leaving; msgLo and msgHi appear
    // only in the message. For example, ednr accepts 255 when leaving but rejects it on Enter.
    struct Span {
        QLineEdit* e;
        int enterHi, exitHi, msgLo, msgHi;
    };
    for (const Span s :
         {Span{ednd, 255, 255, 1, 255}, Span{edr0, 65535, 65535, 0, 65535}, Span{ednr, 254, 255, 1, 255}}) {
        attach(
            s.e, false,
            [s, toOk] {
                int v = 0;
                if (intIn(s.e, v) && v >= 0 && v <= s.enterHi)
                    toOk();
                else
                    rangeMessage(s.msgLo, s.msgHi);
            },
            [s] {
                int v = 0;
                // An empty field may be left. Otherwise a bad number pulls the focus back and
                // selects the text, so the field cannot be left until it is fixed or cleared.
                if (s.e->text().isEmpty() || (intIn(s.e, v) && v >= 0 && v <= s.exitHi)) return;
                s.e->setFocus();
                s.e->selectAll();
            });
    }
    // The filter's numbers are not checked here; Enter only moves on to OK, and okClick reads and
    // checks them.
    for (QLineEdit* e : {EdMB, EdZN, edF0}) attach(e, false, toOk);
}

void TFMVOptions::bindButtons() {
    connect(btOK, &QPushButton::clicked, this, [this] { okClick(); });
    connect(RxSpeedButton1, &QPushButton::clicked, this, [this] { takeCriteria(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // activated fires only on the operator's choice, not on the setCurrentIndex in prepareShow, so
    // showing the dialog does not reapply a line set.
    connect(cbPrlzLn, qOverload<int>(&QComboBox::activated), this, [this](int i) { prlzLnSelect(i); });
    // The type numbers match the reg cases in takeCriteria (9, 3, 4, 2) and are the bit positions
    // in ShowFotTypes. The init-captures copy the structured bindings into the lambda. toggled
    // also fires on setChecked from code, so csspClick and takeCriteria reach typeBoxClick too.
    for (auto [box, type] :
         {std::pair{CBSp, 9}, std::pair{CBSig, 3}, std::pair{CBSled, 4}, std::pair{CBSp8, 2}})
        connect(box, &QCheckBox::toggled, this, [this, box = box, type = type] { typeBoxClick(box, type); });
}

void TFMVOptions::bindViewBoxes() {
    connect(cbssp, &QCheckBox::toggled, this, [this](bool on) { csspClick(on); });
    connect(cbp, &QCheckBox::toggled, this, [this] { cbpClick(); });
    connect(cbp2, &QCheckBox::toggled, this, [this] { cbp2Click(); });
    connect(CBColor, &QCheckBox::toggled, this, [this] { colourClick(); });
    connect(cbGColor, &QCheckBox::toggled, this, [this](bool on) {
        if (fotwiev.get() != nullptr) fotwiev->SetGrColor(on ? 12632256u : 0u);
    });
    // A monitor not made yet takes the view's settings when it is made: setting them (the settings
    // file at start does) does not make it, nor does its redraw (only a shown monitor redraws).
    connect(cbThickLn, &QCheckBox::toggled, this, [](bool on) {
        fotwiev.whenMade([on](TFotWiev& v) { v.fl_SigThickLn = on; });
        if (TForm7* monitor = Form7.built()) monitor->Reset();
    });
    connect(cbLevel, &QCheckBox::toggled, this, [](bool on) {
        if (fotwiev.get() != nullptr) fotwiev->fl_Level = on;
    });
    connect(cbCurlnxp, &QCheckBox::toggled, this, [](bool on) {
        if (fotwiev.get() != nullptr) fotwiev->fl_curLnXP = on;
    });
    connect(cbAutoPrLn, &QCheckBox::toggled, this, [](bool on) {
        if (fotwiev.get() != nullptr) fotwiev->fl_AutoPrlzSch = on;
    });
    // Both sub-boxes count only while cbp is on, so their state goes through showLinesInTheView
    // together with cbp's.
    for (QCheckBox* b : {cbShowProlaz, cbShowAmpKr})
        connect(b, &QCheckBox::toggled, this, [this] { showLinesInTheView(cbp->isChecked()); });
    // clicked fires only on the operator's click, unlike toggled. The monitor re-takes its view
    // parameters from the echo view, and only when both are made.
    for (QRadioButton* b : {RB72, RB144, RB216, RBAll})
        connect(b, &QRadioButton::clicked, this, [] {
            if (Form7.get() != nullptr && fotwiev.get() != nullptr) Form7->SetViewParam(*fotwiev);
        });
    connect(CBN0NMax, &QCheckBox::clicked, this, [] {
        if (Form7.get() != nullptr && fotwiev.get() != nullptr) Form7->SetViewParam(*fotwiev);
    });
    connect(CBASizeToN0Nmax, &QCheckBox::clicked, this, [this](bool on) {
        if (Form7.get() == nullptr) return;
        // The value is inverted: a checked box stores 0 and an unchecked one stores 1, then the
        // monitor is drawn again.
        Form7->fl_1 = on ? 0 : 1;
        Form7->Reset();
    });
}

void TFMVOptions::bindMonitorBoxes() {
    // Checking the box goes back to the sensor's value: base_height 0 means take the sensor's own,
    // and the field shows the last read dev_base_height. Unchecking only enables typing; the typed
    // height is taken at OK.
    connect(chbDeviceBaseHeight, &QCheckBox::toggled, this, [this](bool on) {
        edtBaseHeight->setEnabled(!on);
        if (!on) return;
        base_height = 0;
        edtBaseHeight->setText(QString::number(dev_base_height));
    });
    connect(cbgur, &QCheckBox::toggled, this, [this](bool on) {
        ednd->setEnabled(on);
        if (Form7.get() == nullptr) return;
        if (Form7->TGur != nullptr) on ? Form7->TGur->start() : Form7->TGur->stop();
        if (Form7->lbgur != nullptr) Form7->lbgur->setVisible(on);
    });
    connect(cbfot, &QCheckBox::toggled, this, [this](bool on) {
        if (Form7.get() == nullptr || Form7->Tfot == nullptr) return;
        if (on) {
            int v = 1;
            // An empty or bad EdTFot gives 1 second. Anything under 5000 ms (v of 4 or less) sets
            // fl_FastFot, as Enter in EdTFot does.
            if (!intIn(EdTFot, v)) v = 1;
            Form7->Tfot->setInterval(v * 1000);
            if (v * 1000 < 5000) Form7->fl_FastFot = true;
            Form7->Tfot->start();
        } else {
            Form7->Tfot->stop();
        }
        if (Form7->lbfot != nullptr) Form7->lbfot->setVisible(on);
    });
}

void TFMVOptions::typeBoxClick(QCheckBox* box, int type) {
    if (Form7.get() == nullptr) return;
    if (!CBSp->isChecked() && !CBSig->isChecked() && !CBSled->isChecked() && !CBSp8->isChecked()) {
        // At least one kind stays shown: the box comes back, and its own handler adds its kind.
        box->setChecked(true);
        return;
    }
    // Reached only while at least one kind stays checked, so a bit is cleared only when another
    // kind remains shown.
    Form7->ShowFotTypes.set(static_cast<std::size_t>(type), box->isChecked());
}

// Turning on shows only the CBSp kind. The four states are kept in SigCheck, SpCheck, SledCheck
// and Sp8Check, and turning off restores them. CBSp is checked before the others are cleared, so
// at no step are all four off and typeBoxClick never reverts a box.
void TFMVOptions::csspClick(bool on) {
    if (on) {
        SigCheck = CBSig->isChecked();
        SpCheck = CBSp->isChecked();
        SledCheck = CBSled->isChecked();
        Sp8Check = CBSp8->isChecked();
        CBSp->setChecked(true);
        CBSig->setChecked(false);
        CBSled->setChecked(false);
        CBSp8->setChecked(false);
    } else {
        CBSig->setChecked(SigCheck);
        CBSp->setChecked(SpCheck);
        CBSled->setChecked(SledCheck);
        CBSp8->setChecked(Sp8Check);
    }
    for (QCheckBox* b : {CBSp, CBSig, CBSled, CBSp8}) b->setEnabled(!on);
}

// cbp and cbp2 exclude each other: checking cbp clears cbp2, whose toggled handler then runs
// cbp2Click.
void TFMVOptions::cbpClick() {
    const bool on = cbp->isChecked();
    if (on) cbp2->setChecked(false);
    cbShowProlaz->setEnabled(on);
    cbShowAmpKr->setEnabled(on);
    showLinesInTheView(on);
}

void TFMVOptions::showLinesInTheView(bool lines) {
    // Each kind of line needs cbp on as well as its own box; with cbp off, both are hidden
    // whatever the sub-boxes hold.
    const bool near = lines && cbShowProlaz->isChecked(), far = lines && cbShowAmpKr->isChecked();
    fotwiev.whenMade([near, far](TFotWiev& v) {
        v.ShowProlazDec = near;
        v.ShowAmpkr = far;
    });
    if (TForm7* monitor = Form7.built()) monitor->Reset();
}

// Checking sets prlzNum to 1 and returns without a redraw of its own; the redraw comes from
// cbpClick when unchecking cbp toggles it. Unchecking clears prlzNum and redraws a made monitor.
void TFMVOptions::cbp2Click() {
    if (cbp2->isChecked()) {
        cbp->setChecked(false);
        if (fotwiev.get() != nullptr) fotwiev->prlzNum = 1;
        return;
    }
    if (fotwiev.get() != nullptr) fotwiev->prlzNum = 0;
    if (TForm7* monitor = Form7.built()) monitor->Reset();
}

// The grey-colour box is usable only with the light style. A made monitor switches brightness, but
// it is drawn again only when visible.
void TFMVOptions::colourClick() {
    const bool light = CBColor->isChecked();
    cbGColor->setEnabled(light);
    if (fotwiev.get() != nullptr) fotwiev->GrStyle = light ? grstyle_light : grstyle_dark;
    if (Form7.get() == nullptr) return;
    light ? Form7->SetBright() : Form7->SetDark();
    if (Form7->isVisible()) Form7->Reset();
}

// List entry 0 is the "none" choice, so index - 1 gives -1 for it, and the factor fields are then
// left as they are.
void TFMVOptions::prlzLnSelect(int index) {
    TFotWiev* view = fotwiev;
    if (view == nullptr) return;
    const int old = view->PrlzSch;
    if (view->fl_PrlzSchA)
        view->PrlzSchA = index - 1;
    else
        view->PrlzSch = index - 1;
    const int s = view->PrlzSch;
    if (s < 0 || s >= TFotWiev::kSchemes) return;
    const bool oldValid = old >= 0 && old < TFotWiev::kSchemes;
    struct Factor {
        QLineEdit* e;
        float TFotWiev::LineK::*v;
        double def;
    };
    // Each factor is reached through a member pointer into the set's LineK. A set's own factor
    // above 0 goes into the field. If the set has none but the previous set had one, the field
    // goes back to the default. For example, going from a set with x = 50 to one with x = 0 puts
    // "100.0" into edkReduce. Otherwise the field keeps its confirmed or typed value.
    for (const Factor f :
         {Factor{edkReduce, &TFotWiev::LineK::x, 100.0}, Factor{edkmulred, &TFotWiev::LineK::y, 3.2},
          Factor{edkredmulas, &TFotWiev::LineK::z, 8.0}}) {
        const float own = view->prolazLnK[s].*f.v;
        if (own > 0)
            f.e->setText(fixed1(own));
        else if (oldValid && view->prolazLnK[old].*f.v > 0)
            f.e->setText(fixed1(f.def));
    }
    // The snapshot then takes all three fields as they stand, with 1.0 for any that are not
    // numbers.
    if (fot_file != nullptr) {
        fot_file->kred = static_cast<float>(floatIn(edkReduce, 1.0));
        fot_file->kredmul = static_cast<float>(floatIn(edkmulred, 1.0));
        fot_file->kredmulAverage = static_cast<float>(floatIn(edkredmulas, 1.0));
    }
}

void TFMVOptions::Button2Click() {
    // The chosen set becomes the one the program starts with: the settings file keeps it.
    PrlzSchInd = std::max(cbPrlzLn->currentIndex(), 0);
    if (MainWindowFace* f = mainWindow()) f->savecfg();
}

void TFMVOptions::takeCriteria() {
    if (fot_file == nullptr) return;
    EdMB->setText(QString::number(fot_file->nd));
    EdZN->setText(QString::number(fot_file->nk));
    edComment->setText(QString::fromStdString(fot_file->comment));
    edF0->setText(QString::fromStdString(platform::FloatToStr(fot_file->f0, dec_sep)));
    // The kind boxes are cleared, then the snapshot's reg checks its one box; a reg outside 2, 3,
    // 4 and 9 checks all four kinds.
    for (QCheckBox* b : {CBSp8, CBSig, CBSled, CBSp}) b->setChecked(false);
    switch (fot_file->reg) {
        case 2:
            CBSp8->setChecked(true);
            break;
        case 3:
            CBSig->setChecked(true);
            break;
        case 4:
            CBSled->setChecked(true);
            break;
        case 9:
            CBSp->setChecked(true);
            break;
        default:
            for (QCheckBox* b : {CBSp8, CBSig, CBSled, CBSp}) b->setChecked(true);
    }
}

void TFMVOptions::okClick() {
    // The confirmed factors are read first, with fallbacks of 100, 4, 3.2 and 8, the same defaults
    // prlzLnSelect restores. showConfirmedFactors later puts back only those above 0.
    reduce = static_cast<float>(floatIn(edkReduce, 100.0));
    kusil = static_cast<float>(floatIn(edkusil, 4.0));
    // Without the developers' flag file the list is hidden and was never set to the stored
    // choice: the operator chose nothing there, and the choice stands.
    if (cbPrlzLn->isVisibleTo(this)) PrlzSchInd = std::max(cbPrlzLn->currentIndex(), 0);
    kredmul = static_cast<float>(floatIn(edkmulred, 3.2));
    kredmulAverage = static_cast<float>(floatIn(edkredmulas, 8.0));
    int v = 0;
    TForm7* f7 = Form7;
    // A text that is not a number is cleared: the filter would otherwise test a value it never took.
    auto filterNumber = [](QLineEdit* e, int& n) {
        if (e->text().isEmpty()) return false;
        if (intIn(e, n)) return true;
        e->clear();
        return false;
    };
    // ShowF0 is 0 when the field is empty or not a number.
    if (f7 != nullptr) f7->ShowF0 = filterNumber(edF0, v) ? v : 0;
    if (intIn(edkAmpLen, v) && v > 0 && v < 1000 && fotwiev.get() != nullptr) fotwiev->k_AmpLen = v;
    // An empty field gives 1, a number is capped at 215 (so "300" becomes 215), and a text that is
    // not a number keeps the snapshot's current maxEnv.
    if (fot_file != nullptr)
        fot_file->maxEnv = edmaxenv->text().trimmed().isEmpty() ? 1
                           : intIn(edmaxenv, v)                 ? std::min(v, 215)
                                                                : fot_file->maxEnv;
    if (intIn(edspcmp, v) && v >= 1 && v <= 10 && fotwiev.get() != nullptr)
        fotwiev->sp_compress = static_cast<std::uint8_t>(v);
    if (f7 != nullptr) {
        if (intIn(edNumW, v) && v >= 1 && v <= 100) f7->WRNum = v;
        if (intIn(EdTFot, v)) {
            // The floor is 10 seconds with a HART link and 2 otherwise; a value below it is
            // raised, and the raised value is written back into the field.
            const int floor = hartMode() ? 10 : 2;
            if (v < floor) {
                v = floor;
                EdTFot->setText(QString::number(v));
            }
            if (v >= 3 && v <= 1000 && f7->Tfot != nullptr) f7->Tfot->setInterval(v * 1000);
        }
        if (intIn(edTgur, v) && v >= 0 && v <= 1000) {
            if (hartMode() && v < 5) {
                v = 5;
                edTgur->setText(QStringLiteral("5"));
            }
            if (f7->TGur != nullptr) f7->TGur->setInterval(std::max(v * 1000, 50));
        }
        // Unlike the other fields here, a bad or empty priority shows the range message even at
        // OK.
        if (intIn(edRegPrior, v) && v >= 1 && v <= 10)
            f7->ReadRegPrior = v;
        else
            rangeMessage(1, 10);
        // ShowMB and ShowZN keep their previous values when the field is empty, not a number, or
        // out of range.
        if (filterNumber(EdMB, v) && v >= 1 && v <= 255) f7->ShowMB = static_cast<std::uint8_t>(v);
        if (filterNumber(EdZN, v) && v >= 1 && v <= 65534) f7->ShowZN = static_cast<std::uint16_t>(v);
    }
    // The snapshot takes the fields with 1.0 as fallback, separately from the confirmed copies
    // read above with their own fallbacks.
    if (fot_file != nullptr) {
        fot_file->kredmul = static_cast<float>(floatIn(edkmulred, 1.0));
        fot_file->kredmulAverage = static_cast<float>(floatIn(edkredmulas, 1.0));
        fot_file->kred = static_cast<float>(floatIn(edkReduce, 1.0));
    }
    if (fotwiev.get() != nullptr) fotwiev->kusil2 = static_cast<float>(floatIn(edkusil, 1.0));
    // The dialog is closed first; the base height is read from the field afterwards.
    accept();
    if (edtBaseHeight->isEnabled()) {
        if (intIn(edtBaseHeight, v) && v >= 0 && v <= 65535)
            base_height = static_cast<std::uint16_t>(v);
        else
            platform::showMessage("'" + edtBaseHeight->text().toStdString() +
                                  "' is not a valid integer value");
    }
}

void TFMVOptions::prepareShow() {
    // Only when this file exists in configs are the line-set list, its button, its labels and cbp2
    // shown and the line sets read. GetProlazLn applies the confirmed factors before reading, and
    // the list then shows the stored choice. Without the file, the confirmed factors are applied
    // directly.
    const bool calc = std::filesystem::exists(exesubdir("configs") + "/xxx.txt");
    for (QWidget* w : std::initializer_list<QWidget*>{lbCtrlX, cbPrlzLn, Button2, cbp2}) w->setVisible(calc);
    if (lbPrlzLn != nullptr) lbPrlzLn->setVisible(calc);
    if (calc) {
        GetProlazLn();
        cbPrlzLn->setCurrentIndex(std::clamp(PrlzSchInd, 0, cbPrlzLn->count() - 1));
    } else {
        applyConfirmedFactors();
    }
    // The view's fields are refreshed only from a view already made; otherwise they keep their
    // last texts.
    if (const TFotWiev* view = fotwiev.built()) {
        edspcmp->setText(QString::number(view->sp_compress));
        cbCurlnxp->setChecked(view->fl_curLnXP);
        EdAS->setText(QString::number(view->AverageRange));
        edkAmpLen->setText(QString::fromStdString(platform::FloatToStr(view->k_AmpLen, dec_sep)));
    }
    const TForm7* monitor = Form7.built();
    if (monitor != nullptr) edRegPrior->setText(QString::number(monitor->ReadRegPrior));
    if (fot_file != nullptr) edmaxenv->setText(QString::number(fot_file->maxEnv));
    cbGColor->setEnabled(CBColor->isChecked());
    btOK->setFocus();
    {
        // A monitor not made yet runs nothing.
        const bool running = monitor != nullptr && (monitor->fl_MonitorOn || monitor->fl_RegMonitor);
        // While the monitor or the register monitor runs, every filter control is disabled.
        // Otherwise cbssp, the criteria button and the four text fields are enabled, and the four
        // kind boxes only while cbssp is off, as csspClick leaves them.
        for (QWidget* w : std::initializer_list<QWidget*>{EdMB, EdZN, edF0, edComment, CBSp, CBSig, CBSled,
                                                          CBSp8, cbssp, RxSpeedButton1})
            w->setEnabled(!running && (w == cbssp || w == RxSpeedButton1 || w == EdMB || w == EdZN ||
                                       w == edF0 || w == edComment || !cbssp->isChecked()));
    }
    readBaseHeight();
}

void TFMVOptions::readBaseHeight() {
    // A base height already taken at OK is shown as is, and the sensor is not read.
    if (base_height != 0) {
        edtBaseHeight->setText(QString::number(base_height));
        return;
    }
    if (dev_link == nullptr || dev_link->t_connect < 1) return;
    int r0 = 0;
    int nr = 0;
    // The read is skipped, leaving the box and the field as they are, when the link is not
    // connected or edr0 and ednr are not numbers within 0..65535 and 1..125.
    if (!intIn(edr0, r0) || !intIn(ednr, nr) || r0 < 0 || r0 > 65535 || nr < 1 || nr > 125) return;
    std::vector<std::uint16_t> words(static_cast<std::size_t>(nr));
    if (readRegisters(r0, words.data(), nr, {.attempts = 10, .priority = 0})) {
        // Word 12 only when the read reached it; a shorter read leaves the field as it was.
        if (nr > kBaseHeightWord) {
            dev_base_height = words[kBaseHeightWord];
            edtBaseHeight->setText(QString::number(dev_base_height));
        }
    }
    // After each read attempt, even a failed one, the sensor's own height is selected again. If
    // the box was unchecked, its handler also zeroes base_height and shows dev_base_height.
    chbDeviceBaseHeight->setChecked(true);
    edtBaseHeight->setEnabled(false);
}

void TFMVOptions::showEvent(QShowEvent* event) {
    // The fields are filled before the base class shows the dialog, so it never appears with stale
    // values.
    prepareShow();
    platform::Form::showEvent(event);
}

void TFMVOptions::hideEvent(QHideEvent* event) {
    platform::Form::hideEvent(event);
    // After hiding, a made monitor takes the view's NSpShow and is drawn again; nothing happens
    // while either one is not made.
    TForm7* const monitor = Form7.built();
    const TFotWiev* const view = fotwiev.built();
    if (monitor == nullptr || view == nullptr) return;
    monitor->NSpShow = view->NSpShow;
    monitor->Reset();
}
