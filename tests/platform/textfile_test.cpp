#include "platform/textfile.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class TextFileTest : public ::testing::Test {
protected:
    static void writeRaw(const fs::path& p, const std::string& bytes) { testutil::writeBytes(p, bytes); }
    static std::string readRaw(const fs::path& p) {
        std::string bytes;
        EXPECT_TRUE(platform::readFileBytes(p, bytes));
        return bytes;
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    testutil::TempDir tmp_{"kavtext"};
    const fs::path& dir_ = tmp_.path();
};

// Makes every write beyond `limit` bytes of a file fail, as a full disk does. Works for root too,
// unlike read-only folders.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);  // the write must fail with EFBIG, not kill us
        rlimit lim = old_;
        lim.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    sighandler_t oldSignal_{};
};

// Every Cyrillic letter in code page order, both cases.
std::string allCyrillicCp1251() {
    std::string bytes;
    for (int b = 0xC0; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    return bytes;
}

struct CodePageCase {
    const char* utf8;
    std::string cp1251;
};
const CodePageCase kCodePageCases[] = {
    {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя", allCyrillicCp1251()},
    {"Ёё", "\xA8\xB8"},
    {"№ 5", "\xB9 5"},
    {"«Да» – нет — …", "\xAB\xC4\xE0\xBB \x96 \xED\xE5\xF2 \x97 \x85"},
    {"°±€™", "\xB0\xB1\x88\x99"},
    {"ЄєІіЇїЎўҐґЂђЉљЊњЋћЌќЏџЈјЅѕ",
     "\xAA\xBA\xB2\xB3\xAF\xBF\xA1\xA2\xA5\xB4\x80\x90\x8A\x9A\x8C\x9C\x8E\x9E\x8D\x9D\x8F\x9F\xA3\xBC"
     "\xBD\xBE"},
    {"W1=2 //ok", "W1=2 //ok"},
    {"\xC2\x98", "\x98"},  // the code page's one hole keeps its byte
};

TEST(Cp1251, ConvertsBothWays) {
    for (const auto& c : kCodePageCases) {
        EXPECT_EQ(platform::utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(platform::cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

// The table checked against the C library's own converter, byte by byte.
TEST(Cp1251, AgreesWithTheSystemConverter) {
    iconv_t cd = ::iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b == 0x98) continue;  // undefined in the code page
        char in = static_cast<char>(b);
        char out[8] = {};
        char* pin = &in;
        char* pout = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(::iconv(cd, &pin, &inLeft, &pout, &outLeft), static_cast<size_t>(-1)) << b;
        EXPECT_EQ(platform::cp1251ToUtf8(std::string(1, in)), std::string(out, pout)) << "byte " << b;
    }
    ::iconv_close(cd);
}

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(platform::utf8ToCp1251(platform::cp1251ToUtf8(all)), all);
}

TEST(Cp1251, UnrepresentableCharactersBecomeQuestionMarks) {
    const struct {
        const char* utf8;
        const char* cp1251;
    } cases[] = {
        {"中文", "??"},  // one mark per character, not per byte
        {"é", "?"},
        {"a\xFFz", "a?z"},  // a stray byte that is not UTF-8
        {"a\xD0", "a?"},    // a sequence cut short at the end
        {"\xF0\x9F\x98\x80!", "?!"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool utf8;
    std::string text;
};
const DecodeCase kDecodeCases[] = {
    {"ascii", "Baudrate =9600", true, "Baudrate =9600"},
    {"utf8 cyrillic", "Ошибка связи", true, "Ошибка связи"},
    {"cp1251 cyrillic", "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xE2\xFF\xE7\xE8", false, "Ошибка связи"},
    {"utf8 with bom", "\xEF\xBB\xBF\xD0\x9E\xD0\x9A", true, "ОК"},
    {"overlong sequence", "\xC0\xAF", false, "АЇ"},
    {"encoded surrogate", "\xED\xA0\x80", false,
     "н\xC2\xA0"
     "Ђ"},
    {"empty", "", true, ""},
};

TEST(DecodeText, DetectsUtf8OrCp1251) {
    for (const auto& c : kDecodeCases) {
        EXPECT_EQ(platform::looksLikeUtf8(c.bytes), c.utf8) << c.name;
        EXPECT_EQ(platform::decodeText(c.bytes), c.text) << c.name;
    }
}

struct LinesCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};
const LinesCase kLinesCases[] = {
    {"crlf", "a\r\nb\r\n", {"a", "b"}},
    {"lf", "a\nb\n", {"a", "b"}},
    {"last line without end", "a\r\nb", {"a", "b"}},
    {"lone cr", "a\rb\r", {"a", "b"}},
    {"empty lines kept", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
    {"only a line end", "\r\n", {""}},
    {"empty file", "", {}},
    {"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2\r\nok\r\n", {"Привет", "ok"}},
    {"utf8 with lf", "Привет\nok", {"Привет", "ok"}},
    // A UTF-8 file with one line in the installations' code page (edited by hand, or appended):
    // every line keeps its text, a folder's name among them.
    {"utf8 with a cp1251 line",
     "/home/op/Pr\xC3\xBC"
     "fung/src\r\n\xCE\xF8\xE8\xE1\xEA\xE0\r\n\xD0\x9E\xD0\x9A\n",
     {"/home/op/Prüfung/src", "Ошибка", "ОК"}},
    {"bom, then a cp1251 line",
     "\xEF\xBB\xBF\xD0\x9E\xD0\x9A\r\n\xCE\xEA\r\nPr\xC3\xBC"
     "fung",
     {"ОК", "Ок", "Prüfung"}},
    {"cp1251 with a utf8 line",
     "\xCE\xEA\rPr\xC3\xBC"
     "fung\r",
     {"Ок", "Prüfung"}},
};

TEST_F(TextFileTest, ReadsLinesOfAnyEndingAndEncoding) {
    for (const auto& c : kLinesCases) {
        const fs::path p = dir_ / "in.txt";
        writeRaw(p, c.bytes);
        std::vector<std::string> lines{"stale"};
        ASSERT_TRUE(platform::readTextLines(p, lines)) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(TextFileTest, ReadingWhatCannotBeReadFailsWithAReason) {
    fs::create_directory(dir_ / "folder");
    for (const fs::path& p : {dir_ / "missing.txt", dir_ / "folder"}) {
        std::vector<std::string> lines{"stale"};
        std::string error;
        EXPECT_FALSE(platform::readTextLines(p, lines, &error)) << p;
        EXPECT_TRUE(lines.empty()) << p;
        EXPECT_NE(error.find(p.filename().string()), std::string::npos) << error;
    }
}

TEST_F(TextFileTest, WritesCp1251WithCrLfAndReadsItBack) {
    const fs::path p = dir_ / "out.txt";
    const std::vector<std::string> lines{"Привет", "", "№1 «x»"};
    ASSERT_TRUE(platform::writeTextLines(p, lines));
    EXPECT_EQ(readRaw(p),
              "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\r\n\xB9"
              "1 \xAB"
              "x\xBB\r\n");
    std::vector<std::string> back;
    ASSERT_TRUE(platform::readTextLines(p, back));
    EXPECT_EQ(back, lines);
    EXPECT_EQ(entries(), std::set<std::string>{"out.txt"});
}

// Text Windows-1251 cannot hold would come back as '?', another value than the one written: such
// a file goes out as UTF-8 and reads back whole; text the code page holds stays in it.
TEST_F(TextFileTest, TextTheCodePageCannotHoldIsWrittenSoThatItReadsBackTheSame) {
    const struct {
        std::vector<std::string> lines;
        const char* start;  // the file's first bytes
    } cases[] = {
        {{"/home/op/Prüfung", "0", "Ошибка"},
         "\xEF\xBB\xBF/home/op/Pr\xC3\xBC"
         "fung\r\n0\r\n\xD0\x9E"},
        {{"ok", "中文"}, "\xEF\xBB\xBFok\r\n"},
        {{"Ошибка", "№1"}, "\xCE\xF8\xE8\xE1\xEA\xE0\r\n\xB9"},
        // A broken sequence reads back in neither and keeps the code page; the line beside it that
        // the code page lacks goes in UTF-8 on its own and reads back.
        {{"a\xFF", "é"}, "a?\r\n\xC3\xA9\r\n"},
    };
    const fs::path p = dir_ / "mconf.txt";
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::writeTextLines(p, c.lines)) << c.lines[0];
        EXPECT_EQ(readRaw(p).rfind(c.start, 0), 0u) << c.lines[0];
        std::vector<std::string> back;
        ASSERT_TRUE(platform::readTextLines(p, back));
        if (c.lines[0] != "a\xFF") {
            EXPECT_EQ(back, c.lines) << c.lines[0];
        } else
            EXPECT_EQ(back.at(1), c.lines[1]);
    }
    // A file that began as UTF-8 goes on in UTF-8.
    ASSERT_TRUE(platform::writeTextLines(p, {"Prüfung"}));
    ASSERT_TRUE(platform::appendTextLines(p, {"Ошибка"}));
    std::vector<std::string> back;
    ASSERT_TRUE(platform::readTextLines(p, back));
    EXPECT_EQ(back, (std::vector<std::string>{"Prüfung", "Ошибка"}));
}

// Text whose Windows-1251 bytes are UTF-8 as well would read back as other text: "Ві" is C2 B3
// there, which reads as "³", "Т°C" comes back as "ҰC". Such a line is never written in the code
// page: a whole file goes out as UTF-8 behind its byte order mark, a log line by line; a line
// that reads back from the code page stays in it.
TEST_F(TextFileTest, TextWhoseCodePageBytesReadAsUtf8IsWrittenSoThatItReadsBack) {
    const std::vector<std::string> names{"Вікна", "Т°C", "/home/op/Ві/Т°C", "Ґанок", "ЄҐ", "Привет"};
    const fs::path settings = dir_ / "Kav.cfg";
    ASSERT_TRUE(platform::writeTextLines(settings, names));
    EXPECT_EQ(readRaw(settings).rfind("\xEF\xBB\xBF\xD0\x92\xD1\x96", 0), 0u) << "UTF-8 behind its mark";
    std::vector<std::string> back;
    ASSERT_TRUE(platform::readTextLines(settings, back));
    EXPECT_EQ(back, names);

    const fs::path log = dir_ / "log.txt";
    ASSERT_TRUE(platform::appendTextLines(log, {"Привет", "Т°C", "Ошибка"}));
    EXPECT_EQ(readRaw(log),
              "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xD0\xA2\xC2\xB0"
              "C\r\n\xCE\xF8\xE8\xE1\xEA\xE0\r\n");
    ASSERT_TRUE(platform::readTextLines(log, back));
    EXPECT_EQ(back, (std::vector<std::string>{"Привет", "Т°C", "Ошибка"}));

    // Every pair of characters the code page holds beyond ASCII, and each of them alone, a line
    // of a log each: every one reads back.
    std::vector<std::string> pairs;
    for (int a = 0x80; a <= 0xFF; ++a) {
        const std::string first = platform::cp1251ToUtf8(std::string(1, static_cast<char>(a)));
        pairs.push_back(first);
        for (int b = 0x80; b <= 0xFF; ++b)
            pairs.push_back(first + platform::cp1251ToUtf8(std::string(1, static_cast<char>(b))));
    }
    const fs::path every = dir_ / "every.txt";
    ASSERT_TRUE(platform::appendTextLines(every, pairs));
    ASSERT_TRUE(platform::readTextLines(every, back));
    ASSERT_EQ(back.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) ASSERT_EQ(back[i], pairs[i]) << i;
}

TEST_F(TextFileTest, ReplacingAFileKeepsItsPermissions) {
    const fs::path p = dir_ / "kav.cfg";
    writeRaw(p, "old");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(platform::writeFileAtomic(p, "new"));
    EXPECT_EQ(readRaw(p), "new");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(TextFileTest, FailedWriteOnFullDiskLeavesOldFileWholeAndNoTemporary) {
    const fs::path p = dir_ / "kav.cfg";
    writeRaw(p, "old settings\r\n");
    std::string error;
    {
        FileSizeLimit full(16);
        EXPECT_FALSE(platform::writeFileAtomic(p, std::string(4096, 'x'), &error));
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readRaw(p), "old settings\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"kav.cfg"});
}

TEST_F(TextFileTest, FailedRenameLeavesTargetAloneAndNoTemporary) {
    // A folder with contents where the file should go: the rename can never happen.
    const fs::path p = dir_ / "log.txt";
    fs::create_directory(p);
    writeRaw(p / "inside", "kept");
    std::string error;
    EXPECT_FALSE(platform::writeTextLines(p, {"line"}, &error));
    EXPECT_NE(error.find("log.txt"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(readRaw(p / "inside"), "kept");
    EXPECT_EQ(entries(), std::set<std::string>{"log.txt"});
}

TEST_F(TextFileTest, WriteIntoMissingFolderFails) {
    std::string error;
    EXPECT_FALSE(platform::writeTextLines(dir_ / "nofolder" / "a.txt", {"x"}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir_ / "nofolder"));
}

TEST_F(TextFileTest, AppendCreatesThenExtends) {
    const fs::path p = dir_ / "log.txt";
    ASSERT_TRUE(platform::appendTextLines(p, {"Ошибка"}));
    ASSERT_TRUE(platform::appendTextLines(p, {"a", "b"}));
    EXPECT_EQ(readRaw(p), "\xCE\xF8\xE8\xE1\xEA\xE0\r\na\r\nb\r\n");
}

// A log keeps a name Windows-1251 lacks: that line goes in as UTF-8, the lines the code page
// holds stay in it, and the file reads back line by line as written. A line in the code page
// appended to a UTF-8 file without a byte order mark reads back too.
TEST_F(TextFileTest, AppendKeepsANameTheCodePageLacksAndEveryLineReadsBack) {
    const fs::path log = dir_ / "log.txt";
    ASSERT_TRUE(platform::appendTextLines(log, {"Ошибка"}));
    ASSERT_TRUE(platform::appendTextLines(log, {"/home/op/Prüfung", "OK"}));
    EXPECT_EQ(readRaw(log),
              "\xCE\xF8\xE8\xE1\xEA\xE0\r\n/home/op/Pr\xC3\xBC"
              "fung\r\nOK\r\n");
    std::vector<std::string> back;
    ASSERT_TRUE(platform::readTextLines(log, back));
    EXPECT_EQ(back, (std::vector<std::string>{"Ошибка", "/home/op/Prüfung", "OK"}));

    const fs::path edited = dir_ / "srcdir.txt";
    writeRaw(edited, "/home/op/Prüfung/src\nПроверка\n");
    ASSERT_TRUE(platform::appendTextLines(edited, {"Ошибка"}));
    ASSERT_TRUE(platform::readTextLines(edited, back));
    EXPECT_EQ(back, (std::vector<std::string>{"/home/op/Prüfung/src", "Проверка", "Ошибка"}));
}

TEST_F(TextFileTest, AppendEndsALastLineLeftWithoutItsEnd) {
    const struct {
        const char* earlier;
        const char* after;
    } cases[] = {
        {"a\r\nb", "a\r\nb\r\nc\r\n"},
        {"a\nb\n", "a\nb\nc\r\n"},
        {"a\rb\r", "a\rb\rc\r\n"},
        {"", "c\r\n"},
    };
    const fs::path p = dir_ / "log.txt";
    for (const auto& c : cases) {
        writeRaw(p, c.earlier);
        ASSERT_TRUE(platform::appendTextLines(p, {"c"}));
        EXPECT_EQ(readRaw(p), c.after) << c.earlier;
    }
}

TEST_F(TextFileTest, FailedAppendLeavesNoHalfLine) {
    const fs::path p = dir_ / "log.txt";
    writeRaw(p, "first\r\n");
    {
        FileSizeLimit full(16);
        EXPECT_FALSE(platform::appendTextLines(p, {std::string(100, 'x')}));
    }
    EXPECT_EQ(readRaw(p), "first\r\n");
}

}  // namespace
