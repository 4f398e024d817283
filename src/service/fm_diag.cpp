// The diagnostics window: its controls, the start of the polling with its one-off reads, the stop,
// the reset of the display, the answers of the cyclic reads and the form's events.
#include "service/fm_diag.h"

#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/qt_platform.h"
#include "service/fm_diag_ui.h"

platform::LazyWindow<TFmDiag> FmDiag;
trez* rez_diag = nullptr;

namespace {

using namespace diagui;

// Where the window sits inside the main window, and the main window's widths with and without
// the 3D grid.
constexpr int kLeft = 2, kTop = 35;
constexpr int kNarrowWidth = 790, kWideWidth = 1200;
// The height the groups take: the output's picture above the status box.
constexpr int kBodyHeight = 604;
constexpr int kRepaintMs = 200;
// A release of the forced current that failed is tried again this often, while the program has
// nothing else going on.
constexpr int kReleaseRetryMs = 2000;
constexpr int kFirstReadDefaultMs = 5000;
// The one-off reads: weight 1, two attempts, collected by waiting; the 3D model's blocking reads
// get 20 attempts; the cyclic reads run at weight 2 until stopped.
constexpr int kOneOffPrior = 1, kOneOffAttempts = 2;
constexpr int kBlockingAttempts = 20;
constexpr int kCyclicPrior = 2;
constexpr int kWhoDiagnostics = 43;
constexpr int kUniversalAddress = 255;
constexpr int kFirstVer1Version = 95;
// Firmware above this version has the SD card's switch.
constexpr int kLastVersionWithoutSd = 333;
// The SD state before the first answer after a successful switch read.
constexpr int kSdNotRead = 10;

}  // namespace

void TDiagPaintBox::setPicture(DiagBarPicture p) {
    // Most answers leave the tank as it was: only a changed picture is painted again.
    if (p == picture_) return;
    picture_ = std::move(p);
    update();
}

void TDiagPaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont f = font();
    f.setPointSize(8);
    painter.setFont(f);
    const QColor face = platform::toQColor(platform::colors::clBtnFace);
    for (const DiagDrawItem& item : picture_.items) {
        const QColor c = platform::toQColor(item.colour);
        const QRect r = QRect(QPoint(item.x1, item.y1), QPoint(item.x2, item.y2)).normalized();
        switch (item.kind) {
            case DiagDrawItem::Fill:
                painter.fillRect(r, c);
                break;
            case DiagDrawItem::Line:
                painter.setPen(c);
                painter.drawLine(item.x1, item.y1, item.x2, item.y2);
                break;
            case DiagDrawItem::Text: {
                painter.setPen(c);
                // The text's top-left corner at the point, as the toolkit's canvas writes it.
                const QFontMetrics m(painter.font());
                painter.drawText(item.x1, item.y1 + m.ascent(), QString::fromStdString(item.text));
                break;
            }
            case DiagDrawItem::Rect:
                painter.setPen(Qt::black);
                painter.setBrush(face);
                painter.drawRect(r);
                break;
            case DiagDrawItem::Ellipse:
                painter.setPen(Qt::black);
                painter.setBrush(face);
                painter.drawEllipse(r);
                break;
        }
    }
}

TFmDiag::TFmDiag(QWidget* parent)
    : platform::Form("FmDiag", QString::fromUtf8("Диагностика датчика"), parent) {
    handle_ = platform::registerWindow(this);
    setupUi();
    FormCreate();
}

TFmDiag::~TFmDiag() {
    platform::disconnectHandlers(this);
    platform::unregisterWindow(handle_);
}

void TFmDiag::FormCreate() {
    // A child of the main window without a frame of its own, on top of its page.
    if (MainWindowFace* f = mainWindow()) {
        setParent(f->mainWidget(), Qt::Widget);
        setAutoFillBackground(true);
        page_ = f->diagnosticsPage();
        if (page_) page_->installEventFilter(this);
        followPage();
    }
    groupCaption_ = u8(msg(64) + " 4-20mA:");
    GroupBox6->setTitle(groupCaption_);
    TfirstRead = new QTimer(this);
    TfirstRead->setInterval(kFirstReadDefaultMs);
    TfirstRead->setSingleShot(true);
    connect(TfirstRead, &QTimer::timeout, this, [this] { TfirstReadTimer(); });
    tbtf = new QTimer(this);
    tbtf->setInterval(kRepaintMs);
    connect(tbtf, &QTimer::timeout, this, [this] { tbtfTimer(); });
    // Runs while the window shows: a hidden window's timer would only wake the program.
    tRelease = new QTimer(this);
    tRelease->setInterval(kReleaseRetryMs);
    connect(tRelease, &QTimer::timeout, this, [this] { tReleaseTimer(); });
    // Runs only while a release is pending, shown or not.
}

void TFmDiag::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    tbtf->start();
    FormShow();
}

void TFmDiag::hideEvent(QHideEvent* event) {
    tbtf->stop();
    platform::Form::hideEvent(event);
}

void TFmDiag::FormShow() {
    cleandiag();
    lbIerr->setText(u8(kBarErrorText));
    holdPage(true);
    followPage();
    raise();
}

void TFmDiag::closeEvent(QCloseEvent* event) {
    FormClose();
    platform::Form::closeEvent(event);
}

void TFmDiag::FormClose() {
    ++closings_;
    // Every request of the link is dropped first: a switch's write still waiting for its reply is
    // not sent again after the switch-off below.
    StopDiag();
    releaseCurrent();
    // A switch-on the close overtook, or one whose reply never came, may have been taken: it is
    // switched off as an emulation that is on.
    if (fl_emul || mayEmulate_) emulOffAtClose();
    holdPage(false);
    if (MainWindowFace* f = mainWindow()) f->mainWidget()->resize(kNarrowWidth, f->mainWidget()->height());
}

void TFmDiag::followPage() {
    // Over the main window's diagnostics page and no lower, so that its tabs stay within reach and
    // the log under the page stays readable; wider than the page only as far as the 3D grid needs.
    // Where the page is not known, at the main window's own spot.
    const int width = sg3d->isVisibleTo(this) ? kWideWidth - 2 * kLeft : kNarrowWidth - 2 * kLeft;
    MainWindowFace* f = mainWindow();
    QRect place(kLeft, kTop, width, kBodyHeight);
    if (page_ && f && parentWidget() == f->mainWidget() && page_->isVisible())
        place = QRect(page_->mapTo(f->mainWidget(), QPoint(0, 0)),
                      QSize(std::max(width, page_->width()), page_->height()));
    if (geometry() != place) setGeometry(place);
}

void TFmDiag::holdPage(bool on) {
    // While the window shows, its page is held as high as the groups: the main window grows as far
    // as it must, the splitter keeping the log under the page its share, and the window follows
    // the page (eventFilter).
    if (!page_) return;
    page_->setMinimumHeight(on ? kBodyHeight : 0);
    // Every holder up to the main window is told: the tab widget does not pass its page's new size
    // on by itself.
    for (QWidget* w = page_; w != nullptr; w = w->parentWidget()) w->updateGeometry();
}

void TFmDiag::tbtfTimer() {
    // Keeps the window over its page. Nothing is repainted here: the controls repaint themselves
    // when an answer changes them, and a whole window painted five times a second would cost more
    // than the polling it shows.
    if (!Showing()) return;
    followPage();
}

void TFmDiag::TfirstReadTimer() {
    ds.firstReadLate = true;
    TfirstRead->stop();
}

void TFmDiag::setVersionCaption() {
    const int ver = dev_link ? dev_link->VerBP : 0;
    if (ver < 1) {
        lbVbp->setText(QString::fromUtf8("ПО"));
        return;
    }
    std::string text = platform::Format(msg(181), ver, ds.ver1);
    // The second word with its leading zeros: every blank from the tenth character on.
    const QString q = QString::fromStdString(text);
    QString out = q.left(9);
    for (int i = 9; i < q.size(); ++i) out += q[i] == QLatin1Char(' ') ? QLatin1Char('0') : q[i];
    lbVbp->setText(out);
}

int TFmDiag::StartDiag() {
    auto monitorEnabled = [](bool on) {
        if (Form7.get()) Form7->setEnabled(on);
    };
    monitorEnabled(false);
    if (fl_diag) {
        monitorEnabled(true);
        return 1;
    }
    cleandiag();
    fl_diag = true;
    sbEmul->setEnabled(false);
    ds.lastStatus = ds.lastStatusM = -1;
    PBReser->setValue(0);
    setVersionCaption();
    ds.transfers = ds.errors = ds.crcerrors = 0;
    platform::processMessages();

    if (dev_link) {
        const int nd = dev_link->nd0 == 0 ? kUniversalAddress : dev_link->nd0;
        if (dev_link->t_connect < 2)
            dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::Search, 1, kWhoDiagnostics);
    }
    if (!dev_link || dev_link->t_connect < 2) {
        if (MainWindowFace* f = mainWindow()) f->disableButtons();
        fl_diag = false;
        monitorEnabled(true);
        return -1;
    }
    if (MainWindowFace* f = mainWindow()) {
        f->unableButtons();
        f->mainWidget()->setEnabled(false);
    }
    setBarColour(PBReser, platform::colors::clBlack);

    TfirstRead->setInterval(diagFirstReadIntervalMs(dev_link->dcb.BaudRate, delay_com, dev_link->fl_bt != 0));
    ds.firstReadLate = false;
    TfirstRead->start();
    dev_link->SetMsgHandle(handle_);

    ds.devtip = dev_link->dTip;
    const bool twoWire = isTwoWireType(ds.devtip);
    sbEmul->setVisible(!twoWire);
    rg2wemul->setVisible(twoWire);
    const int ver = dev_link->VerBP;
    if (is3dDiag(ver, ds.devtip)) {
        sg3d->show();
        if (MainWindowFace* f = mainWindow()) f->mainWidget()->resize(kWideWidth, f->mainWidget()->height());
        for (QLabel* l : {lbctrl, lbhavr, lbvol, lbangx0, lbangy0, lbh0}) l->clear();
        init3dgrid();
    } else {
        sg3d->hide();
        if (MainWindowFace* f = mainWindow())
            f->mainWidget()->resize(kNarrowWidth, f->mainWidget()->height());
    }
    // The labels beside the grid are written for every model but only seen beside it.
    for (QLabel* l : {lbctrl, lbhavr, lbvol, lbangx0, lbangy0, lbh0}) l->setVisible(!sg3d->isHidden());
    followPage();

    readOneOff();
    drawStaticLabels();

    TfirstRead->stop();
    if (ds.firstReadLate) {
        platform::showMessage(msg(msgno::kLinkError) + "\n" + msg(27));
        ds.firstReadLate = false;
    }
    if (!dev_link) {
        fl_diag = false;
        if (MainWindowFace* f = mainWindow()) f->mainWidget()->setEnabled(true);
        monitorEnabled(true);
        return -1;
    }
    if (fl_emul)
        EmulOn();
    else
        EmulOff();
    drawConfigLines();
    registerCyclic();
    drawLimitLabels();
    if (MainWindowFace* f = mainWindow()) f->mainWidget()->setEnabled(true);
    sbEmul->setEnabled(true);
    monitorEnabled(true);
    return 0;
}

void TFmDiag::readOneOff() {
    const int ver = dev_link->VerBP;
    const int nd = dev_link->nd0;
    diagBeforeOneOff(ds, ver);
    const std::vector<DiagRead> plan = diagOneOffPlan(ver);
    std::vector<std::int64_t> ids;
    for (const DiagRead& r : plan) {
        ids.push_back(
            queueRead(r.reg, 1, {.attempts = kOneOffAttempts, .priority = kOneOffPrior, .address = nd}));
        ++ds.transfers;
    }
    if (is3dDiag(ver, ds.devtip)) read3dOnce();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::uint16_t value = 0;
        if (awaitRequest(ids[i], &value, 1)) {
            bool emul = fl_emul;
            diagTakeOneOff(ds, plan[i].value, value, ver, emul);
            fl_emul = emul;
        } else {
            ++ds.errors;
        }
        if (plan[i].value == DiagValue::lcur20 && ver >= kFirstVer1Version && dev_link) {
            std::uint16_t w = 0;
            if (ReadRegs(static_cast<std::uint16_t>(regmap::Ver1), 1, &w, kBlockingAttempts, -1) == 0)
                ds.ver1 = w;
            else
                ++ds.errors;
        }
    }
    diagAfterOneOff(ds, ver);
    ds.x0 = diagAngle0(ds.x0raw);
    ds.y0 = diagAngle0(ds.y0raw);
}

void TFmDiag::read3dOnce() {
    ds.fault.fill(0);
    ds.level.fill(0);
    ds.enable.fill(0);
    ds.minlevel.fill(0);
    ds.angle.fill(0);
    ds.x0raw = ds.y0raw = 0;
    auto block = [this](int reg, BeamArray& a) {
        if (ReadRegs(static_cast<std::uint16_t>(reg), kDiagBeams, a.data(), kBlockingAttempts, -1) != 0)
            ++ds.errors;
    };
    auto one = [this](int reg, int& v) {
        std::uint16_t w = 0;
        if (ReadRegs(static_cast<std::uint16_t>(reg), 1, &w, kBlockingAttempts, -1) == 0)
            v = w;
        else
            ++ds.errors;
    };
    block(regmap::beam_angles, ds.angle);
    block(regmap::beam_enable, ds.enable);
    block(regmap::hmin3d, ds.minlevel);
    one(regmap::remote_control3d, ds.remote);
    one(regmap::ang_x0, ds.x0raw);
    one(regmap::ang_y0, ds.y0raw);
}

void TFmDiag::registerCyclic() {
    if (!dev_link) return;
    const int ver = dev_link->VerBP;
    const int nd = dev_link->nd0;
    if (is3dDiag(ver, ds.devtip)) {
        std::uint16_t w = 0;
        if (ReadRegs(static_cast<std::uint16_t>(regmap::dist3d_fmt), 1, &w, kBlockingAttempts, -1) == 0)
            ds.distFormat = w;
    }
    bool sdRead = false;
    if (ver > kLastVersionWithoutSd) {
        std::uint16_t w = 0;
        if (ReadRegs(static_cast<std::uint16_t>(regmap::sd_on), 1, &w, kBlockingAttempts, -1) == 0) {
            ds.sd_on = w;
            ds.sd_state = kSdNotRead;
            sdRead = true;
        }
    }
    if (!dev_link) return;
    for (const DiagCyclic& c : diagCyclicPlan(ver, ds.devtip, dev_link->fl_nohartfsk, sdRead))
        queueTaggedRead(c.reg, c.nreg, static_cast<int>(c.msg),
                        {.attempts = 0, .priority = kCyclicPrior, .address = nd});
}

int TFmDiag::StopDiag() {
    if (dev_link) dev_link->DelAll();
    fl_diag = false;
    if (MainWindowFace* f = mainWindow()) f->setMonitorEnabled(true);
    return 0;
}

void TFmDiag::cleandiag() {
    ds.swc = 0;
    ds.sd_on = 0;
    ds.sd_state = 0;
    lbsd->setToolTip(QString());
    lbIerr->hide();
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15})
        setColour(Label(n), platform::colors::clBlack);
    for (QLabel* ok : {lbsledOK, lbuok, lbangok, lbtOK, lbampok}) ok->hide();
    GroupBox6->setTitle(groupCaption_);
    for (QLabel* l :
         {lbIOut,    lbreg,     lbstab,      lbt,      lbx,        lby,         lbu,    lbfk,
          LBZNum,    lbnd,      LBH,         lbl,      lbamp,      LBSled,      lbkr4,  lbTransfer,
          lbErr,     lbcrc,     lbsetstatus, lbset4,   lbflstatus, lbflstatusm, lbset3, lbset21,
          lbkrangle, lbkrnsled, lbkrpower,   lbkr4def, lbkrt,      lbVbp,       lbv})
        l->clear();
}

void TFmDiag::handleMessage(std::uint32_t message, platform::WParam wParam, platform::LParam) {
    if (message >= WM_DIAG1 && message <= WM_DIAG10) MSG_Receive(message, reinterpret_cast<trez*>(wParam));
}

void TFmDiag::MSG_Receive(std::uint32_t message, trez* rezPtr) {
    std::unique_ptr<trez> rez(rezPtr);
    const int status = rez ? rez->fl_rezdop : rezstatus::kPending;
    diagCount(ds, status);
    const int ver = dev_link ? dev_link->VerBP : 0;
    bool emulationLost = false;
    if (status == rezstatus::kOk && rez) {
        const std::uint16_t* w = rez->mas.data();
        switch (message) {
            case WM_DIAG1: {
                const std::uint16_t emul =
                    diagTake1(ds, w, ver < 56 ? 56 : 38, ver, dev_link ? dev_link->fl_nohartfsk : 0);
                emulationLost = fl_emul && emul != 1 && (ds.devtip & 0xFF) != devmodel::k3d;
                break;
            }
            case WM_DIAG2:
                diagTake2(ds, w, ver < 56 ? 60 : 23, ver);
                break;
            default:
                diagTakeOther(ds, message, w, static_cast<int>(rez->mas.size()));
                break;
        }
    }
    rez.reset();
    if (emulationLost) {
        EmulOff();
        platform::showMessage(msg(85, 0) + "\n" + msg(85, 1) + "\n" + msg(85, 2));
    }
    if (message == WM_DIAG10 && status != rezstatus::kOk) return;
    refreshdiag();
}
