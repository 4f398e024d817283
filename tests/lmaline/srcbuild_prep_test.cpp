// The build tree's preparation and replication, on scratch folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "common/temp_dir.h"
#include "lmaline/source_build.h"

namespace fs = std::filesystem;
using testutil::readBytes;
using testutil::writeBytes;

namespace {

struct BuildTree : ::testing::Test {
    testutil::TempDir dir{"srcbuild"};
    std::vector<std::string> logged;
    srcbuild::Log log = [this](const std::string& line) { logged.push_back(line); };

    fs::path src() const { return dir / "src" / "TREE"; }
    fs::path vdsp() const { return dir / "vdsp"; }

    // A source tree as the firmware keeps it: build files, an init.cpp and an output folder.
    void makeTree(bool withHard, bool withInit) {
        fs::create_directories(src());
        writeBytes(src() / "mydef.h", "a\r\n");
        writeBytes(src() / "main.cpp", "int main() {}\r\n");
        if (withHard) {
            fs::create_directories(src() / "HARD2RLS");
            writeBytes(src() / "HARD2RLS" / "main.doj", "obj");
        }
        if (withInit) writeBytes(src() / "init.cpp", "// init\r\n");
    }
};

// Each row sets whether HARD2RLS and init.cpp exist in the source tree. The expected codes act as
// bit flags: 4 for a missing HARD2RLS and 16 for a missing init.cpp, so with both missing the code
// is 20, which is 4|16.
TEST_F(BuildTree, CopySrcToOneCodesFollowWhatTheTreeHolds) {
    struct Case {
        bool hard, init;
        int code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {true, true, 0, {"Delete ..\\HARD2RLS\\.. OK", "Create ..\\HARD2RLS OK", "Delete ..\\init.cpp OK"}},
        {false, true, 4, {"Нет папки HARD2RLS", "Create ..\\HARD2RLS OK", "Delete ..\\init.cpp OK"}},
        {true, false, 16, {"Delete ..\\HARD2RLS\\.. OK", "Create ..\\HARD2RLS OK", "Нет файла init.cpp"}},
        {false, false, 20, {"Нет папки HARD2RLS", "Create ..\\HARD2RLS OK", "Нет файла init.cpp"}},
    };
    for (const Case& c : cases) {
        // The scratch folder is wiped and rebuilt for every row, so a copy left in vdsp/5 by an
        // earlier row cannot satisfy this row's checks.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        makeTree(c.hard, c.init);
        logged.clear();
        const std::string target = (vdsp() / "5").string();
        EXPECT_EQ(srcbuild::CopySrcToOne(src().string(), target, log), c.code);
        // The log always starts with the copy line, followed by the three per-case lines in the
        // order HARD2RLS delete, HARD2RLS create, init.cpp delete.
        std::vector<std::string> want{"Copy > " + target + " OK"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(logged, want);
        // The copy was made and its output folder is there and empty whatever the code.
        EXPECT_EQ(readBytes(vdsp() / "5" / "main.cpp"), "int main() {}\r\n");
        EXPECT_TRUE(fs::is_directory(vdsp() / "5" / "HARD2RLS"));
        EXPECT_TRUE(fs::is_empty(vdsp() / "5" / "HARD2RLS"));
        EXPECT_FALSE(fs::exists(vdsp() / "5" / "init.cpp"));
    }
}

TEST_F(BuildTree, CopySrcToOneFailsOnAMissingTreeAndOnAnOutputFolderThatCannotBeMade) {
    // When the source tree is missing, the call returns 1 and logs only the copy error; no
    // HARD2RLS or init.cpp step is logged.
    EXPECT_EQ(srcbuild::CopySrcToOne((dir / "none").string(), (vdsp() / "1").string(), log), 1);
    EXPECT_EQ(logged, std::vector<std::string>{"Error copy to " + (vdsp() / "1").string()});

    // The copy's output folder is a link to a file elsewhere: the delete refuses to leave the copy,
    // creating the folder fails, and so must the preparation.
    makeTree(false, true);
    writeBytes(dir / "elsewhere", "keep");
    fs::create_directories(vdsp() / "1");
    // HARD2RLS in the target is a symlink to a regular file outside the copy, so the delete step
    // and the create step both fail.
    fs::create_symlink(dir / "elsewhere", vdsp() / "1" / "HARD2RLS");
    logged.clear();
    // The result ORs the two named flags together, which is consistent with the bit-flag codes
    // seen above.
    EXPECT_EQ(srcbuild::CopySrcToOne(src().string(), (vdsp() / "1").string(), log),
              srcbuild::kHardDeleteFailed | srcbuild::kHardCreateFailed);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "ERROR: Create ..\\HARD2RLS"), logged.end());
    // The file the link points to is unchanged, which shows the failed delete did not reach
    // outside the copy.
    EXPECT_EQ(readBytes(dir / "elsewhere"), "keep");
}

// The line after each "//>put define here!" marker is replaced with a tab and "#define" plus the
// name. The line after "//IND_ON" becomes "#define INDICATOR", or its commented-out form when the
// indicator is off. The define is logged once, even when the marker appears twice.
TEST_F(BuildTree, WriteMyDefPatchesTheLinesAfterEachMarker) {
    struct Case {
        const char* name;
        std::string in;
        bool indicator;
        int result;
        std::string out;  // empty: unchanged
        std::vector<std::string> lines;
    };
    // In the "marker is the last line" row, the IND_ON line does have a following line, yet the
    // file stays byte-for-byte unchanged with result 2, so nothing is written unless every marker
    // can be patched.
    const Case cases[] = {
        {"both markers, indicator on",
         "x\r\n//IND_ON\r\n#define INDICATOR_OLD\r\n//>put define here!\r\nold\r\nend\r\n",
         true,
         0,
         "x\r\n//IND_ON\r\n#define INDICATOR\r\n//>put define here!\r\n\t#define CONF_CH\r\nend\r\n",
         {"\t#define CONF_CH"}},
        {"indicator off",
         "//IND_ON\r\n#define INDICATOR\r\n//>put define here!\r\nold\r\nend\r\n",
         false,
         0,
         "//IND_ON\r\n//#define INDICATOR\r\n//>put define here!\r\n\t#define CONF_CH\r\nend\r\n",
         {"\t#define CONF_CH"}},
        {"marker twice",
         "//>put define here!\r\na\r\n//>put define here!\r\nb\r\nend\r\n",
         false,
         0,
         "//>put define here!\r\n\t#define CONF_CH\r\n//>put define here!\r\n\t#define CONF_CH\r\nend\r\n",
         {"\t#define CONF_CH"}},
        {"marker is the last line",
         "//IND_ON\r\nx\r\n//>put define here!\r\n",
         true,
         2,
         "",
         {"Не найдено место для вписки в mydef.h"}},
        {"no marker", "a\r\nb\r\n", false, 2, "", {"Не найдено место для вписки в mydef.h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        writeBytes(dir / "mydef.h", c.in);
        EXPECT_EQ(srcbuild::WriteMyDef((dir / "mydef.h").string(), "CONF_CH", c.indicator, log), c.result);
        // An empty expected output means the file must still equal its input exactly, CRLF endings
        // included.
        EXPECT_EQ(readBytes(dir / "mydef.h"), c.out.empty() ? c.in : c.out);
        EXPECT_EQ(logged, c.lines);
    }
    logged.clear();
    // A missing file returns 1 and logs nothing, unlike a file with no usable marker, which
    // returns 2 and logs a line.
    EXPECT_EQ(srcbuild::WriteMyDef((dir / "none.h").string(), "CONF_CH", false, log), 1);
    EXPECT_TRUE(logged.empty());
}

TEST_F(BuildTree, IndicatorFollowsTheModelAndGetMyDefReadsTheDefineBack) {
    // The listed models sit on both sides of each edge of the set that returns true: 22/23, 28/29,
    // 33/34/35, 39/40 and 42/43.
    for (int m : {23, 24, 25, 26, 27, 28, 34, 39, 41, 42}) EXPECT_TRUE(srcbuild::indicatorModel(m)) << m;
    for (int m : {0, 22, 29, 33, 35, 40, 43}) EXPECT_FALSE(srcbuild::indicatorModel(m)) << m;

    // This is a round trip: GetMyDef returns the line that follows the marker, so it reads back
    // exactly the tab-indented define that WriteMyDef just wrote.
    writeBytes(dir / "mydef.h", "a\r\n//>put define here!\r\nb\r\n");
    ASSERT_EQ(srcbuild::WriteMyDef((dir / "mydef.h").string(), "CONF_OUR_WORK", false, log), 0);
    EXPECT_EQ(srcbuild::GetMyDef((dir / "mydef.h").string(), log), "\t#define CONF_OUR_WORK");
    logged.clear();
    // With the marker on the last line there is no following line, so GetMyDef returns an empty
    // string and logs a message. A missing file also returns an empty string, but silently.
    writeBytes(dir / "last.h", "a\r\n//>put define here!\r\n");
    EXPECT_EQ(srcbuild::GetMyDef((dir / "last.h").string(), log), "");
    EXPECT_EQ(logged, std::vector<std::string>{"Не найдено место в mydef.h"});
    logged.clear();
    EXPECT_EQ(srcbuild::GetMyDef((dir / "none.h").string(), log), "");
    EXPECT_TRUE(logged.empty());
}

// WriteMAK takes the quoted path from the first line of gmake.txt and drops its last component.
// For example, "C:\Tools\VDSP 5\gmake-378.exe" becomes "C:\Tools\VDSP 5". It writes that after
// "ADI_DSP=", replacing the whole line, and on success it logs the make file's first line.
TEST_F(BuildTree, WriteMakPointsAdiDspAtTheToolChain) {
    const std::string mak = "all: x\r\nADI_DSP=C:\\old\r\nrule\r\nend\r\n";
    struct Case {
        const char* name;
        std::string gmake;  // empty: no gmake.txt
        std::string makIn;  // empty: no make file
        int result;
        std::string makOut;  // empty: unchanged
        std::vector<std::string> lines;
    };
    // The result codes are 1 for no gmake.txt, 2 for a path that is unquoted, quoted but without
    // gmake, or empty, 3 for a missing make file (logged silently), and 4 when ADI_DSP sits on the
    // next-to-last or last line. The slash row shows that text after the closing quote and any
    // later lines are ignored.
    const Case cases[] = {
        {"backslash",
         "\"C:\\Tools\\VDSP 5\\gmake-378.exe\"\r\n",
         mak,
         0,
         "all: x\r\nADI_DSP=C:\\Tools\\VDSP 5\r\nrule\r\nend\r\n",
         {"all: x"}},
        {"slash",
         "\"/opt/dsp tools/gmake\" -s\r\nextra\r\n",
         mak,
         0,
         "all: x\r\nADI_DSP=/opt/dsp tools\r\nrule\r\nend\r\n",
         {"all: x"}},
        {"no gmake.txt", "", mak, 1, "", {"Файл не найден: GMAKE"}},
        {"no quote", "C:\\Tools\\gmake.exe\r\n", mak, 2, "", {"Ошибка пути в gmake.txt"}},
        {"quoted without gmake", "\"C:\\Tools\\make.exe\"\r\n", mak, 2, "", {"Ошибка пути в gmake.txt"}},
        {"empty gmake.txt", "\r\n", mak, 2, "", {"Ошибка пути в gmake.txt"}},
        {"no make file", "\"C:\\T\\gmake.exe\"\r\n", "", 3, "", {}},
        {"ADI_DSP next-to-last",
         "\"C:\\T\\gmake.exe\"\r\n",
         "a\r\nb\r\nADI_DSP=x\r\nend\r\n",
         4,
         "",
         {"Не найдено место для вписки в mak файле"}},
        {"ADI_DSP only last",
         "\"C:\\T\\gmake.exe\"\r\n",
         "a\r\nb\r\nc\r\nADI_DSP=x\r\n",
         4,
         "",
         {"Не найдено место для вписки в mak файле"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are removed before each row, so the rows without a file really have none
        // left over from the row before.
        fs::remove(dir / "gmake.txt");
        fs::remove(dir / "KAV_21489.mak");
        if (!c.gmake.empty()) writeBytes(dir / "gmake.txt", c.gmake);
        if (!c.makIn.empty()) writeBytes(dir / "KAV_21489.mak", c.makIn);
        logged.clear();
        const std::string gmakePath = (dir / "gmake.txt").string();
        EXPECT_EQ(srcbuild::WriteMAK(gmakePath, (dir / "KAV_21489.mak").string(), log), c.result);
        std::vector<std::string> want = c.lines;
        // The not-found message embeds the gmake.txt path, which depends on the temporary folder,
        // so the placeholder line is rebuilt with the real path.
        for (std::string& l : want)
            if (l == "Файл не найден: GMAKE") l = "Файл не найден: " + gmakePath;
        EXPECT_EQ(logged, want);
        // The make file is only checked when the row created one; otherwise there is nothing to
        // compare.
        if (!c.makIn.empty()) {
            EXPECT_EQ(readBytes(dir / "KAV_21489.mak"), c.makOut.empty() ? c.makIn : c.makOut);
        }
    }
}

struct Replication : BuildTree {
    // The first sensor's build copy after its build.
    void makeBuilt(const std::string& n) {
        const fs::path b = vdsp() / n;
        fs::create_directories(b / "HARD2RLS");
        writeBytes(b / "init.cpp", "// init " + n);
        writeBytes(b / "main.cpp", "src");
        writeBytes(b / "HARD2RLS" / "main.doj", "obj");
        writeBytes(b / "HARD2RLS" / "KAV_21489.bin", "bin");
        writeBytes(b / "HARD2RLS" / "KAV_21489.ldr", "ldr");
        writeBytes(b / "HARD2RLS" / "KAV_21489_.bin", "conv");
    }
};

TEST_F(Replication, CopiesToEveryOtherSensorAndEmptiesTheirOutput) {
    makeBuilt("7");
    // The object file is backdated by a day, so a copy that stamped it with the current time would
    // fail the time check below.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(vdsp() / "7" / "HARD2RLS" / "main.doj", old);
    // A target that had been built before: its stale images must go.
    makeBuilt("9");
    // The source "7" is skipped and the result is 2, matching the two targets copied. Target "9"
    // already existed with built images, and those are removed as well.
    EXPECT_EQ(srcbuild::CopySrcToAll(vdsp().string(), {"7", "8", "9"}, "7", log), 2);
    for (const char* n : {"8", "9"}) {
        SCOPED_TRACE(n);
        const fs::path t = vdsp() / n;
        EXPECT_EQ(readBytes(t / "main.cpp"), "src");
        EXPECT_EQ(readBytes(t / "HARD2RLS" / "main.doj"), "obj");
        EXPECT_EQ(fs::last_write_time(t / "HARD2RLS" / "main.doj"), old) << "objects keep their times";
        for (const char* gone :
             {"init.cpp", "HARD2RLS/KAV_21489.bin", "HARD2RLS/KAV_21489.ldr", "HARD2RLS/KAV_21489_.bin"})
            EXPECT_FALSE(fs::exists(t / gone)) << gone;
    }
    EXPECT_EQ(readBytes(vdsp() / "7" / "init.cpp"), "// init 7") << "the source is left alone";
    // For each target in list order, the log holds one copy line and then four deletes in a fixed
    // order: init.cpp, .BIN, .LDR, _.bin.
    const std::vector<std::string> want{"Copy > " + (vdsp() / "8").string() + " OK",
                                        "Delete ..\\init.cpp OK",
                                        "Delete ..\\KAV_21489.BIN OK",
                                        "Delete ..\\KAV_21489.LDR OK",
                                        "Delete ..\\KAV_21489_.bin OK",
                                        "Copy > " + (vdsp() / "9").string() + " OK",
                                        "Delete ..\\init.cpp OK",
                                        "Delete ..\\KAV_21489.BIN OK",
                                        "Delete ..\\KAV_21489.LDR OK",
                                        "Delete ..\\KAV_21489_.bin OK"};
    EXPECT_EQ(logged, want);
}

TEST_F(Replication, NothingIsCopiedWithoutASensorAnInitOrAnImage) {
    makeBuilt("7");
    // A list containing only the source, or an empty list, copies nothing, returns 0 and logs
    // nothing.
    EXPECT_EQ(srcbuild::CopySrcToAll(vdsp().string(), {"7"}, "7", log), 0);
    EXPECT_EQ(srcbuild::CopySrcToAll(vdsp().string(), {}, "7", log), 0);
    EXPECT_TRUE(logged.empty());

    // Without the .bin image the call still returns 0. It logs the REBUILD request and then the
    // source folder path, and copies nothing.
    fs::remove(vdsp() / "7" / "HARD2RLS" / "KAV_21489.bin");
    EXPECT_EQ(srcbuild::CopySrcToAll(vdsp().string(), {"7", "8"}, "7", log), 0);
    EXPECT_EQ(logged,
              (std::vector<std::string>{"Перед тиражированием сделай REBUILD", (vdsp() / "7").string()}));
    // With both init.cpp and the image now missing, only the init.cpp message appears, so init.cpp
    // is checked before the images. Target 8 is never created.
    fs::remove(vdsp() / "7" / "init.cpp");
    logged.clear();
    EXPECT_EQ(srcbuild::CopySrcToAll(vdsp().string(), {"7", "8"}, "7", log), 0);
    EXPECT_EQ(logged, std::vector<std::string>{"Нет " + (vdsp() / "7" / "init.cpp").string()});
    EXPECT_FALSE(fs::exists(vdsp() / "8"));
}

}  // namespace
