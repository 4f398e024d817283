// The main window of the configurator: it builds the objects the whole program shares, reads the
// settings at start, and takes the program down again.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/busy_gate.h"
#include "mainwindow/program_state.h"
#include "monitor/feature_flags.h"
#include "platform/instance_lock.h"
#include "platform/messages.h"
#include "platform/ui/form.h"
#include "platform/ui/power_notices.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QGroupBox;
class QGridLayout;
class QFileSystemWatcher;
class QTabWidget;
class QTimer;
class QPainter;
class QRect;
class TMemo;
class KbHook;
class tcol;

// Power notices: the system is about to suspend, and it has resumed.
using platform::PBT_APMRESUMEAUTOMATIC;
using platform::PBT_APMSUSPEND;

class TKavCfgMainForm : public QMainWindow, public MainWindowFace, private platform::MessageTarget {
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
    // exitStatus becomes the program's exit status.
    void endProgram(int exitStatus = 0);

    // Settings file.
    void savecfg() override;
    int readuartflags();
    void syncbaudcombo();

    // Work of the calibration unit that the life cycle calls.
    void reset_cur_cal();
    void stop_cur_emul();

    // Connection controls, link modes and busy gate
    //
    // The busy gate: non-zero while an operation runs and nothing else may start.
    std::uint16_t TestFL() override;
    // Button states that follow the link.
    void unableButtons() override;
    void disableButtons() override;
    void disableconnect();
    void enablefotbuttons();
    void disablefotbuttons();
    void showlinkstate();
    // Level emulation off in the sensor: 0 done, 1 the first write failed (emulation stays on).
    std::uint16_t Emuloff() override;
    int StartDiag();
    int StopDiag() override;
    void closediag();
    void CloseFlesh() override;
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

    // ---- the main window's hidden keys ----
    // Q, D, Ctrl+P and M of the main window, seen before the focused field; true when the key
    // was one of them.
    bool mainShortcut(int keyWithModifiers);
    void mmSearchClick();
    void mmNDClick();
    void mandistClick();
    // The menu item that shows the board-test stand modally.
    void manufacClick();
    // Typed keys are dropped while the busy gate is set; true when the key goes no further.
    bool FormKeyPress();
    void rxsbShowfotClick();
    void DirEdChange();
    void MaskEdit1Change();
    void MaskEdit1Exit();
    void MaskEdit1MouseDown();
    bool pc1Changing();
    // Shows a tab as the program chooses it: the tab being left is not asked, as it is for the
    // operator's change, and the shown tab's own show handler runs.
    void setPage(QWidget* page);
    // The show handler of the tab now shown.
    void pageShown();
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
    // Runs the HART spinner's timer exactly while the link is the HART link.
    void followHartMode();
    // A sensor is connected over Bluetooth.
    bool bluetoothLinkUp() const;
    // Runs the Bluetooth keep-alive's timer exactly while a sensor is connected over Bluetooth.
    void followBluetoothLink();
    // A CNF script runs (the script interpreter's state; no script runs before it exists).
    bool cnfScriptRunning() const;
    // The main menu's tag: 1 while the firmware window is open for the firmware page.
    int MainMenu1Tag = 0;
    // The tab shown last, the one a change of tab leaves.
    int shownTab = 0;

    platform::WindowHandle handle() const { return handle_; }

    // Instances, command line and remote control
    void tcmdlnTimer();
    // Looks at kav.cmd once: run on every change the folder's watch reports, or every second by
    // TRemotectrl where the system gives no change notification.
    void TRemotectrlTimer();
    // Starts noticing kav.cmd: the watch of the program's folder, else the one-second check.
    void startRemoteControl();
    // Stops both ways of noticing it, for tests that call TRemotectrlTimer themselves.
    void stopRemoteControl();
    // What is watched for kav.cmd: the program's folder, and the file while it exists; empty
    // while the one-second check stands in.
    std::vector<std::string> remoteWatchedPaths() const;
    // A command line handed over by a later copy (in place of WM_COPYDATA).
    void WMCopyData(const std::vector<std::string>& args);
    void WMCmdlnAck(platform::WParam wParam);
    // Serves the hand-over while this copy holds the configuring slot.
    void startHandoverServer();

    // CNF scripts
    void DoCnf(const std::string& cmdln);
    void N5Click();
    void restoreButtonsAfterScript();
    QAction* N5 = nullptr;  // "Выполнить CNF файл"

    // Controls.
    QMenu* file1 = nullptr;
    QAction* SaveParam = nullptr;
    QAction* manufac = nullptr;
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
    QPushButton* rxsbShowfot = nullptr;  // "Просмотр": the snapshot viewer of the photo menu
    QCheckBox* cblongdistfot = nullptr;
    QCheckBox* cballsensorsfot = nullptr;
    QCheckBox* cbarcfot = nullptr;
    QCheckBox* cbHiSpd = nullptr;
    QComboBox* cbreg = nullptr;
    QLabel* Panel13 = nullptr;
    platform::DirectoryEdit* DirEd = nullptr;
    QSpinBox* RxKolFot = nullptr;    // snapshots per extended-spectrum recording, 1..10000
    QSpinBox* RxSEMasSig = nullptr;  // signal scale of the monitor and the recorders, 1..10
    QSpinBox* SEMassp = nullptr;     // 7-bit spectrum scale, 1..10 (hidden)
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

    // Configuration pages
    //
    // The configuration tab: the sub-page control, the read, write and save buttons, and the
    // fields of the eight sub-pages. The values they edit live in config_values.h.
    int ReadConfig(std::uint8_t what);
    void cleanconfig();
    void zeroconf();
    void drawconfig();
    void CheckConfig();
    int WriteConfig();
    int SBP();
    void sbReadconfClick();
    void sbWritConfClick();
    void sbSBPClick();
    // Range conversions with the values read from the sensor.
    std::uint16_t getlmin(std::uint16_t n0);
    std::uint16_t getN0(std::uint16_t lm);
    std::uint16_t getnmax(int lmax);
    std::uint16_t getnn21(std::uint16_t n0);
    std::uint16_t getnn22(std::uint16_t nmax);
    // Mask builders: one mask value from its column of check boxes.
    void setUserStatus();
    void setCur3();
    void setcur21();
    void setcur4();
    // Field handlers. A key filter may replace the key (0 drops it).
    void EdCHKeyPress(char16_t& Key);
    void edLcur4KeyPress(char16_t& Key);
    void Edlcur20KeyPress(char16_t& Key);
    void edlminKeyPress(char16_t& Key);
    void edLmaxKeyPress(char16_t& Key);
    void EdNMaxKeyPress(char16_t& Key);
    void edkr4KeyPress(char16_t& Key);
    void edtimstabKeyPress(char16_t& Key);
    void ednks2KeyPress(char16_t& Key);
    void edncdpKeyPress(char16_t& Key);
    void EdmKeyPress(char16_t& Key);
    void Ed3KeyPress(char16_t& Key);
    void Ed21KeyPress(char16_t& Key);
    void ed4KeyPress(char16_t& Key);
    void edRRegKeyPress(char16_t& Key);
    void edWRegKeyPress(char16_t& Key);
    void EdWValKeyPress(char16_t& Key);
    void EdCHExit();
    void edLcur4Exit();
    void Edlcur20Exit();
    void edlminExit();
    void edLmaxExit();
    void EdNMaxExit();
    void edkr4Exit();
    void edtimstabExit();
    void ednks2Exit();
    void edncdpExit();
    void EdmExit();
    void Ed3Exit();
    void Ed21Exit();
    void ed4Exit();
    void CheckBox1MouseUp();
    void CheckBox17MouseUp();
    void CheckBox33MouseUp();
    void CheckBox49MouseUp();
    void cbbottomClick();
    void cbHiSpdClick();
    void cblevDacChange();
    void cbctrlmodeChange();
    void cbDispRtipChange();
    void TCConfChange();
    void TCConfChanging();
    // Work of the neighbouring units of the configuration tab that these pages call.
    void curcalinit();
    void ShowRele();
    void checkCHghtNMax(std::uint8_t mode);
    void setSdSwitchSilently(bool on);

    QTabWidget* tcconf = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* tsprolaz = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* tscurcal = nullptr;
    QPushButton* sbReadconf = nullptr;
    QPushButton* sbWritConf = nullptr;
    QPushButton* sbSBP = nullptr;
    // Base settings.
    QGroupBox* gbCurOut = nullptr;
    QComboBox* cblevDac = nullptr;
    QLineEdit* EdCH = nullptr;
    QLineEdit* edLcur4 = nullptr;
    QLineEdit* Edlcur20 = nullptr;
    QLabel* lblcur4 = nullptr;
    QLabel* lblcur20 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    // Additional settings.
    QGroupBox* gbRange = nullptr;
    QLineEdit* edlmin = nullptr;
    QLabel* lbN0 = nullptr;
    QLineEdit* edLmax = nullptr;
    QLineEdit* EdNMax = nullptr;
    QGroupBox* gbProcessing = nullptr;
    QLineEdit* edkr4 = nullptr;
    QLabel* lbKr4Def = nullptr;
    QLineEdit* edtimstab = nullptr;
    QLineEdit* ednks2 = nullptr;
    QLabel* lbncdp = nullptr;
    QLineEdit* edncdp = nullptr;
    QCheckBox* cbbottom = nullptr;
    QGroupBox* gbRegs = nullptr;
    QLineEdit* edRReg = nullptr;
    QLineEdit* edRVal = nullptr;
    QLineEdit* edWReg = nullptr;
    QLineEdit* EdWVal = nullptr;
    QGroupBox* gbTime = nullptr;
    QCheckBox* swsd = nullptr;
    // Relays.
    QGroupBox* GBRele = nullptr;
    QLabel* pnRele = nullptr;
    // Status and alarm-current masks: CheckBoxes[k] is CheckBox<k+1>.
    QGroupBox* gbFlags = nullptr;
    std::array<QCheckBox*, 64> CheckBoxes{};
    QLineEdit* Edm = nullptr;
    QLineEdit* Ed3 = nullptr;
    QLineEdit* Ed21 = nullptr;
    QLineEdit* ed4 = nullptr;
    QLabel* lbalarmcur = nullptr;  // stands in the masks' place in the HART view
    // Addresses.
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* edsnd = nullptr;
    QLineEdit* edhadr = nullptr;
    QLineEdit* edbtpas = nullptr;
    QPushButton* btsetnd = nullptr;
    QPushButton* btSetHartAdr = nullptr;
    QPushButton* btSetbtpas = nullptr;
    // 3D settings.
    QGroupBox* gb3d = nullptr;
    QLabel* Panel12 = nullptr;
    std::array<QLineEdit*, 5> edhmin{};
    QComboBox* cbctrlmode = nullptr;
    QLineEdit* edangx = nullptr;
    QLineEdit* edangy = nullptr;
    QLabel* lba3dx = nullptr;
    QLabel* lba3dy = nullptr;
    // Display.
    QGroupBox* gbdisplay = nullptr;
    QComboBox* cbDispRtip = nullptr;
    QLineEdit* edrwln = nullptr;
    QLineEdit* edrfln = nullptr;
    QLabel* Label65 = nullptr;
    // Current-output calibration.
    QLabel* pncurcal = nullptr;
    QPushButton* btcalibrate = nullptr;

    // Operation words of the busy gate that these pages set (words of the one gate).
    std::uint16_t& fl_readconf = busy.fl_readconf;
    std::uint16_t& fl_writeconf = busy.fl_writeconf;
    std::uint16_t& fl_sbpconf = busy.fl_sbpconf;
    // The configuration tab is read again when it is shown next.
    bool fl_rereadpending = false;
    // Current-output calibration state that the pages respect.
    int curcal_state = 0;
    bool fl_curtest = false;
    bool fl_curout = false;

    // Relay page
    //
    // The relay sub-page: the two levels and the hysteresis shared by both relay channels, each
    // channel's mode word and its status mask. ShowRele draws it; the handlers change the relay
    // values only.
    void setupRelaySheet();
    void cbr1onClick();
    void cbr1c1onClick();
    void RBr1c11Click();
    void cbr1c2onClick();
    void rbr1c21Click();
    void rbr1and2Click();
    void cbr1c3onClick();
    void rbr1c31Click();
    void rbr1and3Click();
    void cbr2onClick();
    void cbr2c1onClick();
    void rbr2c11Click();
    void cbr2c2onClick();
    void rbr2c21Click();
    void rbr2and2Click();
    void cbr2c3onClick();
    void rbr2c31Click();
    void rbr2and3Click();
    void edlrl1KeyPress(char16_t& Key);
    void edlrl2KeyPress(char16_t& Key);
    void edlrl1Exit();
    void edlrl2Exit();
    void edgistKeyPress(char16_t& Key);
    void edgistExit();
    void CheckBox81MouseUp();
    void CheckBox65MouseUp();
    // Takes a level or the hysteresis from its field, on Enter or on leaving it.
    void relayFieldCommit(QLineEdit* field, bool enter);
    QLineEdit* edlrl1 = nullptr;
    QLineEdit* edlrl2 = nullptr;
    QLineEdit* edgist = nullptr;
    QLabel* Label53 = nullptr;
    QLabel* Label47 = nullptr;
    QLabel* lblev1 = nullptr;
    QLabel* lblev2 = nullptr;
    QLabel* lblev21 = nullptr;
    QLabel* lblev22 = nullptr;
    QGroupBox* gbr1 = nullptr;
    QGroupBox* gbr2 = nullptr;
    QGroupBox* gbr1c1 = nullptr;
    QGroupBox* gbr1c2 = nullptr;
    QGroupBox* gbr2c1 = nullptr;
    QGroupBox* gbr2c2 = nullptr;
    QCheckBox* cbr1on = nullptr;
    QCheckBox* cbr1c1on = nullptr;
    QCheckBox* cbr1c2on = nullptr;
    QCheckBox* cbr1c3on = nullptr;
    QRadioButton* RBr1c11 = nullptr;
    QRadioButton* rbr1c12 = nullptr;
    QRadioButton* rbr1c21 = nullptr;
    QRadioButton* rbr1c22 = nullptr;
    QRadioButton* rbr1and2 = nullptr;
    QRadioButton* rbr1or2 = nullptr;
    QRadioButton* rbr1c31 = nullptr;
    QRadioButton* rbr1c32 = nullptr;
    QRadioButton* rbr1and3 = nullptr;
    QRadioButton* rbr1or3 = nullptr;
    QCheckBox* cbr2on = nullptr;
    QCheckBox* cbr2c1on = nullptr;
    QCheckBox* cbr2c2on = nullptr;
    QCheckBox* cbr2c3on = nullptr;
    QRadioButton* rbr2c11 = nullptr;
    QRadioButton* rbr2c12 = nullptr;
    QRadioButton* rbr2c21 = nullptr;
    QRadioButton* rbr2c22 = nullptr;
    QRadioButton* rbr2and2 = nullptr;
    QRadioButton* rbr2or2 = nullptr;
    QRadioButton* rbr2c31 = nullptr;
    QRadioButton* rbr2c32 = nullptr;
    QRadioButton* rbr2and3 = nullptr;
    QRadioButton* rbr2or3 = nullptr;
    // Status masks of condition 3: relayMask1[k] is CheckBox81+k (channel 1), relayMask2[k]
    // CheckBox65+k (channel 2).
    std::array<QCheckBox*, 12> relayMask1{};
    std::array<QCheckBox*, 12> relayMask2{};

    // Device settings page
    //
    // Controls that act on the sensor at once, each by its own command (addresses, Bluetooth PIN,
    // clock, SD-card recording, application), and fields checked while they are typed. Handlers
    // shared by several fields take the field as Sender.
    void bindDeviceSettings();
    void btsetndClick();
    void edsndKeyPress(char16_t& Key);
    void btSetbtpasClick();
    void btSetHartAdrClick();
    void btSetRTCClick();
    void BTgETrtcClick();
    void swsdClick();
    void edhmin1Exit(QLineEdit* Sender);
    void edhmin1KeyPress(QLineEdit* Sender, char16_t& Key);
    void edangxExit(QLineEdit* Sender);
    void edangxKeyPress(QLineEdit* Sender, char16_t& Key);
    void edrwlnExit(QLineEdit* Sender);
    void edrwlnKeyPress(QLineEdit* Sender, char16_t& Key);
    // Paints item Index of cbreg: black when the model allows that application, grey otherwise.
    void ComboBox1DrawItem(QPainter* Canvas, int Index, const QRect& Rect, bool Selected);
    void cbregSelect();
    void MaskEdit1KeyPress(char16_t& Key);
    QPushButton* btSetRTC = nullptr;  // "Установить время в датчике"
    QPushButton* BTgETrtc = nullptr;  // "Прочитать время из датчика"
    QLabel* lbsd = nullptr;           // the caption of swsd

    // Current-output calibration
    //
    // The last sub-page: the 4-20 mA output calibrated against an ammeter (cur4, cur18) and a
    // test mode that drives it to a typed current. curcalinit, reset_cur_cal and stop_cur_emul
    // are declared with their callers above.
    void setupCalibrationSheet();
    void btcalibrateClick();
    void edcurKeyPress(char16_t& Key);
    void bttestcurClick();
    void btcurbreakClick();
    // Whether an ammeter reading in µA is accepted in calibration state 1 (4 mA) or 2 (18 mA)
    // for a sensor of that model code.
    static bool curReadingAccepted(int state, int model, int reading);
    QLabel* label1_ = nullptr;  // the prompt
    QLabel* label2_ = nullptr;  // the caption of edcur
    QLabel* Label66 = nullptr;  // its unit
    QLineEdit* edcur = nullptr;
    QPushButton* bttestcur = nullptr;
    QPushButton* btcurbreak = nullptr;  // "Завершить"
    // cur4 and cur18 hold values that are not saved; cur4_old and cur18_old go back at the end.
    bool fl_curcalchg = false;
    std::uint16_t cur4_old = 0;
    std::uint16_t cur18_old = 0;
    // The readings typed in; the nominal currents while idle.
    std::uint16_t cur4_meas = 4000;
    std::uint16_t cur18_meas = 18000;
    bool fl_calbusy = false;  // btcalibrateClick runs
    // End of configuration pages

    // The rest of the face the other windows see.
    QLineEdit* addressField() override;
    int snapshotsPerRecording() const override;
    void setMonitorEnabled(bool on) override;
    OperationButtons operationButtons() override;
    QMainWindow* mainWidget() override;
    QWidget* diagnosticsPage() override;
    QWidget* firmwarePage() override;
    int signalScale() const override;
    int spectrum7Scale() const override;
    QDialog* searchWindow() override;
    platform::DirectoryEdit* photoFolderField() override { return DirEd; }
    void renewLink() override;

    // How the message loop is ended; tests put a recorder here, since ending the loop in a test
    // process would end every later local loop too.
    static std::function<void(int)> endMessageLoop;

    // Photo page: the recording entries, the viewer, the comment and the recording settings.
    void setupFotoPage(QGridLayout* layout);
    void GetSpFot();
    void RxSpeedButton3Click();
    void RxSpeedButton4Click();
    void BTSledClick();
    void RxSP8Click();
    void N13Click();
    void BTCommentClick();
    void RxKolFotExit();
    void RxSEMasSigExit();
    void SEMasspExit();
    // The viewer after a recording: the monitor window in its viewer face, maximized.
    void showRecordedSnapshots();
    // The snapshot-tree copy, with its progress on pbsrccpy file by file.
    void btmakesourcedirClick();
    // The debug-file collection: spectrum recordings over each sensor's measuring modes into
    // photo folder/fot/<factory number>_<address>, optionally packed into a zip archive. The
    // series button runs it for the current sensor; a click on btgetfot while it runs cancels it.
    void btgetfotClick();
    void RxSpeedButton5Click();
    void Get5regfot(int model);
    QProgressBar* pbsrccpy = nullptr;
    QPushButton* RxSpeedButton3 = nullptr;
    QPushButton* RxSpeedButton4 = nullptr;
    QPushButton* RxSpeedButton5 = nullptr;
    QPushButton* RxSP8 = nullptr;
    QPushButton* BTComment = nullptr;
    QLabel* lbcom = nullptr;
    QCheckBox* CBShowSp = nullptr;
    QMenu* N12 = nullptr;
    QAction* N13 = nullptr;
    QAction* N14 = nullptr;
    QAction* N15 = nullptr;
    QAction* N16 = nullptr;
    QAction* sled1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // True when a firmware load runs below the event that asks to close: `close` then runs once
    // the load has logged its closing line.
    bool deferCloseDuringLoad(std::function<void()> close);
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
    void setupCommandLineAndScripts();

    // Settings reader, run by the start-up sequence.
    void readbtpas();
    void readKavCfg();
    void applyKeywordLine(const std::string& line);
    void readPositionalLines(const std::vector<std::string>& lines, const std::string& file);
    void recreateLinkForSettings();
    void settingsNotice(const std::string& file, int line, const std::string& what);

    // Configuration pages
    void setupConfigSheets(QWidget* page);
    void setupBaseSheet();
    void setupAdditionalSheet();
    void setupMaskSheet();
    void setupOtherSheets();
    void bindConfigFields();
    int readConfigRows(std::uint8_t what);
    int readAddressRows();
    int readRelayRows(std::uint8_t what);
    int readModelRows(std::uint8_t what);
    void setRegItems(bool bulkOnly);
    void enableMaskColumn(int first, QLineEdit* field);
    void drawRangeAndFilters(int fw);
    void drawCurrentOutput(int fw, int model);
    void drawMasks(int fw);
    void drawModelGroups();
    int writeApplication(int fw);
    bool numericKey(char16_t& Key, bool decimal, QLineEdit* field);
    bool connected() const;
    bool otherOperationRuns();
    void keepFocus(QLineEdit* field);
    void maskEnter(QLineEdit* field, std::uint16_t& value, int first);
    void maskExit(QLineEdit* field, std::uint16_t value);
    void wordFieldExit(QLineEdit* field, std::uint16_t& value, bool zeroBecomesOne, bool emptyOnRefusal);
    void rangeFieldCommit(QLineEdit* field, bool enter);
    void currentPointExit(bool point20);
    void rawRegisterRead(QLineEdit* regField, QLineEdit* valField, char16_t& Key, bool focusValue);
    void setMaskColumn(int first, std::uint16_t value);
    std::uint16_t maskFromColumn(int first) const;
    int openConfigPage() const;
    int shownConfigSheet_ = 0;  // the sub-page shown before a change
    // End of configuration pages

    platform::WindowHandle handle_ = 0;
    bool destroyed_ = false;
    bool reading_cfg_ = false;                   // the reader sets controls whose change handlers would save
    bool closing_ = false;                       // the close query ran and allowed the close
    QTimer* loadEndWatch_ = nullptr;             // looks for the end of a load a close waits for
    QFileSystemWatcher* remoteWatch_ = nullptr;  // the program's folder and kav.cmd in it
    void remoteFolderChanged();
    std::function<void()> closeAfterLoad_;  // that close
    bool pageSetInCode_ = false;            // setPage is changing the tab
};

// The photo page's recording buttons. The page is not built yet: they are found by name and
// simply missed while absent.
inline constexpr const char* kFotPageButtons[] = {"RxSpeedButton3", "RxSpeedButton4", "RxSpeedButton5",
                                                  "RxSP8"};
// Enables or disables the photo page's recording buttons that exist under `root`.
void setFotPageButtonsEnabled(QObject* root, bool on);

// The main window; this folder reads its controls, the other folders go through mainWindow().
extern TKavCfgMainForm* KavCfgMainForm;
