// The README's way to the factory windows and the source generator, followed as it is written: the
// line it puts into configs/xxx.txt, the monitor opened from the main window, and each key of its
// table pressed in the monitor, which must open the window of the title the table gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QPushButton>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/wait.h"
#include "monitor/monitor_sim_fixture.h"
#include "platform/textfile.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHeading = "## Factory windows and the source generator";

struct KeyRow {
    std::string key;    // as the README writes it: "Ctrl+M"
    std::string title;  // the window's title, the first quoted text of the row
};

struct Walk {
    std::string xxxLine;
    std::vector<KeyRow> keys;
};

// The section's lines, from its heading to the next.
std::vector<std::string> sectionLines() {
    std::vector<std::string> lines, section;
    EXPECT_TRUE(platform::readTextLines(std::string(KAV_SOURCE_DIR) + "/README.md", lines));
    bool in = false;
    for (const std::string& l : lines) {
        if (l.rfind("## ", 0) == 0) in = l == kHeading;
        if (in) section.push_back(l);
    }
    return section;
}

Walk readWalk() {
    Walk walk;
    const std::regex echo(R"(^\s*echo (.+) > build/configs/xxx\.txt\s*$)");
    const std::regex row(R"re(^\| ([A-Za-z]+\+[A-Z]) \| "([^"]+)")re");
    for (const std::string& l : sectionLines()) {
        std::smatch m;
        if (std::regex_search(l, m, echo))
            walk.xxxLine = m[1];
        else if (std::regex_search(l, m, row))
            walk.keys.push_back({m[1], m[2]});
    }
    return walk;
}

class ReadmeWalk : public monitortest::MonitorOnSim {};

TEST_F(ReadmeWalk, EachKeyOfTheTableOpensTheWindowItNamesFromTheMonitor) {
    const Walk walk = readWalk();
    ASSERT_FALSE(walk.xxxLine.empty()) << "the README's line for configs/xxx.txt, under " << kHeading;
    ASSERT_FALSE(walk.keys.empty()) << "the README's table of keys, under " << kHeading;

    connectTo(sensorConfig(350));
    writeConfig("xxx.txt", {walk.xxxLine});
    // "Монитор" in the main window.
    form->monitor->click();
    ASSERT_TRUE(
        testutil::waitUntil([] { return Form7.built() && Form7->isVisible(); }, 10s, "the monitor shown"));

    for (const KeyRow& k : walk.keys) {
        SCOPED_TRACE(k.key + " " + k.title);
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(k.key));
        ASSERT_EQ(sequence.count(), 1);
        QString title;
        const testutil::ActWhen closer(
            "a window shown modal", [] { return QApplication::activeModalWidget() != nullptr; },
            [&] {
                title = QApplication::activeModalWidget()->windowTitle();
                testutil::endActiveModal();
            },
            10s, testutil::endActiveModal, 10ms);
        ASSERT_TRUE(Form7->runShortcut(sequence[0].toCombined()));
        ASSERT_TRUE(testutil::waitUntil([&] { return Form7->fmsm == nullptr && closer.acted(); }, 10s,
                                        "the window shown and closed"));
        EXPECT_EQ(title.toStdString(), k.title);
    }
}

}  // namespace
