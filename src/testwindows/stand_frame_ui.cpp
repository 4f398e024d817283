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
// The memo keeps at least this width beside the button column.
constexpr int kLogMinWidth = 300;
// A few of the memo's lines stay in sight while the switch panel takes the room under it.
constexpr int kLogMinHeight = 48;
// Unit and COM numbers: five digits at most.
constexpr int kNumberWidth = 56;
// A pixel size keeps the text the same in pixels on any screen.
constexpr int kFontPx = 14;
// The enabling tick, the one-second "Waiting..." dot and the tick of each switch check.
constexpr int kFlmuMs = 100, kLogMs = 1000, kSwitchMs = 100;
// The DIP picture's image size, also the label's minimum size so the picture is never cut.
constexpr int kDipWidth = 300, kDipHeight = 80;

// The tooltip is set only for a non-empty hint.
QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* hint = "") {
    auto* b = named(new QPushButton(QString::fromUtf8(caption), parent), name);
    if (*hint) b->setToolTip(QString::fromUtf8(hint));
    return b;
}
// Only the interval is set. showEvent starts the enabling timer, and the waits and switch checks
// start their own.
QTimer* timer(QObject* parent, int ms) {
    auto* t = new QTimer(parent);
    t->setInterval(ms);
    return t;
}
}  // namespace

// Reads row's caption, report kind and client size, so row must already be bound.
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
    for (QLineEdit* e : {edVN, edcom485, edcomfsk}) e->setFixedWidth(kNumberWidth);
    // The result folder's path may be long: the label gives way to the folder field.
    lbpath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btcon = button(this, "btcon", "Connect");
    btlink = button(this, "btlink", "Get info");
    btDoAll = button(this, "btDoAll", row.doAllCaption);
    btConsumption = button(this, "btConsumption", "Consumption current");
    btsig = button(this, "btsig", "Signal");
    bttok = button(this, "bttok", "4-20mA");
    // The window kinds caption the clock test differently.
    btrtc = button(this, "btrtc", row.crcReport ? "Real time clock" : "Real time clock test");
    btfram = button(this, "btfram", "M-RAM test");
    btInclin = button(this, "btInclin", "Inclinometer");
    btsd = button(this, "btsd", "SD test");
    cbSDon = named(new QCheckBox(QStringLiteral("SD ON"), this), "cbSDon");
    // The SD test gets this box's state when it runs.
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
    // The current buttons stay hidden here, though setcontrols enables them for a board of the
    // window's model.
    for (QPushButton* b : {bt4ma, bt18ma, btcurdef}) b->hide();

    pnsw = named(new QWidget(this), "pnsw");
    Imdip = named(new QLabel(pnsw), "Imdip");
    // The picture whole: the memo gives way while the panel shows.
    Imdip->setMinimumSize(kDipWidth, kDipHeight);
    // The picture starts blank, at the label's minimum size.
    dip = QImage(kDipWidth, kDipHeight, QImage::Format_RGB32);
    cleardip(dip);
    Imdip->setPixmap(QPixmap::fromImage(dip));
    lbsw = named(new QLabel(QStringLiteral("Set Switces to this position:"), pnsw), "lbsw");
    edind = named(new QLineEdit(pnsw), "edind");
    Btnext = button(pnsw, "Btnext", "Next");
    // The picture beside its prompt and "Next", so that the panel takes little of the memo's height.
    auto* panel = new QGridLayout(pnsw);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(lbsw, 0, 0, 1, 2);
    panel->addWidget(Imdip, 1, 0, 2, 1);
    panel->addWidget(edind, 1, 1);
    panel->addWidget(Btnext, 2, 1);
    // The panel stays hidden until a switch check shows it, and hideEvent hides it again.
    pnsw->hide();

    tflmu = timer(this, kFlmuMs);
    tlog = timer(this, kLogMs);
    tsw8 = timer(this, kSwitchMs);
    tswr = timer(this, kSwitchMs);
    Tdipsw = timer(this, kSwitchMs);
    lbStep = named(new QLabel(this), "lbStep");

    auto* folder = new QHBoxLayout;
    folder->addWidget(lbpath, 1);
    folder->addWidget(dired1, 1);
    // The fields head the memo's column, so that the buttons have the window's height; the COM
    // fields go beside the folder.
    auto* fields = new QHBoxLayout;
    fields->addWidget(named(new QLabel(QStringLiteral("Sensor ID"), this), "Label3"));
    fields->addWidget(edVN);
    // Only CRC-report windows show the COM fields, beside the folder; the other kind hides them,
    // though rconf still fills their text.
    if (row.crcReport) {
        folder->addWidget(new QLabel(QStringLiteral("COM RS-485"), this));
        folder->addWidget(edcom485);
        folder->addWidget(new QLabel(QStringLiteral("COM FSK"), this));
        folder->addWidget(edcomfsk);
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
    // The FSK test has a button only in a CRC-report window.
    if (!row.crcReport) btfsk->hide();
    std::vector<QWidget*> cells = {btcon,  btlink,   btDoAll, btConsumption, btsig,  bttok, btrtc,
                                   btfram, btInclin, btsd,    cbSDon,        bthrst, btfsk, btSetBTName};
    for (QPushButton* b : own) cells.push_back(b);
    auto* grid = new QGridLayout;
    // Hidden widgets are dropped so the grid leaves no empty cells.
    std::erase_if(cells, [](QWidget* w) { return w->isHidden(); });
    // Down the columns, Connect, Get info and the chain first, then the longest captions, which
    // so share columns and three columns fit beside the memo.
    std::stable_sort(cells.begin() + 3, cells.end(), [](const QWidget* a, const QWidget* b) {
        return a->minimumSizeHint().width() > b->minimumSizeHint().width();
    });
    // Three columns filled downwards: 16 cells give 6 rows, so cell 7 goes to row 1 of column 1
    // and the last column has 4.
    const int rows = (static_cast<int>(cells.size()) + 2) / 3;
    for (int n = 0; n < static_cast<int>(cells.size()); ++n) grid->addWidget(cells[n], n % rows, n / rows);
    auto* right = new QVBoxLayout;
    right->addLayout(grid);
    right->addStretch(1);
    // The step label sits at the foot of the button column, under the stretch.
    right->addWidget(lbStep);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    mlog->setMinimumWidth(kLogMinWidth);
    mlog->setMinimumHeight(kLogMinHeight);
    left->addLayout(fields);
    left->addWidget(mlog, 1);
    // The switch panel sits under the memo, which gives way while it shows.
    left->addWidget(pnsw);
    body->addLayout(left, 1);
    body->addLayout(right);
    auto* all = new QVBoxLayout(this);
    all->addLayout(folder);
    all->addLayout(body, 1);
    resize(row.clientWidth, row.clientHeight);
}

void StandFrame::connectHandlers() {
    // A clicked button calls its handler with this; the test buttons go straight to runStep with
    // their test.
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
    // Set Bluetooth name goes through the virtual hook, so a window's override takes its place.
    click(btSetBTName, [](StandFrame* f) { f->btSetBTNameClick(); });
    const std::pair<QPushButton*, StandTest> tests[] = {{btConsumption, StandTest::Consumption},
                                                        {btsig, StandTest::Signal},
                                                        {bttok, StandTest::Tok},
                                                        {btrtc, StandTest::Rtc},
                                                        {btfram, StandTest::Mram},
                                                        {btInclin, StandTest::Incl},
                                                        {btsd, StandTest::Sd},
                                                        {bthrst, StandTest::Hrst},
                                                        {btfsk, StandTest::Fsk},
                                                        {btFFSW, StandTest::Dip},
                                                        {btrel, StandTest::Relay}};
    for (const auto& [b, t] : tests) test(b, t);
    // editingFinished fires on Enter or on leaving the field, which checks the folder and writes
    // the configuration.
    QObject::connect(dired1, &QLineEdit::editingFinished, this, [this] { dired1Change(); });
    // The enabling timer ticks through enablingTick, which also closes a window whose close was
    // deferred until the run ended.
    QObject::connect(tflmu, &QTimer::timeout, this, [this] { enablingTick(); });
    QObject::connect(tlog, &QTimer::timeout, this, [this] { tlogTimer(); });
    QObject::connect(tsw8, &QTimer::timeout, this, [this] { tsw8Timer(); });
    QObject::connect(tswr, &QTimer::timeout, this, [this] { tswrTimer(); });
    QObject::connect(Tdipsw, &QTimer::timeout, this, [this] { TdipswTimer(); });
    // Each field gets its key handler and, for the COM fields, an exit handler; the VN field has
    // no exit handler.
    platform::bindFields(this, {{edVN, &StandFrame::edVNKeyPress, nullptr},
                                {edcom485, &StandFrame::edcom485KeyPress, &StandFrame::edcom485Exit},
                                {edcomfsk, &StandFrame::edcomfskKeyPress, &StandFrame::edcomfskExit}});
}

}  // namespace testwin
