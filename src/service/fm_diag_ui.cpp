// The diagnostics window's controls, their places and their connections.
#include "service/fm_diag_ui.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "link/msgtab.h"
#include "platform/delphi.h"
#include "platform/ui/qt_platform.h"
#include "service/fm_diag.h"

namespace diagui {

// The bar's error text; its \r\n pairs break it into short lines, one phrase per row.
const char* const kBarErrorText =
    "Некорректные\r\nнастройки\r\nтокового\r\nвыхода.\r\nУровень\r\n(расстояние)\r\nдля 4 мА\r\nбольше "
    "чем\r\nдля 20 мА";

// A null label is ignored. The colour is kept as the dynamic property vclColour, which colourOf
// reads back, and is applied as the palette's WindowText role.
void setColour(QLabel* label, std::uint32_t colour) {
    if (!label) return;
    // Every answer sets the colours again; a label keeps its palette (and is not repainted) when
    // its colour stays.
    const QVariant was = label->property("vclColour");
    if (was.isValid() && was.toUInt() == colour) return;
    label->setProperty("vclColour", static_cast<uint>(colour));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, platform::toQColor(colour));
    label->setPalette(p);
}

// Gives 0 for a label whose colour was never set through setColour; the label must not be null.
std::uint32_t colourOf(const QLabel* label) {
    const QVariant v = label->property("vclColour");
    return v.isValid() ? v.toUInt() : 0;
}

// Colours the filled part through the palette's Highlight role; unlike setColour it keeps no copy
// and always sets the palette again.
void setBarColour(QProgressBar* bar, std::uint32_t colour) {
    QPalette p = bar->palette();
    p.setColor(QPalette::Highlight, platform::toQColor(colour));
    bar->setPalette(p);
}

}  // namespace diagui

namespace {

using diagui::u8;

// Caption i describes status bit i; createStatusBox puts caption i on row lbfl<i>.
constexpr const char* kBitCaptions[12] = {
    "Бит  0: Неустановившийся режим",
    "Бит  1: Неисправность измерителя",
    "Бит  2: Мала амплитуда отражённого сигнала",
    "Бит  3: Отсутствие кратковременной стабильности показаний",
    "Бит  4: Отсутствие долговременной стабильности показаний",
    "Бит  5: Отсутствие общей стабильности показаний",
    "Бит  6: Отклонение датчика от вертикальной оси",
    "Бит  7: Недостаточное напряжение питания",
    "Бит  8: Недостоверное измерение отклонения от вертикальной оси",
    "Бит  9: Недостоверное измерение температуры",
    "Бит 10: Температура в датчике за пределами диапазона",
    "Бит 11: Потеря сигнала",
};

// Height of every label row in pixels; edits are kRow + 4 tall and start 2 pixels higher, so they
// cover a label at the same y.
constexpr int kRow = 17;

// Every label gets the fixed row height; the text is read as UTF-8, the object name as Latin-1.
QLabel* label(QWidget* parent, const char* name, int x, int y, int w, const char* text = "") {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, kRow);
    return l;
}

QGroupBox* group(QWidget* parent, const char* name, const char* title, int x, int y, int w, int h) {
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    return g;
}

// Created hidden: an edit replaces its value label only while a value is typed.
QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y - 2, w, kRow + 4);
    e->hide();
    return e;
}

// Group "Датчик:": the sensor's address, number and firmware.
void createDeviceBox(TFmDiag& d) {
    auto* gDev = group(&d, "GroupBox1", "Датчик:", 0, 0, 452, 64);
    d.LBZNum = label(gDev, "LBZNum", 8, 22, 200);
    d.lbnd = label(gDev, "lbnd", 8, 40, 200);
    d.lbVbp = label(gDev, "lbVbp", 220, 22, 220);
}

// Group "Информация о работе прибора:": each reading with its limit and its OK mark.
void createInfoBox(TFmDiag& d) {
    auto* gInfo = group(&d, "GroupBox2", "Информация о работе прибора:", 0, 66, 452, 222);
    // Columns of each row: caption, value, limit and OK mark.
    const int cx = 8, vx = 176, kx = 306, ox = 420;
    // caption is the index into d.captions; a null limit or ok pointer means the row has only its
    // caption and value.
    struct Row {
        int caption;
        const char* text;
        QLabel** value;
        const char* valueName;
        QLabel** limit;
        const char* limitName;
        QLabel** ok;
        const char* okName;
    };
    // The array order is the rows' order on screen; the caption numbers follow the captions array,
    // not that order.
    const Row rows[] = {
        {5, "Сопровождение:", &d.LBSled, "LBSled", &d.lbkrnsled, "lbkrnsled", &d.lbsledOK, "lbsledOK"},
        {12, "Напряжение питания:", &d.lbu, "lbu", &d.lbkrpower, "lbkrpower", &d.lbuok, "lbuok"},
        {14, "Отклонение X, град.:", &d.lbx, "lbx", &d.lbkrangle, "lbkrangle", &d.lbangok, "lbangok"},
        {15, "Отклонение Y, град.:", &d.lby, "lby", nullptr, nullptr, nullptr, nullptr},
        {13, "Температура, °C:", &d.lbt, "lbt", &d.lbkrt, "lbkrt", &d.lbtOK, "lbtOK"},
        {4, "Амплитуда сигнала:", &d.lbamp, "lbamp", &d.lbkr4, "lbkr4", &d.lbampok, "lbampok"},
        {9, "Режим работы:", &d.lbreg, "lbreg", nullptr, nullptr, nullptr, nullptr},
        {8, "Частота:", &d.lbfk, "lbfk", nullptr, nullptr, nullptr, nullptr},
    };
    int y = 24;
    for (const Row& r : rows) {
        // The caption label is named "Label" plus its index, e.g. index 12 gives "Label12".
        d.captions[static_cast<std::size_t>(r.caption)] =
            label(gInfo, ("Label" + std::to_string(r.caption)).c_str(), cx, y, 180, r.text);
        *r.value = label(gInfo, r.valueName, vx, y, 128);
        if (r.limit) *r.limit = label(gInfo, r.limitName, kx, y, 112);
        // The OK mark starts green and hidden.
        if (r.ok) {
            *r.ok = label(gInfo, r.okName, ox, y, 28, "OK");
            diagui::setColour(*r.ok, platform::colors::clGreen);
            (*r.ok)->hide();
        }
        // Each row is 19 pixels below the last: eight rows from y 24 leave y at 176 for the next
        // row.
        y += kRow + 2;
    }
    // lbkr4def, Label10, lbstab and lbsd share the row after the eight; only lbsd starts visible,
    // and Label10 and lbsd lie at the same x.
    d.lbkr4def = label(gInfo, "lbkr4def", kx, y, 160);
    d.lbkr4def->hide();
    d.captions[10] = d.Label10 = label(gInfo, "Label10", cx, y, 180, "Стабильность:");
    d.lbstab = label(gInfo, "lbstab", vx, y, 100);
    d.Label10->hide();
    d.lbstab->hide();
    d.lbsd = label(gInfo, "lbsd", cx, y, 300);
    // lbswc takes the next row (y 195); the hidden Label11 sits one row under it.
    y += kRow + 2;
    d.lbswc = label(gInfo, "lbswc", cx, y, 430);
    d.captions[11] = label(gInfo, "Label11", cx, y + kRow, 10);
    d.captions[11]->hide();
}

// Group "Показания:": the readings that can be typed over for emulation, the relays and the
// two-wire output choice.
void createValuesBox(TFmDiag& d) {
    auto* gVal = group(&d, "GroupBox3", "Показания:", 0, 290, 300, 200);
    d.captions[1] = label(gVal, "Label1", 8, 24, 95, "Уровень:");
    d.LBH = label(gVal, "LBH", 105, 24, 110);
    // Each edit lies over its value label at the same x and y, 90 pixels wide against the label's
    // 110.
    d.edH = edit(gVal, "edH", 105, 24, 90);
    label(gVal, "LabelL", 8, 44, 95, "Расстояние:");
    d.lbl = label(gVal, "lbl", 105, 44, 110);
    d.edl = edit(gVal, "edl", 105, 44, 90);
    d.captions[6] = label(gVal, "Label6", 8, 64, 95, "Ток выхода:");
    d.lbIOut = label(gVal, "lbIOut", 105, 64, 110);
    d.ediout = edit(gVal, "ediout", 105, 64, 90);
    d.lbvc = label(gVal, "lbvc", 8, 84, 95, "Объём:");
    d.lbv = label(gVal, "lbv", 105, 84, 110);
    d.Label24 = label(gVal, "Label24", 8, 102, 120, "Замыкание реле:");
    d.cbrel1 = new QCheckBox(QStringLiteral("1"), gVal);
    d.cbrel1->setObjectName(QStringLiteral("cbrel1"));
    d.cbrel1->setGeometry(130, 101, 40, kRow + 2);
    d.cbrel2 = new QCheckBox(QStringLiteral("2"), gVal);
    d.cbrel2->setObjectName(QStringLiteral("cbrel2"));
    d.cbrel2->setGeometry(175, 101, 40, kRow + 2);
    // The relay boxes only show the relays' state: mouse clicks pass through them, so the operator
    // cannot toggle them.
    for (QCheckBox* c : {d.cbrel1, d.cbrel2}) c->setAttribute(Qt::WA_TransparentForMouseEvents);
    d.sbEmul = new QPushButton(QString::fromUtf8("ЭМУЛ."), gVal);
    d.sbEmul->setObjectName(QStringLiteral("sbEmul"));
    // Checkable, so the button stays down while emulation is on.
    d.sbEmul->setCheckable(true);
    d.sbEmul->setToolTip(QString::fromUtf8("   Режим эмуляции\r\nотраженного сигнала"));
    d.sbEmul->setGeometry(225, 22, 66, 26);
    d.rg2wemul = new QGroupBox(QString::fromUtf8("Выдать на токовый выход:"), gVal);
    d.rg2wemul->setObjectName(QStringLiteral("rg2wemul"));
    d.rg2wemul->setGeometry(8, 124, 284, 70);
    const char* items[3] = {"Показания", "Ток 4мА", "Ток 20мА"};
    // Item 0 goes at (8, 18), item 1 at (138, 18), item 2 at (138, 40). The lambda takes the
    // window by reference and the index by value.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(items[i]), d.rg2wemul);
        b->setGeometry(8 + (i == 0 ? 0 : 130), 18 + (i == 2 ? 22 : 0), 120, 20);
        d.rg2wemulItems[static_cast<std::size_t>(i)] = b;
        QObject::connect(b, &QRadioButton::clicked, &d, [&d, i] { d.rg2wemulClick(i); });
    }
    // "Показания" starts chosen; the whole choice starts hidden.
    d.rg2wemulItems[0]->setChecked(true);
    d.rg2wemul->hide();
}

// Group "Связь:": the link's error and exchange counts.
void createLinkBox(TFmDiag& d) {
    auto* gLink = group(&d, "GroupBox4", "Связь:", 0, 492, 300, 82);
    d.captions[2] = label(gLink, "Label2", 8, 22, 195, "Ошибки связи:");
    d.lbErr = label(gLink, "lbErr", 205, 22, 90);
    d.captions[3] = label(gLink, "Label3", 8, 40, 195, "Ошибки контрольной суммы:");
    d.lbcrc = label(gLink, "lbcrc", 205, 40, 90);
    label(gLink, "LabelT", 8, 58, 195, "Обмены данными:");
    d.lbTransfer = label(gLink, "lbTransfer", 205, 58, 90);
}

// The current output's bar and its picture.
void createCurrentBox(TFmDiag& d) {
    d.GroupBox6 = group(&d, "GroupBox6", "", 455, 0, 322, 318);
    d.PbIout = new TDiagPaintBox(d.GroupBox6);
    d.PbIout->setObjectName(QStringLiteral("PbIout"));
    d.PbIout->setGeometry(2, 19, 315, 291);
    d.PBReser = new QProgressBar(d.GroupBox6);
    d.PBReser->setObjectName(QStringLiteral("PBReser"));
    d.PBReser->setOrientation(Qt::Vertical);
    d.PBReser->setTextVisible(false);
    // The bar lies where diagBarPicture's default geometry places it: the paint box starts at (2,
    // 19), so x0 110 and y0 21 become 112 and 40, and w 113 and hb 217 are its size.
    d.PBReser->setGeometry(112, 40, 113, 217);
    // The range starts as 0 .. 1.
    d.PBReser->setRange(0, 1);
    d.lbIerr = new QLabel(d.GroupBox6);
    d.lbIerr->setObjectName(QStringLiteral("lbIerr"));
    // The error label covers most of the group, centred, and starts hidden.
    d.lbIerr->setGeometry(40, 30, 250, 250);
    d.lbIerr->setAlignment(Qt::AlignCenter);
    d.lbIerr->hide();
}

// Group "Статус:": the status words and the meaning of each status bit.
void createStatusBox(TFmDiag& d) {
    auto* gStat = group(&d, "GroupBox5", "Статус:", 302, 320, 475, 284);
    // A fixed-width font keeps the bit columns of the status lines under one another.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(8);
    int sy = 20;
    const std::pair<QLabel**, const char*> lines[] = {
        {&d.lbflstatus, "lbflstatus"}, {&d.lbflstatusm, "lbflstatusm"}, {&d.lbsetstatus, "lbsetstatus"},
        {&d.lbset3, "lbset3"},         {&d.lbset21, "lbset21"},         {&d.lbset4, "lbset4"}};
    // lbsetstatus takes no row; the other five advance 14 pixels each, so sy goes from 20 to 90.
    for (const auto& [l, name] : lines) {
        *l = label(gStat, name, 8, sy, 470);
        (*l)->setFont(mono);
        // The configuration word is drawn but kept out of sight, as on the sensor's own form.
        if (*l == d.lbsetstatus)
            (*l)->hide();
        else
            sy += 14;
    }
    // Twelve bit rows from y 90, 14 pixels apart: lbm<i> is a narrow mark at x 8, lbfl<i> the
    // bit's caption beside it.
    for (int i = 0; i < 12; ++i) {
        d.lbm[static_cast<std::size_t>(i)] = label(gStat, ("lbm" + std::to_string(i)).c_str(), 8, sy, 14);
        d.lbfl[static_cast<std::size_t>(i)] =
            label(gStat, ("lbfl" + std::to_string(i)).c_str(), 24, sy, 455, kBitCaptions[i]);
        sy += 14;
    }
}

// The 3D model's beams and its summary lines, hidden until a 3D sensor answers.
void create3dGrid(TFmDiag& d) {
    // Nine rows by six columns: column 0 holds the row titles, columns 1 to kDiagBeams one beam
    // each. It lies at x 780, right of the 778-pixel width setupUi gives the window.
    d.sg3d = new QTableWidget(9, 6, &d);
    d.sg3d->setObjectName(QStringLiteral("sg3d"));
    d.sg3d->setGeometry(780, 0, 404, 186);
    d.sg3d->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d.sg3d->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d.sg3d->verticalHeader()->setDefaultSectionSize(20);
    d.sg3d->horizontalHeader()->hide();
    d.sg3d->verticalHeader()->hide();
    d.sg3d->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d.sg3d->hide();
    // Six summary lines under the grid, 18 pixels apart from y 192.
    d.lbctrl = label(&d, "lbctrl", 780, 192, 400);
    d.lbhavr = label(&d, "lbhavr", 780, 210, 400);
    d.lbvol = label(&d, "lbvol", 780, 228, 400);
    d.lbangx0 = label(&d, "lbangx0", 780, 246, 400);
    d.lbangy0 = label(&d, "lbangy0", 780, 264, 400);
    d.lbh0 = label(&d, "lbh0", 780, 282, 400);
}

}  // namespace

// The groups are made first; the event filters and connections that follow need the controls they
// create.
void TFmDiag::setupUi() {
    resize(778, 604);
    // The 9-point font is set before any child exists, so every control takes it.
    QFont small = font();
    small.setPointSize(9);
    setFont(small);

    createDeviceBox(*this);
    createInfoBox(*this);
    createValuesBox(*this);
    createLinkBox(*this);
    createCurrentBox(*this);
    createStatusBox(*this);
    create3dGrid(*this);

    // Clicks on these three value labels go through eventFilter to LBHClick, lblClick and
    // lbIOutClick.
    for (QLabel* l : {LBH, lbl, lbIOut}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    // The edits' filter catches their FocusOut, which leaves the edit through its Exit handler.
    for (QLineEdit* e : {edH, edl, ediout}) {
        e->installEventFilter(this);
        // Digits only, whatever way they come in (typed or pasted).
        connect(e, &QLineEdit::textEdited, this, [e](const QString& text) {
            const QString digits = QString::fromStdString(diagDigitsOnly(text.toStdString()));
            if (digits != text) e->setText(digits);
        });
    }
    // Enter in an edit runs its Enter handler.
    connect(edH, &QLineEdit::returnPressed, this, [this] { edHEnter(); });
    connect(edl, &QLineEdit::returnPressed, this, [this] { edlEnter(); });
    connect(ediout, &QLineEdit::returnPressed, this, [this] { edioutEnter(); });
    connect(sbEmul, &QPushButton::clicked, this, [this] { sbEmulClick(); });
}

bool TFmDiag::eventFilter(QObject* watched, QEvent* event) {
    // Size or place changes of page_ move the window with the page, but only while it shows.
    if (watched == page_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        if (Showing()) followPage();
        return platform::Form::eventFilter(watched, event);
    }
    // A press is not consumed: after the handler it still goes to the base filter.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == LBH) LBHClick();
        if (watched == lbl) lblClick();
        if (watched == lbIOut) lbIOutClick();
    }
    // The Exit handlers run only while their edit is visible.
    if (event->type() == QEvent::FocusOut) {
        if (watched == edH && edH->isVisible()) edHExit();
        if (watched == edl && edl->isVisible()) edlExit();
        if (watched == ediout && ediout->isVisible()) edioutExit();
    }
    return platform::Form::eventFilter(watched, event);
}

// -1 when no item is checked.
int TFmDiag::rg2wemulIndex() const {
    for (int i = 0; i < 3; ++i)
        if (rg2wemulItems[static_cast<std::size_t>(i)]->isChecked()) return i;
    return -1;
}

// An index outside 0 .. 2 is ignored; checking one button unchecks the others, since the three
// share one parent and are exclusive.
void TFmDiag::setRg2wemulIndex(int index) {
    if (index >= 0 && index < 3) rg2wemulItems[static_cast<std::size_t>(index)]->setChecked(true);
}

// Column widths add to 120 + 5 × 56 = 400 pixels in the 404-pixel grid.
void TFmDiag::init3dgrid() {
    sg3d->setColumnWidth(0, 120);
    for (int c = 1; c <= kDiagBeams; ++c) sg3d->setColumnWidth(c, 56);
    const int titles[9] = {208, 207, 211, 218, 223, 209, 210, 212, 213};
    for (int r = 0; r < 9; ++r) {
        // The title items are made only once, so a later call changes only their text.
        if (!sg3d->item(r, 0)) sg3d->setItem(r, 0, new QTableWidgetItem);
        // Each row title is taken from the message catalogue by its number.
        sg3d->item(r, 0)->setText(u8(msg(titles[r])));
    }
}
