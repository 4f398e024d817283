// A wait of the program on the link that goes on for seconds says in the link log, while it runs,
// what it waits for and how long so far, every few seconds; a short one says nothing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/link_time_scale.h"
#include "search_fixture.h"

namespace linktest {
namespace {

// A silent sensor's tries at this scale and reply time take a few of the notices' periods.
constexpr double kScale = 0.1;
constexpr int kSlowLineReplyTime = 1500;
constexpr int kTries = 8;

class LongWaitLog : public SearchOnSim {
protected:
    // The notices among the lines, with the seconds each says.
    static std::vector<int> noticedSeconds(const std::vector<std::string>& lines, const std::string& what) {
        const std::regex notice("Ожидание ответа датчика №4: " + what + ", ([0-9]+) с");
        std::vector<int> seconds;
        for (const std::string& l : lines) {
            std::smatch m;
            if (std::regex_match(l, m, notice)) seconds.push_back(std::stoi(m[1]));
        }
        return seconds;
    }
    std::string allLines() const {
        std::string s;
        for (const std::string& l : linkLog.lines) s += "\n  " + l;
        return s;
    }

    testutil::ScaledLinkTimes scaled{kScale};
    ReplyDelay slowLine{kSlowLineReplyTime};
};

TEST_F(LongWaitLog, ALongWaitSaysWhatItWaitsForEveryFewSecondsWhileItRuns) {
    struct Case {
        const char* name;
        const char* what;  // as the notice says it
        std::function<void(tcol&)> run;
    };
    const Case cases[] = {
        {"a search of the address", "чтение регистра 5",
         [](tcol& l) {
             l.ncon = kTries;
             l.sconnect(kCom, 4, tcol::SearchMode::Search, 0, 0);
         }},
        {"a read of a register", "чтение регистра 300",
         [](tcol& l) {
             l.sconnect(kCom, 0, tcol::SearchMode::PortOnly, 0, 0);
             waitFor(l.r(4, 300, 1, 0, kTries, 0));
         }},
    };
    add(sensor(4)).setFaults(sensorsim::Faults{.silent = true});
    tcol& l = makeLink();
    for (const Case& c : cases) {
        linkLog.lines.clear();
        c.run(l);
        // Only what the link handed over while the wait ran.
        const std::vector<int> seconds = noticedSeconds(linkLog.lines, c.what);
        ASSERT_FALSE(seconds.empty()) << c.name << ": nothing said while it waited:" << allLines();
        const int every = tcol::kLongWaitNoticeMs / 1000;
        EXPECT_GE(seconds.front(), every) << c.name << allLines();
        for (std::size_t i = 1; i < seconds.size(); ++i)
            EXPECT_GE(seconds[i] - seconds[i - 1], every) << c.name << ": said too often" << allLines();
    }
}

std::int64_t ms(platform::Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The log's lines with the moment each reached it.
class TimedLog : public CaptureLog {
public:
    int Add(const std::string& S) override {
        at.push_back(platform::Clock::now());
        return CaptureLog::Add(S);
    }
    std::vector<platform::Clock::time_point> at;
};

// A reply time long enough for a command's tries to outlast a notice's period while none of them
// makes a frame ready after it: a one-register read waits 4534 ms for its reply.
constexpr int kLongReplyTime = 4500;
// The notice may come this much after its time, in the program's seconds (a busy machine).
constexpr int kNoticeLateMs = 3000;

// Commands that spend the time of a notice's period where no frame is made ready: the notice comes
// all the same, in its time and while the command still runs.
TEST_F(LongWaitLog, ACommandWaitingWhereNoFrameIsMadeReadySaysWhatItWaitsForInTime) {
    struct Case {
        const char* name;
        // Sets the line up and runs the command: a read of register 300 at address 4.
        std::function<int(tcol&, sensorsim::Sensor&)> run;
    };
    const Case cases[] = {
        // Its first two tries go out while the sensor is off the line, the third once it is back:
        // past the notice's time the command waits for the second try's reply (9 s in all).
        {"a read across a dropout of the sensor",
         [this](tcol& l, sensorsim::Sensor&) {
             sim.bus.setDropouts({{0, platform::scaledMs(8500)}});
             const int status = waitFor(l.r(4, 300, 1, 0, kTries, 0));
             sim.bus.setDropouts({});
             return status;
         }},
        // A read of register 310 goes out first and gets no reply: the read's frame, made ready
        // once that reply time is over (4.5 s), waits for the reply the line may still owe to it
        // before it goes out, past the notice's time; its own reply comes 2 s after it.
        {"a read that waits for a reply the line owes before its frame",
         [](tcol& l, sensorsim::Sensor& s) {
             s.setFaults(sensorsim::Faults{
                 .silentReadRegister = 310, .holdRegister = 300, .holdMs = platform::scaledMs(2000)});
             EXPECT_NE(l.r(4, 310, 1, 0, 1, 0), 0);
             const int status = waitFor(l.r(4, 300, 1, 0, 1, 0));
             s.setFaults({});
             return status;
         }},
    };
    sensorsim::Sensor& s = add(sensor(4));
    const ReplyDelay longReplyTime{kLongReplyTime};
    for (const Case& c : cases) {
        // Each on a link of its own: what the line showed in one case is not the next one's.
        sim.bus.settle();
        tcol& l = makeLink();
        TimedLog log;
        l.setlog(&log);
        l.sconnect(kCom, 0, tcol::SearchMode::PortOnly, 0, 0);
        const auto every = l.ccom->scaled(tcol::kLongWaitNoticeMs);
        const auto late = l.ccom->scaled(kNoticeLateMs);
        const auto start = platform::Clock::now();
        EXPECT_EQ(c.run(l, s), rezstatus::kOk) << c.name;
        const auto end = platform::Clock::now();
        std::string lines;
        for (std::size_t i = 0; i < log.lines.size(); ++i)
            lines += "\n  " + std::to_string(ms(log.at[i] - start)) + " ms: " + log.lines[i];
        const std::regex notice("Ожидание ответа датчика №4: чтение регистра 300, ([0-9]+) с");
        std::vector<int> seconds;
        std::optional<platform::Clock::time_point> first;
        for (std::size_t i = 0; i < log.lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_match(log.lines[i], m, notice)) continue;
            seconds.push_back(std::stoi(m[1]));
            if (!first) first = log.at[i];
        }
        EXPECT_TRUE(first) << c.name << ": nothing said in " << ms(end - start) << " ms" << lines;
        if (!first) continue;
        EXPECT_LE(*first - start, every + late) << c.name << ": said late" << lines;
        EXPECT_LT(*first, end) << c.name << ": said once the command was over" << lines;
        EXPECT_GE(seconds.front(), tcol::kLongWaitNoticeMs / 1000) << c.name << lines;
        for (std::size_t i = 1; i < seconds.size(); ++i)
            EXPECT_GE(seconds[i] - seconds[i - 1], tcol::kLongWaitNoticeMs / 1000)
                << c.name << ": said too often" << lines;
    }
}

TEST_F(LongWaitLog, AShortWaitSaysNothing) {
    add(sensor(4));
    tcol& l = makeLink();
    l.sconnect(kCom, 4, tcol::SearchMode::Search, 0, 0);
    ASSERT_EQ(l.t_connect, 2);
    std::uint16_t value = 0;
    EXPECT_EQ(l.rr(300, 1, &value, 4), 0);
    platform::processMessages();
    for (const std::string& line : linkLog.lines) EXPECT_EQ(line.find("Ожидание"), std::string::npos) << line;
}

}  // namespace
}  // namespace linktest
