// The source generator: gathers the per-sensor factory results and builds the firmware.
#pragma once

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/regmap_guard.h"
#include "lmaline/initgen.h"
#include "lmaline/source_gen_data.h"
#include "lmaline/source_gen_fots.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TFotFile;
class TMemo;
namespace srcbuild {
class Builds;
struct BuildRun;
}  // namespace srcbuild

class TSourceGen : public platform::Form {
public:
    static constexpr const char* kCaption = "Создание исходников";
    explicit TSourceGen(QWidget* parent = nullptr);
    ~TSourceGen() override;

    // ---- controls ----
    platform::DirectoryEdit *dirsource = nullptr, *dirsource2 = nullptr, *dirwork = nullptr,
                            *dirrab = nullptr;
    QComboBox *cbsrc = nullptr, *cbfz = nullptr, *cbDT = nullptr, *cbdt2 = nullptr, *cbVn = nullptr,
              *cbpatern = nullptr, *cbuse = nullptr, *cbMydef = nullptr;
    QCheckBox *cbin = nullptr, *cbout = nullptr, *cbNoFF = nullptr, *cbznt = nullptr, *cbvnzn = nullptr,
              *cbDTPath = nullptr, *cbdirtmp = nullptr, *cballi = nullptr, *cbfot = nullptr, *cbf3d = nullptr,
              *cbpyxch = nullptr, *cballc = nullptr, *cballvnum = nullptr, *cbrv = nullptr, *cbUuse = nullptr,
              *cbonemode = nullptr, *cbzn = nullptr, *cbnsp = nullptr, *cb3g = nullptr, *cbind = nullptr,
              *cbrtc = nullptr, *cbkr3 = nullptr, *cbkr31 = nullptr, *cbprlz = nullptr, *cbother = nullptr,
              *cbvnm = nullptr, *cbIgnore = nullptr, *cbzpl = nullptr, *cbwfz = nullptr;
    QLineEdit *edzn0 = nullptr, *edzak = nullptr, *edinvoice = nullptr, *edreg = nullptr, *edzn = nullptr,
              *edh0 = nullptr, *ednm = nullptr, *edlm = nullptr, *ednsp = nullptr, *edn0 = nullptr,
              *ed4ma = nullptr, *ed20ma = nullptr, *edld = nullptr, *edx0 = nullptr, *edy0 = nullptr,
              *edc4 = nullptr, *edc18 = nullptr, *edzl0 = nullptr, *edsse = nullptr;
    QPushButton *btPrepOne = nullptr, *btDoSrc = nullptr, *btCpySrc = nullptr, *btcompile = nullptr,
                *btgetbin = nullptr, *btrvs = nullptr, *btdoall = nullptr;
    TMemo* mlog = nullptr;
    QTimer toutcmp, tBringToFront;
    static constexpr int kBringToFrontMs = 1000;  // the timer's tick has no effect; it need not hurry

    // ---- fields ----
    bool fl_doallprocess = false;
    int Res_All = 0;
    bool fl_stop_init = false;
    std::uint16_t who = 0;
    srcgen::SensorData data;  // sm, sn, psm, psn, pfl, glp, dataready, vbp_fot, vbp_cpp
    srcgen::Nmax1Table NMax1{};
    std::vector<std::string> fotlist;
    int zn = 0, zn0 = 0;
    std::uint16_t dsse = 0;
    std::uint16_t zl0 = 0, n0 = 0, nm = 0, lm = 0, nsp = 0, h0 = 0, c4 = 0, c20 = 0, ld = 0, cur4 = 0,
                  cur18 = 0, x0 = 0, y0 = 0, reg = 0;
    std::uint16_t VN = 0;
    int model = -1;
    int use = 0;
    std::string root, dir1, dir2, dir3;
    std::string si, sih, so, so2;
    std::string fzg;

    // ---- routines ----
    void InitDir();
    void FillDTList();
    void Fill_cbSrc();
    void Fill_cbFZ();
    void Fill_cbVn();
    void initvar();
    void Cleandata();
    static void SetTextSilent(QLineEdit* edit, const QString& text);
    void SavePar();
    void LoadPar();
    void SetControls(const QObject* Sender);
    void SetControls(const std::string& senderName);
    void applyPreset(int index);
    void applyModelDefaults(const std::string& senderName);
    void folderChanged(const std::string& senderName);

    bool GetAll(int whoArg);
    bool snapshotModeReady();
    bool resultsReady();
    void GetZl0();
    void GetCur();
    void GetInclin();
    void GetRTC();
    void GetFZag();
    int getzn(int n, bool cond);
    void AutoZnum();
    void GetInterface();
    void GetNmax1file();
    std::string sensorDir(int n) const;
    std::string sensorDir() const { return sensorDir(VN); }
    void log(const std::string& line);

    // ---- handlers ----
    void FormShow();
    void FormClose();
    void cbpaternChange();
    void cbVnChange(const QObject* Sender);
    void edznChange();
    void edh0Exit();
    void edregChange();
    void edx0Exit(QLineEdit* edit);
    void edzn0KeyPress(platform::KeyChar& key);
    void edzn0Exit();
    void edsseKeyPress(platform::KeyChar& key);
    void cbvnznClick();
    void cbzntClick();
    void cbfotClick(QCheckBox* box);
    void btPrepOneClick();
    void btCpySrcClick();
    std::vector<std::string> sensorList() const;
    std::string gmakePath() const;
    void btcompileClick();
    void Compile(bool all);
    void buildEnded(const srcbuild::BuildRun& run);
    void btgetbinClick();
    int GetBin(bool all, bool release);
    void btrvsClick();
    void GetRVS();
    int sensorNumber(const std::string& vn) const;
    bool saveVnZn(const std::vector<std::pair<int, std::string>>& zns);
    void btdoallClick();
    // DO ALL holds every control of the window but the log for the whole run: nothing the user
    // chooses during its waits may change what it builds. hold false gives each back its state.
    void holdControlsForRun(bool hold);
    // "Создать INIT.CPP" follows the readiness checks through here, so that a check inside a run
    // cannot free it before the run ends; the run's end then shows the last check's verdict.
    void setDoSrcEnabled(bool on);
    int waitForBuilds(const std::vector<std::string>& sensors, std::size_t firstRun, int limitMs);
    // The caption shows the sensors whose builds run and, inside DO ALL's wait, how far it is.
    void showBuilds(const QString& wait = {});
    int scaledMs(int ms) const;
    // DO ALL's build waits and their poll; all of them go through buildClockScale.
    static constexpr int kFirstBuildWaitMs = 60000;
    static constexpr int kBuildWaitPerSensorMs = 5000;
    static constexpr int kBuildPollMs = 100;
    double buildClockScale = 1.0;
    std::shared_ptr<srcbuild::Builds> builds;  // the build scripts started from this window
    void btDoSrcClick();
    int make_init_file();
    bool WriteInit(bool& znff);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void setupUi();
    void connectHandlers();
    srcgen::FolderRule folderRule() const;
    srcgen::Settings settingsFromControls() const;
    std::string settingsPath() const;
    bool godMode() const;
    void putPar(int regNo, int value, bool flagged);
    void flagPar(int regNo);
    void applyManualValues(bool& znff);
    void applyDsse();
    void applyGhz();
    bool makeFolder(const std::string& folder);
    bool runGenerator(const std::string& srcSub, const InitKeyLines& keys);

    std::unique_ptr<TFotFile> fot_;
    std::optional<RegmapGuard> regmapGuard_;
    bool savingHeld_ = false;
    std::vector<std::pair<QPointer<QWidget>, bool>> heldControls_;  // each with its own enabled state
    bool controlsHeld_ = false;
    bool doSrcReady_ = false;
};

extern platform::LazyWindow<TSourceGen> SourceGen;
