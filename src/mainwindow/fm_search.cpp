/*
 * Runs the bus search window. On each show FormActivate resets the grid and clicks Поиск, which
 * clears dev_link's device list and calls sconnect to sweep the line. While the sweep runs, a 20
 * ms timer copies dev_link's device count, addresses and connect times into the grid, and the
 * probed address into the title. ОК, Enter or a double-click accepts a listed row and starts a 300
 * ms close timer; when it fires with no search running, the chosen address is searched once more
 * and ncom_sel follows it. The window and the sweep share state only through dev_link:
 * fl_stopSearch asks a running search to stop, and fl_con shows that one is still running.
 */
#include "mainwindow/fm_search.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <cmath>

#include "link/msgtab.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/ui/field_events.h"
#include "platform/ui/run_later.h"

platform::LazyWindow<TfmSearch> fmSearch;

namespace {

// These are the poll period of the device list, the delay between ОК or Отмена and the close, and
// the poll period while a restart waits for the running search to end.
constexpr int kRefreshMs = 20, kCloseMs = 300, kRestartMs = 20;
// Caller codes of the sweep and of the search of the chosen address.
constexpr int kWhoSweep = 49;
constexpr int kWhoChosen = 104;
// Highest address of a sweep, and the attempts per address.
constexpr int kMaxSweepAddress = 254;
// Enter accepts up to 255 attempts, but leaving the field caps the stored count at 100.
constexpr int kMaxAttemptsTyped = 255, kMaxAttemptsKept = 100;
// The factory bit of the feature flags shows the row-number column.
constexpr int kFactoryFlag = 0x1;
// Six spaces go before the address and time cells, and the address is trimmed before it is parsed
// back.
const char* const kIndent = "      ";

// Logs only when oplog exists.
void logop(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// The grid's rows as the program counts them: row 0 is the header, the devices start at row 1.
// The table widget's own header stands for row 0.
QString cellText(const QTableWidget* grid, int row, int column) {
    // A cell that was never written has no item, so it reads as an empty string, which the code
    // treats as no device.
    const QTableWidgetItem* item = grid->item(row - 1, column);
    return item ? item->text() : QString();
}

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row - 1, column)) {
        item->setText(text);
    } else {
        // Items are made on first write, and the table takes ownership of them.
        grid->setItem(row - 1, column, new QTableWidgetItem(text));
    }
}

void setRowCount(QTableWidget* grid, int rows) {
    // Example: 2 program rows give 1 widget row, the single blank line kept when no device is
    // listed.
    grid->setRowCount(rows - 1);
}

int rowCount(const QTableWidget* grid) {
    return grid->rowCount() + 1;
}

int selectedRow(const QTableWidget* grid) {
    return grid->currentRow() + 1;
}

// The time of day of a date counted in days, as the local time format shows it.
QString timeOfDay(double date) {
    const double fraction = date - std::floor(date);
    // The day fraction becomes milliseconds, and the modulo turns a value that rounds up to a full
    // day back into 00:00:00. Example: 0.75 gives 64800000 ms, which is 18:00:00.
    const int ms = static_cast<int>(std::nearbyint(fraction * 86400000.0)) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("HH:mm:ss"));
}

bool searching() {
    // No link means no search is running.
    return dev_link && dev_link->fl_con != 0;
}

}  // namespace

TfmSearch::TfmSearch(QWidget* parent)
    : platform::Form("fmSearch", QString::fromUtf8("Опрос сети датчиков"), parent) {
    // The title bar has no close or system buttons, so the window closes through Отмена, ОК, Esc
    // or Alt+F4.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setupUi();
}

void TfmSearch::setupUi() {
    auto* grid = new QGridLayout(this);
    // Starts with one widget row, because the table's own header stands for program row 0.
    SGDevList = new QTableWidget(1, 3, this);
    SGDevList->setObjectName(QStringLiteral("SGDevList"));
    SGDevList->verticalHeader()->hide();
    SGDevList->setSelectionBehavior(QAbstractItemView::SelectRows);
    SGDevList->setSelectionMode(QAbstractItemView::SingleSelection);
    SGDevList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGDevList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SGDevList->setMinimumHeight(220);
    grid->addWidget(SGDevList, 0, 0, 1, 3);

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // With no auto-default button, Enter in a field or the grid reaches the key handlers
        // instead of pressing a button.
        b->setAutoDefault(false);
        return b;
    };
    btSearch = button("btSearch", "Поиск");
    btCancel = button("btCancel", "Отмена");
    btOk = button("btOk", "ОК");
    grid->addWidget(btSearch, 1, 0);
    grid->addWidget(btCancel, 1, 1);
    grid->addWidget(btOk, 1, 2);

    const QString hint = QString::fromUtf8("кол-во обращений к датчику во время поиска.");
    Label1 = new QLabel(QString::fromUtf8("Искать до ModBus№:"), this);
    edMaxNum = new QLineEdit(this);
    Label2 = new QLabel(QString::fromUtf8("Попытки подключения"), this);
    edTS = new QLineEdit(this);
    Label2->setToolTip(hint);
    edTS->setToolTip(hint);
    edMaxNum->setObjectName(QStringLiteral("edMaxNum"));
    edTS->setObjectName(QStringLiteral("edTS"));
    // Digits only: other keys are dropped.
    for (QLineEdit* e : {edMaxNum, edTS}) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    }
    // The dialog closes under its fields: what was typed counts however the focus goes.
    using platform::FieldEvents;
    FieldEvents::attach(
        edMaxNum, [this](platform::KeyChar& k) { edMaxNumKeyPress(k); }, [this] { edMaxNumExit(); },
        FieldEvents::Leave::AnyFocusLoss);
    FieldEvents::attach(
        edTS, [this](platform::KeyChar& k) { edTSKeyPress(k); }, [this] { edTSExit(); },
        FieldEvents::Leave::AnyFocusLoss);
    // Enter in the grid acts as ОК.
    FieldEvents::attach(SGDevList, [this](platform::KeyChar& k) { SGDevListKeyPress(k); });
    grid->addWidget(Label1, 2, 0, 1, 2);
    grid->addWidget(edMaxNum, 2, 2);
    grid->addWidget(Label2, 3, 0, 1, 2);
    grid->addWidget(edTS, 3, 2);
    CBLoop = new QCheckBox(QString::fromUtf8("Непрерывный опрос"), this);
    CBLoop->setObjectName(QStringLiteral("CBLoop"));
    grid->addWidget(CBLoop, 4, 0, 1, 3);

    // Each timer is made stopped, and the handlers decide when it starts.
    auto timer = [this](QTimer*& t, const char* name, int ms, void (TfmSearch::*handler)()) {
        t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, handler);
    };
    timer(TRefreshDevList, "TRefreshDevList", kRefreshMs, &TfmSearch::TRefreshDevListTimer);
    timer(TCloseform, "TCloseform", kCloseMs, &TfmSearch::TCloseformTimer);
    timer(TRestart, "TRestart", kRestartMs, &TfmSearch::TRestartTimer);

    // Hidden keys: menu items nobody sees.
    auto key = [this](QAction*& a, const char* name, const QKeySequence& seq, void (TfmSearch::*handler)()) {
        a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(seq);
        addAction(a);
        connect(a, &QAction::triggered, this, handler);
    };
    // Q stops and restarts the sweep, Esc and Alt+F4 act as Отмена, and Ctrl+Shift+T toggles the
    // address test mode.
    key(q1, "q1", QKeySequence(Qt::Key_Q), &TfmSearch::q1Click);
    key(esc, "esc", QKeySequence(Qt::Key_Escape), &TfmSearch::escClick);
    key(esc2, "esc2", QKeySequence(Qt::ALT | Qt::Key_F4), &TfmSearch::esc2Click);
    key(adrtst, "adrtst", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), &TfmSearch::adrtstClick);

    connect(btSearch, &QPushButton::clicked, this, &TfmSearch::btSearchClick);
    connect(btCancel, &QPushButton::clicked, this, &TfmSearch::btCancelClick);
    connect(btOk, &QPushButton::clicked, this, &TfmSearch::btOkClick);
    // toggled also fires when adrtstClick sets the box, so the loop flag and the log follow the
    // mode.
    connect(CBLoop, &QCheckBox::toggled, this, &TfmSearch::CBLoopClick);
    connect(SGDevList, &QTableWidget::cellDoubleClicked, this, [this] { btOkClick(); });
    resize(330, 380);
}

void TfmSearch::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // Fills the two fields from dev_link before FormActivate starts the sweep.
    FormShow();
    // The sweep starts once the window is up and active, as on its activation.
    platform::runLater(this, [this] { FormActivate(); });
}

void TfmSearch::closeEvent(QCloseEvent* event) {
    // FormCloseQuery tells a running search to stop and then agrees, so a close is never refused.
    if (FormCloseQuery()) {
        platform::Form::closeEvent(event);
    } else {
        event->ignore();
    }
}

void TfmSearch::FormShow() {
    // Clears the row number of each listed row, so the test below finds row 1 empty and gives
    // focus to Поиск.
    for (int row = 1; row < rowCount(SGDevList); ++row) setCell(SGDevList, row, 0, QString());
    if (dev_link) {
        edMaxNum->setText(QString::number(dev_link->MaxNum));
        edTS->setText(QString::number(dev_link->TimeSearch));
    }
    if (!cellText(SGDevList, 1, 0).isEmpty()) {
        SGDevList->setFocus();
    } else {
        btSearch->setFocus();
    }
}

void TfmSearch::FormActivate() {
    fl_ok = false;
    setWindowTitle(QString::fromStdString(msg(88)));
    // When t_connect is above 1, the current address is saved so that Отмена can put it back.
    if (dev_link && dev_link->t_connect > 1)
        dev_link->ndBeforeSearch = static_cast<std::uint16_t>(dev_link->nd0);
    setRowCount(SGDevList, 2);
    // The factory bit decides whether the row-number column is shown and how wide the other two
    // columns are.
    const bool factory = fl_xxx & kFactoryFlag;
    SGDevList->setColumnWidth(0, factory ? 60 : 0);
    SGDevList->setColumnHidden(0, !factory);
    SGDevList->setColumnWidth(1, factory ? 60 : 100);
    SGDevList->setColumnWidth(2, factory ? 110 : 130);
    SGDevList->setHorizontalHeaderLabels(
        {QStringLiteral("##"), QStringLiteral("ModBus"), QString::fromStdString(msg(89))});
    for (int column = 0; column < 3; ++column) setCell(SGDevList, 1, column, QString());
    TCloseform->stop();
    TRestart->stop();
    // The close and restart timers were stopped first, so a leftover close cannot fire and
    // btSearchClick's close guard does not skip this click.
    btSearch->click();
}

bool TfmSearch::FormCloseQuery() {
    stopSearch();
    return true;
}

void TfmSearch::stopSearch() {
    // Only raises a flag, and the search ends on its own; TRestart and TCloseform then wait for
    // that through searching().
    if (searching()) dev_link->fl_stopSearch = 1;
}

void TfmSearch::btSearchClick() {
    logop("tfmsearch.btsearchclick");
    // While a close is pending, the click neither starts nor stops a sweep.
    if (TCloseform->isActive() || !dev_link) return;
    if (searching()) {
        // A click during a sweep only asks it to stop.
        dev_link->fl_stopSearch = 1;
    } else {
        dev_link->CleanDevList();
        TRefreshDevList->start();
        SGDevList->setFocus();
        dev_link->fl_loop = CBLoop->isChecked();
        // Pending events run before the sweep, and dev_link is checked again after them.
        platform::processMessages();
        // Sweeps on ncom_sel, tagged with kWhoSweep.
        if (dev_link) dev_link->sconnect(ncom_sel, 0, tcol::SearchMode::Search, 1, kWhoSweep);
        // The list as the sweep left it.
        if (!searching()) {
            TRefreshDevList->stop();
            TRefreshDevListTimer();
        }
    }
    logop("end fmsearch.btsearchclick");
}

void TfmSearch::TRefreshDevListTimer() {
    if (!dev_link) return;
    // nd_Ext is the address being probed, and padding keeps the title width steady below 100.
    // Example: 7 gets four spaces, 42 two and 120 none. At 0 or below only the padding and the
    // port show.
    const int probed = dev_link->nd_Ext;
    QString caption;
    if (probed > 0)
        caption = QString::fromStdString(msg(87)) + QStringLiteral(" #: ") + QString::number(probed);
    if (probed < 10) caption += QStringLiteral("  ");
    if (probed < 100) caption += QStringLiteral("  ");
    caption += QStringLiteral("COM #%1").arg(dev_link->ncomcur);
    setWindowTitle(caption);

    const int kol = dev_link->kol;
    // Example: kol 3 gives program rows 0 to 3, which is three widget rows. kol 0 keeps one row,
    // blanked below.
    setRowCount(SGDevList, kol > 0 ? kol + 1 : 2);
    if (kol == 0)
        for (int column = 0; column < 3; ++column) setCell(SGDevList, 1, column, QString());
    for (int i = 1; i <= kol; ++i) {
        // Grid row i shows devlist entry i-1.
        const Dev& d = dev_link->devlist[static_cast<std::size_t>(i - 1)];
        setCell(SGDevList, i, 0, QString::fromStdString(platform::Format(" %3d", i)));
        setCell(SGDevList, i, 1, QString::fromLatin1(kIndent) + QString::number(d.nd));
        setCell(SGDevList, i, 2, QString::fromLatin1(kIndent) + timeOfDay(d.DTCon));
    }
}

void TfmSearch::btOkClick() {
    logop("fmsearch.okclick");
    stopSearch();
    // With nothing selected, currentRow is -1, giving row 0, which is refused. So is the blank row
    // of an empty list, because its number cell is empty.
    const int row = selectedRow(SGDevList);
    if (row < 1 || cellText(SGDevList, row, 0).isEmpty()) return;
    fl_ok = true;
    // A pending restart is dropped so that no sweep starts again before the close.
    TRestart->stop();
    TCloseform->start();
}

void TfmSearch::SGDevListKeyPress(platform::KeyChar& key) {
    // Enter is ignored while a close is pending, so the close timer is not started again.
    if (key == platform::kEnter && !TCloseform->isActive()) btOkClick();
}

void TfmSearch::btCancelClick() {
    // The cancel flag stays set for the rest of the window's life, but an ОК accepted later still
    // takes the row.
    fl_cancel = true;
    logop("fmsearch.cancel");
    stopSearch();
    if (dev_link) {
        // Puts the address saved in FormActivate back into both nd0 and nd_lust.
        dev_link->nd0 = dev_link->ndBeforeSearch;
        dev_link->nd_lust = dev_link->nd0;
    }
    TCloseform->start();
}

void TfmSearch::TCloseformTimer() {
    // All three timers stop, so nothing fires again on its own after this point.
    TRefreshDevList->stop();
    TCloseform->stop();
    TRestart->stop();
    platform::processMessages();
    if (!dev_link) {
        close();
        return;
    }
    // ОК, or a close with no Отмена before it, connects to the selected row. Only Отмена without
    // ОК clears nd0.
    if (fl_ok || !fl_cancel) {
        // A sweep that has not ended yet keeps the window open until ОК is pressed again.
        if (searching()) return;
        const int row = selectedRow(SGDevList);
        const int address =
            row >= 1 ? platform::StrToIntDef(cellText(SGDevList, row, 1).trimmed().toStdString(), -1) : -1;
        if (address > 0) {
            // The chosen address is searched once on ncom0, tagged with kWhoChosen.
            dev_link->sconnect(dev_link->ncom0, address, tcol::SearchMode::Search, 1, kWhoChosen);
            if (dev_link) ncom_sel = dev_link->ncom0;
        }
    } else {
        dev_link->nd0 = 0;
    }
    // Unless ОК was accepted, a t_connect above 1 drops to 1.
    if (dev_link && !fl_ok && dev_link->t_connect > 1) dev_link->t_connect = 1;
    // The address test mode ends with the window.
    if (dev_link) dev_link->fl_AdrTST = false;
    close();
}

void TfmSearch::TRestartTimer() {
    // Polled every 20 ms until the stopped search has ended, then the sweep starts again through
    // Поиск.
    if (searching()) return;
    TRestart->stop();
    btSearch->click();
}

void TfmSearch::edMaxNumKeyPress(platform::KeyChar& key) {
    if (key != platform::kEnter || !dev_link) return;
    // Text that does not parse gives the default 254. Example: 300 clears the field and keeps
    // focus there, leaving MaxNum unchanged.
    const int n = platform::StrToIntDef(edMaxNum->text().toStdString(), kMaxSweepAddress);
    if (n > kMaxSweepAddress) {
        edMaxNum->clear();
        edMaxNum->setFocus();
        return;
    }
    // Values 0 to 254 fit the byte, and the validator admits no sign.
    dev_link->MaxNum = static_cast<std::uint8_t>(n);
    SGDevList->setFocus();
}

void TfmSearch::edMaxNumExit() {
    if (!dev_link) return;
    // Example: 300 stores 254 and rewrites the field to 254, while 120 is stored as it is.
    const int n = platform::StrToIntDef(edMaxNum->text().toStdString(), kMaxSweepAddress);
    if (n > kMaxSweepAddress) {
        dev_link->MaxNum = kMaxSweepAddress;
        edMaxNum->setText(QString::number(kMaxSweepAddress));
    } else {
        dev_link->MaxNum = static_cast<std::uint8_t>(n);
    }
}

void TfmSearch::edTSKeyPress(platform::KeyChar& key) {
    if (key != platform::kEnter || !dev_link) return;
    const int n = platform::StrToIntDef(edTS->text().toStdString(), kMaxAttemptsTyped);
    // Example: 0 or 300 resets both the field and the count to 1, while 150 is stored as typed.
    if (n <= 0 || n > kMaxAttemptsTyped) {
        edTS->setText(QStringLiteral("1"));
        dev_link->TimeSearch = 1;
    } else {
        dev_link->TimeSearch = static_cast<std::uint8_t>(n);
    }
    SGDevList->setFocus();
}

void TfmSearch::edTSExit() {
    if (!dev_link) return;
    const int n = platform::StrToIntDef(edTS->text().toStdString(), kMaxAttemptsTyped);
    // Example: 150 stores 100 but leaves 150 in the field, while 0 becomes 1 in both.
    if (n > kMaxAttemptsKept) {
        dev_link->TimeSearch = kMaxAttemptsKept;  // the text stays as typed
    } else if (n <= 0) {
        dev_link->TimeSearch = 1;
        edTS->setText(QStringLiteral("1"));
    } else {
        dev_link->TimeSearch = static_cast<std::uint8_t>(n);
    }
}

void TfmSearch::CBLoopClick() {
    if (!dev_link) return;
    dev_link->fl_loop = CBLoop->isChecked();
    // dev_link is read again after the event pass.
    platform::processMessages();
    // A continuous search fills the second log.
    if (dev_link) dev_link->setlog(CBLoop->isChecked() ? oplog2 : oplog);
}

void TfmSearch::q1Click() {
    if (TCloseform->isActive()) return;
    stopSearch();
    // The restart waits on TRestart for the stopped search to end.
    TRestart->start();
}

void TfmSearch::escClick() {
    // Esc does nothing while Отмена is disabled.
    if (btCancel->isEnabled()) btCancel->click();
}

void TfmSearch::esc2Click() {
    escClick();
}

void TfmSearch::adrtstClick() {
    if (TCloseform->isActive() || !dev_link) return;
    stopSearch();
    // Each press flips the test mode, and the close timer clears it again.
    dev_link->fl_AdrTST = !dev_link->fl_AdrTST;
    TRestart->start();
    // The loop box follows the mode, and its toggled signal sets fl_loop and the log.
    CBLoop->setChecked(dev_link->fl_AdrTST);
}
