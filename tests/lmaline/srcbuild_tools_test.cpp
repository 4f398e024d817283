// The build script run through /bin/sh, the loader image conversion and the batch list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/temp_dir.h"
#include "lmaline/source_build_tools.h"

namespace fs = std::filesystem;
using testutil::readBytes;
using testutil::writeBytes;

namespace {

// Fills n bytes with the low eight bits of i*7+1 (i=1 gives 8, i=37 gives 260, kept as 4), so
// neighbouring bytes differ and a misplaced byte shows up as a wrong mirror.
std::string bytesOf(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

TEST(LdrConvert, ReversesEveryBitAndInsertsTheLengthAfterTheHead) {
    testutil::TempDir dir;
    fs::create_directories(dir / "HARD2RLS");
    std::vector<std::string> logged;
    const srcbuild::Log log = [&](const std::string& l) { logged.push_back(l); };
    struct Case {
        std::size_t size;
        std::size_t outSize;
        bool length;
    };
    // The four extra bytes appear only when the image exceeds 1536 bytes: 1000 and 1536 keep their
    // size, 1537 grows to 1541 and 2000 to 2004.
    for (const Case c :
         {Case{2000, 2004, true}, Case{1000, 1000, false}, Case{1536, 1536, false}, Case{1537, 1541, true}}) {
        SCOPED_TRACE(c.size);
        std::string ldr = bytesOf(c.size);
        // The first two bytes are set by hand so the head has known mirrors: 0x01 becomes 0x80 and
        // 0x0F becomes 0xF0.
        ldr[0] = 0x01;
        ldr[1] = 0x0F;
        writeBytes(dir / "HARD2RLS" / "KAV_21489.ldr", ldr);
        ASSERT_EQ(srcbuild::LDRConvert(dir.path().string(), log), 0);
        const std::string out = readBytes(dir / "HARD2RLS" / "KAV_21489_.bin");
        ASSERT_EQ(out.size(), c.outSize);
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x80);
        EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xF0);
        if (c.size == 2000) {
            // These are the mirrors of 0x00, 0x00, 0xD4, 0x07; 0x07D4 is 2004, the converted size,
            // so the inserted word matches the output length.
            EXPECT_EQ(out.substr(1536, 4), std::string("\x00\x00\x2B\xE0", 4));
        }
        // Every other byte is its input's mirror, in order.
        for (std::size_t i = 0, o = 0; i < c.size; ++i, ++o) {
            // At input offset 1536 the output index jumps past the four inserted bytes, keeping
            // the rest of the comparison aligned.
            if (c.length && i == 1536) o += 4;
            ASSERT_EQ(static_cast<unsigned char>(out[o]), srcbuild::BitRev(static_cast<std::uint8_t>(ldr[i])))
                << i;
        }
    }
    // A successful conversion writes nothing to the log.
    EXPECT_TRUE(logged.empty());
}

TEST(LdrConvert, WithoutALoaderImageNoConvertedImageRemains) {
    testutil::TempDir dir;
    fs::create_directories(dir / "HARD2RLS");
    // A stale output from an earlier run must be removed even though the conversion fails.
    writeBytes(dir / "HARD2RLS" / "KAV_21489_.bin", "stale");
    std::vector<std::string> logged;
    EXPECT_EQ(srcbuild::LDRConvert(dir.path().string(), [&](const std::string& l) { logged.push_back(l); }),
              1);
    EXPECT_FALSE(fs::exists(dir / "HARD2RLS" / "KAV_21489_.bin"));
    // The single log line names the missing .ldr path.
    EXPECT_EQ(logged, std::vector<std::string>{"Не удалось открыть файл: " +
                                               (dir / "HARD2RLS" / "KAV_21489.ldr").string()});
    EXPECT_EQ(srcbuild::BitRev(0x01), 0x80);
    // 0xD4 is 11010100; read backwards that is 00101011, which is 0x2B.
    EXPECT_EQ(srcbuild::BitRev(0xD4), 0x2B);
}

TEST(CmpBat, LinesForOneAndForAllSensors) {
    const std::vector<std::string> gmake{"\"/opt/dsp/gmake\"", "export A=1", "PATH=/x:$PATH"};
    // The first gmake line is the quoted tool; with the flag true the remaining lines come first,
    // then a cd into the folder and the make call on its .mak file. With false those lines are
    // left out.
    EXPECT_EQ(srcbuild::cmpBatLines(gmake, "/v d/11", true),
              (std::vector<std::string>{"export A=1", "PATH=/x:$PATH", "cd '/v d/11'",
                                        "\"/opt/dsp/gmake\" -f '/v d/11/KAV_21489.mak' KAV_21489_HARD2RLS"}));
    // A single quote inside the path is closed, escaped and reopened as '\'', and $HOME stays
    // literal inside the single quotes.
    EXPECT_EQ(srcbuild::cmpBatLines(gmake, "/it's $HOME", false),
              (std::vector<std::string>{
                  "cd '/it'\\''s $HOME'",
                  "\"/opt/dsp/gmake\" -f '/it'\\''s $HOME/KAV_21489.mak' KAV_21489_HARD2RLS"}));
}

TEST(CmpBat, RunsUnderTheShellInAFolderWithABlankAQuoteAndADollar) {
    // A make that records where it ran and what it was given; the paths must reach it as they are.
    testutil::TempDir dir;
    const fs::path make = dir / "gmake";
    // The fake make records its working folder and each argument on its own line into the file
    // named by OLDPWD_LOG, which only the export line passed to writeCmpBat supplies.
    writeBytes(make, "#!/bin/sh\npwd > \"$OLDPWD_LOG\"\nprintf '%s\\n' \"$@\" >> \"$OLDPWD_LOG\"\n");
    // owner_all makes the script executable so the generated call can start it.
    fs::permissions(make, fs::perms::owner_all);
    const fs::path copy = dir / "b d'x $HOME" / "11";
    fs::create_directories(copy);
    const std::string logPath = (dir / "ran.txt").string();
    ASSERT_TRUE(srcbuild::writeCmpBat({"\"" + make.string() + "\"", "export OLDPWD_LOG='" + logPath + "'"},
                                      copy.string(), true));
    // The script must use LF ends, since /bin/sh would read a trailing CR as part of each command.
    EXPECT_EQ(readBytes(copy / "cmp.bat").find('\r'), std::string::npos) << "LF line ends";
    ASSERT_EQ(std::system(("/bin/sh " + srcbuild::shellQuote((copy / "cmp.bat").string())).c_str()), 0);
    // The log must show the folder and the .mak path unchanged, proving neither the blank, the
    // quote nor $HOME was split or expanded.
    EXPECT_EQ(readBytes(logPath),
              copy.string() + "\n-f\n" + (copy / "KAV_21489.mak").string() + "\nKAV_21489_HARD2RLS\n");
}

TEST(VnZn, PlaceholdersGiveEmptyFieldsAndEverySensorWithAZnumItsLine) {
    // With no sensors the customer and invoice fields print empty and the count is 0.
    EXPECT_EQ(
        srcbuild::vnZnLines("83_F_CH", "01.02.2026 9:05:00", "Заказчик", "Счёт", {}),
        (std::vector<std::string>{"83_F_CH 01.02.2026 9:05:00", "Заказчик: ", "Счёт № ", "Количество: 0;"}));
    // Each pair is written ZN first, then VN, one line per sensor after the count.
    EXPECT_EQ(srcbuild::vnZnLines("57_HF", "d", "ООО Ромашка", "12/5", {{4863, "11"}, {4864, "12"}}),
              (std::vector<std::string>{"57_HF d", "Заказчик: ООО Ромашка", "Счёт № 12/5", "Количество: 2;",
                                        "ZN 4863 : VN 11;", "ZN 4864 : VN 12;"}));
}

}  // namespace
