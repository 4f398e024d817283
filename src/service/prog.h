// The firmware window: loads firmware images into the sensor's program slots, chooses the boot
// program and the parameter sets. It also owns the lock that keeps the main window still while a
// long device operation runs, and sets its own buttons after a connection change.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QCloseEvent;
class QTimer;
class QProgressBar;
class TMemo;

class TProg : public platform::Form {
public:
    explicit TProg(QWidget* parent = nullptr);

    // The loader's buttons after a connection change: no sensor, a sensor found.
    void disablebuttons();
    void unablebuttons();
    // Lock the main window, its menu and the loader's buttons for a long device operation, and
    // unlock them by link kind. A pair inside another (a script line that runs a firmware
    // command) leaves the lock to the outer pair.
    void disactiv();
    void activ();
    // 0 when the information was read and logged.
    int infa(std::uint16_t nd);
    int infa489(std::uint8_t nd);
    // Result codes: 0 done, otherwise the failure (writ 22..30, the others 1 and up).
    int writ(std::string& nam, int nprog, int fl_zap, int fl_spdw);
    // The current generation's load: 0 loaded (and trial-booted when asked), else the failure.
    int WrPr489(const std::string& fname, int np, int pr_res, int spd);
    // The sensor and the port to code x 120 bit/s; true when the device connection is open again.
    bool SetLinkSpeed(std::uint16_t code);
    // The share of the running load's blocks (chunks) sent, in thousandths; -1 when none runs.
    int loadProgress() const { return loadProgress_; }
    bool loading() const { return loadProgress_ >= 0; }
    // 0 the boot program is set; 1 no connection or (first generation) a link error; first
    // generation 2 no checksum, 3 checksum differs; current generation 2 link error, 3 no end of
    // the command; 1000 + the sensor's answer where it refused.
    int SLP(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck);
    int slp489(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck, bool fl_trial);
    // 0 the exchange ran to its end (a type refusal of the first generation included); 1 no
    // connection or a link error; 131 the set does not exist; 1000 + the sensor's answer when it
    // did not bind.
    int SBP(std::uint16_t nd, std::uint16_t ns, std::uint16_t nbp, std::uint16_t bpTip);
    // The current generation's binding: 0 bound, 1 no connection, 2 link error, 1000 + answer.
    int setbp489(std::uint8_t nd, std::uint8_t np, std::uint8_t nb, std::uint8_t check);
    int MakeBP();
    std::uint8_t resetDev(std::uint8_t nd);
    // Factory defaults of a two-wire sensor.
    void sbp2wire();

    // Handlers. The operation buttons test the busy gate and hold their word while they run.
    void BTWritClick();
    void BTInfClick();
    void BTResetClick();
    void btSlpClick();
    void BTSBPClick();
    void btsbp0Click();
    void Button1Click();

    QGroupBox* gbprog = nullptr;     // "Перешивка программы датчика:"
    QLineEdit* Edit1 = nullptr;      // the firmware file
    QPushButton* Button1 = nullptr;  // "Обзор": browse for Edit1
    platform::OpenDialogState OpenDialog1;
    QGroupBox* RadioGroup1 = nullptr;  // target slot: program 1, program 2, the next one
    QRadioButton* RadioGroup1Items[3] = {};
    QGroupBox* RadioGroup2 = nullptr;  // line speed: 9600 Bd or the high speed
    QRadioButton* RadioGroup2Items[2] = {};
    QCheckBox* cbtout = nullptr;
    QCheckBox* CBTryReset = nullptr;
    QPushButton* BTWrit = nullptr;
    QComboBox* CBSlpSec = nullptr;
    QCheckBox* CBslpLrc = nullptr;
    QPushButton* btSlp = nullptr;
    QComboBox* CBSec = nullptr;
    QComboBox* CBBP = nullptr;
    QCheckBox* CBTipBP = nullptr;
    QPushButton* BTSBP = nullptr;
    QPushButton* BTInf = nullptr;
    QPushButton* BTReset = nullptr;
    QPushButton* btsbp0 = nullptr;
    TMemo* Memo1 = nullptr;          // the operation log while the window shows
    QProgressBar* pbLoad = nullptr;  // the share of the image sent during a load
    QTimer* Timer1 = nullptr;        // time-out of the first generation's block status wait
    QTimer* tbtf = nullptr;          // repaints the window, running while it shows

    // The sensor's own program in the numbering SBP takes, as the information report found it;
    // negative until a report has read it.
    int boot_sec = -1;
    // The image buffer, while the window shows.
    std::vector<std::uint8_t> prog_buf;

    void FormShow();
    // Cleared by a caller that reports on the sensor itself right after showing the window (the
    // command line's information option), so that the report is printed once.
    bool reportOnShow = true;
    // Keeps the window in its place over the main window and repaints it.
    void FormPaint();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The address typed in the main window; empty shows the message and focuses the field.
    bool addressGiven(const char* message);
    // Opens the device connection to nd; when it does not open, logs failure (and with showBox
    // asks to check the connection) and gives false.
    bool openDeviceConnection(int nd, int caller, const char* failure, bool showBox);
    void setSpeedItems();
    // boot_sec with the sensor it belongs to; read back as -1 for any other sensor.
    void setBootSec(int value);
    int bootSecOfThisSensor();

    std::pair<int, int> bootSecSensor_{0, 0};  // port and address

    int writFirst(const std::string& nam, int nprog, int fl_zap, int fl_spdw);
    void setProgress(int done, int total);
    int loadProgress_ = -1;

    int lockDepth_ = 0;
    // The main window's write button and the sensor when the lock began: the write is offered
    // again only for the sensor whose configuration was read.
    bool writeWasEnabled_ = false;
    int lockedSensor_ = -1;
};

extern TProg* Prog;

// The first generation's parameter-set descriptors (16 words) and the type of each program's set
// (100 entries, 0 absent): 0 done, 1 a link error.
int GetBPTypes(std::uint16_t* desc, std::uint16_t* types);
