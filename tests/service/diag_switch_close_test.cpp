// The diagnostics window closed, or the program ended, at each moment of a switch of the sensor's
// mode (emulation on, a forced output current): a write whose reply never came may have been
// taken, and the sensor is left as the window found it. Each close is placed by what the simulator
// took of the switch and what the program has taken of the reply, not by timing; the sensor is
// judged by its own registers and the simulator's record.
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/connect_fixture.h"
#include "common/link_time_scale.h"
#include "common/sim_record.h"
#include "link/msgtab.h"
#include "link/titem.h"
#include "service/fm_diag.h"

namespace diagswitchtest {
namespace {

using Exchange = sensorsim::SensorBus::Exchange;

constexpr int kAddress = 5;
constexpr int kEmulMode = 32, kCapture = 15, kEmulDist = 40, kDistance = 0, kSetCurrent = 488;
constexpr int kEmulationModel = 1, k3dModel = 16, kTwoWireModel = 30;
constexpr int kWrite = 16, kRead = 3;
// A held reply comes this long after its frame: well after the close that waits for the frame to
// be taken, so that the close surely comes before the reply.
constexpr int kHeldReplyMs = 5000;
// Requests a sensor on a line that is down ignores: every one the case makes.
constexpr int kLineDown = 1000000;

enum class Moment {
    OnTheLine,     // the write taken by the sensor, its reply held back
    ReplyLost,     // the write taken, its reply lost, and sent again
    GivenUp,       // every reply lost: the program had the write as failed before the close
    AfterTheReply  // the program has the write's reply: the pause after it
};
enum class Way { CloseWindow, CloseBox, EndProgram };

// A frame of the switch: function, first register, and the value written (-1 any, or a read).
struct Frame {
    int function;
    int reg;
    int value = -1;
    int count = -1;  // a read's register count (-1 any)
    bool is(const sensorsim::Request& q) const {
        return q.kind == sensorsim::RequestKind::Modbus && q.address == kAddress && q.function == function &&
               q.start == reg && (value < 0 || (!q.values.empty() && q.values[0] == value)) &&
               (count < 0 || q.count == count);
    }
};

struct SwitchClose {
    const char* tag;  // the case's name in the suite
    const char* name;
    int model;
    int version;
    Frame overtaken;  // the frame of the switch the close comes at (or after, for a pause)
    Moment moment;
    Way way;
    // The switch's next step, which a close in the pause comes before.
    Frame next{0, -1};
    // The line goes down with the close: the switch-off cannot get through.
    bool lineDownAtClose = false;
};

void PrintTo(const SwitchClose& c, std::ostream* os) {
    *os << c.name;
}

const Frame kEmulOn{kWrite, kEmulMode, 1};
const Frame kCaptureOn{kWrite, kCapture, 1};
const Frame kCalibrationDistance{kWrite, kEmulDist};
const Frame kReadBack{kRead, kDistance, -1, 2};
const Frame k3dCurrent{kWrite, kSetCurrent, 4000};
const Frame kTwoWireCurrent{kWrite, kSetCurrent, 20000};
const Frame kNone{0, -1};
constexpr bool kLineDownAtClose = true;

const SwitchClose kCases[] = {
    {"EmulModeOnTheLine", "emul_mode := 1 on the line", kEmulationModel, 350, kEmulOn, Moment::OnTheLine,
     Way::CloseWindow},
    {"EmulModeReplyLost", "emul_mode := 1 taken, its reply lost", kEmulationModel, 350, kEmulOn,
     Moment::ReplyLost, Way::CloseWindow},
    {"PauseAfterEmulMode", "the pause after emul_mode := 1", kEmulationModel, 350, kEmulOn,
     Moment::AfterTheReply, Way::CloseWindow, kCaptureOn},
    {"CaptureOnTheLine", "fl_zahv := 1 on the line", kEmulationModel, 350, kCaptureOn, Moment::OnTheLine,
     Way::CloseWindow},
    {"SettleOfFirmware29", "firmware 29: the settle after the calibration distance", kEmulationModel, 29,
     kCalibrationDistance, Moment::AfterTheReply, Way::CloseWindow, kReadBack},
    {"EmulModeOnTheLineLineDown", "emul_mode := 1 on the line, the line down from the close on",
     kEmulationModel, 350, kEmulOn, Moment::OnTheLine, Way::CloseWindow, kNone, kLineDownAtClose},
    {"EmulModeGivenUp", "emul_mode := 1 taken, every reply lost, the switch-on given up", kEmulationModel,
     350, kEmulOn, Moment::GivenUp, Way::CloseWindow},
    {"EmulModeOnTheLineCloseBox", "emul_mode := 1 on the line, the program's close box", kEmulationModel, 350,
     kEmulOn, Moment::OnTheLine, Way::CloseBox},
    {"EmulModeReplyLostUnattendedEnd", "emul_mode := 1 taken, its reply lost, the program ended unattended",
     kEmulationModel, 350, kEmulOn, Moment::ReplyLost, Way::EndProgram},
    {"ThreeDCurrentOnTheLine", "3D: set_current := 4000 on the line", k3dModel, 350, k3dCurrent,
     Moment::OnTheLine, Way::CloseWindow},
    {"TwoWireCurrentOnTheLine", "two-wire: set_current := 20000 on the line", kTwoWireModel, 350,
     kTwoWireCurrent, Moment::OnTheLine, Way::CloseWindow},
};

class SwitchOvertaken : public connecttest::ConnectTest, public ::testing::WithParamInterface<SwitchClose> {
protected:
    // The emulation's pauses and the link's reply waits at the scale, as in the window's other cases.
    testutil::ProgramTimeScale pauses{0.1};
    testutil::LinkTimesScaled linkTimes;

    // Whether the program has a write queued whose result it has not taken: a write's result,
    // once taken, leaves the queue at once, and the pause after it starts with no message between.
    static bool writeAwaited() {
        const std::lock_guard q(dev_link->cs_queue);
        for (const auto& it : dev_link->items)
            if (it->nk == reqkind::kWrite && it->fl_Stop == 0) return true;
        return false;
    }
    std::vector<Exchange> frames(const Frame& f, bool answeredOnly = false) const {
        std::vector<Exchange> out;
        for (const Exchange& e : sim.bus.record())
            if (f.is(e.request) && (!answeredOnly || e.answered)) out.push_back(e);
        return out;
    }
};

TEST_P(SwitchOvertaken, SensorIsLeftOutOfTheModeItsWriteMayHaveTaken) {
    const SwitchClose& c = GetParam();
    sensorsim::SensorConfig config = linktest::sensorAt(kAddress, c.version);
    config.model = c.model;
    config.onekoef = 2000;
    config.distance = 45000;
    auto& sensor = sim.bus.addSensor(config);
    start();
    typeAddress("5");
    form->BitBtn1Click();
    ASSERT_GE(dev_link->t_connect, 2);
    form->pc1->setCurrentWidget(form->diag);
    form->tcloseTimer();
    ASSERT_TRUE(fl_diag);

    const bool emulation = c.model == kEmulationModel;
    const int modeRegister = emulation ? kEmulMode : kSetCurrent;
    ASSERT_EQ(sensor.reg(static_cast<std::uint16_t>(modeRegister)), 0);
    const auto from = testutil::SimClock::now();
    sim.bus.startRecord();
    if (c.moment == Moment::OnTheLine)
        sensor.setFaults({.holdRegister = c.overtaken.reg, .holdMs = kHeldReplyMs});
    if (c.moment == Moment::ReplyLost || c.moment == Moment::GivenUp)
        sim.bus.setLostFrames({.replyPercent = 100});

    auto due = [&] {
        switch (c.moment) {
            case Moment::OnTheLine:
                return !frames(c.overtaken).empty();
            case Moment::ReplyLost:
                // The first frame's reply did not come, and the link sent it again.
                return frames(c.overtaken).size() >= 2;
            case Moment::AfterTheReply:
                return !frames(c.overtaken, true).empty() && !writeAwaited();
            case Moment::GivenUp:
                break;
        }
        return false;
    };
    bool replyBeforeClose = false;
    std::size_t framesBeforeClose = 0;
    auto close = [&] {
        // The line works again for the close's own writes, or goes down altogether.
        sensor.setFaults(c.lineDownAtClose ? sensorsim::Faults{.dropReplies = kLineDown}
                                           : sensorsim::Faults{});
        sim.bus.setLostFrames({});
        replyBeforeClose = !frames(c.overtaken, true).empty();
        framesBeforeClose = sim.bus.record().size();
        switch (c.way) {
            case Way::CloseWindow:
                FmDiag->Close();
                break;
            case Way::CloseBox:
                form->close();
                break;
            case Way::EndProgram:
                form->endProgram();
                break;
        }
    };
    auto press = [&] {
        if (c.model == kTwoWireModel)
            FmDiag->rg2wemulItems[2]->click();
        else
            FmDiag->sbEmul->click();
    };
    if (c.moment == Moment::GivenUp) {
        {
            // The switch-on ends by itself once the link has given up on the write.
            const testutil::GiveUpAfter bound("the switch-on to give up on its write",
                                              std::chrono::seconds(60), close);
            press();
        }
        EXPECT_FALSE(fl_emul) << "the program had the switch-on as failed";
        close();
    } else {
        const testutil::ActWhen closeAt(std::string("the close at: ") + c.name, due, close,
                                        std::chrono::seconds(30));
        press();
        ASSERT_TRUE(closeAt.acted());
    }

    const std::vector<Exchange> record = sim.bus.record();
    SCOPED_TRACE("the record: " + testutil::describeRecord(record, from));
    // The close came where the case places it.
    if (c.moment == Moment::AfterTheReply) {
        EXPECT_TRUE(replyBeforeClose);
        for (std::size_t i = 0; i < framesBeforeClose && i < record.size(); ++i)
            EXPECT_FALSE(c.next.is(record[i].request)) << "the switch's next step came before the close";
    } else {
        EXPECT_FALSE(replyBeforeClose) << "the write's reply came before the close";
    }
    if (c.lineDownAtClose) {
        // The switch-off did not get through: the program says the sensor may still emulate, in
        // its state and, with the window gone, in the log, with the way to end it.
        EXPECT_EQ(sensor.reg(kEmulMode), 1);
        EXPECT_TRUE(fl_emul);
        EXPECT_EQ(
            logCount("Режим эмуляции датчика 5 не выключен: нет связи. Выключите его кнопкой \"ЭМУЛ.\" на "
                     "странице диагностики."),
            1);
        sensor.setFaults({});
        return;
    }
    // The sensor, by its own register and by the record: the switch's last write was followed by
    // one that took the mode back.
    EXPECT_EQ(sensor.reg(static_cast<std::uint16_t>(modeRegister)), 0) << "the sensor was left in the mode";
    std::ptrdiff_t lastOn = -1, lastOff = -1;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const sensorsim::Request& q = record[i].request;
        if (q.function != kWrite || q.start != modeRegister || q.values.empty()) continue;
        (q.values[0] != 0 ? lastOn : lastOff) = static_cast<std::ptrdiff_t>(i);
    }
    EXPECT_GE(lastOn, 0) << "the switch's write never reached the sensor";
    EXPECT_GT(lastOff, lastOn) << "nothing took the mode back after the switch's last write";
    // The program's belief agrees with the sensor, and nothing was reported once the window had gone.
    EXPECT_FALSE(fl_emul);
    EXPECT_FALSE(FmDiag->currentForced());
    EXPECT_FALSE(FmDiag->releasePending());
    EXPECT_FALSE(asked(msg(14)));
    if (c.way != Way::CloseWindow) {
        EXPECT_EQ(loopEnds, std::vector<int>{0});
    }
}

INSTANTIATE_TEST_SUITE_P(EachMoment, SwitchOvertaken, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchClose>& info) {
                             return std::string(info.param.tag);
                         });

}  // namespace
}  // namespace diagswitchtest
