// The editor's line and the simulated sensor: "Записать в датчик" with the interference line,
// the save to flash and the read-back, the factory line, the buffer reset, and the ways a sensor
// fails (refusal, a stale result, silence part way, no sensor).
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "common/config_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "editor_layout.h"
#include "link/devtypes.h"
#include "link/msgtab.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/lma_tools.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"
#include "sensorsim/firmware_registers.h"

namespace {

namespace fs = std::filesystem;
using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

const std::array<int, 16> kTyped{81, 77, 73, 69, 65, 61, 57, 53, 49, 45, 41, 37, 33, 29, 25, 21};

class EditorSensor : public configtest::ConfigOnSim {
protected:
    // The sensor's reply may come late on a busy machine: a long reply time, so that it is not a
    // write or a command sent again, which the sensor would take twice. (A silence a test makes
    // is waited out at the scale, where the scaled reply time applies.)
    linktest::ReplyDelay noReplyMissed{300};

    void SetUp() override {
        configtest::ConfigOnSim::SetUp();
        prlzState.reset();
        lma_timescale = 0.01;
    }
    void TearDown() override {
        lma_timescale = 1.0;
        if (fmprolaz.built() != nullptr) {
            fmprolaz->trefreshdata->stop();
            fmprolaz->hide();
        }
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        configtest::ConfigOnSim::TearDown();
    }
    int number(const char* name) const { return sensorsim::FirmwareRegisters(version, model).number(name); }
    // The sensor opens its session at once: the connection's wait for it, which follows the
    // scale, is not under test here.
    static sensorsim::SensorConfig sensorConfig(int version, int model = 1) {
        sensorsim::SensorConfig c = configtest::ConfigOnSim::sensorConfig(version, model);
        c.sessionDelayMs = 0;
        return c;
    }

    // A live sensor whose interference line has three points, 11, 12 and 13 from point 20;
    // `prepare` sets its registers before the monitor starts.
    sensorsim::Sensor& startLive(sensorsim::SensorConfig c,
                                 const std::function<void(sensorsim::Sensor&)>& prepare = {}) {
        version = c.version;
        model = c.model;
        c.distance = 60000;
        sensorsim::Sensor& s = connectTo(c);
        if (prepare) prepare(s);
        std::vector<std::uint16_t> packed(40, 0);
        packed[0] = 512 * 3 + 20;
        packed[1] = 11;
        packed[2] = 12;
        packed[3] = 13;
        if (number("buf_packpom") > 0) s.setRegs(static_cast<std::uint16_t>(number("buf_packpom")), packed);
        fot_file->SetPath(snapshots.path().string());
        Form7->show();
        Form7->EdNd->setText(QString::number(kAddress));
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        Form7->BTStart->click();
        EXPECT_TRUE(Form7->fl_MonitorOn);
        EXPECT_TRUE(
            testutil::waitUntil([] { return Form7->sum > 2 && fot_file->reg == 9 && fot_file->per[0] != 0; },
                                std::chrono::seconds(10)));
        return s;
    }
    void openEditor() {
        ASSERT_TRUE(Form7->runShortcut(Qt::Key_O));
        ASSERT_TRUE(fmprolaz->isVisible());
    }
    // The operator types a new line into the result fields.
    void typeLine() {
        for (int i = 0; i < 16; ++i) fmprolaz->edres[i]->setText(QString::number(kTyped[i]));
        fmprolaz->edresk3->setText("123");
        fmprolaz->edresk31->setText("45");
        fmprolaz->AmpLineToFot(true);
        prlzState.prlz_modified = true;
    }
    std::vector<int> sensorLine(const sensorsim::Sensor& s, bool flash = false) const {
        const auto regs = flash ? s.flash() : s.registers();
        std::vector<int> v;
        for (int i = 0; i < 16; ++i) {
            const auto it = regs.find(static_cast<std::uint16_t>(number("kk01") + i));
            v.push_back(it == regs.end() ? -1 : it->second);
        }
        return v;
    }
    std::vector<int> fields() const {
        std::vector<int> v;
        for (QLineEdit* e : fmprolaz->edres) v.push_back(e->text().toInt());
        return v;
    }
    static std::size_t find(const Writes& w, int reg, int value, std::size_t from = 0) {
        for (std::size_t i = from; i < w.size(); ++i)
            if (w[i].first == reg && w[i].second == value) return i;
        return w.size();
    }

    int version = 340;
    int model = 0;
    testutil::TempDir snapshots{"lmasensor"};
};

TEST_F(EditorSensor, WriteLeavesTheLineInRegistersAndFlashAndKeyOReadsItBack) {
    platform::DialogResponder answers;
    sensorsim::Sensor& s = startLive(sensorConfig(340, 0));
    openEditor();
    ASSERT_TRUE(testutil::waitUntil([] { return fotwiev->pomeha[20] == 11; }, std::chrono::seconds(10)))
        << "the sensor's interference line in the drawing";
    typeLine();
    const int savesBefore = s.flashSaves();
    fmprolaz->btwpr->click();

    const std::vector<int> typed(kTyped.begin(), kTyped.end());
    EXPECT_EQ(sensorLine(s), typed);
    EXPECT_EQ(sensorLine(s, true), typed) << "saved to flash";
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(number("kr3"))), 123);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(number("kr3_1"))), 45);
    EXPECT_EQ(s.flashSaves(), savesBefore + 2) << "the write's save and the button's second one";
    EXPECT_EQ(s.ampLine().interferencePoints(), 3) << "only the non-zero points";
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(number("buf_pomeha") + 21)), 12);

    // The order: command 99 with its argument, the points, the line, then the save.
    const Writes w = s.ampLine().writes();
    const std::size_t arg = find(w, number("fl_rez"), 1), cmd = find(w, number("fl_my"), 99, arg);
    const std::size_t point = find(w, number("buf_pomeha") + 20, 11, cmd);
    const std::size_t kk = find(w, number("kk01"), kTyped[0], point);
    const std::size_t kr3 = find(w, number("kr3"), 123, kk), kr31 = find(w, number("kr3_1"), 45, kr3);
    const std::size_t n01 = find(w, number("xn01"), prlzState.prlz_line.n01, kr31);
    const std::size_t save = find(w, number("fl_my"), 30, n01);
    EXPECT_LT(save, w.size()) << "every step in its order";
    for (std::size_t i = cmd; i < point; ++i)
        EXPECT_NE(w[i].first, number("buf_pomeha") + 0) << "point 0 holds 0 and is not sent";
    const std::vector<std::uint16_t> cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 78), 1) << "the buffer reset after the write";
    EXPECT_FALSE(prlzState.prlz_modified);
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), "ok");

    // Closed and opened again by key O: the sensor's line in the fields.
    fmprolaz->close();
    EXPECT_TRUE(answers.asked().empty()) << "nothing unsaved to ask about";
    const int at = Form7->sum;
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->sum > at + 2; }, std::chrono::seconds(10)));
    openEditor();
    EXPECT_EQ(fields(), typed);
    EXPECT_EQ(fmprolaz->edresk3->text(), "123");
}

// While live the scripts go beside the program (its logs folder), the snapshot into the snapshot
// folder; the script replays the interference points the sensor showed.
TEST_F(EditorSensor, LiveScriptsCarryTheInterferencePointsBesideTheProgram) {
    platform::DialogResponder answers;
    startLive(sensorConfig(340, 0));
    openEditor();
    ASSERT_TRUE(testutil::waitUntil([] { return fotwiev->pomeha[22] == 13; }, std::chrono::seconds(10)));
    typeLine();
    fmprolaz->btWriteResClick();

    const fs::path logs = exesubdir("logs");
    std::vector<fs::path> scripts;
    for (const auto& e : fs::directory_iterator(logs))
        if (e.path().extension() == ".cnf") scripts.push_back(e.path());
    ASSERT_EQ(scripts.size(), 1u);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(scripts[0], lines));
    const auto has = [&lines](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    const int pom = number("buf_pomeha");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(has(platform::Format("w%d,%d", pom + 20 + i, 11 + i))) << "point " << 20 + i;
    EXPECT_FALSE(has(platform::Format("w%d,0", pom))) << "zero points are not replayed";
    EXPECT_TRUE(has(platform::Format("w%d,%d", number("kk01"), kTyped[0])));
    EXPECT_EQ(lines.back(), "sbp");
    for (const auto& e : fs::directory_iterator(snapshots.path()))
        EXPECT_NE(e.path().extension(), ".cnf") << "no script in the snapshot folder while live";
    EXPECT_TRUE(fs::exists(snapshots / "ZAP1.FOT")) << "the snapshot itself goes to its folder";
}

// The operator takes a fixed reflector of the tank into the interference line ("Учёт помех" over
// its zone) and writes it: every point of the line, the sensor's own and the new ones, arrives in
// the sensor's interference registers, nothing left out of the snapshot's packed line.
TEST_F(EditorSensor, InterferenceTakenFromTheLiveSpectrumReachesTheSensorsRegisters) {
    platform::DialogResponder answers;
    sensorsim::SensorConfig c = sensorConfig(340, 0);
    c.reflectorAt = 30;  // 4.5 m, before the product's echo at 6 m
    c.reflectorTop = 110;
    // A low far-zone level: the reflector rises over the minimum-amplitude line there.
    sensorsim::Sensor& s = startLive(c, [this](sensorsim::Sensor& sensor) {
        sensor.setReg(static_cast<std::uint16_t>(number("kr3")), 5);
        sensor.setReg(static_cast<std::uint16_t>(number("kr3_1")), 4);
    });
    openEditor();
    ASSERT_TRUE(testutil::waitUntil([] { return fotwiev->pomeha[20] == 11; }, std::chrono::seconds(10)));
    ASSERT_LT(fot_file->n0_mbuf, 26) << "the live spectrum holds the reflector's zone";
    ASSERT_FALSE(fmprolaz->btCalcPom->isHidden());
    fmprolaz->edp0->setText("26");
    fmprolaz->edp1->setText("35");
    fmprolaz->btCalcPom->click();
    EXPECT_TRUE(answers.asked().empty()) << "every point fits the packed line";
    std::map<int, int> points;
    for (int b = 0; b < lma::kPomPoints; ++b)
        if (fotwiev->pomeha[static_cast<std::size_t>(b)] > 0)
            points[b] = fotwiev->pomeha[static_cast<std::size_t>(b)];
    EXPECT_GT(points.count(30), 0u) << "the reflector's top is in the line";
    for (const auto& [b, v] : points) EXPECT_TRUE((b >= 20 && b <= 22) || (b >= 26 && b < 35)) << b;

    fmprolaz->btwpr->click();
    EXPECT_EQ(s.ampLine().interferencePoints(), static_cast<int>(points.size()));
    const int pom = number("buf_pomeha");
    for (const auto& [b, v] : points)
        EXPECT_EQ(s.reg(static_cast<std::uint16_t>(pom + b)), v) << "point " << b;
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(pom + 25)), 0) << "outside the line nothing is written";
    EXPECT_FALSE(prlzState.prlz_modified);
}

TEST_F(EditorSensor, FactoryLineComesIntoTheFieldsAndTheSnapshot) {
    sensorsim::Sensor& s = startLive(sensorConfig(340, 0));
    openEditor();
    s.setReg(static_cast<std::uint16_t>(number("fl_rez")), 256);  // a save left it
    fmprolaz->btdefault->click();
    const sensorsim::AmpLineSettings factory;
    const std::vector<int> expected(factory.factoryKk.begin(), factory.factoryKk.end());
    EXPECT_EQ(fields(), expected);
    EXPECT_EQ(fmprolaz->edresk3->text().toInt(), factory.factoryKr3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fot_file->parWord(regmap::kk01 + i), expected[i]) << i;
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), msg(188));
    const std::vector<std::uint16_t> cmds = s.commands();
    EXPECT_EQ(cmds.back(), 30) << "saved after the sensor took it";
}

TEST_F(EditorSensor, FactoryLineRefusedOrStaleShowsTheResultAndChangesNothing) {
    struct Case {
        std::optional<std::uint16_t> refusal;
        int answerMs;
        int shown;
    };
    // A refusal; a sensor still at work while the 256 of the last save stands in fl_rez.
    const Case cases[] = {{1003, 0, 1003}, {std::nullopt, 600000, 0}};
    sensorsim::Sensor& s = startLive(sensorConfig(340, 0));
    openEditor();
    for (const Case& c : cases) {
        sensorsim::AmpLineSettings a;
        a.refusal = c.refusal;
        a.answerMs = c.answerMs;
        s.setAmpLine(a);
        s.setReg(static_cast<std::uint16_t>(number("fl_rez")), 256);
        const std::vector<int> before = fields();
        const int saves = s.flashSaves();
        fmprolaz->btdefault->click();
        EXPECT_EQ(fmprolaz->sb1->text().toStdString(), platform::Format(msg(200), c.shown)) << c.shown;
        EXPECT_EQ(fields(), before) << c.shown;
        EXPECT_EQ(s.flashSaves(), saves) << c.shown;
    }
}

TEST_F(EditorSensor, FailedWriteKeepsTheEditAndResetsNoBuffer) {
    const testutil::LinkTimesScaled linkTimes;  // the silent write's reply time-outs at the scale
    sensorsim::Sensor& s = startLive(sensorConfig(340, 0));
    openEditor();
    ASSERT_TRUE(testutil::waitUntil([] { return fotwiev->pomeha[20] == 11; }, std::chrono::seconds(10)));
    typeLine();
    // Silence part way: the sensor takes the interference points and not the first queued write.
    sensorsim::Faults f;
    f.silentWriteRegister = number("kk01");
    s.setFaults(f);
    const int saves = s.flashSaves();
    fmprolaz->btwpr->click();
    EXPECT_TRUE(prlzState.prlz_modified) << "the edit was not written";
    const std::vector<std::uint16_t> cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 78), 0) << "the sensor's buffer is kept";
    EXPECT_EQ(s.flashSaves(), saves + 2) << "what reached the sensor is saved";
    // None of the queued writes reaches the sensor after the save.
    const Writes w = s.ampLine().writes();
    const std::size_t save = find(w, number("fl_my"), 30);
    ASSERT_LT(save, w.size());
    for (std::size_t i = save; i < w.size(); ++i)
        for (const char* n : {"kr3", "kr3_1", "n_kr3", "xn01"}) EXPECT_NE(w[i].first, number(n)) << n;
    EXPECT_NE(sensorLine(s)[0], kTyped[0]);
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), msg(194)) << "the save itself succeeded";
}

TEST_F(EditorSensor, NoSensorAnswersEveryWriteFailsAndTheSaveIsReportedFailed) {
    const testutil::LinkTimesScaled linkTimes;  // every write waits out its reply time-outs, at the scale
    sensorsim::Sensor& s = startLive(sensorConfig(340, 0));
    openEditor();
    typeLine();
    Form7->StopMonitor();
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    EXPECT_FALSE(fmprolaz->wpr());
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), msg(195));
    EXPECT_EQ(s.flashSaves(), 0);
    f.silent = false;
    s.setFaults(f);
}

struct BufferCase {
    int version;
    bool sent;
};

class BufferReset : public EditorSensor, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferReset, SentFromFirmware295On) {
    const BufferCase c = GetParam();
    sensorsim::Sensor& s = connectTo(sensorConfig(c.version, 1));
    fot_file->VerBP = static_cast<std::uint16_t>(c.version);
    fmprolaz->BtcleanPrlzBufClick();
    const std::vector<std::uint16_t> cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 78), c.sent ? 1 : 0);
    if (c.sent) {
        EXPECT_EQ(fmprolaz->sb1->text(), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, BufferReset,
                         ::testing::Values(BufferCase{294, false}, BufferCase{295, true}));

TEST_F(EditorSensor, BufferResetWithoutSensorTellsTheOperator) {
    platform::DialogResponder answers;
    startProgram();
    fot_file->VerBP = 340;
    fmprolaz->BtcleanPrlzBufClick();
    ASSERT_FALSE(answers.asked().empty());
    EXPECT_EQ(answers.asked().back().text, msg(13));
}

TEST_F(EditorSensor, FactoryLineOf3dSensorSwitchesItsLineModeFirst) {
    sensorsim::Sensor& s = connectTo(sensorConfig(340, 16));
    version = 340;
    model = 16;
    fot_file->VerBP = 340;
    fmprolaz->btdefaultClick();
    EXPECT_EQ(s.ampLine().d3ModeAtFactory(), 1);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(number("kk01"))), sensorsim::AmpLineSettings{}.factoryKk[0]);
}

}  // namespace

namespace {

// The channel of the multi-channel models, chosen while live: rbc3 on the 3D sensor, channel 64
// typed into ed3dch on the 64-beam one.
struct ChannelCase {
    int model;
    int chosen;
    const char* selector;  // the register the choice is written to
};

class ChannelChoice : public EditorSensor, public ::testing::WithParamInterface<ChannelCase> {
protected:
    void choose(int c) {
        if (GetParam().model == 16) {
            fmprolaz->rbc[static_cast<std::size_t>(c - 1)]->click();
        } else {
            fmprolaz->ed3dch->setText(QString::number(c));
            enter(fmprolaz->ed3dch);
        }
    }
    static int shownChannel() { return fot_file->parWord(regmap::reg); }
    int selectorWrites(const sensorsim::Sensor& s) const {
        const Writes w = s.ampLine().writes();
        return static_cast<int>(std::count_if(
            w.begin(), w.end(), [this](const auto& x) { return x.first == number(GetParam().selector); }));
    }
    void setSwitch(sensorsim::Sensor& s, int ms) {
        sensorsim::AmpLineSettings a = s.ampLine().settings();
        a.channelSwitchMs = ms;
        s.setAmpLine(a);
    }
    static bool waitHidden() {
        return testutil::waitUntil([] { return fmprolaz->pnWait->isHidden(); }, std::chrono::seconds(10));
    }
};

TEST_P(ChannelChoice, SwitchesAsksForAnUnsavedLineAndGivesTheWindowBackOnFailure) {
    const ChannelCase c = GetParam();
    lma_timescale = 0.1;                        // the refresh wait gives up after 3 s
    const testutil::LinkTimesScaled linkTimes;  // the failed write's reply time-outs too
    platform::DialogResponder answers;
    sensorsim::Sensor& s = startLive(sensorConfig(350, c.model));
    openEditor();
    ASSERT_FALSE(fmprolaz->rg3dch->isHidden()) << "the channel group shows while live";
    const int first = shownChannel();
    ASSERT_NE(first, c.chosen);

    // The channel on show: nothing is written, nothing waits.
    const int before = selectorWrites(s);
    choose(first);
    EXPECT_EQ(selectorWrites(s), before);
    EXPECT_TRUE(fmprolaz->pnWait->isHidden());

    // An unsaved line, answered No: not written; the channel follows some time later.
    setSwitch(s, 100);
    typeLine();
    answers.answer(platform::DialogAnswer::No);
    const int saves = s.flashSaves();
    choose(c.chosen);
    EXPECT_EQ(answers.texts(), std::vector<std::string>{msg(152)});
    EXPECT_FALSE(fmprolaz->pnWait->isHidden()) << "the wait panel covers the window";
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), platform::Format("Channel: %d OK", c.chosen));
    EXPECT_FALSE(prlzState.prlz_modified);
    ASSERT_TRUE(waitHidden());
    EXPECT_EQ(shownChannel(), c.chosen);
    EXPECT_TRUE(fot_file->fl_pomeha_lock);
    EXPECT_EQ(s.flashSaves(), saves) << "No writes nothing";
    EXPECT_NE(sensorLine(s)[0], kTyped[0]);

    // Answered Yes: the line is written and saved to flash before the switch back.
    typeLine();
    answers.answer(platform::DialogAnswer::Yes);
    const std::size_t from = s.ampLine().writes().size();
    choose(first);
    EXPECT_GT(s.flashSaves(), saves);
    const Writes w = s.ampLine().writes();
    const std::size_t save = find(w, number("fl_my"), 30, from),
                      sel = find(w, number(c.selector), first, from);
    EXPECT_LT(sel, w.size());
    EXPECT_LT(save, sel) << "saved before the switch";
    ASSERT_TRUE(waitHidden());
    EXPECT_EQ(shownChannel(), first);

    // A failed write: the window is given back at once, no refresh wait.
    sensorsim::Faults f;
    f.silentWriteRegister = number(c.selector);
    s.setFaults(f);
    choose(c.chosen);
    EXPECT_TRUE(fmprolaz->pnWait->isHidden());
    EXPECT_FALSE(fmprolaz->trefreshdata->isActive());
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), msg(14));
    s.setFaults({});

    // A sensor that never switches: the wait gives up with "Ошибка связи".
    setSwitch(s, -1);
    choose(c.chosen);
    EXPECT_FALSE(fmprolaz->pnWait->isHidden());
    ASSERT_TRUE(waitHidden());
    EXPECT_FALSE(fmprolaz->trefreshdata->isActive());
    EXPECT_EQ(fmprolaz->sb1->text().toStdString(), msg(14));
    EXPECT_EQ(shownChannel(), first);
}

// The channel group of the live 3D sensor: the five buttons, the one on show checked. With
// KAV_SHOT_DIR set the editor's picture is kept there for a look.
TEST_F(EditorSensor, ChannelGroupOfTheLive3dSensor) {
    platform::DialogResponder answers;
    startLive(sensorConfig(350, 16));
    openEditor();
    ASSERT_FALSE(fmprolaz->rg3dch->isHidden());
    const int shown = fot_file->parWord(regmap::reg);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(fmprolaz->rbc[static_cast<std::size_t>(i)]->isVisibleTo(fmprolaz)) << i + 1;
        EXPECT_EQ(fmprolaz->rbc[static_cast<std::size_t>(i)]->isChecked(), i + 1 == shown) << i + 1;
    }
    EXPECT_TRUE(fmprolaz->ed3dch->isHidden()) << "the 64-beam field is not the 3D sensor's";
    // The whole group in the window, over no other control.
    const QRect group = fmprolaz->rg3dch->geometry();
    EXPECT_TRUE(fmprolaz->rect().contains(group));
    for (QWidget* w : fmprolaz->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != fmprolaz->rg3dch && w != fmprolaz->pnWait && w->isVisibleTo(fmprolaz)) {
            EXPECT_FALSE(group.intersects(w->geometry())) << w->objectName().toStdString();
        }
    const QImage shot = fmprolaz->grab().toImage();
    EXPECT_EQ(shot.height(), fmprolaz->height() * shot.devicePixelRatio());
    if (const char* dir = std::getenv("KAV_SHOT_DIR"))
        shot.save(QString::fromUtf8(dir) + "/editor-live-3d.png");
}

// The channel group of the live multi-channel sensors stands beside "Записать в датчик", its
// buttons' digits whole, and the window's other controls keep clear of it. With KAV_SHOT_DIR set
// the pictures are kept there for a look.
TEST_P(ChannelChoice, GroupStandsBesideTheWriteButton) {
    platform::DialogResponder answers;
    startLive(sensorConfig(350, GetParam().model));
    openEditor();
    ASSERT_FALSE(fmprolaz->rg3dch->isHidden());
    const QRect group = fmprolaz->rg3dch->geometry(), write = fmprolaz->btwpr->geometry();
    EXPECT_GT(group.left(), write.right());
    EXPECT_LE(group.left() - write.right(), 12) << "right beside the button";
    EXPECT_TRUE(group.top() <= write.top() && group.bottom() >= write.bottom()) << "level with it";
    EXPECT_GE(group.width(), 140);
    for (const std::string& f : lmatest::editorLayoutFaults(fmprolaz)) ADD_FAILURE() << f;
    layoutcheck::keepPicture(fmprolaz, GetParam().model == 16 ? "editor-live-3d" : "editor-live-64");
}

INSTANTIATE_TEST_SUITE_P(Models, ChannelChoice,
                         ::testing::Values(ChannelCase{16, 3, "reg_w"}, ChannelCase{33, 64, "nch"}),
                         [](const auto& info) { return "model" + std::to_string(info.param.model); });

}  // namespace
