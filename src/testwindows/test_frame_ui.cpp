// The frame's controls, built once, and the one place their handlers are connected.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/angles.h"
#include "testwindows/test_frame.h"

namespace testwin {

namespace {
// The dialog's client area.
constexpr int kClientWidth = 792, kClientHeight = 551;
// The application list's least width.
constexpr int kComboMinWidth = 140;
using platform::ui::named;

// Makes a button owned by parent. Only the first character of hint is tested, so the default empty
// hint leaves the tooltip unset.
QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* hint = "") {
    auto* b = named(new QPushButton(QString::fromUtf8(caption), parent), name);
    if (*hint) b->setToolTip(QString::fromUtf8(hint));
    return b;
}
// Makes a check box, unchecked unless told otherwise. In build, cbdoall, cbDoBT and Cbsdon start
// checked.
QCheckBox* box(QWidget* parent, const char* name, const char* caption, bool checked = false) {
    auto* b = named(new QCheckBox(QString::fromUtf8(caption), parent), name);
    b->setChecked(checked);
    return b;
}
// Caps the field's width at 80 px by default. The four angle fields pass 60.
QLineEdit* edit(QWidget* parent, const char* name, int width = 80) {
    auto* e = named(new QLineEdit(parent), name);
    e->setMaximumWidth(width);
    return e;
}
// Sets the interval and starts the timer only when on is true. Every call in build passes false,
// so no timer runs when build returns.
QTimer* timer(QObject* parent, int ms, bool on) {
    auto* t = new QTimer(parent);
    t->setInterval(ms);
    if (on) t->start();
    return t;
}
// The prompt's button is read from across the bench.
constexpr int kContinueFontPx = 32;
// The whole frame's pixel size. Children inherit it through the frame's font, except btContinue,
// which overrides it.
constexpr int kFontPx = 14;
// Timer intervals in milliseconds: 10000 is 10 s, 1000 is 1 s and 600000 is 10 minutes.
constexpr int kToutMs = 10000, kFlmuMs = 100, kLogMs = 1000, kClimatMs = 600000, kAmpMs = 100;
}  // namespace

// Creates every control as a child of the frame and lays them out. connectHandlers dereferences
// the pointers set here, so build must run first.
void TestFrame::build() {
    QFont f = font();
    f.setPixelSize(kFontPx);
    setFont(f);
    // With tracking on, the frame gets mouse-move events even with no button held.
    setMouseTracking(true);

    // With the scroll bar always shown, the memo's text width stays the same as lines fill it.
    mlog = named(new TMemo(this), "mlog");
    mlog->setStyleSheet(QStringLiteral("background: black; color: lime;"));
    mlog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lbpath = named(new QLabel(QStringLiteral("Working path:"), this), "lbpath");
    dired1 = named(new platform::DirectoryEdit(this), "dired1");
    btdir = button(this, "btdir", "...");
    edl = edit(this, "edl");
    edkn = edit(this, "edkn");
    edVN = edit(this, "edVN");
    btcon = button(this, "btcon", "Connect");
    btStop = button(this, "btStop", "STOP");
    btContinue = button(this, "btContinue", "Continue");
    // Starts from the button's inherited font, so only the size changes and the family stays the
    // frame's.
    QFont big = btContinue->font();
    big.setPixelSize(kContinueFontPx);
    btContinue->setFont(big);
    // A hidden widget takes no room in its layout, so btContinue and Image1 sit in the layouts
    // from the start and only gain space when shown.
    btContinue->hide();
    bt4ma = button(this, "bt4ma", "4 mA", "Set output current 4mA");
    bt18ma = button(this, "bt18ma", "18 mA", "Set output current 18mA");
    btcurdef = button(this, "btcurdef", "Not fixed", "Set output current corresponded to readings");
    cbrel1 = box(this, "cbrel1", "Relay 1");
    cbrel2 = box(this, "cbrel2", "Relay 2");
    cbdoall = box(this, "cbdoall", "Do All except inclinometer", true);
    cbDoBT = box(this, "cbDoBT", "Set Bluetooth Name", true);
    Cbsdon = box(this, "Cbsdon", "SDON", true);
    btget = button(this, "btget", "SIGNAL TEST");
    btTok = button(this, "btTok", "Current DAC calibration");
    btclimat = button(this, "btclimat", "Climatic");
    btrtc = button(this, "btrtc", "Real time clock test");
    btfram = button(this, "btfram", "M-RAM test");
    btSetBTName = button(this, "btSetBTName", "Set Bluetooth name");
    btlink = button(this, "btlink", "Get info");
    cbreg = named(new QComboBox(this), "cbreg");
    btSetReg = button(this, "btSetReg", "Set Application");
    btrang = button(this, "btrang", "Get angles");
    btwang = button(this, "btwang", "Set angles");
    btInclin = button(this, "btInclin", "Inclinometer");
    bthrst = button(this, "bthrst", "Hardware reset");
    btrep = button(this, "btrep", "Report");
    lbStep = named(new QLabel(this), "lbStep");
    eda2 = edit(this, "eda2", 60);
    eda3 = edit(this, "eda3", 60);
    eda4 = edit(this, "eda4", 60);
    eda5 = edit(this, "eda5", 60);
    Image1 = named(new QLabel(this), "Image1");
    Image1->hide();

    tout = timer(this, kToutMs, false);
    // The enabling timer runs while the window is shown.
    tflmu = timer(this, kFlmuMs, false);
    tlog = timer(this, kLogMs, false);
    tClimattimeout = timer(this, kClimatMs, false);
    tAmp = timer(this, kAmpMs, false);

    // The directory edit gets all the row's spare width through stretch 1. The label and the
    // browse button keep their size.
    auto* folder = new QHBoxLayout;
    folder->addWidget(lbpath);
    folder->addWidget(dired1, 1);
    folder->addWidget(btdir);
    auto* fields = new QHBoxLayout;
    // Each pair adds a caption label and then its field. The labels belong to the frame and are
    // held by no member.
    for (auto [caption, e] : {std::pair{"Distance (mm)", edl}, {"KNorm", edkn}, {"Sensor ID", edVN}}) {
        fields->addWidget(new QLabel(QString::fromUtf8(caption), this));
        fields->addWidget(e);
    }
    // The stretch keeps the three fields packed at the left instead of spreading them across the
    // row.
    fields->addStretch(1);
    // The buttons across the window, the protocol under them beside the angles and the picture:
    // the whole fits the dialog's client area.
    auto* grid = new QGridLayout;
    // Each control's place in the grid is its position in this table (row r, column c), so moving
    // a control means moving it here.
    const std::vector<std::vector<QWidget*>> rows = {
        {btcon, btlink, bthrst, btStop},         {bt4ma, bt18ma, btcurdef, btclimat},
        {cbrel1, cbrel2, cbdoall, cbDoBT},       {btget, btTok, btrtc, btfram},
        {btSetBTName, btInclin, btrang, btwang}, {cbreg, btSetReg, btrep, Cbsdon},
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) grid->addWidget(rows[r][c], r, c);
    // The application list takes the room of its column; its long prompt may be cut.
    cbreg->setMinimumWidth(kComboMinWidth);
    anglesBox = named(new QWidget(this), "anglesBox");
    // The four angle fields go into their own container, laid out by layAngleFields.
    layAngleFields(anglesBox, {eda2, eda3, eda4, eda5});
    auto* side = new QVBoxLayout;
    side->addWidget(anglesBox);
    side->addWidget(Image1, 0, Qt::AlignHCenter);
    // The stretch takes the leftover height, so the angles and the picture stay at the top of the
    // side column.
    side->addStretch(1);
    auto* body = new QHBoxLayout;
    // The memo takes all the spare width. The side column keeps its natural size.
    body->addWidget(mlog, 1);
    body->addLayout(side);
    // Passing this makes the layout the frame's own. body is the only part with stretch 1, so
    // extra height goes to the memo row.
    auto* all = new QVBoxLayout(this);
    all->addLayout(folder);
    all->addLayout(fields);
    all->addLayout(grid);
    all->addLayout(body, 1);
    // The prompt shares its row with the step under way: shown, it takes its height from the
    // memo, and the window keeps its size.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btContinue);
    // While btContinue is hidden, lbStep fills the whole row.
    bottom->addWidget(lbStep, 1);
    all->addLayout(bottom);
    resize(kClientWidth, kClientHeight);
}

// Connects each control and timer to its handler. It needs the pointers set by build.
void TestFrame::connectHandlers() {
    // Wraps a member-function pointer so each button maps to a handler with no arguments, dropping
    // clicked's bool. With this as the context, the connection goes away when the frame is
    // destroyed.
    const auto click = [this](QPushButton* b, void (TestFrame::*h)()) {
        QObject::connect(b, &QPushButton::clicked, this, [this, h] { (this->*h)(); });
    };
    click(btcon, &TestFrame::btconClick);
    click(btlink, &TestFrame::btlinkClick);
    click(btStop, &TestFrame::btStopClick);
    click(btContinue, &TestFrame::btContinueClick);
    click(bt4ma, &TestFrame::bt4maClick);
    click(bt18ma, &TestFrame::bt18maClick);
    click(btcurdef, &TestFrame::btcurdefClick);
    click(btSetBTName, &TestFrame::btSetBTNameClick);
    click(btSetReg, &TestFrame::btSetRegClick);
    click(bthrst, &TestFrame::bthrstClick);
    click(btfram, &TestFrame::btframClick);
    click(btrtc, &TestFrame::btrtcClick);
    click(btget, &TestFrame::btgetClick);
    click(btTok, &TestFrame::btTokClick);
    click(btInclin, &TestFrame::btInclinClick);
    click(btclimat, &TestFrame::btclimatClick);
    click(btrang, &TestFrame::btrangClick);
    click(btwang, &TestFrame::btwangClick);
    click(btrep, &TestFrame::btrepClick);
    // The browse button is the only one whose handler is not named after it.
    click(btdir, &TestFrame::dired1Browse);
    // QCheckBox::clicked fires on a user click or click(), not on setChecked, so setting a relay's
    // box in code does not call its handler.
    QObject::connect(cbrel1, &QCheckBox::clicked, this, [this] { cbrel1Click(); });
    QObject::connect(cbrel2, &QCheckBox::clicked, this, [this] { cbrel2Click(); });
    // activated is emitted only when the user picks an item, not when code changes the current
    // index.
    QObject::connect(cbreg, &QComboBox::activated, this, [this] { cbregChange(); });
    // A folder typed in is taken when the operator is done with it, not at every key.
    QObject::connect(dired1, &QLineEdit::editingFinished, this, [this] { dired1Change(); });
    // Each timer's timeout calls one handler. Since build leaves every timer stopped, nothing
    // fires until a timer is started.
    QObject::connect(tout, &QTimer::timeout, this, [this] { toutTimer(); });
    QObject::connect(tflmu, &QTimer::timeout, this, [this] { enablingTick(); });
    QObject::connect(tlog, &QTimer::timeout, this, [this] { tlogTimer(); });
    QObject::connect(tClimattimeout, &QTimer::timeout, this, [this] { tClimattimeoutTimer(); });
    QObject::connect(tAmp, &QTimer::timeout, this, [this] { tAmpTimer(); });
    // Each entry gives a field, its key-press handler and its exit handler. edVN has no exit
    // handler (nullptr).
    platform::bindFields(this, {{edl, &TestFrame::edlKeyPress, &TestFrame::edlExit},
                                {edkn, &TestFrame::edknKeyPress, &TestFrame::edknExit},
                                {edVN, &TestFrame::edVNKeyPress, nullptr}});
    // Key handling for the four angle fields laid out by layAngleFields in build.
    bindAngleKeys({eda2, eda3, eda4, eda5});
}

}  // namespace testwin
