/*
 * Tests the log object tlog against a file in a temporary folder and two in-memory line lists that
 * stand in for window memos. Each test builds a tlog on a path, adds lines, then checks three
 * places: the lines kept in memory (str1), the attached lists, and the raw bytes on disk, written
 * in Windows-1251 with CR LF. Message boxes go to a DialogResponder, whose recorded texts show
 * each write-error message. The cases cover continuing a file, muting, trimming, bounds, write
 * failures, paths that cannot be read as files, outside changes to the file, two logs on one file,
 * and finding the file whatever the case of its name.
 */
#include "link/tlog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

// A window memo's lines, as far as a log uses them.
class MemoLines : public LogView {
public:
    // Returns the index of the line just added, so the first line added gets 0.
    int Add(const std::string& S) override {
        lines.push_back(S);
        return static_cast<int>(lines.size()) - 1;
    }
    // Get and Put go through at(), so an index outside the list throws instead of reading past the
    // end.
    void Delete(int Index) override { lines.erase(lines.begin() + Index); }
    std::string Get(int Index) const override { return lines.at(static_cast<std::size_t>(Index)); }
    void Put(int Index, const std::string& S) override { lines.at(static_cast<std::size_t>(Index)) = S; }
    int GetCount() const override { return static_cast<int>(lines.size()); }

    // Public, so tests compare and reset it directly.
    std::vector<std::string> lines;
};

class TlogTest : public ::testing::Test {
protected:
    static void writeRaw(const fs::path& p, const std::string& bytes) { testutil::writeBytes(p, bytes); }
    static std::string readRaw(const fs::path& p) { return testutil::readBytes(p); }
    // The lines in the log's form: the program's code page, CR LF after each; a line with a
    // character the code page lacks goes in as UTF-8 rather than with '?' in its place (a reader
    // takes each line in its own code page).
    static std::string wholeFileForm(const std::vector<std::string>& lines) {
        std::string bytes;
        // For example {"a", "中"} gives "a\r\n", then the UTF-8 bytes of "中" and "\r\n", because
        // cp1251 has no such character.
        for (const std::string& l : lines)
            bytes += (platform::cp1251Holds(l) ? platform::utf8ToCp1251(l) : l) + "\r\n";
        return bytes;
    }
    // Tells whether later writes appended to the same file or put a new file in its place.
    static ino_t inode(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_ino;
    }

    // Records every message box the log raises; texts() lists them in order and clear() empties
    // the record.
    platform::DialogResponder dialogs_;
    testutil::TempDir tmp_{"kavlog"};
    // A reference into tmp_, which is declared just above and so is built first; path_ depends on
    // it in turn.
    const fs::path& dir_ = tmp_.path();
    fs::path path_ = dir_ / "log.txt";
    MemoLines memo_;
    MemoLines memo2_;
};

TEST_F(TlogTest, ExistingFileIsContinuedAndMemoShowsOnlyNewLines) {
    writeRaw(path_, "one\r\n\xE4\xE2\xE0\r\nthree\r\n");  // "два" in Windows-1251
    tlog log(path_.string(), &memo_, nullptr);
    // The 3 counts the three lines loaded from the file, yet the memo receives only the new line.
    EXPECT_EQ(log.Add("четыре"), 3);
    EXPECT_EQ(log.str1(), (std::vector<std::string>{"one", "два", "three", "четыре"}));
    EXPECT_EQ(memo_.lines, std::vector<std::string>{"четыре"});
    EXPECT_EQ(readRaw(path_), "one\r\n\xE4\xE2\xE0\r\nthree\r\n\xF7\xE5\xF2\xFB\xF0\xE5\r\n");
    EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(TlogTest, LinesReachTheListsThatAreAttached) {
    tlog log(path_.string(), &memo_, nullptr);
    log.Add("a");
    log.setlines2(&memo2_);
    log.Add("b");
    log.fl_mute = true;  // a re-read after a script: the file and the second list only
    log.Add("c");
    log.fl_mute = false;
    // Once the second list is detached, "d" reaches the first list, str1 and the file only.
    log.freelines2();
    log.Add("d");
    EXPECT_EQ(memo_.lines, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(memo2_.lines, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(log.str1(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(readRaw(path_), "a\r\nb\r\nc\r\nd\r\n");
}

TEST_F(TlogTest, DelLustTrimsDisplayListsHoldingMoreThanOneLine) {
    tlog log(path_.string(), &memo_, &memo2_);
    log.Add("a");
    memo_.lines = {"x", "y"};
    // The first list holds "x","y" and is trimmed to "x"; the second list holds just "a" and keeps
    // it. str1 and the file are left alone.
    log.DelLust();
    EXPECT_EQ(memo_.lines, std::vector<std::string>{"x"});
    EXPECT_EQ(memo2_.lines, std::vector<std::string>{"a"});  // a single line stays
    log.DelLust();
    EXPECT_EQ(memo_.lines, std::vector<std::string>{"x"});
    EXPECT_EQ(log.str1(), std::vector<std::string>{"a"});
    EXPECT_EQ(readRaw(path_), "a\r\n");
}

TEST_F(TlogTest, LineAccessWorksOnTheFirstListWithinItsBounds) {
    // With an empty path no file is written, but lines are still kept in memory.
    tlog log("", &memo_, &memo2_);
    log.Add("a");
    log.Add("b");
    EXPECT_EQ(log.GetCount(), 2);
    EXPECT_EQ(log.Get(1), "b");
    // Both -1 and 2 lie just outside the two lines: Get gives "", and Put and Delete change
    // nothing.
    for (int outside : {-1, 2}) {
        EXPECT_EQ(log.Get(outside), "") << outside;
        log.Put(outside, "z");
        log.Delete(outside);
    }
    // Put and Delete touch only the first list; the second list and str1 keep "a","b".
    log.Put(0, "A");
    log.Delete(1);
    EXPECT_EQ(memo_.lines, std::vector<std::string>{"A"});
    EXPECT_EQ(memo2_.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.str1(), (std::vector<std::string>{"a", "b"}));

    // With no first list attached, GetCount is 0 and Get gives "" even after an Add.
    tlog bare("", nullptr, nullptr);
    bare.Add("x");
    EXPECT_EQ(bare.GetCount(), 0);
    EXPECT_EQ(bare.Get(0), "");
    EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(TlogTest, WriteFailureIsShownOnceAndLinesStayInMemory) {
    // The parent folder does not exist, so the first write fails.
    const fs::path missing = dir_ / "nofolder" / "log.txt";
    {
        tlog log(missing.string(), &memo_, nullptr);
        log.Add("a");
        EXPECT_TRUE(log.fl_wer);
        EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"Disk write error " + missing.string()});
        fs::create_directory(missing.parent_path());  // even once writing could work again
        // After the failure fl_wer stays set and the log writes no more: the file is never created
        // and no second message comes.
        log.Add("b");
        EXPECT_EQ(log.str1(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(memo_.lines, (std::vector<std::string>{"a", "b"}));
    }
    // Destroying the log brings no further message.
    EXPECT_EQ(dialogs_.texts().size(), 1u);
    EXPECT_FALSE(fs::exists(missing));
}

// Things at the log's place that exist but cannot be read as a file, even by root.
struct UnreadableCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> stillThere;
};

// stillThere checks that the file inside the folder survives.
void makeFolderWithContent(const fs::path& p) {
    fs::create_directory(p);
    std::ofstream(p / "history") << "old";
}

// open() refuses a socket file, yet a rename could replace it: only the log's own care keeps it.
void makeSocket(const fs::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(p.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, p.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

const UnreadableCase kUnreadable[] = {
    {"folder", makeFolderWithContent, [](const fs::path& p) { return fs::exists(p / "history"); }},
    {"socket", makeSocket, [](const fs::path& p) { return fs::is_socket(p); }},
};

TEST_F(TlogTest, UnreadableFileIsNeverOverwritten) {
    for (const auto& c : kUnreadable) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir_ / c.name;
        c.make(p);
        dialogs_.clear();
        {
            tlog log(p.string(), &memo_, nullptr);
            EXPECT_TRUE(dialogs_.texts().empty());  // nothing to lose yet
            log.Add("a");
            log.Add("b");
            EXPECT_EQ(log.str1(), (std::vector<std::string>{"a", "b"}));
            EXPECT_TRUE(log.fl_wer);
        }
        // One message per log, present by the time the log is destroyed, and the thing at the path
        // is still there.
        EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"Disk write error " + p.string()});
        EXPECT_TRUE(c.stillThere(p));
        memo_.lines.clear();
    }
}

TEST_F(TlogTest, UnreadableFileWithoutNewLinesBringsNoMessage) {
    // No line was added, so nothing was lost and no message is raised.
    makeFolderWithContent(path_);
    { tlog log(path_.string(), &memo_, nullptr); }
    EXPECT_TRUE(dialogs_.texts().empty());
}

// Whatever the file held at start stays as it was, and the new lines follow it in the written
// form (a last line left open is ended first).
struct StartCase {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    const char* ending;                // what goes between the old bytes and the new lines
};
// "lone cr ends": a file ending in CR already has its last line ended, so nothing goes in between.
// With "пуск\nстоп" the open last line gets CR LF before the new lines.
const StartCase kStarts[] = {
    {"no file", std::nullopt, ""},
    {"empty file", "", ""},
    {"written form", "\xEF\xF3\xF1\xEA\r\n", ""},
    {"utf8, lf, open last line", "пуск\nстоп", "\r\n"},
    {"lone cr ends", "a\rb\r", ""},
};

TEST_F(TlogTest, OldBytesStayAndNewLinesFollowInTheWrittenForm) {
    for (const auto& c : kStarts) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        if (c.bytes) writeRaw(path_, *c.bytes);
        memo_.lines.clear();
        tlog log(path_.string(), &memo_, nullptr);
        const std::size_t loaded = log.str1().size();
        // The lines cover an empty line, Cyrillic text, a DelLust that trims only the memo,
        // leading blanks, an embedded CR LF and a character cp1251 lacks.
        log.Add("");
        log.Add("W512=3 //Диапазон");
        log.Add("Принято 4 байт из буфера");
        log.DelLust();
        log.Add("  Data transfer #2 50.0% done");
        log.Add("two\r\nparts");
        log.Add("中");
        // str1 starts with the lines loaded from the file, so only those added here are compared
        // with the new bytes.
        const std::vector<std::string> added(log.str1().begin() + static_cast<std::ptrdiff_t>(loaded),
                                             log.str1().end());
        // For "utf8, lf, open last line" this is "пуск\nстоп" + "\r\n" + the new lines in written
        // form.
        EXPECT_EQ(readRaw(path_), c.bytes.value_or("") + c.ending + wholeFileForm(added));
    }
}

TEST_F(TlogTest, LinesAreAppendedToTheSameFile) {
    tlog log(path_.string(), &memo_, nullptr);
    log.Add("first");
    // Taken after the first Add, once the file exists; each later Add must append to this same
    // file rather than replace it.
    const ino_t before = inode(path_);
    for (int i = 0; i < 20; ++i) log.Add("Send(01 03 00 15 00 01 D4 0E)");
    EXPECT_EQ(inode(path_), before);
    EXPECT_EQ(readRaw(path_), wholeFileForm(log.str1()));
}

TEST_F(TlogTest, FileChangedBySomeoneElseKeepsTheChangeAndGetsTheNextLine) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* expected;
    } cases[] = {
        {"emptied", [](const fs::path& p) { writeRaw(p, ""); }, "c\r\n"},
        {"removed", [](const fs::path& p) { fs::remove(p); }, "c\r\n"},
        // another copy of the program logging into the same file
        {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "other\r\n"; },
         "a\r\nb\r\nother\r\nc\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        tlog log(path_.string(), nullptr, nullptr);
        log.Add("a");
        log.Add("b");
        c.change(path_);
        log.Add("c");
        EXPECT_EQ(readRaw(path_), c.expected);
    }
}

TEST_F(TlogTest, TwoLogsOnOneFileKeepEachOthersLines) {
    tlog first(path_.string(), nullptr, nullptr);
    tlog second(path_.string(), nullptr, nullptr);
    // Interleaved adds show that each log appends and neither overwrites the other's lines.
    for (int i = 0; i < 3; ++i) {
        first.Add("first " + std::to_string(i));
        second.Add("second " + std::to_string(i));
    }
    EXPECT_EQ(readRaw(path_),
              wholeFileForm({"first 0", "second 0", "first 1", "second 1", "first 2", "second 2"}));
}

TEST_F(TlogTest, ExistingFileIsFoundWhateverTheCase) {
    // Only the upper-case name exists; the log appends to it rather than creating log.txt.
    writeRaw(dir_ / "LOG.TXT", "old\r\n");
    {
        tlog log((dir_ / "log.txt").string(), nullptr, nullptr);
        log.Add("new");
    }
    EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
    EXPECT_EQ(readRaw(dir_ / "LOG.TXT"), "old\r\nnew\r\n");
}

}  // namespace
