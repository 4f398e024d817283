// The folders' one-way rule, read from the sources: the link and the platform include no window
// folder, and the windows outside the main window's folder see it only through its face (the
// program state and the few helpers that are no window). The window libraries link each other
// (the main window creates every window), so the linker cannot keep this rule; this test does.
// The house rules that no compiler checks are read the same way: dialogs and file writes go
// through the platform, where tests answer them and files survive a crash; nothing above the
// link sleeps or leans on a zero-length timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kWindowFolders[] = {"mainwindow",  "monitor", "service", "production",
                                      "testwindows", "lmaline", "app"};
const char* const kLowerWindowFolders[] = {"monitor", "service", "production", "testwindows", "lmaline"};
// What the lower windows may include from the main window's folder.
const std::set<std::string> kMainWindowFace = {"program_state.h", "busy_gate.h", "config_log.h",
                                               "cnf_writer.h"};

struct Include {
    std::string file;
    int line;
    std::string folder;  // "mainwindow" of "mainwindow/main_form.h"
    std::string name;    // "main_form.h"
};

std::vector<Include> includesUnder(const fs::path& dir) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"/]+)/([^"]+)\")");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int n = 1; std::getline(in, text); ++n) {
            std::smatch m;
            if (std::regex_search(text, m, kInclude))
                found.push_back({fs::relative(entry.path(), KAV_SOURCE_DIR).string(), n, m[1], m[2]});
        }
    }
    return found;
}

// A source line that breaks a house rule.
struct Breach {
    std::string file;
    int line;
    std::string text;
};

bool isSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp";
}

// The lines under src/ outside the `allowed` folders and files (paths below src/) that match
// `rule`, comments and string literals left out.
std::vector<Breach> breachesOutside(const std::vector<std::string>& allowed, const std::regex& rule,
                                    const std::set<std::string>& allowedFiles = {}) {
    static const std::regex kStringLiteral(R"("([^"\\]|\\.)*")");
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    std::vector<Breach> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !isSource(entry.path())) continue;
        const std::string below = fs::relative(entry.path(), src).generic_string();
        bool skip = allowedFiles.count(below) > 0;
        for (const std::string& folder : allowed) skip = skip || below.rfind(folder + "/", 0) == 0;
        if (skip) continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int n = 1; std::getline(in, text); ++n) {
            const std::string code =
                std::regex_replace(text.substr(0, text.find("//")), kStringLiteral, "\"\"");
            if (std::regex_search(code, rule)) found.push_back({"src/" + below, n, text});
        }
    }
    return found;
}

std::string where(const Breach& b) {
    return b.file + ":" + std::to_string(b.line) + ": " + b.text;
}

std::string where(const Include& inc) {
    return inc.file + ":" + std::to_string(inc.line) + " includes " + inc.folder + "/" + inc.name;
}

TEST(FolderRule, LinkAndPlatformIncludeNoWindowFolder) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    int scanned = 0;
    for (const char* ground : {"platform", "link"}) {
        for (const Include& inc : includesUnder(src / ground)) {
            ++scanned;
            for (const char* window : kWindowFolders) EXPECT_NE(inc.folder, window) << where(inc);
        }
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << src;
}

TEST(FolderRule, LowerWindowsSeeTheMainWindowOnlyThroughItsFace) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    int scanned = 0;
    for (const char* lower : kLowerWindowFolders) {
        for (const Include& inc : includesUnder(src / lower)) {
            ++scanned;
            if (inc.folder == "mainwindow") {
                EXPECT_TRUE(kMainWindowFace.count(inc.name)) << where(inc);
            }
        }
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << src;
}

// The factory station is no window: it sees the main window only through its face and the
// monitor only through the snapshot object, and it makes no widget. The production window and the
// factory test windows each stand on it, never on one another.
const std::set<std::string> kFactoryMayInclude = {"monitor/fot_file.h"};

TEST(FolderRule, TheFactoryStationIncludesNoWindow) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    int scanned = 0;
    for (const Include& inc : includesUnder(src / "factory")) {
        ++scanned;
        const bool window = std::find(std::begin(kWindowFolders), std::end(kWindowFolders), inc.folder) !=
                            std::end(kWindowFolders);
        if (!window || kFactoryMayInclude.count(inc.folder + "/" + inc.name)) continue;
        EXPECT_TRUE(inc.folder == "mainwindow" && kMainWindowFace.count(inc.name)) << where(inc);
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << src / "factory";
    const std::regex widgets(
        R"(^\s*#\s*include\s*[<"](QtWidgets|QWidget|QDialog|QCheckBox|QComboBox|QLineEdit|)"
        R"(QLabel|QPushButton|QTabWidget|QProgressBar|QRadioButton|QApplication|platform/ui/))");
    for (const auto& entry : fs::recursive_directory_iterator(src / "factory")) {
        if (!entry.is_regular_file() || !isSource(entry.path())) continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int n = 1; std::getline(in, text); ++n)
            EXPECT_FALSE(std::regex_search(text, widgets))
                << entry.path().string() << ":" << n << ": " << text;
    }
}

TEST(FolderRule, FactoryWindowsStandOnTheStationNotOnEachOther) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    // The steps reach the monitor through the station: of the monitor's folder a factory window
    // includes only the station's face of it and the snapshot object.
    const std::set<std::string> monitorFace = {"station_face.h", "fot_file.h"};
    for (const char* window : {"production", "testwindows"})
        for (const Include& inc : includesUnder(src / window))
            if (inc.folder == "monitor") {
                EXPECT_TRUE(monitorFace.count(inc.name)) << where(inc);
            }
    for (const Include& inc : includesUnder(src / "production"))
        EXPECT_NE(inc.folder, "testwindows") << where(inc);
    for (const Include& inc : includesUnder(src / "testwindows")) {
        EXPECT_NE(inc.folder, "production") << where(inc);
        if (inc.folder != "testwindows") continue;
        // A window's header (fm*.h) is included by that window's own files only; the frame the
        // windows share is no window.
        const std::string own = fs::path(inc.file).stem().string();
        const std::string other = fs::path(inc.name).stem().string();
        if (other.rfind("fm", 0) == 0) {
            EXPECT_EQ(own.rfind(other, 0), 0u) << where(inc);
        }
    }
}

// The line tools reach the monitor through their face (monitor/line_tools_face.h) and use its
// data objects, the snapshot and the view's data; the production window's tables they take from
// the factory, never from that window.
TEST(FolderRule, TheLineToolsSeeTheMonitorOnlyThroughTheirFace) {
    const fs::path src = fs::path(KAV_SOURCE_DIR) / "src";
    const std::set<std::string> monitorFace = {"line_tools_face.h", "fot_file.h", "fot_wiev.h"};
    int scanned = 0;
    for (const Include& inc : includesUnder(src / "lmaline")) {
        ++scanned;
        if (inc.folder == "monitor") {
            EXPECT_TRUE(monitorFace.count(inc.name)) << where(inc);
        }
        EXPECT_NE(inc.folder, "production") << where(inc);
    }
    EXPECT_GT(scanned, 0) << "no sources found under " << src / "lmaline";
}

// A message box or a file dialog that no test can answer, and a file written past the
// crash-safe Windows-1251 writer: outside the platform these go through platform/dialogs.h and
// platform/textfile.h.
TEST(HouseRule, DialogsAndFileWritesGoThroughThePlatform) {
    const std::regex rule(
        R"(\b(QMessageBox|QFileDialog|QSaveFile|ofstream|fopen)\b|\b(QIODevice|QFile)::(WriteOnly|ReadWrite|Append)\b)");
    for (const Breach& b : breachesOutside({"platform"}, rule)) ADD_FAILURE() << where(b);
}

// The pauses the program keeps are the platform's (pauseWithMessages, preciseWaitMs); work that
// waits for the event loop goes through platform::runLater. Only the platform and the link,
// which pace the line, sleep outright.
TEST(HouseRule, NoSleepAndNoZeroLengthTimerAboveTheLink) {
    const std::regex rule(
        R"(\b(sleep_for|sleep_until|usleep|nanosleep|msleep)\b|\bsingleShot\s*\(\s*0\s*(ms)?\s*,|\b(setInterval|start|startTimer)\s*\(\s*0\s*(ms)?\s*[,)])");
    for (const Breach& b : breachesOutside({"platform", "link"}, rule)) ADD_FAILURE() << where(b);
}

// Model codes and command codes have one home each: src/link/devtypes.h (devmodel) and
// src/link/sensorcmd.h. Elsewhere no constant is defined as a model or command code, no model is
// compared with the 3D or the 64-beam sensor's bare code, and no bare code is written to the
// command register.
TEST(HouseRule, ModelAndCommandCodesHaveOneHome) {
    const std::regex rule(R"(\bconstexpr\b[^=;(]*\bk\w*(Model|Cmd(?!ln))\w*\s*=\s*[0-9])"
                          R"(|\b(model|man_tip|mdl|tip|\w+\.model|\w+->model)\s*(==|!=)\s*(16|33)\b)"
                          R"(|\bfl_my\w*\s*,\s*[0-9])");
    for (const Breach& b :
         breachesOutside({}, rule, {"link/devtypes.h", "link/sensorcmd.h", "link/regmap.cpp"}))
        ADD_FAILURE() << where(b);
}

// A message the catalogue's msgno names is called by that name everywhere, so that a reader
// finds every place that shows it.
TEST(HouseRule, NamedMessagesAreCalledByTheirNames) {
    std::ifstream in(fs::path(KAV_SOURCE_DIR) / "src/link/msgtab.h");
    std::string text, numbers;
    bool inside = false;
    static const std::regex kNamed(R"(^\s*constexpr\s+int\s+k\w+\s*=\s*(\d+)\s*;)");
    while (std::getline(in, text)) {
        if (text.rfind("namespace msgno", 0) == 0) inside = true;
        if (!inside) continue;
        if (text.rfind("}", 0) == 0) break;
        std::smatch m;
        if (std::regex_search(text, m, kNamed)) numbers += (numbers.empty() ? "" : "|") + m[1].str();
    }
    ASSERT_FALSE(numbers.empty()) << "no message numbers named in src/link/msgtab.h";
    const std::regex rule(R"(\bmsg\(\s*()" + numbers + R"()\s*[,)])");
    for (const Breach& b : breachesOutside({}, rule)) ADD_FAILURE() << where(b);
}

// A sensor command goes through the link's one command routine (sensorCommand), which knows the
// argument, the code and the result reads: nowhere else is the command register written.
// Mentions stay free: the CNF writer writes script text and the firmware loader builds a boot
// frame, neither a write through the program's write routines.
TEST(HouseRule, SensorCommandsGoThroughTheLinksCommandRoutine) {
    const std::regex rule(
        R"(\b\w*(write|Write|wr)\w*\s*\(\s*(static_cast<[^>]*>\s*\(\s*)?(regmap::)?fl_my(_alt)?\b)");
    for (const Breach& b : breachesOutside({"link"}, rule)) ADD_FAILURE() << where(b);
}

// The link's requests (r, w, the echo frames, the HART frames, its own blocking pair) are made by
// the link's routines in src/link only; elsewhere the program asks through those routines. The
// link's fields and its queue handling (nd0, DelItem, sconnect) stay open to all.
TEST(HouseRule, NoLinkRequestOutsideTheLink) {
    const std::regex rule(R"(\b\w*link\w*\s*(->|\.)\s*(r|w|rr|wr)\s*\()"
                          R"(|(->|\.)\s*(rsig|rspec8|rsled|rh0|wh128)\s*\()");
    for (const Breach& b : breachesOutside({"link"}, rule)) ADD_FAILURE() << where(b);
}

// Other windows reach the line editors through their methods, never through their fields or
// widgets, so that what the editor keeps and shows stays the editor's: outside src/lmaline a
// use of an editor's global is a method call.
TEST(HouseRule, TheLineEditorsAreReachedThroughTheirMethods) {
    const std::regex rule(R"(\b(fmprolaz|fmaprlz)\s*->\s*\w+\b(?!\s*\())");
    // The rule itself: a field or a widget, also as a call's argument, breaks it; a call does not.
    for (const char* breach : {"fmprolaz->fl_notclose = true;", "if (fmprolaz->cbcurln->isChecked())",
                               "fmprolaz->btautoClick(fmprolaz->btauto);"})
        EXPECT_TRUE(std::regex_search(std::string(breach), rule)) << breach;
    for (const char* call : {"fmprolaz->btautoClick();", "if (fmprolaz != nullptr && fmprolaz->isVisible())",
                             "fmaprlz->ShowModal();"})
        EXPECT_FALSE(std::regex_search(std::string(call), rule)) << call;
    for (const Breach& b : breachesOutside({"lmaline"}, rule)) ADD_FAILURE() << where(b);
}

// Register reads and writes go through the link's one face (readRegisters, writeRegisters and
// their one-word forms, with RegOptions for what differs: attempts, queue place, address, a
// register the map lacks); no folder keeps a wrapper of its own over it with another argument
// order or another sense of its result.
TEST(HouseRule, RegisterAccessHasOneFace) {
    const std::regex rule(R"(\b(readWords?|writeWords?)\s*\(|\b(manio|progio)\s*::\s*(read|write)\w*\s*\()");
    // The rule itself: the old wrappers' calls and definitions break it; the face does not.
    for (const char* breach :
         {"if (!readWord(regmap::tip, v, 20)) return;", "ok = writeWords(reg, w, 2, 20);",
          "bool readWords(int reg, std::uint16_t* values, int count, int attempts);",
          "manio::write(regmap::kk01, 0);", "manio::readBlock(regmap::rez_test, t, 5)",
          "progio::read(nd, adr, 1, &v, 1, 10) != 0", "progio::writeOne(nd, adr, v, 1, 10)"})
        EXPECT_TRUE(std::regex_search(std::string(breach), rule)) << breach;
    for (const char* face :
         {"readRegister(regmap::tip, v, manio::kMapped)", "writeRegisters(reg, w, 2, {.attempts = 20})",
          "manio::search(com, nd);", "progio::current()", "queueWrite(reg, &v, 1)"})
        EXPECT_FALSE(std::regex_search(std::string(face), rule)) << face;
    for (const Breach& b : breachesOutside({"link"}, rule)) ADD_FAILURE() << where(b);
}

}  // namespace
