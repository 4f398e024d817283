// The editor's handlers: opening and closing, the buttons, the fields' keys and exits.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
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
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/qt_platform.h"
#include "platform/ui/silent_check.h"

using platform::KeyChar;

namespace {

using lmafields::fmt;
using lmafields::intOf;
using lmafields::realOf;

constexpr int kChannels64 = 64;  // the channels of the 64-beam sensor

bool isDigit(KeyChar k) {
    return k >= u'0' && k <= u'9';
}

bool isDecimalKey(KeyChar k) {
    return k == u',' || k == u'.' || k == u'/' || k == 1073 || k == 1102;
}

// Digits and Backspace pass; the decimal keys become the mark in use once per field.
bool decimalFilter(const QLineEdit* e, KeyChar& key) {
    if (isDigit(key) || key == platform::kBackspace) return true;
    if (isDecimalKey(key)) {
        // A second decimal mark becomes key 0, the value these filters use to drop a key, so a
        // field holds at most one mark. For example, with dec_sep ',' and text "3,5", a typed '.'
        // is dropped and the text stays "3,5". The function still returns true, so callers do not
        // clear the key again.
        key = e->text().contains(QChar(dec_sep)) ? 0 : static_cast<KeyChar>(dec_sep);
        return true;
    }
    return false;
}

void paintText(QLineEdit* e, std::uint32_t colour) {
    QPalette p = e->palette();
    p.setColor(QPalette::Text, platform::toQColor(colour));
    e->setPalette(p);
}

}  // namespace

// Colour 0 keeps sb1's present background and changes only the text. Timer1's timeout, wired in
// wireChecks, stops the timer, restores a default palette and clears the text, so each status
// message lasts one timer period.
void Tfmprolaz::status(const QString& text, std::uint32_t colour) {
    sb1->setText(text);
    QPalette p = sb1->palette();
    if (colour != 0) p.setColor(QPalette::Window, platform::toQColor(colour));
    sb1->setPalette(p);
    Timer1->start();
}

// Qt adds a new connection on each connect, so these three steps belong to one-time setup; calling
// them again would run every handler twice.
void Tfmprolaz::wireControls() {
    wireButtons();
    wireChecks();
    wireFields();
}

// The buttons, the mode's radio buttons and the scheme list.
void Tfmprolaz::wireButtons() {
    // The form is the context object, so each connection ends when the form is destroyed; fn can
    // be any callable.
    auto click = [this](QPushButton* b, auto fn) { connect(b, &QPushButton::clicked, this, fn); };
    click(btclc, [this] { btclcClick(); });
    click(btgetdata, [this] { btgetdataClick(); });
    click(btreread, [this] { btrereadClick(); });
    // btauto and btCalcPom pass their own button to the handler; the other buttons pass nothing.
    click(btauto, [this] { btautoClick(btauto); });
    click(btWriteRes, [this] { btWriteResClick(); });
    click(rxsbSavCfg, [this] { rxsbSavCfgClick(); });
    click(btCalcPom, [this] { btCalcPomClick(btCalcPom); });
    click(BtCleanPomPart, [this] { BtCleanPomPartClick(); });
    click(btCleanPom, [this] { btCleanPomClick(); });
    click(btclean, [this] { btcleanClick(); });
    click(btkr3, [this] { btkr3Click(); });
    click(BTSourceToRes, [this] { BTSourceToResClick(); });
    click(Btundo, [this] { BtundoClick(); });
    click(btadd, [this] { btaddClick(); });
    click(btdel, [this] { btdelClick(); });
    click(btzoomin, [this] { zoomIn(); });
    click(btzoomout, [this] { zoomOut(); });
    click(BTL, [] { lmamonitor::mmPomDev(); });
    click(btwpr, [this] { btwprClick(); });
    click(btdefault, [this] { btdefaultClick(); });
    click(BtcleanPrlzBuf, [this] { BtcleanPrlzBufClick(); });
    click(btcnf, [this] { btcnfClick(); });
    click(btdsp, [this] { btdspClick(); });
    click(btfot, [this] { writefot(); });
    // Each radio button captures its own pointer, so rbcClick learns which mode was chosen.
    for (QRadioButton* b : rbc) connect(b, &QRadioButton::clicked, this, [this, b] { rbcClick(b); });
    connect(trefreshdata, &QTimer::timeout, this, [this] { trefreshdataTimer(); });
    click(btsbp, [] { lmamonitor::sbp(); });
    // QComboBox::activated is emitted only for the operator's choice and not for setCurrentIndex,
    // so refilling the list does not reselect a scheme; the index itself is dropped.
    connect(cbchm, qOverload<int>(&QComboBox::activated), this, [this](int) { cbchmSelect(); });
    connect(rbman, &QRadioButton::clicked, this, [this] { maninterface(); });
    connect(rbconf, &QRadioButton::clicked, this, [this] { confinterface(); });
}

// The check boxes and the timers.
void Tfmprolaz::wireChecks() {
    // QCheckBox::clicked comes only from the operator and not from setChecked, so ShowData can set
    // these boxes without writing the scheme back.
    connect(cbdec, &QCheckBox::clicked, this, [this](bool on) { prlzState.prlz_scheme.fldec = on; });
    connect(cba1, &QCheckBox::clicked, this, [this](bool on) { prlzState.prlz_scheme.fla1 = on; });
    connect(cba2, &QCheckBox::clicked, this, [this](bool on) { prlzState.prlz_scheme.fla2 = on; });
    connect(CBda, &QCheckBox::clicked, this, [this](bool on) { prlzState.prlz_scheme.flda = on; });
    connect(cbkr3clc, &QCheckBox::clicked, this, [this](bool on) { prlzState.prlz_scheme.kr3clc = on; });
    // Only checking the box acts: the monitor's cursor line becomes the bin field's value, is
    // saved with the settings and recolours the bins. Unchecking changes nothing.
    connect(cbcurln, &QCheckBox::clicked, this, [this](bool on) {
        if (!on || fotwiev.get() == nullptr) return;
        takeCursorLine(fotwiev->CurLn);
        WriteUserControls();
        drawcursor();
    });
    // Checking the box sets the bin field to 11 and applies it through ednkoefExit as if typed,
    // then forces six other boxes. Unchecking restores none of them.
    connect(cbCutBall, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        ednkoef->setText(QStringLiteral("11"));
        ednkoefExit();
        SetCheckedSilent(Cbcutsig, false);
        SetCheckedSilent(cbcurln, false);
        SetCheckedSilent(cbinc, false);
        SetCheckedSilent(cballfot, true);
        SetCheckedSilent(cblast64, true);
        SetCheckedSilent(cbautokr3, true);
    });
    // Checking the box also turns on following the cursor, stops the monitor's own cursor tracking
    // and marks its cursor as manual before SetCursor searches at once.
    connect(cbAutoCur, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        SetCheckedSilent(cbcurln, true);
        lmamonitor::setCursorTracking(false);
        if (fotwiev.get() != nullptr) fotwiev->fl_manual_cursor = true;
        SetCursor();
    });
    // The box chooses which of the two monitor coefficients edkpom edits. The chosen one is
    // written back clamped: below 0.99 it becomes 1.0, and it is capped at 20. For example, 0.5
    // gives 1.0 and 25 gives 20.
    connect(cbnolma, &QCheckBox::clicked, this, [this](bool on) {
        if (fotwiev.get() == nullptr) return;
        double& k = on ? fotwiev->pomKoef2 : fotwiev->PomKoef;
        k = std::clamp(k < 0.99 ? 1.0 : k, 0.99, 20.0);
        edkpom->setText(fmt("%2.1f", k));
    });
    connect(cbShowmln, &QCheckBox::clicked, this, [this](bool on) {
        if (fotwiev.get() != nullptr) fotwiev->fl_showminln = on;
        redrawMonitor();
        WriteUserControls();
    });
    connect(cbuseMLn, &QCheckBox::clicked, this, [this](bool on) {
        if (fotwiev.get() != nullptr) fotwiev->fl_useminln = on;
        redrawMonitor();
        WriteUserControls();
    });
    // These five boxes only persist their state; the calculation reads them when it runs.
    for (QCheckBox* b : {cbinc, Cbcutsig, cbautocnf, cbautokr3, CBCalcAll})
        connect(b, &QCheckBox::clicked, this, [this] { WriteUserControls(); });

    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        sb1->setPalette(QPalette());
        sb1->clear();
    });
    // close() runs from the event loop after closeSoon's caller has returned, not inside the
    // handler that asked for it.
    connect(tclose, &QTimer::timeout, this, [this] {
        tclose->stop();
        close();
    });
    connect(tallfot, &QTimer::timeout, this, [this] { tallfotTimer(); });
}

void Tfmprolaz::closeSoon() {
    tclose->start();
}

// A programmatic click runs the same connected handler as the operator's press.
void Tfmprolaz::pressGetData() {
    btgetdata->click();
}

void Tfmprolaz::pressWriteResults() {
    btWriteRes->click();
}

// The fields: their key filters and what leaving them takes.
void Tfmprolaz::wireFields() {
    // An empty ExitHandler ({}) attaches only a key filter, so leaving the field stores nothing.
    auto bind = [](QLineEdit* e, platform::FieldEvents::KeyHandler k, platform::FieldEvents::ExitHandler x) {
        platform::FieldEvents::attach(e, std::move(k), std::move(x));
    };
    // Each real-number filter captures its field, because decimalFilter must see that field's text
    // to allow one mark only.
    auto real = [this](QLineEdit* e) { return [this, e](KeyChar& k) { realKey(e, k); }; };
    for (QLineEdit* e : {edkr3max, edkr31max, edasr}) bind(e, real(e), {});
    bind(edkyellow, real(edkyellow), [this] { kyellowExit(); });
    bind(edkdec, real(edkdec), [this] { kdecExit(); });
    bind(
        edn01, [this](KeyChar& k) { intKey(k); }, [this] { edn01Exit(); });
    bind(
        Eddist, [this](KeyChar& k) { intKey(k); }, [this] { EddistExit(); });
    bind(
        edmulmin, [this](KeyChar& k) { mulminKey(k); }, [this] { mulminExit(); });
    // Each of the 16 bins has a spectrum field (edsp), a multiplier field (edk) and a result field
    // (edres), bound in the same pass.
    for (int i = 0; i < 16; ++i) {
        bind(edsp[i], real(edsp[i]), [this, i] {
            double v = 0;
            // Only the upper bound is checked: unreadable text or a value above 9999 shows and
            // stores 9999. For example, "12500" becomes 9999.
            if (!strtofloatx(edsp[i]->text().toStdString(), v) || v > 9999) {
                edsp[i]->setText(QStringLiteral("9999"));
                v = 9999;
            }
            prlzState.prlz_scheme.sp[i] = static_cast<float>(v);
        });
        // Only edk[0] stores its value on exit; the other fifteen multiplier fields only filter
        // keys.
        bind(edk[i], real(edk[i]),
             i == 0 ? platform::FieldEvents::ExitHandler(
                          [this] { prlzState.prlz_scheme.k[0] = static_cast<float>(realOf(edk[0], 1)); })
                    : platform::FieldEvents::ExitHandler());
        bind(
            edres[i], [this, i](KeyChar& k) { resultKey(i, k); }, [this, i] { resultExit(i); });
        // PageUp on a result field is handled in eventFilter, not by the character filter.
        edres[i]->installEventFilter(this);
    }
    // Index -1 tells resultKey to skip bin colouring. Exit codes 16 and 17 make resultExit pick
    // edresk3 and edresk31.
    bind(
        edresk3, [this](KeyChar& k) { resultKey(-1, k); }, [this] { resultExit(16); });
    bind(
        edresk31, [this](KeyChar& k) { resultKey(-1, k); }, [this] { resultExit(17); });
    bind(
        ednasp, [this](KeyChar& k) { resultKey(-1, k); },
        [this] { prlzState.prlz_scheme.nasp = platform::Word(intOf(ednasp, 0)); });
    bind(
        ednkr, [this](KeyChar& k) { resultKey(-1, k); }, [this] { ednkrExit(); });
    // Enter applies the bin at once; any key other than a digit or Backspace is dropped.
    bind(
        ednkoef,
        [this](KeyChar& k) {
            if (k == platform::kEnter) {
                ednkoefExit();
                return;
            }
            if (!isDigit(k) && k != platform::kBackspace) k = 0;
        },
        [this] { ednkoefExit(); });
    bind(
        edp0, [this](KeyChar& k) { zoneKey(0, k); }, [this] { Getpomzone(); });
    bind(
        edp1, [this](KeyChar& k) { zoneKey(1, k); }, [this] { Getpomzone(); });
    bind(
        edp0auto, [this](KeyChar& k) { pom0autoKey(k); }, [this] { WriteUserControls(); });
    // Enter applies the value with write false, so prlzu is not rewritten. Leaving the field
    // applies it again and writes.
    bind(
        edkpn,
        [this](KeyChar& k) {
            if (k == platform::kEnter) return kpnExit(false);
            if (!decimalFilter(edkpn, k)) k = 0;
        },
        [this] { kpnExit(true); });
    bind(
        edkpom,
        [this](KeyChar& k) {
            if (k == platform::kEnter) return kpomExit(false);
            if (!decimalFilter(edkpom, k)) k = 0;
        },
        [this] { kpomExit(true); });
    bind(
        edkr3n,
        [this](KeyChar& k) {
            if (k == platform::kEnter) return kr3nExit(false);
            if (!decimalFilter(edkr3n, k)) k = 0;
        },
        [this] { kr3nExit(true); });
    // Enter picks a channel only for 1..kChannels64; any other number is ignored and the text
    // stays.
    bind(
        ed3dch,
        [this](KeyChar& k) {
            if (k == platform::kEnter) {
                const int c = intOf(ed3dch, 0);
                if (c >= 1 && c <= kChannels64) chooseChannel(c);
                return;
            }
            if (!isDigit(k) && k != platform::kBackspace) k = 0;
        },
        [this] { ed3dchExit(); });
    bind(edasp0, real(edasp0), [this] { prlzState.prlz_scheme.asp = intOf(edasp0, 0); });
    bind(edkkr3, real(edkkr3),
         [this] { prlzState.prlz_scheme.kr3k = static_cast<float>(realOf(edkkr3, 1)); });
    bind(edkkr31, real(edkkr31),
         [this] { prlzState.prlz_scheme.kr31k = static_cast<float>(realOf(edkkr31, 1)); });
    bind(edkosl, real(edkosl),
         [this] { prlzState.prlz_scheme.kosl = static_cast<float>(realOf(edkosl, 1)); });
    // A ratio below 1 is raised to 1 in both the state and the field. For example, 0.5 becomes 1.
    bind(Edkda, real(Edkda), [this] {
        prlzState.prlz_scheme.da = static_cast<float>(realOf(Edkda, 10));
        if (prlzState.prlz_scheme.da < 1) {
            prlzState.prlz_scheme.da = 1;
            Edkda->setText(QStringLiteral("1"));
        }
    });
}

// ---- key filters ----

void Tfmprolaz::realKey(QLineEdit* e, KeyChar& key) {
    // Enter moves focus to the calculate button when it is visible and is not typed into the
    // field.
    if (key == platform::kEnter) {
        if (btclc->isVisible()) btclc->setFocus();
        return;
    }
    if (!decimalFilter(e, key)) key = 0;
}

void Tfmprolaz::intKey(KeyChar& key) {
    if (key == platform::kEnter) {
        if (btclc->isVisible()) btclc->setFocus();
        return;
    }
    if (!isDigit(key) && key != platform::kBackspace) key = 0;
}

void Tfmprolaz::mulminKey(KeyChar& key) {
    if (key == platform::kEnter) return mulminExit();
    // Unlike realKey, decimal keys pass here as typed, not converted to dec_sep, and may repeat.
    if (!isDigit(key) && key != platform::kBackspace && !isDecimalKey(key)) key = 0;
}

void Tfmprolaz::resultKey(int n, KeyChar& key) {
    // n is a bin index (0..15); -1 means the field that has focus, which is used only to mark the
    // line modified.
    QLineEdit* e = n >= 0 ? edres[n] : qobject_cast<QLineEdit*>(focusWidget());
    if (isDigit(key) || key == platform::kBackspace) {
        prlzState.prlz_modified = true;
        if (n < 0 || e == nullptr) return;
        // The key has not reached the field yet, so the text it will produce is built here to
        // colour it. For example, text "12" and key '3' give v = 123, which is compared with sp[n]
        // and sp[n]*kyellow.
        QString t = e->text();
        if (key == platform::kBackspace)
            t.chop(1);
        else
            t += QChar(key);
        const int v = platform::StrToIntDef(t.toStdString(), 0);
        if (v < 0) e->setText(QStringLiteral("0"));
        paintText(e, lma::resultColour(prlzState.prlz_scheme.sp[n],
                                       prlzState.prlz_scheme.sp[n] * prlzState.prlz_kyellow, v));
        return;
    }
    if (key == platform::kEnter) {
        if (btclc->isVisible()) btclc->setFocus();
        return;
    }
    // '-', '+' and '=' step the bin's value through stepValue, colour it against calc_One's value,
    // and are then dropped so they are not typed.
    if (key == u'-' || key == u'+' || key == u'=') {
        prlzState.prlz_modified = true;
        if (n < 0) return;
        const int v = lma::stepValue(key, intOf(e, 0));
        e->setText(QString::number(v));
        paintText(e,
                  lma::resultColour(prlzState.prlz_scheme.sp[n], calc_One(n, cbinc->isChecked(), false), v));
        key = 0;
        return;
    }
    key = 0;
}

// The bin takes calc_One's value in black, and focus moves to the bin before it. Repeated PageUp
// presses therefore walk down to bin 0.
void Tfmprolaz::resultPgUp(int n) {
    prlzState.prlz_modified = true;
    prlzState.prlz_line.kk01[n] = platform::Word(calc_One(n, cbinc->isChecked(), false));
    edres[n]->setText(QString::number(prlzState.prlz_line.kk01[n]));
    paintText(edres[n], lma::kBlack);
    if (n > 0) edres[n - 1]->setFocus();
}

bool Tfmprolaz::eventFilter(QObject* watched, QEvent* event) {
    // The key is consumed only when it is PageUp on one of the 16 result fields; every other event
    // goes to the base filter.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_PageUp) {
        for (int i = 0; i < 16; ++i)
            if (watched == edres[i]) {
                resultPgUp(i);
                return true;
            }
    }
    return platform::Form::eventFilter(watched, event);
}

void Tfmprolaz::resultExit(int n) {
    // For a bin, unreadable text or a value above 9999 becomes 9999. AmpLineToFot(true) then
    // rereads every result field, not just this one.
    if (n < 16) {
        std::int32_t v = 0;
        if (!platform::TryStrToInt(edres[n]->text().trimmed().toStdString(), v) || v > 9999) {
            edres[n]->setText(QStringLiteral("9999"));
            v = 9999;
        }
        prlzState.prlz_line.kk01[n] = platform::Word(v);
        AmpLineToFot(true);
        return;
    }
    QLineEdit* e = n == 16 ? edresk3 : edresk31;
    std::int32_t v = 0;
    // For kr3 and kr31, bad text leaves the state's old value; the field keeps the operator's
    // text.
    if (!platform::TryStrToInt(e->text().trimmed().toStdString(), v)) {
        // The value stays; the operator is told, as the conversion error told him.
        platform::showMessage("'" + e->text().toStdString() + "' is not a valid integer value", std::string(),
                              platform::DialogKind::Error);
        return;
    }
    (n == 16 ? prlzState.prlz_line.kr3 : prlzState.prlz_line.kr31) = v;
    AmpLineToFot(true);
    ShowData();
}

void Tfmprolaz::zoneKey(int field, KeyChar& key) {
    // Digits and Backspace pass unchanged; Enter applies both zone fields. Every other key is
    // dropped, and only '+', '-' and '=' step the zone.
    if (isDigit(key) || key == platform::kBackspace) return;
    if (key == platform::kEnter) return Getpomzone();
    const KeyChar k = key;
    key = 0;
    if ((k != u'+' && k != u'-' && k != u'=') || fotwiev.get() == nullptr) return;
    const lma::Zone z = lma::stepZone({fotwiev->pom_start, fotwiev->pom_end}, field, k);
    int x0 = z.x0, x1 = z.x1;
    // The zone counts as set by the operator only if the step moved an end. Unlike setpomzone,
    // this path does not write the settings.
    if (x0 != fotwiev->pom_start || x1 != fotwiev->pom_end) prlzState.prlz_zoneset = true;
    fotwiev->SetPomZone(x0, x1);
    edp0->setText(QString::number(x0));
    edp1->setText(QString::number(x1));
    showNoise();
    redrawMonitor();
}

void Tfmprolaz::pom0autoKey(KeyChar& key) {
    if (isDigit(key) || key == platform::kBackspace) return;
    if (key == platform::kEnter) {
        WriteUserControls();
        return;
    }
    if (key == u'+' || key == u'=' || key == u'-')
        edp0auto->setText(QString::number(lma::stepAutoStart(intOf(edp0auto, 0), intOf(ednkoef, 0), key)));
    key = 0;
}

// ---- field exits ----

void Tfmprolaz::ednkoefExit() {
    prlzState.prlz_nkoef = intOf(ednkoef, 0);
    // Without a snapshot, both onekoef and zl0 are 0 for the distance calculation.
    const int onekoef = fot_file != nullptr ? fot_file->onekoef : 0;
    const int zl0 = fot_file != nullptr ? fot_file->zl0 : 0;
    prlzState.prlz_dist = platform::Word(lma::binToDist(prlzState.prlz_nkoef, zl0, onekoef));
    Eddist->setText(QString::number(prlzState.prlz_dist));
    drawcursor();
}

void Tfmprolaz::EddistExit() {
    const int cm = intOf(Eddist, 0);
    prlzState.prlz_dist = platform::Word(cm);
    const bool noLength = fot_file == nullptr || fot_file->onekoef == 0 || fotwiev.get() == nullptr;
    // The field holds centimetres and MmToIndex takes millimetres; for example, 25 cm is 250 mm.
    // Without a snapshot, without a bin length or without a view, the bin is 0.
    prlzState.prlz_nkoef = noLength ? 0 : fotwiev->MmToIndex(cm * 10.0);
    ednkoef->setText(QString::number(prlzState.prlz_nkoef));
}

void Tfmprolaz::kyellowExit() {
    prlzState.prlz_kyellow = realOf(edkyellow, prlzState.prlz_kyellow);
    // kyellow never exceeds kdec. With kyellow 2.5 and kdec 4, typing 5 here makes both 5.
    if (prlzState.prlz_kyellow > prlzState.prlz_kdec) prlzState.prlz_kdec = prlzState.prlz_kyellow;
    edkyellow->setText(fmt("%3.1f", prlzState.prlz_kyellow));
    edkdec->setText(fmt("%3.1f", prlzState.prlz_kdec));
    WriteUserControls();
    ShowData();
}

void Tfmprolaz::kdecExit() {
    prlzState.prlz_kdec = realOf(edkdec, prlzState.prlz_kdec);
    // The same rule from the other side: lowering kdec to 2 with kyellow 2.5 makes both 2.
    if (prlzState.prlz_kyellow > prlzState.prlz_kdec) prlzState.prlz_kyellow = prlzState.prlz_kdec;
    edkyellow->setText(fmt("%3.1f", prlzState.prlz_kyellow));
    edkdec->setText(fmt("%3.1f", prlzState.prlz_kdec));
    WriteUserControls();
    ShowData();
}

namespace {
// Unreadable text or a value below low gives lowGives, and the result is capped at 20. For
// example, kpn "0.3" gives 0.5 and "35" gives 20.
double limited(const QLineEdit* e, double low, double lowGives) {
    double v = 0;
    if (!strtofloatx(e->text().trimmed().toStdString(), v) || v < low) v = lowGives;
    return std::min(v, 20.0);
}
}  // namespace

void Tfmprolaz::kpnExit(bool write) {
    const double v = limited(edkpn, 0.5, 0.5);
    edkpn->setText(fmt("%2.1f", v));
    if (fotwiev.get() != nullptr) {
        fotwiev->kpns = v;
        if (fotwiev->fl_showminln || fotwiev->fl_useminln) redrawMonitor();
    }
    showNoise();
    if (write) WriteUserControls();
}

void Tfmprolaz::kpomExit(bool write) {
    const double v = limited(edkpom, 0.99, 1.0);
    edkpom->setText(fmt("%2.1f", v));
    // The value goes to whichever coefficient cbnolma selects, the same choice the cbnolma handler
    // makes.
    if (fotwiev.get() != nullptr) (cbnolma->isChecked() ? fotwiev->pomKoef2 : fotwiev->PomKoef) = v;
    if (write) WriteUserControls();
}

void Tfmprolaz::kr3nExit(bool write) {
    const double v = limited(edkr3n, 0.5, 0.5);
    edkr3n->setText(fmt("%2.1f", v));
    if (fotwiev.get() != nullptr) fotwiev->kpnsKr3 = v;
    showNoise();
    if (write) WriteUserControls();
}

void Tfmprolaz::mulminExit() {
    // Without a view nothing is stored and the settings are not written.
    if (fotwiev.get() == nullptr) return;
    fotwiev->ln_mul = realOf(edmulmin, fotwiev->ln_mul);
    if (fotwiev->fl_useminln) redrawMonitor();
    WriteUserControls();
}

void Tfmprolaz::edn01Exit() {
    const int v = intOf(edn01, 0);
    // A typed n01 that differs unchecks rereading, so GetData keeps it rather than reloading xn01
    // from the snapshot.
    if (v != prlzState.prlz_line.n01) SetCheckedSilent(cbReReadn01, false);
    prlzState.prlz_line.n01 = platform::Word(v);
    GetData(false);
    AmpLineToFot(true);
    ShowData();
}

void Tfmprolaz::ednkrExit() {
    const int v = intOf(ednkr, 0);
    // Same as for n01: a new nkr3 stops GetData from taking n_kr3 from the snapshot.
    if (v != prlzState.prlz_line.nkr3) SetCheckedSilent(cbReReadnkr3, false);
    prlzState.prlz_line.nkr3 = v;
    clckr3_1_max();
    AmpLineToFot(true);
    ShowData();
}
