// The board-test stand window: the boards of one sensor's kit on the factory test stand. The
// operator scans each board's QR label; the window files the labels by board slot, names the
// boards from pcb_list.txt, connects to the processor board at its stand address, runs the tests
// the labels name from the one test table, and keeps each board's results in its report with a
// CRC line, read back whenever the list is rebuilt.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "factory/board_kit.h"
#include "factory/board_kit_signal.h"
#include "factory/board_kit_tests.h"
#include "factory/run_state.h"
#include "factory/station.h"
#include "platform/serial.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"

class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QHideEvent;
class QTimer;
class QWidget;
class TMemo;

class Tfmmandist : public platform::Form {
public:
    explicit Tfmmandist(QWidget* parent = nullptr);

    // The run state: fl_busy is the station's busy flag, fl_break its stop flag.
    factory::RunState runState;
    factory::Station station{runState};
    bool& fl_busy = runState.man_busy;
    bool& fl_break = runState.man_stop;
    bool fl_ready = false;
    factory::KitSlots kitqr;
    int comfsk = 0, comqr = 0;
    std::uint16_t pcbnum = 0;
    int model = 0;
    factory::KitFolders folders;
    std::vector<factory::PcbName> pcbNames;
    // The board list, and the detail lines of the last Signals test run.
    std::vector<std::string> pcblines, siglines;
    // The Signals lines each board's report holds: those of the last Signals test that gave the
    // board its result, read back with the results.
    std::array<std::vector<std::string>, factory::kKitSlots> boardSiglines;
    factory::KitTests tests;
    std::set<int> pcbs;
    // The chosen list: full-table rows, in the order the check list shows them.
    std::vector<int> chosen;
    std::set<int> lefttests, customtests;
    factory::BoardResults results{};
    // The full-table row of the test under way, -1 outside a test.
    int running = -1;
    factory::SignalModes modes;
    // The switch and indicator checks.
    int sw_step = 0, sw_err = 0, sw_lock = 0;
    bool sw_next = false;
    // Told when the switch panel shows a position (levers, wanted) and when the operator is asked
    // for the number on the board's indicator: the operator's hands in a test.
    std::function<void(int levers, int wanted)> switchPictureShown;
    std::function<void()> indicatorAsked;

    // Configuration and folders
    std::filesystem::path confPath() const;
    void GetConf();
    void SaveConf();
    void GetDir();
    void DERootChange();
    void DERootKeyPress(platform::KeyChar& key);

    // Connection
    bool Conbroadcast(bool fromqr);
    int SVN();
    void btconnectClick();
    void btdoallClick();
    void cbtestlistDblClick();
    void btstopClick();
    void tbtnTimer();

    // QR labels and the kit
    bool openQR();
    void timqrTimer();
    // The scanner's text (one character a byte) parsed and filed.
    int readQR(const std::string& text);
    void CleanQR(bool all);
    void initPCBName();
    void get_pcb_name();
    void setcontrols();

    // The test list
    void cleantestlist();
    void filltestlist();
    void fillstf();
    void lbresout();
    void getcustomlist();
    int Exe_test(int row);
    void rballClick();
    void rbleftClick();
    void rbcustomClick();
    void cbtestlistClickCheck();
    factory::BoardKitBench bench();

    // Reports. A board whose report is there but cannot be read has no report written: its
    // earlier results would be lost.
    std::array<bool, factory::kKitSlots> reportUnreadable{};
    void Writerep(const std::filesystem::path& file, int slot);
    void Getrep(const std::filesystem::path& file, int slot);
    void WriteReports();
    void ReadReports();

    // Signals
    void initsignal(int code);
    int test_signal();
    // The snapshots the last Signals run replaced, put back in the folders of the boards whose
    // earlier result stood (stored: the boards given this run's result).
    void settleSignalsSnapshots(const std::set<int>& stored);
    factory::KeptFiles signalShots;

    // Operator checks
    int operatorCheck(factory::OperatorCheck check);
    int switchCheck(QTimer* timer, const char* title, bool hart);
    int test_ind();
    void tsw8Timer();
    void tswhTimer();
    void tswfTimer();
    void tswrTimer();
    void tindTimer();
    void btnextClick();
    void edindKeyPress(platform::KeyChar& key);
    int singleSwitchLevers() const;
    void showSwitches(int levers, int wanted, int actual);
    void finishSwitch(QTimer* timer);

    // Controls
    platform::DirectoryEdit* DERoot = nullptr;
    QLabel *lbtip = nullptr, *lbres = nullptr, *lbsw = nullptr, *lbVal = nullptr, *imdip = nullptr;
    QListWidget* cbtestlist = nullptr;
    TMemo* mlog = nullptr;
    QPlainTextEdit* mpcb = nullptr;
    QPushButton *btconnect = nullptr, *btdoall = nullptr, *btstop = nullptr, *btnext = nullptr;
    QGroupBox* rg1 = nullptr;
    QRadioButton *rball = nullptr, *rbleft = nullptr, *rbcustom = nullptr;
    QWidget* pnsw = nullptr;
    QLineEdit* edind = nullptr;
    QTimer *tbtn = nullptr, *timqr = nullptr, *tsw8 = nullptr, *tswh = nullptr, *tswr = nullptr,
           *tswf = nullptr, *tind = nullptr;
    QImage dip;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void build();
    void connectHandlers();
    void FormShow();
    // Start and double-click: the board read, then body when it is the scanned one.
    void runTests(const std::function<void()>& body);
    void logLine(const std::string& line);
    platform::SerialPort qrPort_;
    bool qrTicking_ = false;
    // A label scanned during a run, whose identification waits for the run's end.
    bool qrPending_ = false;
    bool qrMissingLogged_ = false;
};

extern platform::LazyWindow<Tfmmandist> fmmandist;
