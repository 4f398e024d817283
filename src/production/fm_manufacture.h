// The production window: takes a sensor, or every sensor on a bus, through the factory's steps
// in a fixed order, with the tables, configuration files and controls those steps read.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/ampl.h"
#include "factory/bus_steps.h"
#include "factory/calibration.h"
#include "factory/hwconfig.h"
#include "factory/identify.h"
#include "factory/man_dev.h"
#include "factory/man_tables.h"
#include "factory/norm.h"
#include "factory/reference_distances.h"
#include "factory/report.h"
#include "factory/run_state.h"
#include "factory/selftest.h"
#include "factory/station.h"
#include "platform/ui/form.h"
#include "platform/ui/lazy_window.h"
#include "platform/ui/silent_check.h"

class QCheckBox;
class QCloseEvent;
class QShowEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QWidget;
class TMemo;

// GetPar's missing-input flags.
enum GetParFlag : std::uint16_t { kNoUR = 1, kNoVnum = 2, kNoOperation = 4, kNoSnapshotCount = 8 };

class TfmManufacture : public platform::Form {
public:
    explicit TfmManufacture(QWidget* parent = nullptr);

    // The production unit's run state, and the station its steps run on.
    factory::RunState& run = manRun;
    factory::Station station{manRun};

    // Creation: run-time state and the built-in tables (runs before any other handler).
    void FormCreate();

    // Set-up, configuration files and closing
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void MakeDevList();
    void mandev_init();
    void lptlk_init();
    void flangeW_init();
    void f0dev_init();
    void LoadPar();
    void savepar();
    void dirEd1Change();
    void PgCtrlOperationsChange();

    // The run
    void btDOClick();
    std::uint16_t GetPar();
    void main();
    std::string Get_Dir(const std::string& root, const std::string& dir, std::uint16_t VN, int Action,
                        int range, int DevType, int U, int R, int Fl = 0) const;

    // Controls
    void SetControls(QObject* sender);
    void cbmetrologClick();
    void getCheckBoxes(QWidget* page);
    void SetCheckBoxes();

    // Connection and numbering
    bool ConBroadcast();
    void btconClick();
    void Fill_cbVnum();
    StepResult SetVnum();
    StepResult SetZNum();
    int SetBTName(bool classic);
    int SetSoftConfReg(std::uint16_t sc, std::uint16_t reg);
    void lim_dist_off();
    // How this window identifies the sensor: its memo, its start-up page's firmware check, its
    // VNum and model boxes.
    factory::ConBroadcastOptions conOptions();

    // Raised DEV
    int setsclk(std::uint16_t sclk);
    int setdev(const std::vector<std::uint16_t>& values);
    // The "+Ghz" preparation: false when the calling step is to end.
    bool raiseDev();
    bool AfterFot();
    // Step 4 of the run, also run by the run button's stop once the run has ended.
    bool restoreDev();
    // Writes the default DEV back after a raised-DEV step (run button, Connect, close).
    void restoreDevDefaults();

    // Service buttons
    void btresetClick();
    void bthrstClick();
    void btrfbfClick();
    void btsdClick();
    void btrelClick();
    void BtWVnumClick();
    void trelTimer();

    // Typed fields
    void cbDirKeyPress(char16_t& key);
    void EdKUKeyPress(char16_t& key);
    void edvnKeyPress(char16_t& key);
    void edLKeyPress(char16_t& key);
    void edLExit();
    void edlrepKeyPress(char16_t& key);
    void edlrepExit();

    // Hardware configuration block, board tests, current output, inclinometer and FSK test
    void GetFZ(std::int32_t who);
    // False when the configuration was not written.
    bool WriteFZ(std::int32_t who);
    void ReadFZ();
    void DelFZ();
    std::int32_t CRCCheck();
    // The board tests: false when the test failed or could not be run.
    bool MRAMTest(std::uint16_t once);
    void DDRTest();
    bool SDTest();
    bool RTCTest();
    void btdefcbClick();
    bool GetTok();
    void edsetcurEnter();
    void edsetcurKeyPress(char16_t& key);
    // False when a step of it failed.
    bool Setincl();
    void tfskTimer();
    void edfsknExit();
    void edfskportExit();
    void rbi0Click();
    void rbi4Click();
    void rbi20Click();
    // Starts the FSK test's timer on the connected sensor.
    void startFskTest();
    // The start-up page's settings file (configs/vl.txt); set by the start-up page.
    std::function<void()> SPr;
    QPushButton* btdefcb = nullptr;
    QComboBox* cbfz = nullptr;
    QLineEdit *edfskport = nullptr, *edpfsk = nullptr, *edfskn = nullptr, *edsetcur = nullptr;
    QRadioButton *rbi0 = nullptr, *rbi4 = nullptr, *rbi20 = nullptr;
    QPushButton* btvldo = nullptr;

    // Small services of the steps
    // The climate test's 600 s time-out, shortened with the pauses.
    void startClimateTimeout();
    void rep_add(const std::string& path, const std::string& s, int nr);
    void logwait(bool on);

    // Echo capture, amplitude and zero-level calibration, zero-level recalculation
    TAmplRecord& AmplRecord = station.run.AmplRecord;
    StepResult DoFot();
    void AmplRecordClean();
    // False when the file could not be written.
    bool WriteAmplFile(const std::string& AmplFileDir, const std::string& AmplFileName,
                       const TAmplRecord& record);
    StepResult AmplWriteErrors();
    StepResult GetAmpL0();
    void tlTimer();
    void edflangeExit();
    StepResult remakezl0();
    void wireZeroLevel();
    // Loop gain, F0 tracking and the climate test of a bus
    StepResult SetGloop();
    bool Getf0_1(std::vector<TF0sled>& f0, std::uint16_t k, std::uint16_t t);
    int getCMPGlp();
    StepResult SledF0();
    void GetF0(std::vector<TF0sled>& table);
    StepResult climat130();

    // Work folder
    platform::DirectoryEdit* dirEd1 = nullptr;
    QLineEdit* EdKU = nullptr;
    QComboBox* cbDevType = nullptr;  // the device-model table's names in row order
    QComboBox* cbDir = nullptr;
    QComboBox* cbVnum = nullptr;
    QLineEdit* edL = nullptr;
    QLineEdit* edlrep = nullptr;
    QLineEdit* edflange = nullptr;
    QTabWidget* PgCtrlOperations = nullptr;
    QWidget* TabSheetFot = nullptr;
    QWidget* TabSheetCalibration = nullptr;
    QWidget* TabSheetPostprocessing = nullptr;
    QWidget* tsflashdop = nullptr;
    QWidget* tsvl = nullptr;
    // Snapshot page
    QCheckBox *cbAmp, *CBFot, *cbl0, *cbrange1, *cbrange2, *cbautodir, *cb3gf, *cbexperiment, *cb220;
    QLineEdit *EdNumFot, *edn0mb1, *edn01, *ednmax1, *edn0mb2, *edn02, *ednmax2;
    // Calibration page
    QCheckBox *cbf0sl, *cbincl, *cbTok, *cbgloop, *cbglp1f0, *cbbtname2, *cbrtc, *cbclimat130, *cbmram,
        *cbcrc, *cbfsk1, *cbfsk2, *cbfzn, *cbddr, *cb3g, *cbmetrolog;
    // Post-processing page
    QCheckBox *cbNorm, *cbCMP, *cba, *CheckBoxAll, *CheckBoxFast;
    // Extra page
    QCheckBox *cbzn, *cbWFZ, *cbRFZ, *cbDFZ, *cbBTName, *cbrep, *cbgetglp, *cbrepL0, *cbsethart;
    QLineEdit* edzn = nullptr;
    QLabel* Label9 = nullptr;
    // Start-up page
    platform::DirectoryEdit* dirfz = nullptr;
    // Gain/mode matrix: cbUR[4U+R-1] is cb(4U+R)
    std::array<QCheckBox*, 16> cbUR{};
    std::array<QCheckBox*, 4> cbr{}, cbu{};
    QCheckBox *cbur, *cbURDef;
    // Sensor group
    QCheckBox *cbsvn, *cbvn500;
    QLineEdit* edvn = nullptr;
    QPushButton *BtWVnum, *btDO, *btcon, *btreset, *bthrst, *btrfbf, *btsd, *btrel;
    QProgressBar* pb1 = nullptr;
    QLabel* lbStep = nullptr;  // the step under way
    TMemo* mlog = nullptr;
    QTimer *tl, *tfsk, *trel, *tclimattimeout;

    // The station's configuration tables, by the window's names.
    double& ku = station.tables.ku;
    std::array<std::uint16_t, 5>&adev = station.tables.adev, &adev2 = station.tables.adev2,
                              &adev_def = station.tables.adev_def;
    std::array<double, 39>& lptlk = station.tables.lptlk;
    std::array<double, 39>& flangeW = station.tables.flangeW;
    std::array<std::array<std::uint16_t, 4>, kModelCodes>& f0dev = station.tables.f0dev;
    platform::OpenDialogState odfz;

    // Remembered boxes of the calibration and snapshot pages.
    std::vector<QCheckBox*> calibrationBoxes() const;
    std::vector<QCheckBox*> snapshotBoxes() const;
    std::vector<bool> rememberedCalibration, rememberedSnapshot;

    // The operator's stop request waits here for the run to end when the DEV is to be restored.
    bool restoreAfterRun = false;

    // ---- Normalisation, comparison and the gain-step test; final report; start-up of a new board ----
    // Normalises and compares the captured snapshots of one unit or of every unit of the list.
    StepResult Norm();
    // Gain-step ratios of the ko30/ko45 amplitude files into CMP/test.txt.
    StepResult Test();
    // The post-processing page's boxes, the unit list and the chosen model as Norm's and Test's.
    factory::NormOptions normOptions() const;
    QCheckBox* CheckBoxCmpFullList = nullptr;
    // The final check and report of a finished sensor (final_rep.txt, znum.txt, ZNM.txt).
    StepResult makerep();
    // The finishing settings ticked, the chosen model and the window's own steps the report calls.
    factory::ReportOptions reportOptions();
    // The configuration name the sensor holds, into the unit's fzag.txt.
    StepResult getFZName();
    // Gives the sensor a configuration-block command (the result register cleared first) and reads
    // its answer after waitMs; false, the failed step logged, when a write or the read fails.
    bool fzagCommand(std::uint16_t command, int waitMs, std::uint16_t& result);
    QCheckBox* cbsdfr = nullptr;
    // The start-up page: GO, the sequence, its settings file and its configuration list.
    void btvldoClick();
    void makevl();
    void lpr();
    void fillcbfz();
    void writeVl();
    void dirfzChange();
    void edvlvnKeyPress(char16_t& key);
    void edvlvnExit();
    void buildStartupPage();
    QLineEdit* edvlvn = nullptr;
    QCheckBox *cbfsk = nullptr, *cbsd1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

public:
    void done(int result) override;

private:
    void build();
    void openWithRoomForTheProtocol();
    void wire();
    void bindFieldHandlers();
    StepResult notAvailable(const std::string& name);
    StepResult writeHardwareConfig();
    void endRun();
    void autoAdvance();
    void log(const std::string& line);
    // Factory steps' shared parts: the unit folder of man_vnum (made when missing) and the
    // current-source write.
    std::string unitFolder();
    void buildFactoryControls();
    void setCurrent(std::uint16_t value);
    // The FSK test's port, pass threshold and the window's parts in it.
    factory::FskOptions fskOptions();
    // Progress lines that update in place.
    void replaceLast(const std::string& line);
    void memo(const std::string& line);
    int prevPage_ = 0;
    int relayCount_ = 0;
    bool relayBusy_ = false;
};

extern platform::LazyWindow<TfmManufacture> fmManufacture;

// Sets a check-box without running its handler.

// Parsers of the configuration files, on their lines.
// man_dev.txt (factory/man_dev.h).
using factory::ManDevResult;
using factory::parseManDev;
void parseF0Dev(const std::vector<std::string>& lines,
                std::array<std::array<std::uint16_t, 4>, kModelCodes>& f0dev);
// lptlk.txt and flangew.txt, and the lptlk defaults (factory/reference_distances.h).
using factory::lptlkDefaults;
using factory::parseDistanceTable;

// The board tests' lines, the current output's board codes and the FSK test's rules
// (factory/selftest.h, factory/calibration.h).
using factory::boardCodeToUa;
using factory::currentWithinLimits;
using factory::fskcheck;
using factory::fskGoesOn;
using factory::fskPasses;
using factory::fskRate;
using factory::mramLine;
using factory::mramPassed;
using factory::parseCurCode;
using factory::ReadCurCode;
using factory::rtcLine;
