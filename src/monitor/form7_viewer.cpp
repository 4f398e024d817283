// The snapshot viewer's steps through the folder, the view options taken into the drawing, the
// reload of the current view and the window's light and dark schemes.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWheelEvent>
#include <cstdlib>
#include <initializer_list>

#include "link/devtypes.h"
#include "monitor/busy_count.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/ui/qt_platform.h"

namespace {

// Steps through the folder are refused beyond this nesting of monitor operations.
constexpr int kMaxNestedOps = 5;
// Search kinds of the steps.
enum StepKind { kFirst = 1, kLast, kPrev, kNext, kPrev10, kNext10, kPrev100, kNext100 };

double decimalIn(const QLineEdit* e) {
    return strtofloatdefx(e->text().toStdString(), 1.0);
}

}  // namespace

void TForm7::step(int kind, bool busyCheck, bool unsavedRule) {
    if (fl_MonitorOn || fot_file == nullptr) return;
    if (busyCheck) {
        if (fl_mu > kMaxNestedOps) return;
        wheel_count = 0;
    }
    BusyCount busy(fl_mu);
    if (unsavedRule && BTSave->isEnabled() && index >= fot_file->LastIndex) {
        // An unsaved live frame on show: a step back goes to the last saved snapshot, which the
        // frame has replaced in the snapshot object.
        index = fot_file->LastIndex;
        fot_file->LoadFromFile(index);
        load(index);
        return;
    }
    const int found = SearchFiltr(index, static_cast<std::uint8_t>(kind), false);
    if (found == kSearchBusy) return;  // another search runs: everything stays as it is
    index = found;
    load(index);
}

void TForm7::FotFirst() {
    step(kFirst, false, false);
}
void TForm7::FotLast() {
    step(kLast, false, false);
}
void TForm7::FotPrev() {
    step(kPrev, true, true);
}
void TForm7::FotNext() {
    step(kNext, true, false);
}
void TForm7::FotPrev10() {
    step(kPrev10, true, true);
}
void TForm7::FotNext10() {
    step(kNext10, true, false);
}
void TForm7::FotPrev100() {
    step(kPrev100, true, true);
}
void TForm7::FotNext100() {
    step(kNext100, true, false);
}

void TForm7::SetViewParam(TFotWiev& V) {
    const TFMVOptions* o = FMVOptions;
    if (o == nullptr) return;
    fl_1 = 0;
    V.fl_AutoPrlzSch = o->cbAutoPrLn->isChecked();
    V.kusil2 = static_cast<float>(decimalIn(o->edkusil));
    V.prlzNum = o->cbp2->isChecked() ? 1 : 0;
    if (fot_file != nullptr) {
        fot_file->kred = static_cast<float>(decimalIn(o->edkReduce));
        fot_file->kredmul = static_cast<float>(decimalIn(o->edkmulred));
        fot_file->kredmulAverage = static_cast<float>(decimalIn(o->edkredmulas));
    }
    V.fl_SigThickLn = o->cbThickLn->isChecked();
    V.ShowN0_NMax = o->CBN0NMax->isChecked();
    if (!o->CBASizeToN0Nmax->isChecked()) {
        if (o->RB72->isChecked())
            V.AutoSizeLn1 = 3;
        else if (lastRB == 1)
            V.AutoSizeLn1 = 10;
        // One auto-scaling pass over the new window.
        V.ZoomNone();
        V.ASizeParam = 1;
        V.CalcWin();
        V.ASizeParam = 0;
    }
    struct Count {
        const QRadioButton* button;
        int rb, shown, ln1, ln2;
    };
    for (const Count& c : {Count{o->RB72, 1, 72, 60, 71}, Count{o->RBAll, 4, 0, 0, 0},
                           Count{o->RB144, 2, 144, 100, 143}, Count{o->RB216, 3, 216, 200, 215}}) {
        if (!c.button->isChecked()) continue;
        lastRB = c.rb;
        V.NSpShow = c.shown;
        if (c.shown > 0) {
            if (V.AutoSizeLn1 >= c.shown) V.AutoSizeLn1 = c.ln1;
            if (V.AutoSizeLn2 >= c.shown) V.AutoSizeLn2 = c.ln2;
        }
        break;
    }
    Reset();
}

void TForm7::Reset() {
    if (!isVisible() || fot_file == nullptr || fotwiev.built() == nullptr) return;
    BusyCount busy(fl_mu);
    if (fl_MonitorOn || (BTSave->isEnabled() && !fl_FotView)) {
        // Live or unsaved data: redrawn from the snapshot object, no file is read.
        if (FMVOptions != nullptr) fotwiev->fl_SigThickLn = FMVOptions->cbThickLn->isChecked();
        fotwiev->LoadData(fot_file);
        fotwiev->CalcWin();
        fotwiev->Paint();
        return;
    }
    const int found = SearchFiltr(fot_file->FIndex, 0, false);
    if (found == kSearchBusy) return;
    index = found;
    load(index);
}

namespace {

// The controls the two schemes colour: the panels, the edit fields, the labels with black or
// white text. The live face's controls are found by name, so a face without them is coloured too.
const char* const kSchemeEdits[] = {"EdNd", "CBType", "EdReadReg", "edReadVal", "EdWritReg", "EdWritVal"};
const char* const kSchemeLabels[] = {"lbf1", "lbf2", "lbf3", "lbSred", "lbnd",  "lbSin", "lbdev",
                                     "lbf0", "lbL",  "lbdl", "lbdlm",  "lbAmp", "lbASig"};

void colour(QWidget* w, const QColor& fill, const QColor& text, bool filled) {
    if (w == nullptr) return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, fill);
    p.setColor(QPalette::Base, fill);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    w->setPalette(p);
    w->setAutoFillBackground(filled);
}

}  // namespace

void TForm7::SetBright() {
    const QColor face = platform::toQColor(platform::colors::clBtnFace);
    colour(Panel1, face, Qt::black, true);
    colour(GB1, face, Qt::black, true);
    for (const char* name : kSchemeEdits) colour(findChild<QWidget*>(name), Qt::white, Qt::black, true);
    for (const char* name : kSchemeLabels) colour(findChild<QWidget*>(name), face, Qt::black, false);
    for (int n = kFirstLabel; n <= kLastLabel; ++n)
        if (n <= 75 || (n >= 90 && n <= 93)) colour(paramLabel(n), face, Qt::black, false);
    showLiveMark();  // the scheme's colours are the live ones
}

void TForm7::SetDark() {
    colour(Panel1, Qt::black, Qt::white, true);
    colour(GB1, Qt::black, Qt::white, true);
    for (const char* name : kSchemeEdits) colour(findChild<QWidget*>(name), Qt::black, Qt::white, true);
    for (const char* name : kSchemeLabels) colour(findChild<QWidget*>(name), Qt::black, Qt::white, true);
    for (int n = kFirstLabel; n <= kLastLabel; ++n)
        if (n <= 75 || (n >= 90 && n <= 93)) colour(paramLabel(n), Qt::black, Qt::white, true);
    showLiveMark();  // the scheme's colours are the live ones
}

void TForm7::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (fl_MonitorOn || fot_file == nullptr) return;
    const int notches = event->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0) return;
    if (fot_file->firstIndex == 0 || fot_file->LastIndex == 0) fot_file->SearchFot();
    for (int i = 0; i < std::abs(notches); ++i) {
        if (++wheel_count < 3) continue;
        // Turned down: the next snapshot; turned up: the previous one.
        if (notches < 0)
            FotNext();
        else
            FotPrev();
        wheel_count = 0;
        BTSave->setEnabled(false);
    }
}
