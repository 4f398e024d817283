// The automatic-line window: its controls, the fields and their keys.
#include "lmaline/fmaprlz.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextCursor>
#include <algorithm>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "platform/ui/qt_platform.h"

using platform::ui::named;

platform::LazyWindow<Tfmaprlz> fmaprlz;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Sets the widget's place and size and hands back the same pointer, so one expression can create,
// name and place a control.
template <typename W>
W* at(W* w, int x, int y, int width, int height) {
    w->setGeometry(x, y, width, height);
    return w;
}

// Reads a field as a whole number after trimming blanks: " 1200 " gives 1200, and 0 stands for
// text that is not a number.
int fieldValue(const QLineEdit* e) {
    return platform::StrToIntDef(e->text().trimmed().toStdString(), 0);
}

}  // namespace

namespace aprlz {

int installationHeight() {
    return getdist(c_height);
}

int nearZoneLimit(int model) {
    // btautoClick refuses any distance below this limit, so two-wire models accept product from
    // 800 mm and all others only from 1500 mm.
    constexpr int kTwoWireLimitMm = 800;  // the two-wire models see less of the tank's own echo
    constexpr int kLimitMm = 1500;
    return devmodel::isTwoWire(model) ? kTwoWireLimitMm : kLimitMm;
}

}  // namespace aprlz

Tfmaprlz::Tfmaprlz(QWidget* parent) : platform::Form("fmaprlz", QStringLiteral("Min Amp Line"), parent) {
    constexpr int kWidth = 560;
    setFixedSize(kWidth, 470);
    // The distance caption is one line: the fields stand right of its whole width.
    rbl = at(named(new QRadioButton(u8("Уровень\n продукта не превышает"), this), "rbl"), 8, 8, 262, 40);
    edlvl = at(named(new QLineEdit(this), "edlvl"), 272, 16, 60, 24);
    rbd = at(named(new QRadioButton(u8("Расстояние до продукта не меньше"), this), "rbd"), 8, 54, 262, 40);
    eddist = at(named(new QLineEdit(this), "eddist"), 272, 62, 60, 24);
    at(named(new QLabel(u8("мм"), this), "lbmm1"), 336, 16, 24, 24);
    at(named(new QLabel(u8("мм"), this), "lbmm2"), 336, 62, 24, 24);
    lbchght = at(named(new QLabel(this), "lbchght"), 8, 100, 300, 20);
    btauto = at(named(new QPushButton(u8("Расчёт"), this), "btauto"), 364, 14, 188, 28);
    btdef = at(named(new QPushButton(u8("Заводские настройки"), this), "btdef"), 364, 48, 188, 28);
    btundo = at(named(new QPushButton(u8("Откат"), this), "btundo"), 364, 82, 188, 28);
    mmprlz = at(named(new QPlainTextEdit(this), "mmprlz"), 8, 126, kWidth - 16, 170);
    mmprlz->setReadOnly(true);
    Memo1 = at(named(new TMemo(this), "Memo1"), 8, 302, kWidth - 16, 160);
    // The catalogue is filled by the main window's creation, before this window is made; the
    // text is put in again at every showing.
    for (const auto& line : aprlz_help) mmprlz->appendPlainText(QString::fromStdString(line));

    connect(btauto, &QPushButton::clicked, this, [this] { btautoClick(); });
    connect(btdef, &QPushButton::clicked, this, [this] { btdefClick(); });
    connect(btundo, &QPushButton::clicked, this, [this] { btundoClick(); });
    platform::FieldEvents::attach(
        edlvl,
        [this](platform::KeyChar& k) {
            // Enter takes the level and rewrites the field. Every other key but a digit or
            // Backspace is turned into 0.
            if (k == platform::kEnter) return takeLevel(true);
            if (!platform::isDigit(k) && k != platform::kBackspace) k = 0;
        },
        [this] { edlvlExit(); });
    platform::FieldEvents::attach(
        eddist,
        [this](platform::KeyChar& k) {
            // Enter takes the distance; the same digit filter applies as for the level.
            if (k == platform::kEnter) return takeDistance();
            if (!platform::isDigit(k) && k != platform::kBackspace) k = 0;
        },
        [this] { eddistExit(); });
    edlvl->installEventFilter(this);
    eddist->installEventFilter(this);
}

void Tfmaprlz::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // FormShow runs only for shows the program makes, not for spontaneous ones from the window
    // system, such as a restore. The memo and help are reset only then.
    if (!event->spontaneous()) FormShow();
}

// Entering a field chooses its mode.
bool Tfmaprlz::eventFilter(QObject* watched, QEvent* event) {
    // Focus entering a field checks its radio button, so the mode follows the field last entered.
    if (event->type() == QEvent::FocusIn) {
        if (watched == edlvl) edlvlEnter();
        if (watched == eddist) eddistEnter();
    }
    return platform::Form::eventFilter(watched, event);
}

void Tfmaprlz::FormShow() {
    Memo1->clear();
    // The log stays bound to this memo after the window closes, as it always did.
    if (oplog != nullptr) oplog->setlines2(Memo1);
    mmprlz->clear();
    for (const auto& line : aprlz_help) mmprlz->appendPlainText(QString::fromStdString(line));
    // The help is read from its first line.
    mmprlz->moveCursor(QTextCursor::Start);
    // The caption joins msg(126), the installation height and msg(67).
    lbchght->setText(QString::fromStdString(msg(126)) + QString::number(aprlz::installationHeight()) +
                     QString::fromStdString(msg(67)));
}

void Tfmaprlz::edlvlEnter() {
    rbl->setChecked(true);
}

void Tfmaprlz::eddistEnter() {
    rbd->setChecked(true);
}

void Tfmaprlz::edlvlExit() {
    // Leaving an empty field takes nothing, so aprlz_dist keeps its last value.
    if (!edlvl->text().isEmpty()) takeLevel(false);
}

void Tfmaprlz::takeLevel(bool rewrite) {
    const int h = aprlz::installationHeight();
    const int level = fieldValue(edlvl);
    // Only Enter writes back the parsed number: "0012" becomes "12". On leaving the field, the
    // text stays as typed.
    if (rewrite) edlvl->setText(QString::number(level));
    // A level above the height shows msg(65) and clears the field. aprlz_dist and the distance
    // field keep their earlier values.
    if (level > h) {
        platform::showMessage(msg(65));
        edlvl->clear();
        return;
    }
    // Distance from the antenna is the height less the level: height 5000 and level 1200 give
    // 3800.
    aprlz_dist = h - level;
    eddist->setText(QString::number(aprlz_dist));
}

void Tfmaprlz::eddistExit() {
    if (!eddist->text().isEmpty()) takeDistance();
}

void Tfmaprlz::takeDistance() {
    aprlz_dist = fieldValue(eddist);
    eddist->setText(QString::number(aprlz_dist));
    // The distance is not checked against the height. The level shown is clamped at 0: height 5000
    // and distance 6000 show a level of 0.
    edlvl->setText(QString::number(std::max(aprlz::installationHeight() - aprlz_dist, 0)));
}
