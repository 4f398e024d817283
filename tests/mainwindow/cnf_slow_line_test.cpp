// A script on a slow radio line whose replies come seconds late, the reply time set for it in the
// port settings as a user of such a line sets it: the script's first commands, made before any
// late reply could show the link how late the line delivers, still reach the sensor and are
// reported done.
#include <QLineEdit>
#include <algorithm>
#include <chrono>

#include "cnf_fixture.h"
#include "common/sim_record.h"
#include "mainwindow/cnf_interpreter.h"
#include "mainwindow/fm_com.h"

namespace cnftest {
namespace {

// The line's lateness (real time: the simulator holds the replies back by the clock) and the
// extra reply time that covers it with some to spare. The seed holds back every reply to the
// fourth write's first ten tries, and none before: without the setting, its tries are spent
// before any late reply has come.
constexpr sensorsim::LateReplies kSlowRadio{60, 1000, 3000, 1314};
constexpr const char* kReplyTimeForIt = "3500";

class CnfOnASlowLine : public CnfOnSim {};

TEST_F(CnfOnASlowLine, TheFirstCommandsSurviveWithTheReplyTimeSetForTheLine) {
    // "Опции" > "Настройки порта": the extra reply time typed in, then OK.
    fmCom->FormActivate();
    fmCom->edDelayCom->setText(QString::fromLatin1(kReplyTimeForIt));
    fmCom->Button1Click();

    struct Write {
        std::uint16_t reg, value;
    };
    const Write writes[] = {{300, 4101}, {301, 4102}, {300, 4103}, {301, 4104}, {302, 4105}};
    std::vector<std::string> script{"d5"};
    for (const Write& w : writes)
        script.push_back("w" + std::to_string(w.reg) + "," + std::to_string(w.value));
    script.push_back("r300");
    script.push_back("r302");

    sim.bus.setLateReplies(kSlowRadio);
    const std::string file = writeScript(script);
    sim.bus.startRecord();
    const std::size_t before = oplog->str1().size();
    form->DoCnf(file);
    sim.bus.setLateReplies({});
    const std::vector<std::string> log(oplog->str1().begin() + static_cast<std::ptrdiff_t>(before),
                                       oplog->str1().end());

    EXPECT_EQ(lastScriptExitStatus(), cnfexit::kAllDone) << testing::PrintToString(log);
    EXPECT_FALSE(has(log, msg(26))) << "a command reported a link error";
    for (const Write& w : writes)
        EXPECT_TRUE(has(log, "W" + std::to_string(w.reg) + "," + std::to_string(w.value))) << w.value;
    EXPECT_EQ(sensor5->reg(300), 4103);
    EXPECT_EQ(sensor5->reg(301), 4104);
    EXPECT_EQ(sensor5->reg(302), 4105);
    EXPECT_TRUE(has(log, "R300=4103"));
    EXPECT_TRUE(has(log, "R302=4105"));
    // The line did hold the commands' replies back.
    const auto record = sim.bus.record();
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [](const sensorsim::SensorBus::Exchange& e) {
        return e.answered && *e.answered - e.taken >= std::chrono::milliseconds(kSlowRadio.minMs);
    })) << "no reply came late";
}

TEST_F(CnfOnASlowLine, ADeviceLineOnACleanLineCostsNoReplyTime) {
    // The sensor answers at once: the reply time set for a slow line must not hold the script up.
    fmCom->FormActivate();
    fmCom->edDelayCom->setText(QString::fromLatin1(kReplyTimeForIt));
    fmCom->Button1Click();
    const std::string file = writeScript({"d5", "r300", "d5", "r300", "d5"});
    sim.bus.startRecord();
    form->DoCnf(file);
    EXPECT_EQ(lastScriptExitStatus(), cnfexit::kAllDone);

    // No request for this long after a reply: a connection's fixed pause is far shorter.
    constexpr auto kLongestIdle = std::chrono::milliseconds(500);
    const auto record = sim.bus.record();
    ASSERT_GE(record.size(), 5u);
    const std::string all = testutil::describeRecord(record, record.front().taken);
    for (std::size_t i = 1; i < record.size(); ++i) {
        ASSERT_TRUE(record[i - 1].answered) << all;
        EXPECT_LT(record[i].taken - *record[i - 1].answered, kLongestIdle)
            << "the line lay idle before request " << i << ": " << all;
    }
}

}  // namespace
}  // namespace cnftest
