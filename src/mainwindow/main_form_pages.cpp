// The main window's tabs and the workers behind them: leaving a tab, the page-change worker that
// brings the link and the windows in line with the tab shown, and the activation worker.
#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/form2.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "platform/messages.h"
#include "platform/ui/run_later.h"
#include "service/fm_diag.h"
#include "service/prog.h"

namespace {

// Runs an action after a mouse button went down on a control (and the control took it).
class MouseDownFilter : public QObject {
public:
    MouseDownFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}
    // Returning false lets the press go on to the control as usual; the action is handed to
    // platform::runLater rather than called inside the filter.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) platform::runLater(this, action_);
        return false;
    }

private:
    std::function<void()> action_;
};

// Caller codes of the reconnections the page worker makes.
constexpr int kWhoConfigPage = 100;
// Passed as the last argument of sconnect, so that each reconnection can be told apart: one for
// the configuration page, one for the photo page.
constexpr int kWhoFotoPage = 101;
using sensorcmd::kBroadcastAddress;
// The current-output calibration is the configuration editor's eighth sub-page.
constexpr int kCurCalPage = 8;

// Returns 0 when no link exists, so callers can compare without a null check. Above 1 enables the
// main buttons; exactly 2 enables the photo buttons.
int linkState() {
    return dev_link ? dev_link->t_connect : 0;
}

}  // namespace

// A nonzero fl_cnf means a configuration script is running; the show handlers and tcloseTimer then
// leave the pages alone.
bool TKavCfgMainForm::cnfScriptRunning() const {
    return fl_cnf != 0;
}

void TKavCfgMainForm::rereadConfig() {
    // The open sub-page index is narrowed to one byte for ReadConfig.
    ReadConfig(static_cast<std::uint8_t>(openConfigPage()));
}

void TKavCfgMainForm::checkConfigOnLeave() {
    CheckConfig();
}

void TKavCfgMainForm::initCurCal() {
    curcalinit();
}

// Gate for leaving a tab. It refuses (returns false, so the tab stays) while TestFL reports work,
// a calibration step is under way or a test current is on. CheckConfig runs on every permitted
// leave, whichever tab is left. The currentChanged handler calls this with the leaving tab still
// current, which is what the checks below rely on.
bool TKavCfgMainForm::pc1Changing() {
    if (TestFL() != 0 || curcal_state > 0 || fl_curtest) return false;
    checkConfigOnLeave();
    QWidget* leaving = pc1->currentWidget();
    if (leaving == diag) {
        // fl_pagechange is raised around the close so that a tclose tick arriving meanwhile waits
        // instead of acting on a half-closed page.
        fl_pagechange = 1;
        closediag();
        fl_pagechange = 0;
        if (FmDiag.built()) FmDiag->Close();
    } else if (leaving == flash) {
        fl_pagechange = 1;
        CloseFlesh();
        fl_pagechange = 0;
        if (Prog) Prog->Close();
        // When no reread is already flagged, the configuration is marked for a reread on the next
        // arrival at the configuration tab, since the loader may have changed the device.
        if (!fl_rereadcfg) fl_rereadpending = true;
    }
    return true;
}

// Runs after the switch is done; it only acts when the new tab is the configuration page and a
// reread is pending.
void TKavCfgMainForm::pc1Change() {
    if (pc1->currentWidget() == config && fl_rereadpending) rereadConfig();
}

// Each show handler only starts tclose; the page's real work happens in tcloseTimer on its first
// allowed tick, 300 ms later.
void TKavCfgMainForm::configShow() {
    if (!cnfScriptRunning()) tclose->start();
}

void TKavCfgMainForm::diagShow() {
    if (!cnfScriptRunning()) tclose->start();
}

void TKavCfgMainForm::fotoShow() {
    if (!cnfScriptRunning()) tclose->start();
}

void TKavCfgMainForm::flashShow() {
    if (!cnfScriptRunning()) tclose->start();
}

// Does the page work once per show. While a script runs the timer is stopped for good; while a
// page change or TestFL is busy it keeps ticking and retries. Otherwise it stops itself before
// acting.
void TKavCfgMainForm::tcloseTimer() {
    if (cnfScriptRunning()) {
        tclose->stop();
        return;
    }
    if (fl_pagechange != 0 || TestFL() != 0) return;  // again at the next tick
    tclose->stop();
    QWidget* page = pc1->currentWidget();
    if (page == config) {
        // The File menu stays disabled during the reconnection and reread and is enabled again at
        // the end of this branch.
        file1->setEnabled(false);
        // Reconnects only when the link is up and has a positive device address, using the
        // selected port.
        if (dev_link && dev_link->t_connect > 0 && dev_link->nd0 > 0)
            dev_link->sconnect(ncom_sel, dev_link->nd0, tcol::SearchMode::Search, 1, kWhoConfigPage);
        linkState() > 1 ? unableButtons() : disableButtons();
        stopMonitor();
        if (fl_diag) StopDiag();
        if (platform::shown(FmDiag)) {
            closediag();
            FmDiag->Close();
        }
        // The reread needs a link state above 1 as well as the reread flag.
        if (linkState() > 1 && fl_rereadcfg) rereadConfig();
        file1->setEnabled(true);
    } else if (page == diag) {
        BusyWord word(busy.fl_diagpage);
        monitor->setEnabled(false);
        {
            // The signal blocker keeps this tab setting from re-entering the currentChanged
            // handler and so from running pc1Changing again.
            const QSignalBlocker quiet(pc1);
            pc1->setCurrentWidget(diag);
        }
        linkState() > 1 ? unableButtons() : disableButtons();
        stopMonitor();
        // The diagnostic window is shown only if it was built and is hidden; diagnostics start
        // only if they are not already running.
        if (FmDiag.get() && !FmDiag->Showing()) {
            FmDiag->Show();
            FmDiag->BringToFront();
        }
        if (!fl_diag) StartDiag();
        monitor->setEnabled(true);
    } else if (page == foto) {
        disablefotbuttons();
        if (fl_diag) StopDiag();
        showlinkstate();
        if (dev_link && dev_link->t_connect > 0) {
            // A zero device address falls back to the broadcast address, and this reconnection
            // uses ncom0 rather than ncom_sel.
            const int nd = dev_link->nd0 != 0 ? dev_link->nd0 : kBroadcastAddress;
            dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::Search, 1, kWhoFotoPage);
        }
        // The photo buttons need the link state to be exactly 2; any other value leaves them
        // disabled.
        linkState() == 2 ? enablefotbuttons() : disablefotbuttons();
    } else if (page == flash) {
        // The page shown again behind an open monitor (the monitor chosen from this page) is no
        // choice of the page: the loader stays closed and the monitor keeps the line.
        if (platform::shown(Form7) && !Form7->isMinimized() && !isActiveWindow()) return;
        BusyWord word(busy.fl_flashpage);
        stopMonitor();
        // The password is asked for, but nothing ever compares it.
        if (!fl_ext && Form2.get()) Form2->ShowModal();
        if (fl_diag) StopDiag();
        // Setting MainMenu1Tag to 1 means that, while it stays 1, later visits in extended mode do
        // not show the loader again.
        if (fl_ext && MainMenu1Tag == 0) {
            MainMenu1Tag = 1;
            if (Prog) {
                Prog->Show();
                // Pending events, including the show itself, are handled before the loader is
                // raised.
                platform::processMessages();
                Prog->BringToFront();
            }
        }
    }
}

// Runs 100 ms after activation. It retries while TestFL is busy, then stops itself, and does
// nothing in view mode. A connected positive address is copied into the address box before the
// per-page work.
void TKavCfgMainForm::tactivateTimer() {
    if (TestFL() != 0) return;  // again at the next tick
    BusyWord word(busy.fl_activate);
    tactivate->stop();
    if (fl_viewmode) return;
    if (dev_link && dev_link->nd0 > 0 && dev_link->t_connect > 0)
        MaskEdit1->setText(QString::number(dev_link->nd0));
    // Nothing page-specific is done without a link or once the link is exiting.
    if (!dev_link || dev_link->fl_exit) return;
    QWidget* page = pc1->currentWidget();
    if (page == config) {
        // A calibration step or a test current holds the sub-page until "Завершить": coming back
        // to the window (from a message box or another program) must not start it afresh.
        if (curcal_state > 0 || fl_curtest) return;
        if (fl_emul) Emuloff();
        if (platform::shown(FmDiag)) {
            closediag();
            FmDiag->Close();
        }
        stopMonitor();
        // A pending reread takes precedence. Otherwise an open current-calibration sub-page (index
        // 8) is initialised again.
        if (fl_rereadcfg) {
            rereadConfig();
        } else if (openConfigPage() == kCurCalPage) {
            initCurCal();
        }
    } else if (page == diag) {
        stopMonitor();
        // When the diagnostic window has to be shown, diagnostics are not started on this tick;
        // they start only if the window was already showing.
        if (FmDiag.get() && !FmDiag->Showing()) {
            FmDiag->Show();
            FmDiag->BringToFront();
        } else if (!fl_diag) {
            StartDiag();
        }
    } else if (page == foto) {
        // The record button is found by object name; the photo buttons are enabled only when that
        // button is disabled and the link state is above 1.
        auto* rec = findChild<QWidget*>(QStringLiteral("RxSpeedButton5"));
        if (rec && !rec->isEnabled() && linkState() > 1) enablefotbuttons();
    } else if (page == flash) {
        // Reuses flashShow, which restarts tclose so the flash branch of tcloseTimer runs again.
        flashShow();
    }
}

// Uses members that setupUi creates (file1, SaveParam, mmMode, N3, N4, the buttons and MaskEdit1),
// so it must run after setupUi.
void TKavCfgMainForm::setupConnectUi() {
    file1->setTitle(QString::fromUtf8("Опции"));
    mmDelayCom = new QAction(QString::fromUtf8("Настройки порта"), this);
    mmDelayCom->setObjectName(QStringLiteral("mmDelayCom"));
    // The port settings item goes above SaveParam in the Options menu.
    file1->insertAction(SaveParam, mmDelayCom);
    debugCom = mmMode->addAction(QString::fromUtf8("Отладочный"));
    debugCom->setObjectName(QStringLiteral("debugCom"));
    debugCom->setCheckable(true);
    // N3 and N4 leave their exclusive group, so clicking one no longer unticks the other; their
    // handlers set the ticks.
    N3->setActionGroup(nullptr);
    N4->setActionGroup(nullptr);
    mmmonitor = menuBar()->addAction(QString::fromUtf8("Монитор"));
    mmmonitor->setObjectName(QStringLiteral("mmmonitor"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    N8 = help->addAction(QString::fromUtf8("О программе..."));
    N8->setObjectName(QStringLiteral("N8"));

    // Each item keeps its tick as its handler sets it, not as a click toggles it.
    struct Item {
        QAction* action;
        void (TKavCfgMainForm::*handler)();
    };
    const Item items[] = {
        {mm485, &TKavCfgMainForm::mm485Click},
        {mmhart, &TKavCfgMainForm::mmhartClick},
        {mmbt, &TKavCfgMainForm::mmbtClick},
        {mmDelayCom, &TKavCfgMainForm::mmDelayComClick},
        {N3, &TKavCfgMainForm::N3Click},
        {N4, &TKavCfgMainForm::N4Click},
        {debugCom, &TKavCfgMainForm::debugComClick},
        {N8, &TKavCfgMainForm::N8Click},
        {mmmonitor, &TKavCfgMainForm::mmmonitorClick},
    };
    for (const Item& item : items) connect(item.action, &QAction::triggered, this, item.handler);

    struct Button {
        QPushButton* button;
        void (TKavCfgMainForm::*handler)();
    };
    const Button buttons[] = {
        {bitbtn1, &TKavCfgMainForm::BitBtn1Click},         {Button4, &TKavCfgMainForm::Button4Click},
        {monitor, &TKavCfgMainForm::monitorClick},         {btgotohart, &TKavCfgMainForm::btgotohartClick},
        {btaprlz, &TKavCfgMainForm::btaprlzClick},         {btmandist, &TKavCfgMainForm::btmandistClick},
        {rxsbShowfot, &TKavCfgMainForm::rxsbShowfotClick},
    };
    for (const Button& b : buttons) connect(b.button, &QPushButton::clicked, this, b.handler);
    connect(MaskEdit1, &QLineEdit::textChanged, this, &TKavCfgMainForm::MaskEdit1Change);
    connect(MaskEdit1, &QLineEdit::editingFinished, this, &TKavCfgMainForm::MaskEdit1Exit);
    // The filter is parented to MaskEdit1 and is deleted with it.
    MaskEdit1->installEventFilter(new MouseDownFilter(MaskEdit1, [this] { MaskEdit1MouseDown(); }));
    connect(DirEd, &QLineEdit::textChanged, this, &TKavCfgMainForm::DirEdChange);

    // A tab is left only when the tab being left allows it; the tab's worker runs after.
    connect(pc1, &QTabWidget::currentChanged, this, [this](int index) {
        // shownTab holds the index of the tab last accepted; currentChanged has already moved pc1
        // to index.
        const int leaving = shownTab;
        if (index == leaving) return;
        // Tabs set through setPage skip the gate and only run the show handler.
        if (pageSetInCode_) {
            shownTab = index;
            pageShown();
            return;
        }
        {
            const QSignalBlocker quiet(pc1);
            // The leaving tab is put back quietly so pc1Changing sees it as current. For example,
            // going from flash (3) to configuration (0): pc1 goes back to 3, the loader is closed
            // and a reread becomes pending, then 0 is set again and pc1Change rereads.
            pc1->setCurrentIndex(leaving);
        }
        // On refusal the leaving tab simply stays shown and shownTab is unchanged.
        if (!pc1Changing()) return;
        {
            const QSignalBlocker quiet(pc1);
            pc1->setCurrentIndex(index);
        }
        shownTab = index;
        pc1Change();
        pageShown();
    });
}

// currentChanged is emitted and handled during setCurrentWidget, so the flag covers exactly that
// call. Choosing the tab already shown emits nothing.
void TKavCfgMainForm::setPage(QWidget* page) {
    pageSetInCode_ = true;
    pc1->setCurrentWidget(page);
    pageSetInCode_ = false;
}

// Sends the current tab to its show handler, each of which starts tclose.
void TKavCfgMainForm::pageShown() {
    QWidget* page = pc1->currentWidget();
    if (page == config) configShow();
    if (page == diag) diagShow();
    if (page == foto) fotoShow();
    if (page == flash) flashShow();
}
