// The main window of the configurator: it builds the objects the whole program shares, reads the
// settings at start, and takes the program down again.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "platform/messages.h"
#include "platform/ui/form.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class TMemo;
class KbHook;
class tcol;

// The program's version as it stands in the main window's title and the log.
inline constexpr const char* kProgramVersion = "8.981";

// Port settings wanted for the link: baud code (baud / 1200), stop-bit code (0 one, 2 two),
// parity (0 none, 1 odd, 2 even), DCB flag word.
struct TComPar {
    std::uint16_t fl_spd = 8;
    std::uint8_t stopbit = 2;
    std::uint8_t parity = 2;
    std::uint16_t flags = 3;
};

// Power notices: the system is about to suspend, and it has resumed.
constexpr platform::WParam PBT_APMSUSPEND = 4;
constexpr platform::WParam PBT_APMRESUMEAUTOMATIC = 18;

class TKavCfgMainForm : public QMainWindow, private platform::MessageTarget {
    Q_OBJECT
public:
    explicit TKavCfgMainForm(QWidget* parent = nullptr);
    ~TKavCfgMainForm() override;

    void FormCreate();
    void FormActivate();
    void TStartTimer();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void WMClose();
    // 0 for every notice; only suspend and resume change anything.
    int WMPowerBroadcast(platform::WParam wParam);
    void AppRestore();
    void ttoutTimer();

    // Ends the message loop without the close query (remote-control file, command-line runner),
    // after leaving the sensor safe: no calibration or test current left running, emulation off.
    void endProgram();

    // Settings file.
    void savecfg();
    int readuartflags();
    void syncbaudcombo();

    // Work of the calibration unit that the life cycle calls.
    void reset_cur_cal();
    void stop_cur_emul();

    // Connection controls, link modes and busy gate
    //
    // The busy gate: non-zero while an operation runs and nothing else may start.
    std::uint16_t TestFL();
    // Button states that follow the link.
    void unableButtons();
    void disableButtons();
    void disableconnect();
    void enablefotbuttons();
    void disablefotbuttons();
    void showlinkstate();
    // Level emulation off in the sensor: 0 done, 1 the first write failed (emulation stays on).
    std::uint16_t Emuloff();
    int StartDiag();
    int StopDiag();
    void closediag();
    void CloseFlesh();
    // Handlers.
    void BitBtn1Click();
    void Button4Click();
    void COM_Click(QAction* item);
    void monitorClick();
    void mmmonitorClick();
    void btgotohartClick();
    void mm485Click();
    void mmhartClick();
    void mmbtClick();
    void mmDelayComClick();
    void N3Click();
    void N4Click();
    void debugComClick();
    void N8Click();
    void btaprlzClick();
    void btmandistClick();
    void DirEdChange();
    void MaskEdit1Change();
    void MaskEdit1Exit();
    void MaskEdit1MouseDown();
    bool pc1Changing();
    void pc1Change();
    void configShow();
    void diagShow();
    void fotoShow();
    void flashShow();
    void tactivateTimer();
    void tcloseTimer();
    void tbtrefreshTimer();
    void tsbwaitTimer();
    void TMonitorTimer();
    // Replaces the program's link by one with the settings of com_par and com_contype when the
    // link's port settings differ from them; logs the new settings (with logPort the port first).
    // True when it was replaced.
    bool recreateLinkIfChanged(bool logPort = false);
    // The same without the log lines; logPortSettings writes them.
    bool replaceLinkIfChanged();
    void logPortSettings();
    // Search button, alarm-current masks, HART labels and caption for the HART link or not.
    void showInterfaceControls(bool fsk);
    // The open configuration sub-page read again, the check before a tab is left, the
    // calibration page's start: the configuration editor's parts of these handlers.
    void rereadConfig();
    void checkConfigOnLeave();
    void initCurCal();
    // Creates the menus and labels of the connection controls and connects their handlers.
    void setupConnectUi();
    // Steps of the OK button: the connection to nd, and what follows a failed or a made one.
    void connectToSensor(int nd);
    void reportNoConnection();
    void connected(int prev);
    // Stops the monitor window's live and register monitors.
    void stopMonitor();
    // Sets the interface of one row of the interface menu.
    void chooseInterface(int contype);
    // Shows the monitor window and starts its live monitor; closeFirmware: the menu item's way.
    void showMonitorWindow(bool closeFirmware);
    // The link is the HART modem link.
    bool hartMode() const;
    // A CNF script runs (the script interpreter's state; no script runs before it exists).
    bool cnfScriptRunning() const;
    // The open configuration sub-page's code (its index + 1).
    int openConfigPage() const;
    // The main menu's tag: 1 while the firmware window is open for the firmware page.
    int MainMenu1Tag = 0;
    // The tab shown last, the one a change of tab leaves.
    int shownTab = 0;

    platform::WindowHandle handle() const { return handle_; }

    // Controls.
    QMenu* file1 = nullptr;
    QAction* SaveParam = nullptr;
    QAction* exit1 = nullptr;
    QMenu* ComPort1 = nullptr;
    QActionGroup* comGroup = nullptr;
    QMenu* mmInterface = nullptr;
    QAction* mm485 = nullptr;
    QAction* mmhart = nullptr;
    QAction* mmbt = nullptr;
    QMenu* mmMode = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;
    QTabWidget* pc1 = nullptr;
    QWidget* config = nullptr;
    QWidget* diag = nullptr;
    QWidget* foto = nullptr;
    QWidget* flash = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QPushButton* bitbtn1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* monitor = nullptr;
    QPushButton* btgotohart = nullptr;
    QPushButton* btmandist = nullptr;
    QPushButton* btmakesourcedir = nullptr;
    QPushButton* BTSled = nullptr;
    QPushButton* btcnf = nullptr;
    QPushButton* btgetfot = nullptr;
    QPushButton* btaprlz = nullptr;
    QCheckBox* cblongdistfot = nullptr;
    QCheckBox* cballsensorsfot = nullptr;
    QCheckBox* cbarcfot = nullptr;
    QCheckBox* cbHiSpd = nullptr;
    QComboBox* cbreg = nullptr;
    QLabel* Panel13 = nullptr;
    platform::DirectoryEdit* DirEd = nullptr;
    platform::OpenDialogState ODOpenFot;
    QStatusBar* StatusBar1 = nullptr;
    TMemo* Memo1 = nullptr;

    // Connection controls, link modes and busy gate: controls.
    QAction* mmDelayCom = nullptr;  // 'Настройки порта'
    QAction* debugCom = nullptr;    // 'Отладочный'
    QAction* N8 = nullptr;          // 'О программе...'
    QAction* mmmonitor = nullptr;   // 'Монитор'
    QLabel* lbhart = nullptr;

    QTimer* TStart = nullptr;
    QTimer* TMonitor = nullptr;
    QTimer* ttout = nullptr;
    QTimer* tactivate = nullptr;
    QTimer* tclose = nullptr;
    QTimer* tcmdln = nullptr;
    QTimer* tkbhit = nullptr;
    QTimer* TRemotectrl = nullptr;
    QTimer* tsbwait = nullptr;
    QTimer* tbtrefresh = nullptr;

    // How the message loop is ended; tests put a recorder here, since ending the loop in a test
    // process would end every later local loop too.
    static std::function<void(int)> endMessageLoop;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setupUi();
    QWidget* setupConfigPage();
    void setupTimers();
    void buildComPortMenu();
    void setpcbtestview();
    void captureCommandLine();
    void takeInstanceSlot();
    void createLink();
    void handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;

    // Settings reader, run by the start-up sequence.
    void readbtpas();
    void readKavCfg();
    void applyKeywordLine(const std::string& line);
    void readPositionalLines(const std::vector<std::string>& lines, const std::string& file);
    void recreateLinkForSettings();
    void settingsNotice(const std::string& file, int line, const std::string& what);

    platform::WindowHandle handle_ = 0;
    bool destroyed_ = false;
    bool reading_cfg_ = false;  // the reader sets controls whose change handlers would save
    bool closing_ = false;      // the close query ran and allowed the close
};

// The main window; every subsystem reads its controls.
extern TKavCfgMainForm* KavCfgMainForm;
// Feature flags of configs/xxx.txt for the program's life.
extern int fl_xxx;
// The shared register-write buffer, 2000 bytes.
extern std::uint8_t* regbuf;
constexpr int kRegbufSize = 2000;
extern TComPar com_par;
extern int ncom_sel;
extern std::uint8_t com_contype;  // 0 RS-485, 1 HART modem, 2 Bluetooth
extern int uart_flags;            // last word of configs/uart_flags.txt, -1 none
extern std::uint16_t rw_tries;
extern bool fl_anycom;
extern bool fl_rereadcfg;
extern std::uint16_t btpas;
extern int spd_prog;
extern std::string dir_fot;
// The instance slot held by this copy; empty when none.
extern std::unique_ptr<platform::NamedMutex> hmutex;
extern int instance_slot;
extern bool fl_viewmode;
extern bool fl_ext;
extern bool fl_closing;
extern bool fl_closetimeout;
extern bool fl_emul;
extern bool fl_diag;
extern KbHook* hkbhook;
extern std::uint16_t base_height;
// The command line, lower case: [0] the program's path, [1..10] the arguments.
extern std::array<std::string, 11> cmdln_args;

// Connection controls, link modes and busy gate: state.
extern bool fl_rereadpending;  // read the configuration page when its tab is shown next
// Current-output calibration: the step under way (0 none) and a test current set.
extern int curcal_state;
extern bool fl_curtest;
