// A wait of the program on the link that goes on for seconds says in the link log, while it runs,
// what it waits for and how long so far, every few seconds; a short one says nothing.
#include <functional>
#include <regex>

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
