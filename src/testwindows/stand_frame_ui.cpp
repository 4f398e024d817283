// The stand frame's controls, built once, and the one place their handlers are connected.
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/memo_lines.h"
#include "testwindows/drawdip.h"
#include "testwindows/stand_frame.h"

namespace testwin {

namespace {
using platform::ui::named;
constexpr int kLogMinWidth = 420;
constexpr int kFontPx = 14;
constexpr int kFlmuMs = 100, kLogMs = 1000, kSwitchMs = 100;
constexpr int kDipWidth = 300, kDipHeight = 80;

QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* hint = "") {
    auto* b = named(new QPushButton(QString::fromUtf8(caption), parent), name);
    if (*hint) b->setToolTip(QString::fromUtf8(hint));
    return b;
}
QTimer* timer(QObject* parent, int ms) {
    auto* t = new QTimer(parent);
    t->setInterval(ms);
    return t;
}
}  // namespace

void StandFrame::build() {
    QFont f = font();
    f.setPixelSize(kFontPx);
    setFont(f);
    mlog = named(new TMemo(this), "mlog");
    mlog->setStyleSheet(QStringLiteral("background: black; color: lime;"));
    mlog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lbpath = named(new QLabel(QStringLiteral("Working path:"), this), "lbpath");
    dired1 = named(new platform::DirectoryEdit(this), "dired1");
    edVN = named(new QLineEdit(this), "edVN");
    edcom485 = named(new QLineEdit(this), "edcom485");
    edcomfsk = named(new QLineEdit(this), "edcomfsk");
    for (QLineEdit* e : {edVN, edcom485, edcomfsk}) e->setMaximumWidth(80);
    btcon = button(this, "btcon", "Connect");
    btlink = button(this, "btlink", "Get info");
    btDoAll = button(this, "btDoAll", row.doAllCaption);
    btConsumption = button(this, "btConsumption", "Consumption current");
    btsig = button(this, "btsig", "Signal");
    bttok = button(this, "bttok", "4-20mA");
    btrtc = button(this, "btrtc", row.crcReport ? "Real time clock" : "Real time clock test");
    btfram = button(this, "btfram", "M-RAM test");
    btInclin = button(this, "btInclin", "Inclinometer");
    btsd = button(this, "btsd", "SD test");
    cbSDon = named(new QCheckBox(QStringLiteral("SD ON"), this), "cbSDon");
    cbSDon->setChecked(true);
    btfsk = button(this, "btfsk", "FSK test");
    bthrst = button(this, "bthrst", "Hardware reset");
    btSetBTName = button(this, "btSetBTName", "Set Bluetooth name");
    bt4ma = button(this, "bt4ma", "4 mA");
    bt18ma = button(this, "bt18ma", "18 mA");
    btcurdef = button(this, "btcurdef", "Not fixed");
    btrang = button(this, "btrang", "Get angles", "Read angles of four radial HF modules from the sensor");
    btwang = button(this, "btwang", "Set angles", "Write angles of four radial HF modules to the sensor");
    btAdrSw = button(this, "btAdrSw", "Modbus address SW");
    btRsw = button(this, "btRsw", "Reserve program SW");
    btFFSW = button(this, "btFFSW", "DIP Switch test");
    btrel = button(this, "btrel", "Relay");
    for (QPushButton* b : {bt4ma, bt18ma, btcurdef}) b->hide();

    pnsw = named(new QWidget(this), "pnsw");
    Imdip = named(new QLabel(pnsw), "Imdip");
    dip = QImage(kDipWidth, kDipHeight, QImage::Format_RGB32);
    cleardip(dip);
    Imdip->setPixmap(QPixmap::fromImage(dip));
    lbsw = named(new QLabel(QStringLiteral("Set Switces to this position:"), pnsw), "lbsw");
    edind = named(new QLineEdit(pnsw), "edind");
    Btnext = button(pnsw, "Btnext", "Next");
    auto* panel = new QVBoxLayout(pnsw);
    panel->addWidget(lbsw);
    panel->addWidget(Imdip);
    panel->addWidget(edind);
    panel->addWidget(Btnext);
    pnsw->hide();

    tflmu = timer(this, kFlmuMs);
    tlog = timer(this, kLogMs);
    tsw8 = timer(this, kSwitchMs);
    tswr = timer(this, kSwitchMs);

    auto* folder = new QHBoxLayout;
    folder->addWidget(lbpath);
    folder->addWidget(dired1, 1);
    auto* fields = new QHBoxLayout;
    fields->addWidget(named(new QLabel(QStringLiteral("Sensor ID"), this), "Label3"));
    fields->addWidget(edVN);
    if (row.crcReport) {
        fields->addWidget(new QLabel(QStringLiteral("COM RS-485"), this));
        fields->addWidget(edcom485);
        fields->addWidget(new QLabel(QStringLiteral("COM FSK"), this));
        fields->addWidget(edcomfsk);
    } else {
        edcom485->hide();
        edcomfsk->hide();
    }
    fields->addStretch(1);
    // The window's own buttons: the angles and switch checks, or the DIP switches and relays.
    std::vector<QPushButton*> own = row.crcReport ? std::vector<QPushButton*>{btFFSW, btrel}
                                                  : std::vector<QPushButton*>{btrang, btwang, btAdrSw, btRsw};
    for (QPushButton* b : {btrang, btwang, btAdrSw, btRsw, btFFSW, btrel})
        if (std::find(own.begin(), own.end(), b) == own.end()) b->hide();
    if (!row.crcReport) btfsk->hide();
    std::vector<QWidget*> cells = {btcon,  btlink,   btDoAll, btConsumption, btsig,  bttok, btrtc,
                                   btfram, btInclin, btsd,    cbSDon,        bthrst, btfsk, btSetBTName};
    for (QPushButton* b : own) cells.push_back(b);
    auto* grid = new QGridLayout;
    int n = 0;
    for (QWidget* w : cells) {
        if (w->isHidden()) continue;
        grid->addWidget(w, n / 3, n % 3);
        ++n;
    }
    auto* right = new QVBoxLayout;
    right->addLayout(grid);
    right->addStretch(1);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    mlog->setMinimumWidth(kLogMinWidth);
    left->addWidget(mlog, 1);
    left->addWidget(pnsw);
    body->addLayout(left, 3);
    body->addLayout(right, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(folder);
    all->addLayout(fields);
    all->addLayout(body, 1);
    resize(798, 456);
}

void StandFrame::connectHandlers() {
    const auto click = [this](QPushButton* b, auto handler) {
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { handler(this); });
    };
    const auto test = [this](QPushButton* b, StandTest t) {
        QObject::connect(b, &QPushButton::clicked, this, [this, t] { runStep(t); });
    };
    click(btcon, [](StandFrame* f) { f->btconClick(); });
    click(btlink, [](StandFrame* f) { f->btlinkClick(); });
    click(btDoAll, [](StandFrame* f) { f->btDoAllClick(); });
    click(btAdrSw, [](StandFrame* f) { f->btAdrSwClick(); });
    click(btRsw, [](StandFrame* f) { f->btRswClick(); });
    click(Btnext, [](StandFrame* f) { f->BtnextClick(); });
    const std::pair<QPushButton*, StandTest> tests[] = {{btConsumption, StandTest::Consumption},
                                                        {btsig, StandTest::Signal},
                                                        {bttok, StandTest::Tok},
                                                        {btrtc, StandTest::Rtc},
                                                        {btfram, StandTest::Mram},
                                                        {btInclin, StandTest::Incl},
                                                        {btsd, StandTest::Sd},
                                                        {bthrst, StandTest::Hrst},
                                                        {btfsk, StandTest::Fsk},
                                                        {btSetBTName, StandTest::BtName},
                                                        {btFFSW, StandTest::Dip},
                                                        {btrel, StandTest::Relay}};
    for (const auto& [b, t] : tests) test(b, t);
    QObject::connect(dired1, &QLineEdit::editingFinished, this, [this] { dired1Change(); });
    QObject::connect(tflmu, &QTimer::timeout, this, [this] { tflmuTimer(); });
    QObject::connect(tlog, &QTimer::timeout, this, [this] { tlogTimer(); });
    QObject::connect(tsw8, &QTimer::timeout, this, [this] { tsw8Timer(); });
    QObject::connect(tswr, &QTimer::timeout, this, [this] { tswrTimer(); });
    platform::bindFields(this, {{edVN, &StandFrame::edVNKeyPress, nullptr},
                                {edcom485, &StandFrame::edcom485KeyPress, &StandFrame::edcom485Exit},
                                {edcomfsk, &StandFrame::edcomfskKeyPress, &StandFrame::edcomfskExit}});
}

}  // namespace testwin
