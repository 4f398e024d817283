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

const char* const kBarErrorText =
    "Некорректные\r\nнастройки\r\nтокового\r\nвыхода.\r\nУровень\r\n(расстояние)\r\nдля 4 мА\r\nбольше "
    "чем\r\nдля 20 мА";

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

std::uint32_t colourOf(const QLabel* label) {
    const QVariant v = label->property("vclColour");
    return v.isValid() ? v.toUInt() : 0;
}

void setBarColour(QProgressBar* bar, std::uint32_t colour) {
    QPalette p = bar->palette();
    p.setColor(QPalette::Highlight, platform::toQColor(colour));
    bar->setPalette(p);
}

}  // namespace diagui

namespace {

using diagui::u8;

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

constexpr int kRow = 17;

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

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y - 2, w, kRow + 4);
    e->hide();
    return e;
}

}  // namespace

void TFmDiag::setupUi() {
    resize(778, 604);
    QFont small = font();
    small.setPointSize(9);
    setFont(small);

    auto* gDev = group(this, "GroupBox1", "Датчик:", 0, 0, 452, 64);
    LBZNum = label(gDev, "LBZNum", 8, 22, 200);
    lbnd = label(gDev, "lbnd", 8, 40, 200);
    lbVbp = label(gDev, "lbVbp", 220, 22, 220);

    auto* gInfo = group(this, "GroupBox2", "Информация о работе прибора:", 0, 66, 452, 222);
    const int cx = 8, vx = 176, kx = 306, ox = 420;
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
    const Row rows[] = {
        {5, "Сопровождение:", &LBSled, "LBSled", &lbkrnsled, "lbkrnsled", &lbsledOK, "lbsledOK"},
        {12, "Напряжение питания:", &lbu, "lbu", &lbkrpower, "lbkrpower", &lbuok, "lbuok"},
        {14, "Отклонение X, град.:", &lbx, "lbx", &lbkrangle, "lbkrangle", &lbangok, "lbangok"},
        {15, "Отклонение Y, град.:", &lby, "lby", nullptr, nullptr, nullptr, nullptr},
        {13, "Температура, °C:", &lbt, "lbt", &lbkrt, "lbkrt", &lbtOK, "lbtOK"},
        {4, "Амплитуда сигнала:", &lbamp, "lbamp", &lbkr4, "lbkr4", &lbampok, "lbampok"},
        {9, "Режим работы:", &lbreg, "lbreg", nullptr, nullptr, nullptr, nullptr},
        {8, "Частота:", &lbfk, "lbfk", nullptr, nullptr, nullptr, nullptr},
    };
    int y = 24;
    for (const Row& r : rows) {
        captions[static_cast<std::size_t>(r.caption)] =
            label(gInfo, ("Label" + std::to_string(r.caption)).c_str(), cx, y, 180, r.text);
        *r.value = label(gInfo, r.valueName, vx, y, 128);
        if (r.limit) *r.limit = label(gInfo, r.limitName, kx, y, 112);
        if (r.ok) {
            *r.ok = label(gInfo, r.okName, ox, y, 28, "OK");
            diagui::setColour(*r.ok, platform::colors::clGreen);
            (*r.ok)->hide();
        }
        y += kRow + 2;
    }
    lbkr4def = label(gInfo, "lbkr4def", kx, y, 160);
    lbkr4def->hide();
    captions[10] = Label10 = label(gInfo, "Label10", cx, y, 180, "Стабильность:");
    lbstab = label(gInfo, "lbstab", vx, y, 100);
    Label10->hide();
    lbstab->hide();
    lbsd = label(gInfo, "lbsd", cx, y, 300);
    y += kRow + 2;
    lbswc = label(gInfo, "lbswc", cx, y, 430);
    captions[11] = label(gInfo, "Label11", cx, y + kRow, 10);
    captions[11]->hide();

    auto* gVal = group(this, "GroupBox3", "Показания:", 0, 290, 300, 200);
    captions[1] = label(gVal, "Label1", 8, 24, 95, "Уровень:");
    LBH = label(gVal, "LBH", 105, 24, 110);
    edH = edit(gVal, "edH", 105, 24, 90);
    label(gVal, "LabelL", 8, 44, 95, "Расстояние:");
    lbl = label(gVal, "lbl", 105, 44, 110);
    edl = edit(gVal, "edl", 105, 44, 90);
    captions[6] = label(gVal, "Label6", 8, 64, 95, "Ток выхода:");
    lbIOut = label(gVal, "lbIOut", 105, 64, 110);
    ediout = edit(gVal, "ediout", 105, 64, 90);
    lbvc = label(gVal, "lbvc", 8, 84, 95, "Объём:");
    lbv = label(gVal, "lbv", 105, 84, 110);
    Label24 = label(gVal, "Label24", 8, 102, 120, "Замыкание реле:");
    cbrel1 = new QCheckBox(QStringLiteral("1"), gVal);
    cbrel1->setObjectName(QStringLiteral("cbrel1"));
    cbrel1->setGeometry(130, 101, 40, kRow + 2);
    cbrel2 = new QCheckBox(QStringLiteral("2"), gVal);
    cbrel2->setObjectName(QStringLiteral("cbrel2"));
    cbrel2->setGeometry(175, 101, 40, kRow + 2);
    for (QCheckBox* c : {cbrel1, cbrel2}) c->setAttribute(Qt::WA_TransparentForMouseEvents);
    sbEmul = new QPushButton(QString::fromUtf8("ЭМУЛ."), gVal);
    sbEmul->setObjectName(QStringLiteral("sbEmul"));
    sbEmul->setCheckable(true);
    sbEmul->setToolTip(QString::fromUtf8("   Режим эмуляции\r\nотраженного сигнала"));
    sbEmul->setGeometry(225, 22, 66, 26);
    rg2wemul = new QGroupBox(QString::fromUtf8("Выдать на токовый выход:"), gVal);
    rg2wemul->setObjectName(QStringLiteral("rg2wemul"));
    rg2wemul->setGeometry(8, 124, 284, 70);
    const char* items[3] = {"Показания", "Ток 4мА", "Ток 20мА"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(items[i]), rg2wemul);
        b->setGeometry(8 + (i == 0 ? 0 : 130), 18 + (i == 2 ? 22 : 0), 120, 20);
        rg2wemulItems[static_cast<std::size_t>(i)] = b;
        connect(b, &QRadioButton::clicked, this, [this, i] { rg2wemulClick(i); });
    }
    rg2wemulItems[0]->setChecked(true);
    rg2wemul->hide();

    auto* gLink = group(this, "GroupBox4", "Связь:", 0, 492, 300, 82);
    captions[2] = label(gLink, "Label2", 8, 22, 195, "Ошибки связи:");
    lbErr = label(gLink, "lbErr", 205, 22, 90);
    captions[3] = label(gLink, "Label3", 8, 40, 195, "Ошибки контрольной суммы:");
    lbcrc = label(gLink, "lbcrc", 205, 40, 90);
    label(gLink, "LabelT", 8, 58, 195, "Обмены данными:");
    lbTransfer = label(gLink, "lbTransfer", 205, 58, 90);

    GroupBox6 = group(this, "GroupBox6", "", 455, 0, 322, 318);
    PbIout = new TDiagPaintBox(GroupBox6);
    PbIout->setObjectName(QStringLiteral("PbIout"));
    PbIout->setGeometry(2, 19, 315, 291);
    PBReser = new QProgressBar(GroupBox6);
    PBReser->setObjectName(QStringLiteral("PBReser"));
    PBReser->setOrientation(Qt::Vertical);
    PBReser->setTextVisible(false);
    PBReser->setGeometry(112, 40, 113, 217);
    PBReser->setRange(0, 1);
    lbIerr = new QLabel(GroupBox6);
    lbIerr->setObjectName(QStringLiteral("lbIerr"));
    lbIerr->setGeometry(40, 30, 250, 250);
    lbIerr->setAlignment(Qt::AlignCenter);
    lbIerr->hide();

    auto* gStat = group(this, "GroupBox5", "Статус:", 302, 320, 475, 284);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(8);
    int sy = 20;
    const std::pair<QLabel**, const char*> lines[] = {
        {&lbflstatus, "lbflstatus"}, {&lbflstatusm, "lbflstatusm"}, {&lbsetstatus, "lbsetstatus"},
        {&lbset3, "lbset3"},         {&lbset21, "lbset21"},         {&lbset4, "lbset4"}};
    for (const auto& [l, name] : lines) {
        *l = label(gStat, name, 8, sy, 470);
        (*l)->setFont(mono);
        // The configuration word is drawn but kept out of sight, as on the sensor's own form.
        if (*l == lbsetstatus)
            (*l)->hide();
        else
            sy += 14;
    }
    for (int i = 0; i < 12; ++i) {
        lbm[static_cast<std::size_t>(i)] = label(gStat, ("lbm" + std::to_string(i)).c_str(), 8, sy, 14);
        lbfl[static_cast<std::size_t>(i)] =
            label(gStat, ("lbfl" + std::to_string(i)).c_str(), 24, sy, 455, kBitCaptions[i]);
        sy += 14;
    }

    sg3d = new QTableWidget(9, 6, this);
    sg3d->setObjectName(QStringLiteral("sg3d"));
    sg3d->setGeometry(780, 0, 404, 186);
    sg3d->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sg3d->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sg3d->verticalHeader()->setDefaultSectionSize(20);
    sg3d->horizontalHeader()->hide();
    sg3d->verticalHeader()->hide();
    sg3d->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg3d->hide();
    lbctrl = label(this, "lbctrl", 780, 192, 400);
    lbhavr = label(this, "lbhavr", 780, 210, 400);
    lbvol = label(this, "lbvol", 780, 228, 400);
    lbangx0 = label(this, "lbangx0", 780, 246, 400);
    lbangy0 = label(this, "lbangy0", 780, 264, 400);
    lbh0 = label(this, "lbh0", 780, 282, 400);

    for (QLabel* l : {LBH, lbl, lbIOut}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    for (QLineEdit* e : {edH, edl, ediout}) {
        e->installEventFilter(this);
        // Digits only, whatever way they come in (typed or pasted).
        connect(e, &QLineEdit::textEdited, this, [e](const QString& text) {
            const QString digits = QString::fromStdString(diagDigitsOnly(text.toStdString()));
            if (digits != text) e->setText(digits);
        });
    }
    connect(edH, &QLineEdit::returnPressed, this, [this] { edHEnter(); });
    connect(edl, &QLineEdit::returnPressed, this, [this] { edlEnter(); });
    connect(ediout, &QLineEdit::returnPressed, this, [this] { edioutEnter(); });
    connect(sbEmul, &QPushButton::clicked, this, [this] { sbEmulClick(); });
}

bool TFmDiag::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == LBH) LBHClick();
        if (watched == lbl) lblClick();
        if (watched == lbIOut) lbIOutClick();
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == edH && edH->isVisible()) edHExit();
        if (watched == edl && edl->isVisible()) edlExit();
        if (watched == ediout && ediout->isVisible()) edioutExit();
    }
    return platform::Form::eventFilter(watched, event);
}

int TFmDiag::rg2wemulIndex() const {
    for (int i = 0; i < 3; ++i)
        if (rg2wemulItems[static_cast<std::size_t>(i)]->isChecked()) return i;
    return -1;
}

void TFmDiag::setRg2wemulIndex(int index) {
    if (index >= 0 && index < 3) rg2wemulItems[static_cast<std::size_t>(index)]->setChecked(true);
}

void TFmDiag::init3dgrid() {
    sg3d->setColumnWidth(0, 120);
    for (int c = 1; c <= kDiagBeams; ++c) sg3d->setColumnWidth(c, 56);
    const int titles[9] = {208, 207, 211, 218, 223, 209, 210, 212, 213};
    for (int r = 0; r < 9; ++r) {
        if (!sg3d->item(r, 0)) sg3d->setItem(r, 0, new QTableWidgetItem);
        sg3d->item(r, 0)->setText(u8(msg(titles[r])));
    }
}
