// The live monitor against the simulated sensor: the requests each graph type registers, the
// extended spectrum end to end, saves, the reconnect, and the handlers' own faults.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "common/config_fixture.h"
#include "common/layout_check.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "monitor/feature_flags.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/ui/qt_platform.h"

namespace monitortest {
namespace {

namespace fs = std::filesystem;
using namespace monmsg;

// One registered cyclic request, as the link holds it.
struct Registered {
    std::uint32_t msg;
    int adr, nreg, prior;
    bool operator<(const Registered& o) const {
        return std::tie(msg, adr, nreg, prior) < std::tie(o.msg, o.adr, o.nreg, o.prior);
    }
};

// No test here checks a pause or a time-out for its own length.
class LiveMonitor : public configtest::ConfigOnSim {
protected:
    LiveMonitor() { scaleTimes(0.1); }
    // A sensor at `address` on the one bus, the program connected to it.
    sensorsim::Sensor& connect(int version = 350, int model = 1, int address = kAddress) {
        sensorsim::SensorConfig c = sensorConfig(version, model);
        c.address = address;
        c.distance = 54321;
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        if (!sim.bus.running()) {
            EXPECT_TRUE(sim.bus.start());
            startProgram();
            form->TStart->stop();
            snapshotDir = std::make_unique<testutil::TempDir>("kavfot");
            snapshots = snapshotDir->path();
        }
        ncom_sel = kCom;
        dev_link->sconnect(kCom, address, tcol::SearchMode::Search, 1, 6);
        // The main window's work after its activation (which stops a running monitor) is done
        // before the monitor starts, however quickly the search found the sensor.
        EXPECT_TRUE(testutil::waitUntil([&] { return !form->tactivate->isActive(); }));
        EXPECT_EQ(dev_link->t_connect, 2) << "the sensor was not found";
        fot_file->SetPath(snapshots.string());
        if (!Form7->isVisible()) Form7->show();
        Form7->EdNd->setText(QString::number(address));
        return s;
    }
    void TearDown() override {
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        std::error_code ec;
        if (!snapshots.empty()) fs::remove_all(snapshots, ec);
        fl_xxx = 0;
        configtest::ConfigOnSim::TearDown();
    }
    // The requests of the link that post to a window and are not deleted.
    static std::map<std::uint32_t, Registered> registered() {
        std::map<std::uint32_t, Registered> out;
        std::lock_guard lk(dev_link->cs_queue);
        for (const auto& it : dev_link->items)
            if (it && it->fl_Stop == 0 && it->msg != 0 && it->time == 0)
                out[static_cast<std::uint32_t>(it->msg)] = {static_cast<std::uint32_t>(it->msg), it->adr,
                                                            it->nreg, it->prior};
        return out;
    }
    static int files(const fs::path& dir) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
    void startGraph(int type) {
        Form7->CBType->setCurrentIndex(type);
        Form7->BTStart->click();
        ASSERT_TRUE(Form7->fl_MonitorOn);
    }
    std::unique_ptr<testutil::TempDir> snapshotDir;
    fs::path snapshots;
};

TEST_F(LiveMonitor, ExtendedSpectrumShowsTheSensorLiveAndStopRestoresTheViewer) {
    sensorsim::Sensor& s = connect(350);
    startGraph(graphtype::kExtended);
    EXPECT_TRUE(Form7->BTStart->isChecked());
    ASSERT_TRUE(
        testutil::waitUntil([] { return Form7->lbL->text() == "L= 5432.1"; }, std::chrono::seconds(10)))
        << Form7->lbL->text().toStdString();
    EXPECT_FALSE(Form7->fl_FirstData);
    EXPECT_EQ(fot_file->reg, 9);
    EXPECT_EQ(fot_file->NVer, 8.981);
    EXPECT_TRUE(Form7->lbL->isVisibleTo(Form7));
    EXPECT_FALSE(Form7->lbf1->isVisibleTo(Form7));
    // The info panel opens on the parameter block beside the extended spectrum.
    EXPECT_TRUE(testutil::waitUntil([] { return Form7->GB1->height() > 100; }));
    EXPECT_EQ(Form7->lbf1->isVisibleTo(Form7), false);

    // A new level shows on the next frames; the counters move.
    const int before = Form7->sum;
    s.setDistance(61234);
    ASSERT_TRUE(
        testutil::waitUntil([] { return Form7->lbL->text() == "L= 6123.4"; }, std::chrono::seconds(10)));
    EXPECT_GT(Form7->sum, before);
    EXPECT_NE(Form7->SB1->text().indexOf("SUM="), -1);
    EXPECT_EQ(Form7->lbdl->text().toStdString(), "dL=  691.3");

    Form7->BTStart->click();
    EXPECT_FALSE(Form7->fl_MonitorOn);
    EXPECT_FALSE(Form7->BTStart->isChecked());
    EXPECT_EQ(Form7->id_graph, -1);
    EXPECT_EQ(Form7->sum, 0);
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(Form7->lbf1->isVisibleTo(Form7));
    EXPECT_FALSE(Form7->lbL->isVisibleTo(Form7));
    EXPECT_EQ(Form7->fl_mu, 0);
}

TEST_F(LiveMonitor, TheFirstExtendedSpectrumFrameIsNeverDrawn) {
    connect(350);
    Form7->fl_MonitorOn = true;
    Form7->fl_FirstData = true;
    fot_file->reg = 0;
    auto rez = std::make_unique<trez>();
    rez->mas[0] = 0xE000;
    Form7->MSG_Sp15Receive(std::move(rez));
    EXPECT_EQ(fot_file->reg, 0);
    EXPECT_EQ(Form7->sum, 0) << "dropped before it is counted";
    EXPECT_FALSE(Form7->fl_FirstData);
    Form7->fl_MonitorOn = false;
}

struct ReadsCase {
    int type, version, model;
    std::set<std::uint32_t> msgs;
};

TEST_F(LiveMonitor, EachGraphTypeRegistersItsReads) {
    // Each connect's search waits out reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    const ReadsCase cases[] = {
        {graphtype::kExtended, 29, 1, {WM_SP15, WM_VBP, WM_TITLE1, WM_TITLE2, WM_TITLE3}},
        {graphtype::kExtended, 30, 1, {WM_SP15, WM_VBP, WM_TITLE3}},
        {graphtype::kExtended, 314, 0, {WM_SP15, WM_VBP, WM_TITLE3}},
        {graphtype::kExtended, 314, 16, {WM_SP15, WM_VBP, WM_POM, WM_D3M, WM_TITLE3}},
        {graphtype::kExtended, 314, 33, {WM_SP15, WM_VBP, WM_POM, WM_D3M, WM_TITLE3}},
        {graphtype::kSignal, 30, 1, {WM_SIG, WM_TITLE1, WM_TITLE2, WM_TITLE3}},
        {graphtype::kSpectrum7, 30, 16, {WM_SP7, WM_TITLE1, WM_TITLE2, WM_TITLE3}},
        {graphtype::kTracking, 30, 1, {WM_SLED, WM_TITLE3}},
        {graphtype::kTracking, 29, 33, {WM_SLED, WM_TITLE3}},
        {graphtype::kNoGraph, 314, 33, {WM_NOGRAPH1, WM_TITLE1, WM_TITLE2, WM_TITLE3}},
    };
    int address = 20;
    for (const ReadsCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << ", firmware " << c.version << ", model " << c.model);
        connect(c.version, c.model, ++address);
        Form7->fl_MonitorOn = true;
        ASSERT_EQ(Form7->StartMonitor(c.type), 0);
        const auto got = registered();
        std::set<std::uint32_t> msgs;
        for (const auto& [m, r] : got) msgs.insert(m);
        EXPECT_EQ(msgs, c.msgs);
        const Registered& block = got.at(WM_TITLE3);
        if (c.version < 30) {
            EXPECT_EQ(block.adr, regmap::l_dist);
            EXPECT_EQ(block.nreg, 58);
        } else if (c.type == graphtype::kTracking) {
            EXPECT_EQ(block.adr, regmap::f0);
            EXPECT_EQ(block.nreg, 5);
        } else {
            EXPECT_EQ(block.adr, regmap::znum);
            EXPECT_EQ(block.nreg, regmap::par_kol);
            EXPECT_EQ(block.prior, 3) << "the title priority";
        }
        if (c.msgs.count(WM_SP15) != 0) {
            EXPECT_EQ(got.at(WM_SP15).adr, regmap::buf_sp15);
            EXPECT_EQ(got.at(WM_SP15).nreg, 125);
        }
        if (c.msgs.count(WM_POM) != 0) {
            EXPECT_EQ(got.at(WM_POM).adr, regmap::buf_packpom);
        }
        Form7->StopMonitor();
        std::string left;
        for (const auto& [m, r] : registered())
            left += " msg " + std::to_string(m) + " at " + std::to_string(r.adr) + " (" +
                    std::to_string(r.nreg) + ")";
        EXPECT_TRUE(left.empty()) << "still registered:" << left;
    }
}

// The 3D sensor's start reads its type while the reads it registered before already answer: the
// version's answer, taken while the type is read, registers the parameter block, which the start
// then registers as well. None is left behind polling once the monitor stops.
TEST_F(LiveMonitor, AVersionAnsweredWhileTheStartReadsTheTypeLeavesNoReadBehind) {
    const testutil::ScaledLinkTimes scaled{0.1};
    connect(314, 16);
    Form7->fl_MonitorOn = true;
    // The version's answer waiting for the window when the start begins.
    auto version = std::make_unique<trez>();
    version->fl_rez = 1;
    version->fl_rezdop = rezstatus::kOk;
    version->mas[0] = 314;
    trez* posted = version.release();
    ASSERT_TRUE(platform::postMessage(Form7->Handle(), WM_VBP, reinterpret_cast<platform::WParam>(posted), 0,
                                      [posted] { delete posted; }));
    ASSERT_EQ(Form7->StartMonitor(graphtype::kExtended), 0);
    EXPECT_EQ(registered().count(WM_TITLE3), 1u);
    Form7->StopMonitor();
    std::string left;
    for (const auto& [m, r] : registered())
        left += " msg " + std::to_string(m) + " at " + std::to_string(r.adr);
    EXPECT_TRUE(left.empty()) << "still registered:" << left;
}

TEST_F(LiveMonitor, AVersionChangeRegistersTheBlockOfTheNewMap) {
    connect(30);
    Form7->fl_MonitorOn = true;
    ASSERT_EQ(Form7->StartMonitor(graphtype::kExtended), 0);
    fot_file->VerBP = 30;
    const int oldParam = static_cast<int>(Form7->id_param);
    for (int v : {70, 29, 350}) {
        SCOPED_TRACE(v);
        auto rez = std::make_unique<trez>();
        rez->mas[0] = static_cast<std::uint16_t>(v);
        Form7->MSG_VBP(std::move(rez));
        EXPECT_EQ(dev_link->VerBP, v);
        const Registered block = registered().at(WM_TITLE3);
        EXPECT_NE(Form7->id_param, oldParam);
        if (v < 30) {
            EXPECT_EQ(block.adr, regmap::l_dist);
            EXPECT_EQ(block.nreg, 58);
        } else {
            EXPECT_EQ(block.adr, regmap::znum);
            EXPECT_EQ(block.nreg, regmap::par_kol);
            EXPECT_EQ(block.prior, 2);
        }
    }
    EXPECT_EQ(registered().size(), 3u) << "one block read, not one per version";
}

TEST_F(LiveMonitor, A3dSensorsInterferenceReadFollowsTheChosenBeamOnce) {
    sensorsim::Sensor& s = connect(350, 16);
    s.setReg(static_cast<std::uint16_t>(regmap::reg), 3);
    startGraph(graphtype::kExtended);
    ASSERT_GT(Form7->id_pom, 0);
    fot_file->fl_pomeha_lock = true;  // a locked line still takes the newly chosen beam's line once
    const int ln = fot_file->packpom_ln;
    ASSERT_TRUE(testutil::waitUntil([&] { return fot_file->pack_pom[0] == 300; }, std::chrono::seconds(10)))
        << "beam 3's line: " << fot_file->pack_pom[0];
    EXPECT_EQ(dev_link->getadr(Form7->id_pom), regmap::buf_packpom + 2 * ln);
    EXPECT_TRUE(Form7->sb3dman->isVisibleTo(Form7));
    EXPECT_FALSE(Form7->fl_updatepom_once);

    // Locked, the line keeps what it took.
    s.setReg(static_cast<std::uint16_t>(regmap::buf_packpom + 2 * ln), 999);
    const int at = Form7->sum;
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->sum > at + 10; }, std::chrono::seconds(10)));
    EXPECT_EQ(fot_file->pack_pom[0], 300);
    fot_file->fl_pomeha_lock = false;
    EXPECT_TRUE(testutil::waitUntil([&] { return fot_file->pack_pom[0] == 999; }, std::chrono::seconds(10)));
}

TEST_F(LiveMonitor, SilentSensorReconnectsAndTheSameGraphRunsAgain) {
    // The fifty reads the silent sensor fails wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = connect(350);
    startGraph(graphtype::kExtended);
    ASSERT_TRUE(
        testutil::waitUntil([] { return Form7->lbL->text() == "L= 5432.1"; }, std::chrono::seconds(10)));
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    ASSERT_TRUE(testutil::waitUntil([] { return dev_link->link_err > 50; }, std::chrono::seconds(60)));
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->tcon->isActive(); }, std::chrono::seconds(10)));
    s.setFaults({});
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->SB1->text() == "Sensor is connected"; },
                                    std::chrono::seconds(30)))
        << Form7->SB1->text().toStdString() << " tcon " << Form7->tcon->isActive() << " t_connect "
        << dev_link->t_connect << " fl_con " << int(dev_link->fl_con) << " busy " << form->TestFL() << " err "
        << Form7->Err << " visible " << Form7->isVisible();
    EXPECT_FALSE(Form7->tcon->isActive());
    EXPECT_TRUE(Form7->fl_MonitorOn);
    EXPECT_EQ(Form7->CBType->currentIndex(), graphtype::kExtended);
    EXPECT_GT(Form7->id_graph, 0);
    s.setDistance(40001);
    EXPECT_TRUE(
        testutil::waitUntil([] { return Form7->lbL->text() == "L= 4000.1"; }, std::chrono::seconds(10)));
}

// The frame round the drawing that says it is not live: the status bar's error colour, or none.
bool markedNotLive() {
    return Form7->viewimage != nullptr &&
           Form7->viewimage->frameColour() == platform::toQColor(platform::colors::clYellow);
}
bool markedLive() {
    return Form7->viewimage != nullptr && !Form7->viewimage->frameColour().isValid();
}
// The drawing shows no echo: one colour all over.
bool drawingEmpty() {
    const QImage& img = Form7->viewimage->lastPicture();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0)) return false;
    return true;
}
// The live values, the parameter block's and the mean amplitude's and the caption naming the
// sensor in the not-live grey (the last values stay readable), or in their live colours.
std::vector<QLabel*> valueLabels() {
    std::vector<QLabel*> all = Form7->liveValueLabels();
    for (QLabel* l : Form7->blockValueLabels()) all.push_back(l);
    return all;
}
bool valuesGrey() {
    const QColor grey = platform::toQColor(platform::colors::clGray);
    for (QLabel* l : valueLabels())
        if (l->isEnabled() || l->palette().color(QPalette::Disabled, QPalette::WindowText) != grey)
            return false;
    return Form7->GB1->palette().color(QPalette::WindowText) == grey;
}
bool valuesLive() {
    for (QLabel* l : valueLabels())
        if (!l->isEnabled()) return false;
    return Form7->GB1->palette().color(QPalette::WindowText) == QColor(Qt::white);
}

TEST_F(LiveMonitor, AStartWithoutAnswersShowsNothingLiveAndSavesNothingUntilAFrameComes) {
    // The silent starts wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = connect(350);
    sensorsim::Faults silent;
    silent.silent = true;
    s.setFaults(silent);
    // Stopped before any frame: nothing of the run is left to save, and the mark goes.
    startGraph(graphtype::kExtended);
    EXPECT_TRUE(markedNotLive());
    Form7->BTStart->click();
    EXPECT_FALSE(Form7->BTSave->isEnabled());
    EXPECT_TRUE(markedLive());

    for (const int type : {graphtype::kExtended, graphtype::kSignal, graphtype::kNoGraph}) {
        SCOPED_TRACE(type);
        s.setFaults(silent);
        startGraph(type);
        EXPECT_FALSE(Form7->frameLive);
        EXPECT_TRUE(markedNotLive());
        EXPECT_FALSE(Form7->BTSave->isEnabled());
        ASSERT_TRUE(testutil::waitUntil([] { return Form7->Err >= 2; }, std::chrono::seconds(10)));
        EXPECT_TRUE(markedNotLive()) << "errors climb, nothing is live";
        EXPECT_FALSE(Form7->BTSave->isEnabled());
        Form7->mmDoFotClick();  // Z: there is nothing to save
        EXPECT_FALSE(Form7->saveAsked);

        s.setFaults({});
        ASSERT_TRUE(testutil::waitUntil([] { return Form7->frameLive; }, std::chrono::seconds(10)));
        EXPECT_TRUE(markedLive());
        EXPECT_TRUE(Form7->BTSave->isEnabled());
        EXPECT_EQ(files(snapshots), 0);
        Form7->BTStart->click();
        EXPECT_TRUE(markedLive()) << "the viewer's drawing carries no mark";
    }
}

TEST_F(LiveMonitor, ALostSensorsLastEchoIsMarkedNotLiveAndSavingWaitsForTheNextFrame) {
    sensorsim::Sensor& s = connect(350);
    Form7->resize(1260, 800);
    startGraph(graphtype::kExtended);
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->frameLive && Form7->lbL->text() == "L= 5432.1"; },
                                    std::chrono::seconds(10)));
    EXPECT_TRUE(markedLive());
    EXPECT_TRUE(Form7->BTSave->isEnabled());

    sensorsim::Faults silent;
    silent.silent = true;
    s.setFaults(silent);
    ASSERT_TRUE(testutil::waitUntil([] { return !Form7->frameLive; }, std::chrono::seconds(10)));
    EXPECT_TRUE(markedNotLive());
    EXPECT_FALSE(Form7->BTSave->isEnabled());
    EXPECT_EQ(Form7->lbL->text().toStdString(), "L= 5432.1") << "the last values stay, marked";
    EXPECT_TRUE(valuesGrey());
    EXPECT_FALSE(drawingEmpty()) << "the last echo stays, in the not-live frame";
    // The mark stays on a drawing made anew (a resize, the info panel).
    // Made anew: the old view is gone. Its address says nothing, since a view made after it went
    // may take it (a resize handled while drawing makes the view twice on a busy machine).
    const QPointer<TViewImage> before = Form7->viewimage;
    Form7->CollapseInfoPanel();
    ASSERT_TRUE(before.isNull());
    ASSERT_NE(Form7->viewimage, nullptr);
    EXPECT_TRUE(markedNotLive());
    layoutcheck::keepPicture(Form7, "monitor_not_live");

    s.setFaults({});
    s.setDistance(40001);
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->frameLive; }, std::chrono::seconds(10)));
    EXPECT_TRUE(markedLive());
    EXPECT_TRUE(valuesLive());
    EXPECT_TRUE(Form7->BTSave->isEnabled());
    Form7->BtSaveClick();
    EXPECT_TRUE(testutil::waitUntil([this] { return files(snapshots) == 1; }, std::chrono::seconds(10)));
    layoutcheck::keepPicture(Form7, "monitor_live_again");
}

// A start without a sensor's answer shows no echo of an earlier run or snapshot, and its values
// (zeros of the run that has not begun) in grey: with the sensor found but silent, and with the
// port open and no sensor found, where the monitor waits for one under the hint.
TEST_F(LiveMonitor, AStartWithoutAnAnsweringSensorDrawsNoEarlierEcho) {
    // The silent sensor's reads and the search that finds none wait out their reply time-outs at
    // the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = connect(350);
    startGraph(graphtype::kExtended);
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->frameLive; }, std::chrono::seconds(10)));
    // The sensor's block, its number and the frame's mean amplitude: what a silent start leaves.
    ASSERT_TRUE(testutil::waitUntil(
        [] { return Form7->paramLabel(40)->text().startsWith("S_cnf=") && !Form7->lbSred->text().isEmpty(); },
        std::chrono::seconds(10)));
    EXPECT_TRUE(valuesLive());
    Form7->BTStart->click();
    ASSERT_FALSE(drawingEmpty()) << "the last frame shows in the viewer";
    EXPECT_TRUE(valuesLive()) << "the viewer's values are no live ones to mark";

    sensorsim::Faults silent;
    silent.silent = true;
    s.setFaults(silent);
    startGraph(graphtype::kExtended);
    EXPECT_TRUE(markedNotLive());
    EXPECT_TRUE(drawingEmpty());
    EXPECT_TRUE(valuesGrey());
    EXPECT_TRUE(Form7->paramLabel(40)->text().startsWith("S_cnf=")) << "the last sensor's block, in grey";
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->Err >= 2; }, std::chrono::seconds(10)));
    Form7->resize(Form7->width() + 40, Form7->height());  // drawn anew
    EXPECT_TRUE(drawingEmpty());
    EXPECT_TRUE(valuesGrey());
    layoutcheck::keepPicture(Form7, "monitor_started_without_answers");
    Form7->BTStart->click();

    dev_link->sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 6);
    ASSERT_EQ(dev_link->t_connect, 1) << "the port is open, no sensor answers";
    Form7->BTStart->click();
    ASSERT_TRUE(Form7->fl_MonitorOn);
    EXPECT_TRUE(Form7->tcon->isActive()) << "waiting for the sensor";
    EXPECT_TRUE(markedNotLive());
    EXPECT_TRUE(drawingEmpty());
    EXPECT_TRUE(Form7->lbHint->isVisibleTo(Form7));
    EXPECT_FALSE(Form7->lbf1->isVisibleTo(Form7));
    EXPECT_TRUE(valuesGrey());
    EXPECT_EQ(Form7->lbHint->palette().color(QPalette::WindowText), QColor(Qt::white))
        << "the hint is no value";

    s.setFaults({});
    ASSERT_TRUE(testutil::waitUntil([] { return Form7->frameLive; }, std::chrono::seconds(10)));
    EXPECT_FALSE(drawingEmpty());
    EXPECT_TRUE(valuesLive());
    EXPECT_FALSE(Form7->lbHint->isVisibleTo(Form7));
}

struct SaveCase {
    int type;
    int filesWritten;
    bool saveEnabledAfter;
};

TEST_F(LiveMonitor, SavesPerGraph) {
    // The frames each graph waits for come at the scaled pause between polls.
    const testutil::ScaledLinkTimes scaled{0.1};
    connect(350);
    fl_xxx = xxxflag::manufacture;  // tracking needs the feature
    const SaveCase cases[] = {
        {graphtype::kExtended, 1, true}, {graphtype::kSignal, 1, true},
        {graphtype::kTracking, 1, true}, {graphtype::kSpectrum7, 0, false},  // a 7-bit frame is never written
        {graphtype::kNoGraph, 0, true},  // no echo to store: nothing written, said so
    };
    int expected = 0;
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.type);
        if (Form7->fl_MonitorOn) Form7->BTStart->click();
        startGraph(c.type);
        // A save is taken only while the last frame came (on a busy machine one may not have).
        ASSERT_TRUE(
            testutil::waitUntil([] { return Form7->sum > 3 && Form7->frameLive; }, std::chrono::seconds(10)));
        Form7->BtSaveClick();
        expected += c.filesWritten;
        // The next good frame is written, however many fail before it; six frames more write
        // nothing again (nor anything, for a graph that writes none).
        if (c.filesWritten > 0) {
            EXPECT_TRUE(
                testutil::waitUntil([&] { return files(snapshots) == expected; }, std::chrono::seconds(10)));
        }
        const int sumAfter = Form7->sum;
        ASSERT_TRUE(testutil::waitUntil([&] { return Form7->sum > sumAfter + 6; }, std::chrono::seconds(10)));
        EXPECT_EQ(files(snapshots), expected);
        // The button is given back with the next live frame, not later: it is back as soon as one
        // is seen (on a busy machine the newest frame may have failed, and the button with it).
        ASSERT_TRUE(testutil::waitUntil([] { return Form7->frameLive; }, std::chrono::seconds(10),
                                        "a live frame after the save"));
        EXPECT_EQ(Form7->BTSave->isEnabled(), c.saveEnabledAfter);
        if (c.type == graphtype::kNoGraph) {
            EXPECT_EQ(Form7->SB1->text().toStdString(), "Без графики фотография не записывается");
        }
    }
    // The written snapshot is one the reader takes.
    TFotFile back;
    back.SetPath(snapshots.string());
    EXPECT_EQ(back.LoadFromFile(1), 0);
    EXPECT_EQ(back.reg, 9);
}

TEST_F(LiveMonitor, ARefusedReadLeavesNothingRegisteredAndSaysSo) {
    connect(350);
    Form7->fl_MonitorOn = true;
    {
        std::lock_guard lk(dev_link->cs_queue);
        dev_link->nturn = 701;  // the link refuses reads this far into its schedule
    }
    EXPECT_EQ(Form7->StartMonitor(graphtype::kExtended), 1);
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(Form7->id_graph, -1);
    EXPECT_EQ(Form7->SB1->palette().color(QPalette::Window), QColor(255, 0, 0));
    {
        std::lock_guard lk(dev_link->cs_queue);
        dev_link->nturn = 0;
    }
    Form7->fl_MonitorOn = false;
}

TEST_F(LiveMonitor, ARefusedTrackingChoiceKeepsTheRunningGraph) {
    connect(350);
    fl_xxx = 0;
    startGraph(graphtype::kSignal);
    Form7->CBType->setCurrentIndex(graphtype::kTracking);
    Form7->CBTypeChange();
    EXPECT_EQ(Form7->CBType->currentIndex(), graphtype::kSignal);
    Form7->BTStart->click();
    Form7->BTStart->click();
    EXPECT_EQ(registered().count(WM_SLED), 0u) << "a restart does not start tracking";
    EXPECT_EQ(registered().count(WM_SIG), 1u);
}

TEST_F(LiveMonitor, ExtendedSpectrumTakesTheDistancesHighBitsModulo64) {
    connect(350);
    Form7->fl_MonitorOn = true;
    Form7->fl_FirstData = false;
    auto rez = std::make_unique<trez>();
    rez->mas[0] = 0xE000 + 16 * 4 + 1;
    rez->mas[1] = 20 * 256 + 13;
    rez->mas[static_cast<std::size_t>(regmap::sp_sdv)] = 3 * 64 + 1;  // shift 3, high bits 1
    rez->mas[static_cast<std::size_t>(regmap::sp_dist)] = 1000;
    Form7->MSG_Sp15Receive(std::move(rez));
    EXPECT_DOUBLE_EQ(fot_file->dalnost, (65536 + 1000) / 10.0);
    Form7->fl_MonitorOn = false;
}

}  // namespace
}  // namespace monitortest
