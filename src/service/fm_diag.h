// The diagnostics window: the connected sensor's live values, limits and status bits, polled while
// it shows; reflected-signal emulation and the forced output current of the models that have it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/messages.h"
#include "platform/ui/form.h"
#include "service/fm_diag_state.h"

struct trez;

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

// The paint box under the current-output bar: replays the picture it was given.
class TDiagPaintBox : public QWidget {
public:
    using QWidget::QWidget;
    void setPicture(DiagBarPicture p);
    const DiagBarPicture& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiagBarPicture picture_;
};

class TFmDiag : public platform::Form, private platform::MessageTarget {
public:
    explicit TFmDiag(QWidget* parent = nullptr);
    ~TFmDiag() override;

    // Shown by its own call: the window is a child of the main window and visible with it.
    bool Showing() const { return !isHidden(); }
    bool Visible() const { return !isHidden(); }
    platform::WindowHandle handle() const { return handle_; }

    // 0 the polling runs, 1 it ran already, -1 no device connection could be made.
    int StartDiag();
    // Deletes every queued request of the link, ends the polling, lets the monitor start; 0.
    int StopDiag();
    void cleandiag();
    void EmulOn();
    void EmulOff();
    // Releases an output current forced from this window: set_current back to 0, the two-wire
    // choice back to "Показания". Runs when the window closes and on the program's way out.
    void releaseCurrent();
    bool currentForced() const { return currentForced_; }
    // A release that did not get through (the line was down) is tried again on tRelease while
    // nothing else talks to the sensor, until the sensor takes it.
    bool releasePending() const { return pendingRelease_.has_value(); }
    // The program's way out: the window's own release, then a pending one tried for a bounded
    // time (the link opened again for it when a line drop closed it); one that never got through
    // is logged, and shown when the user ended the program (kav.cmd and the command line end it
    // unattended, with nobody to answer).
    enum class ProgramEnd { ByUser, Unattended };
    // A switch of the sensor's mode that the end overtook is ended first, the sensor taken out of
    // the mode its write may have put it in.
    void releaseCurrentBeforeExit(ProgramEnd end = ProgramEnd::ByUser);
    void tReleaseTimer();

    void refreshdiag();
    void init3dgrid();
    bool setemullevel(std::int64_t level);
    bool setemuldist(std::int64_t distance);

    // Form events.
    void sbEmulClick();
    void rg2wemulClick(int index);
    void LBHClick();
    void lblClick();
    void lbIOutClick();
    void edHEnter();
    void edlEnter();
    void edioutEnter();
    void edHExit();
    void edlExit();
    void edioutExit();
    void TfirstReadTimer();
    // Every 200 ms while the window shows: back over its page when it has moved.
    void tbtfTimer();

    TDiagState ds;

    // Group "Датчик:".
    QLabel *LBZNum = nullptr, *lbnd = nullptr, *lbVbp = nullptr;
    // Group "Информация о работе прибора:".
    QLabel *LBSled = nullptr, *lbu = nullptr, *lbx = nullptr, *lby = nullptr, *lbt = nullptr,
           *lbamp = nullptr, *lbreg = nullptr, *lbfk = nullptr, *lbsd = nullptr, *lbswc = nullptr,
           *Label10 = nullptr, *lbstab = nullptr;
    QLabel *lbkrnsled = nullptr, *lbkrpower = nullptr, *lbkrangle = nullptr, *lbkrt = nullptr,
           *lbkr4 = nullptr, *lbkr4def = nullptr;
    QLabel *lbsledOK = nullptr, *lbuok = nullptr, *lbangok = nullptr, *lbtOK = nullptr, *lbampok = nullptr;
    // Captions: Label1..Label15 (Label7 unused), Label24 for the relays.
    std::array<QLabel*, 16> captions{};
    QLabel* Label(int n) const { return captions[static_cast<std::size_t>(n)]; }
    QLabel* Label24 = nullptr;
    // Group "Показания:".
    QLabel *LBH = nullptr, *lbl = nullptr, *lbIOut = nullptr, *lbvc = nullptr, *lbv = nullptr;
    QLineEdit *edH = nullptr, *edl = nullptr, *ediout = nullptr;
    QCheckBox *cbrel1 = nullptr, *cbrel2 = nullptr;
    QPushButton* sbEmul = nullptr;
    QGroupBox* rg2wemul = nullptr;
    std::array<QRadioButton*, 3> rg2wemulItems{};
    int rg2wemulIndex() const;
    void setRg2wemulIndex(int index);  // without running the click
    // Group "Статус:".
    QLabel *lbflstatus = nullptr, *lbflstatusm = nullptr, *lbsetstatus = nullptr, *lbset21 = nullptr,
           *lbset3 = nullptr, *lbset4 = nullptr;
    std::array<QLabel*, 12> lbfl{};
    std::array<QLabel*, 12> lbm{};
    // Group "Выход 4-20мА:".
    QGroupBox* GroupBox6 = nullptr;
    TDiagPaintBox* PbIout = nullptr;
    QProgressBar* PBReser = nullptr;
    QLabel* lbIerr = nullptr;
    // Group "Связь:".
    QLabel *lbTransfer = nullptr, *lbErr = nullptr, *lbcrc = nullptr;
    // The 3D model's beams.
    QTableWidget* sg3d = nullptr;
    QLabel *lbctrl = nullptr, *lbhavr = nullptr, *lbvol = nullptr, *lbangx0 = nullptr, *lbangy0 = nullptr,
           *lbh0 = nullptr;
    QTimer* TfirstRead = nullptr;
    QTimer* tbtf = nullptr;
    QTimer* tRelease = nullptr;  // retries a release that failed

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    // Puts the window over its page.
    void followPage();
    // Holds the page open to the groups' height while the window shows (on), or lets it go.
    void holdPage(bool on);
    void FormCreate();
    void FormShow();
    void FormClose();
    void handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;
    void MSG_Receive(std::uint32_t msg, trez* rez);
    // StartDiag's parts.
    void readOneOff();
    void read3dOnce();
    void registerCyclic();
    void drawStaticLabels();  // step 16
    void drawConfigLines();   // step 19
    void drawLimitLabels();   // step 21
    void fill3dGrid();
    void setVersionCaption();
    // refreshdiag's parts.
    void refreshValues(int ver, bool cm, double L);
    void refreshLimits(int ver);
    void refreshCounters();
    void refreshStatus(int ver);
    void refresh3d(int ver);
    void drawBar(int ver, double L, double lmin, double lmax);
    bool writeCurrent(int microamps);
    // A write of 0 to the forced current failed: the sensor, its register and the current are
    // kept for the retries.
    void releaseFailed();
    struct PendingRelease {
        int port = 0;
        int address = 0;
        int reg = 0;
        int microamps = 0;
    };
    // The link open on the release's port, opened again when it was closed; takePort: the
    // program ends, another port the link holds is given up for it.
    bool reachReleasePort(const PendingRelease& p, bool takePort);
    // One try of the pending release; true when the sensor took it (or there is none).
    bool tryPendingRelease(int attempts, bool takePort = false);
    void released();
    // The switch-off of the window's close and of the program's end; one that did not get through
    // is logged with the way to end the emulation, since the window that shows it is gone.
    void emulOffAtClose();
    bool writeEmulDistance(std::int64_t distance, int attempts);
    void emulButtonDown();

    platform::WindowHandle handle_ = 0;
    QString groupCaption_;
    QPointer<QWidget> page_;  // the main window's diagnostics page
    bool currentForced_ = false;
    int forcedUa_ = 0;  // the current last forced, for the report of a release that failed
    std::optional<PendingRelease> pendingRelease_;
    bool currentWriteOut_ = false;  // a write of set_current waits for its reply
    // The window's closes so far, the program's end counted when it overtook a switch: a switch
    // that finds the count changed after a wait or a pause goes no further.
    int closings_ = 0;
    // Tells whether the window closed (or the program's end overtook) after this call.
    auto closeWatch() const {
        return [this, at = closings_] { return closings_ != at; };
    }
    // emul_mode := 1 went out and neither the switch-on finished (fl_emul) nor a switch-off
    // followed: the sensor may be emulating, whatever became of the write's reply, so the close
    // and the program's end switch it off though fl_emul says it is not.
    bool mayEmulate_ = false;
};

extern platform::LazyWindow<TFmDiag> FmDiag;
// The result of the diagnostics window's blocking read while one is pending, else null. A
// configuration read drops it, so that the window does not free the result of an earlier read.
extern trez* rez_diag;
