// The README's way to the factory windows and the source generator, followed as it is written: for
// each line it puts into configs/xxx.txt, the monitor opened from the main window and each key of
// that line's table pressed in the monitor, which must open the window of the title the table gives.
// On a fresh configs/ every box a window shows must be one the README quotes; with the files the
// README gives put in place by its own commands, no window shows a box, and each writes into
// configs/, on opening and when its folders change, exactly the files the table says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "monitor/monitor_sim_fixture.h"
#include "platform/textfile.h"
#include "platform/ui/form.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHeading = "## Factory windows and the source generator";

// The operation log is written by every window as it logs; it is no window's settings.
constexpr const char* kLog = "log.txt";

using FileSet = std::set<std::string>;

struct KeyRow {
    std::string key;    // as the README writes it: "Ctrl+M"
    std::string title;  // the window's title, the first quoted text of the row
    FileSet opening;    // the files it writes on opening
    FileSet folder;     // the files it writes when its folders change
};

// One line for configs/xxx.txt, the commands that put its files in place and its table of keys.
struct Walk {
    std::string xxxLine;
    std::vector<std::string> commands;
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

// Runs of blanks and line ends as one blank: the README wraps its prose, quotes included.
std::string oneBlank(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

std::string sectionText() {
    std::string text;
    for (const std::string& l : sectionLines()) text += l + "\n";
    return oneBlank(text);
}

FileSet fileNames(const std::string& cell) {
    static const std::regex name(R"([A-Za-z0-9_]+\.(txt|cfg))");
    FileSet names;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream in(row);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) out.push_back(cell);
    return out;
}

// The walks in the section's order: a line that puts a word into configs/xxx.txt begins one; the
// command lines (indented) that name build/configs/ after it and the rows of keys are its own.
std::vector<Walk> readWalks() {
    std::vector<Walk> walks;
    const std::regex echo(R"(^    echo (\S+) > build/configs/xxx\.txt\s*$)");
    const std::regex row(R"re(^\| ([A-Za-z]+\+[A-Z]) \| "([^"]+)")re");
    for (const std::string& l : sectionLines()) {
        std::smatch m;
        if (std::regex_search(l, m, echo)) {
            walks.push_back({m[1], {}, {}});
        } else if (walks.empty()) {
            continue;
        } else if (l.rfind("    ", 0) == 0 && l.find("build/configs/") != std::string::npos) {
            walks.back().commands.push_back(l);
        } else if (std::regex_search(l, m, row)) {
            const std::vector<std::string> c = cells(l);
            EXPECT_GE(c.size(), 4u) << "a row of keys without the columns of what the window writes: " << l;
            if (c.size() < 4) continue;
            walks.back().keys.push_back({m[1], m[2], fileNames(c[2]), fileNames(c[3])});
        }
    }
    return walks;
}

// Each file of the folder with its time of writing and its bytes.
using Files = std::map<std::string, std::pair<fs::file_time_type, std::string>>;

Files filesIn(const fs::path& dir) {
    Files files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string bytes;
        platform::readFileBytes(e.path(), bytes);
        files[e.path().filename().string()] = {e.last_write_time(), bytes};
    }
    return files;
}

// The files made or written anew between the two looks (a save that renames a new copy over the
// old one counts, whatever it wrote).
FileSet written(const Files& before, const Files& after) {
    FileSet names;
    for (const auto& [name, file] : after) {
        if (name == kLog) continue;
        const auto was = before.find(name);
        if (was == before.end() || was->second != file) names.insert(name);
    }
    return names;
}

std::string listed(const FileSet& names) {
    std::string s = "{";
    for (const std::string& n : names) s += (s.size() > 1 ? ", " : "") + n;
    return s + "}";
}

// A window's own handling of its showing (FormShow, which may pump messages while it connects)
// runs inside this filter, so that the walk knows when the opening is over and looks at the window
// only then.
class OpeningWatch : public QObject {
public:
    OpeningWatch() { qApp->installEventFilter(this); }
    ~OpeningWatch() override { qApp->removeEventFilter(this); }
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    bool opened(const QWidget* w) const { return w != nullptr && w == opened_; }
    void forget() { opened_ = nullptr; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || inside_ || qobject_cast<QDialog*>(o) == nullptr) return false;
        inside_ = true;
        o->event(e);
        inside_ = false;
        opened_ = o;
        return true;
    }

private:
    bool inside_ = false;
    const QObject* opened_ = nullptr;
};

class ReadmeWalk : public monitortest::MonitorOnSim {
protected:
    // configs/ as a fresh clone's build has it: the repository's configs/ copied beside the
    // executable, and the walk's line in xxx.txt.
    void freshConfigs(const Walk& walk) {
        for (const auto& e : fs::directory_iterator(configs())) fs::remove_all(e.path());
        fs::copy(fs::path(KAV_SOURCE_DIR) / "configs", configs(), fs::copy_options::recursive);
        writeConfig("xxx.txt", {walk.xxxLine});
    }

    // The README's commands run by the shell from a clone whose build/configs is the program's
    // configs/, in a home of the test's own.
    void runCommands(const Walk& walk) {
        testutil::TempDir clone{"kavclone"}, home{"kavhome"};
        fs::create_directories(clone.path() / "build");
        fs::create_directory_symlink(configs(), clone.path() / "build" / "configs");
        std::string script = "set -e\n";
        for (const std::string& c : walk.commands) script += c + "\n";
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        sh.setProcessEnvironment(env);
        sh.setWorkingDirectory(QString::fromStdString(clone.path().string()));
        sh.start("/bin/sh", {"-c", QString::fromStdString(script)});
        ASSERT_TRUE(sh.waitForFinished(10000)) << "the README's commands did not end in 10 s:\n" << script;
        ASSERT_EQ(sh.exitCode(), 0) << "the README's commands failed:\n"
                                    << script << sh.readAllStandardError().toStdString();
    }

    // "Монитор" in the main window, showing the monitor again for the walk's line of xxx.txt.
    void openMonitor() {
        if (Form7.built() && Form7->isVisible()) {
            Form7->close();
            ASSERT_TRUE(testutil::waitUntil([] { return !Form7->isVisible(); }, 10s, "the monitor closed"));
        }
        form->monitor->click();
        ASSERT_TRUE(testutil::waitUntil([] { return Form7.built() && Form7->isVisible(); }, 10s,
                                        "the monitor shown"));
    }

    // What a key's window did, seen through its one showing.
    struct Showing {
        std::string title;
        std::vector<std::string> boxes;
        FileSet opening, folder, closing;
    };

    // Presses the key in the monitor; once the window is open, moves each of its folder fields to
    // a new folder, then closes it.
    Showing press(const KeyRow& k) {
        Showing s;
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(k.key));
        EXPECT_EQ(sequence.count(), 1);
        if (sequence.count() != 1) return s;
        OpeningWatch watch;
        testutil::TempDir folders{"kavfolders"};
        dialogs.clear();
        const Files before = filesIn(configs());
        Files opened, moved;
        {
            const testutil::CloseEachShowing closer(
                "the window of " + k.key + " shown modal",
                [&] { return watch.opened(QApplication::activeModalWidget()); },
                [&] {
                    QWidget* w = QApplication::activeModalWidget();
                    s.title = w->windowTitle().toStdString();
                    s.boxes = dialogs.texts();
                    opened = filesIn(configs());
                    int n = 0;
                    for (platform::DirectoryEdit* e : w->findChildren<platform::DirectoryEdit*>()) {
                        const fs::path to = folders.path() / ("folder" + std::to_string(++n));
                        fs::create_directories(to);
                        e->setText(QString::fromStdString(to.string()));
                        emit e->editingFinished();
                    }
                    moved = filesIn(configs());
                    testutil::endActiveModal();
                },
                1, 30s, testutil::endActiveModal, 10ms);
            EXPECT_TRUE(Form7->runShortcut(sequence[0].toCombined()));
            EXPECT_TRUE(testutil::waitUntil([&] { return Form7->fmsm == nullptr && closer.showings() > 0; },
                                            30s, "the window of " + k.key + " shown and closed"));
        }
        if (opened.empty() || moved.empty()) return s;
        s.opening = written(before, opened);
        s.folder = written(opened, moved);
        s.closing = written(moved, filesIn(configs()));
        return s;
    }

    void startOnTheSimulator() {
        connectTo(sensorConfig(350));
        ASSERT_FALSE(walks.empty()) << "the README's line for configs/xxx.txt, under " << kHeading;
        for (const Walk& w : walks)
            ASSERT_FALSE(w.keys.empty())
                << "the README's table of keys for " << w.xxxLine << ", under " << kHeading;
    }

    const std::vector<Walk> walks = readWalks();
};

TEST_F(ReadmeWalk, AFreshConfigsShowsOnlyTheBoxesTheReadmeQuotes) {
    startOnTheSimulator();
    const std::string text = sectionText();
    std::size_t boxes = 0;
    for (const Walk& walk : walks) {
        freshConfigs(walk);
        openMonitor();
        for (const KeyRow& k : walk.keys) {
            SCOPED_TRACE(walk.xxxLine + ": " + k.key + " " + k.title);
            const Showing s = press(k);
            EXPECT_EQ(s.title, k.title);
            boxes += s.boxes.size();
            for (const std::string& box : s.boxes)
                EXPECT_NE(text.find(oneBlank(box)), std::string::npos)
                    << "a box the README does not quote: \"" << box << "\"";
        }
    }
    EXPECT_GT(boxes, 0u) << "no window showed a box about a file a fresh configs/ lacks";
}

TEST_F(ReadmeWalk, EachKeyOfTheTableOpensTheWindowItNamesQuietlyAndItWritesWhatTheTableSays) {
    startOnTheSimulator();
    for (const Walk& walk : walks) {
        freshConfigs(walk);
        runCommands(walk);
        if (HasFatalFailure()) return;
        openMonitor();
        for (const KeyRow& k : walk.keys) {
            SCOPED_TRACE(walk.xxxLine + ": " + k.key + " " + k.title);
            const Showing s = press(k);
            EXPECT_EQ(s.title, k.title);
            for (const std::string& box : s.boxes)
                ADD_FAILURE() << "a box with the README's files in place: \"" << box << "\"";
            EXPECT_EQ(listed(s.opening), listed(k.opening)) << "the files written on opening";
            EXPECT_EQ(listed(s.folder), listed(k.folder)) << "the files written when its folders changed";
            EXPECT_EQ(listed(s.closing), "{}") << "the files written on closing";
        }
    }
}

}  // namespace
