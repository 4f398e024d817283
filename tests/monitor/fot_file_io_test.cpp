// The ZAP<n>.FOT file: golden files built byte by byte from the layout, read and written back;
// the reader's refusals; names, folder scan and navigation.
#include <sys/stat.h>

#include <barrier>
#include <cerrno>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "common/wait.h"
#include "fot_fixture.h"
#include "fot_golden.h"

namespace {

using FotFile = FotTest;

// ---------------------------------------------------------------- golden files

std::string dateTimeOf(const std::string& file) {
    // Returns what follows "DATE_TIME=", ten characters long, up to the next CR, or an empty
    // string when the tag is missing.
    const auto at = file.find("DATE_TIME=");
    if (at == std::string::npos) return {};
    return file.substr(at + 10, file.find('\r', at) - at - 10);
}

TEST_F(FotFile, LayoutASevenBitSpectrumReadsAndWritesByteForByte) {
    // The golden layout-A file is read, each field checked, then written under another number and
    // compared with the golden bytes.
    writeBytes("ZAP1.FOT", layoutAFile());
    TFotFile& s = fot();
    ASSERT_EQ(s.LoadFromFile(1), 0);
    EXPECT_EQ(s.NVer, 3.02);
    EXPECT_EQ(s.nk, 2);
    EXPECT_EQ(s.reg, 2);
    EXPECT_EQ(s.nd, 5);
    EXPECT_EQ(s.massp, 3);
    EXPECT_EQ(s.massig, 1);
    EXPECT_EQ(s.ndv, 1234);
    EXPECT_EQ(s.sin, 100);
    EXPECT_EQ(s.dev, 2.5);
    EXPECT_EQ(s.f0, 24.0);
    EXPECT_EQ(s.power, 7);
    EXPECT_EQ(s.N0, 10);
    EXPECT_EQ(s.comment, "Проба. 1");
    EXPECT_EQ(s.NMax, 200);
    EXPECT_EQ(s.AmpSig, 777u);
    EXPECT_EQ(s.Sig_Len(), 223);
    EXPECT_EQ(s.Gr_Len(), 214);
    // The distance is a three-byte value 0x010203 in tenths, the amplitude the two bytes 0x0405.
    EXPECT_DOUBLE_EQ(s.dalnost, 0x010203 / 10.0);
    EXPECT_EQ(s.amp, 0x0405);
    // The golden samples follow (i * 3) % 128, so every value fits in seven bits; at 213 that is
    // 639 % 128 = 127.
    EXPECT_EQ(s.GrData[213], (213 * 3) % 128);
    EXPECT_EQ(s.FIndex, 1);

    ASSERT_EQ(s.WriteToFile(2), 0);
    EXPECT_EQ(readBytes("ZAP2.FOT"), layoutAFile());
}

TEST_F(FotFile, CaptureInLayoutACarriesNkWithALeadingZero) {
    TFotFile& s = fot();
    s.NVer = 3.02;
    s.nk = 5;
    s.reg = 9;
    s.VerBP = 20;  // firmware before the packed spectrum: distance and amplitude go first
    s.f0 = 24.5;   // written as the nearest integer, halves to even
    s.dalnost = 1234.5;
    s.amp = 0x0102;
    s.comment = "x,y";
    s.SetSig_Len(2);
    s.Sig[0] = 0x1234;
    s.Sig[1] = 0xABCD;
    ASSERT_EQ(s.WriteToFile(3), 0);
    const std::string f = readBytes("ZAP3.FOT");
    // NK is written with two digits, 5 as "05".
    EXPECT_NE(f.find("NVER=3.02\r\nNK=05\r\nREG=9\r\n"), std::string::npos);
    EXPECT_NE(f.find("\r\nF0=24\r\n"), std::string::npos);
    // The comma in the comment is written as a point.
    EXPECT_NE(f.find("Primechanie:x.y\r\n"), std::string::npos);
    // Distance 1234.5 is written as 12345 in tenths, the three bytes 00 30 39 high byte first,
    // then the amplitude 0x0102 as 01 02, then each sample low byte first, 0x1234 as 34 12.
    const std::string signal =
        std::string("SIGNAL\r\n") + '\x00' + '\x30' + '\x39' + "\x01\x02" + "\x34\x12\xCD\xAB";
    EXPECT_EQ(f.substr(f.size() - signal.size()), signal);
}

// Runs the layout-D tests for each model given in the instantiation below.
class LayoutDFile : public FotTest, public ::testing::WithParamInterface<int> {};

TEST_P(LayoutDFile, ExtendedSpectrumReadsAndWritesByteForByte) {
    const LayoutD golden(GetParam());
    // The argument of bytes is the value the golden file carries in sample 4, which the reader
    // also takes as the amplitude.
    writeBytes("ZAP7.FOT", golden.bytes(900));
    TFotFile& s = fot();
    ASSERT_EQ(s.LoadFromFile(7), 0);
    EXPECT_EQ(s.NVer, 8.981);
    EXPECT_EQ(s.VerBP, 350);
    EXPECT_EQ(s.reg, 9);
    EXPECT_EQ(s.nd, 1);
    EXPECT_EQ(s.f0, 24.5);
    EXPECT_EQ(s.AmpSig, 1000u);
    EXPECT_EQ(s.KUsil, 1.5);
    EXPECT_EQ(s.FDateTime, golden.dateTime);
    EXPECT_EQ(s.comment, "a.b");
    EXPECT_EQ(s.perNum, 70);
    EXPECT_EQ(s.model, GetParam());
    EXPECT_EQ(s.packpom_ln, static_cast<int>(golden.pom.size()));
    for (int i = 0; i < 70; ++i) ASSERT_EQ(s.per[i], golden.per[i]) << i;
    for (std::size_t i = 0; i < golden.pom.size(); ++i) ASSERT_EQ(s.pack_pom[i], golden.pom[i]) << i;
    for (int i = 0; i < 125; ++i) ASSERT_EQ(s.Sig[i], i == 4 ? 900 : golden.sig[i]) << i;
    EXPECT_EQ(s.amp, 900);
    // The distance's high part adds 65536 tenths to 0x2345.
    EXPECT_DOUBLE_EQ(s.dalnost, (65536 + 0x2345) / 10.0);
    EXPECT_TRUE(s.fl_anorm);

    ASSERT_EQ(s.WriteToFile(8), 0);
    const std::string written = readBytes("ZAP8.FOT");
    LayoutD expect = golden;
    // The writer stamps the current time, so the expected bytes take the written date, checked
    // only for its shape.
    expect.dateTime = dateTimeOf(written);
    EXPECT_TRUE(std::regex_match(expect.dateTime, std::regex(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)")))
        << expect.dateTime;
    EXPECT_EQ(written, expect.bytes(900));
}

INSTANTIATE_TEST_SUITE_P(Models, LayoutDFile, ::testing::Values(0, 33));

TEST_F(FotFile, LongCommentOfThe64BeamModelIsRead) {
    // A long comment and the 64-beam model's longer interference line pass 1000 bytes.
    LayoutD golden(33);
    std::string f = golden.bytes(900);
    const std::string note(900, 'n');
    // "Primechanie:a.b" is 15 characters; it becomes the tag plus 900 characters of comment.
    f.replace(f.find("Primechanie:a.b"), 15, "Primechanie:" + note);
    ASSERT_GT(f.size(), 1000u);
    writeBytes("ZAP9.FOT", f);
    ASSERT_EQ(fot().LoadFromFile(9), 0);
    EXPECT_EQ(fot().comment, note);
    EXPECT_EQ(fot().Sig[0], golden.sig[0]);
    // The last interference byte and the first sample must still be found after the long header.
    EXPECT_EQ(fot().pack_pom[79], golden.pom[79]);
}

TEST_F(FotFile, NumbersUseAPointWhateverTheLocale) {
    // A decimal comma stands for a locale that writes numbers that way; the file must still use
    // points and hold no comma at all, not even from the comment.
    dec_sep = ',';
    TFotFile& s = fot();
    s.NVer = 8.981;
    s.VerBP = 350;
    s.reg = 2;
    s.KUsil = 1.5;
    s.f0 = 24.25;
    s.comment = "1,5 и 2,5";
    s.SetSig_Len(300);
    ASSERT_EQ(s.WriteToFile(4), 0);
    const std::string f = readBytes("ZAP4.FOT");
    EXPECT_NE(f.find("NVER=8.981\r\n"), std::string::npos);
    EXPECT_NE(f.find("KUsil=1.5\r\n"), std::string::npos);
    EXPECT_NE(f.find("F0= 24.25\r\n"), std::string::npos);
    EXPECT_EQ(f.find(','), std::string::npos);
    ASSERT_EQ(s.LoadFromFile(4), 0);
    EXPECT_EQ(s.NVer, 8.981);
    EXPECT_EQ(s.KUsil, 1.5);
    EXPECT_EQ(s.f0, 24.25);
    EXPECT_EQ(s.comment, "1.5 и 2.5");
}

TEST_F(FotFile, NoParameterBlockWithPerZero) {
    TFotFile& s = fot();
    s.NVer = 8.981;
    s.VerBP = 350;
    s.reg = 3;
    // per[0] is set but perNum is 0, so no parameter block is written: PER=0 is followed directly
    // by the blank line and pomeha, and reading gives per[0] back as 0.
    s.per[0] = 0xAAAA;
    s.SetSig_Len(400);
    ASSERT_EQ(s.WriteToFile(5), 0);
    const std::string f = readBytes("ZAP5.FOT");
    EXPECT_NE(f.find("PER=0\r\n\r\npomeha\r\n"), std::string::npos);
    ASSERT_EQ(s.LoadFromFile(5), 0);
    EXPECT_EQ(s.per[0], 0);
    EXPECT_EQ(s.Sig_Len(), 400);
}

TEST_F(FotFile, ALineBreakInTheCommentCannotShiftTheHeader) {
    TFotFile& s = fot();
    s.NVer = 8.981;
    s.VerBP = 350;
    s.reg = 3;
    s.perNum = 3;
    // CR and LF in the comment are written as two spaces, so the fields after the comment still
    // read back.
    s.comment = "one\r\ntwo";
    s.SetSig_Len(400);
    ASSERT_EQ(s.WriteToFile(6), 0);
    ASSERT_EQ(s.LoadFromFile(6), 0);
    EXPECT_EQ(s.comment, "one  two");
    EXPECT_EQ(s.perNum, 3);
}

// The reader's version rows differ from the writer's; files of the odd versions read as they
// always did.
TEST_F(FotFile, ReaderRowsOfTheOddVersions) {
    struct {
        double ver;
        const char* comment;
        const char* dateTime;
        int reg;
    } cases[] = {
        {7.0, "abc", "", 3},     // written and read in layout C
        {7.025, "0", "abc", 3},  // written in layout C, read in layout D's positions as well
        {6.81, "", "", 0},       // no row after the version
        {4.5, "abc", "", 3},     // layout B
    };
    for (const auto& c : cases) {
        TFotFile& s = fot();
        s.ZeroData();
        s.NVer = c.ver;
        s.VerBP = 50;
        s.reg = 3;
        s.comment = "abc";
        s.SetSig_Len(400);
        ASSERT_EQ(s.WriteToFile(1), 0);
        // The date is cleared so that any date checked comes from the file just read.
        s.FDateTime.clear();
        ASSERT_EQ(s.LoadFromFile(1), 0) << c.ver;
        EXPECT_EQ(s.comment, c.comment) << c.ver;
        EXPECT_EQ(s.reg, c.reg) << c.ver;
        // An empty expected date means the date is not checked.
        if (*c.dateTime) {
            EXPECT_EQ(s.FDateTime, c.dateTime) << c.ver;
        }
    }
}

TEST_F(FotFile, WithoutAVersionNothingIsWritten) {
    writeBytes("ZAP5.FOT", layoutAFile());
    fot().ZeroData();
    // ZeroData clears the version, so writing is refused with 100 and the existing file stays as
    // it was.
    EXPECT_EQ(fot().WriteToFile(5), 100);
    EXPECT_EQ(readBytes("ZAP5.FOT"), layoutAFile());
}

TEST_F(FotFile, WriteErrorIsReported) {
    // The target folder does not exist, so the write reports an error.
    fot().SetPath((dir_ / "missing").string());
    fot().NVer = 3.02;
    EXPECT_NE(fot().WriteToFile(1), 0);
}

// Two copies of the program recording into one folder (two stations on a shared folder), in
// step shot for shot: both scan the folder, then both write as the recorders do.
TEST_F(FotFile, TwoWritersInOneFolderKeepEverySnapshot) {
    constexpr int kShots = 20;
    // A barrier of two keeps both stations in step: both choose a number from the same scan, then
    // both write.
    std::barrier step(2);
    struct Station {
        char name;
        std::vector<int> results;
    } stations[] = {{'A', {}}, {'B', {}}};
    auto record = [&](Station& st) {
        TFotFile f;
        f.SetPath(dir_.string());
        f.NVer = 3.02;
        f.reg = 3;
        f.nk = 33;
        f.SetSig_Len(509);
        for (int i = 0; i < kShots; ++i) {
            f.comment = st.name + std::to_string(i);
            // SearchFot gives 1 for a folder without snapshots, so the first shot starts at 1 and
            // later ones after LastIndex; both stations choose the same number, so WriteToNextFree
            // has to move one of them on.
            int n = f.SearchFot() == 1 ? 1 : f.LastIndex + 1;
            step.arrive_and_wait();
            st.results.push_back(f.WriteToNextFree(n));
            step.arrive_and_wait();
        }
    };
    {
        // A writer held up for good (on the other's lock, say) would keep the other at the step for
        // ever.
        const testutil::Watchdog deadline("both writers' " + std::to_string(kShots) + " shots",
                                          std::chrono::seconds(60));
        // The second station runs on its own thread, the first on this one.
        std::thread other(record, std::ref(stations[1]));
        record(stations[0]);
        other.join();
    }

    for (const Station& st : stations)
        EXPECT_EQ(st.results, std::vector<int>(kShots, 0)) << st.name << ": every shot reported written";
    std::set<std::string> comments;
    // A fresh scan must find 40 files with 40 different comments, so no shot overwrote another.
    ASSERT_EQ(fot().SearchFot(), 0);
    EXPECT_EQ(fot().FotList.size(), 2u * kShots);
    for (const int ind : fot().FotList) {
        ASSERT_EQ(fot().LoadFromFile(ind), 0) << ind;
        comments.insert(fot().comment);
    }
    EXPECT_EQ(comments.size(), 2u * kShots) << "no snapshot replaced another";
}

TEST_F(FotFile, NextFreeSkipsNumbersTakenAndReportsAFolderItCannotWrite) {
    fot().NVer = 3.02;
    fot().reg = 3;
    fot().SetSig_Len(509);
    writeBytes("ZAP1.FOT", layoutAFile());
    // A folder named ZAP2.FOT takes number 2, so starting from 1 the write skips both 1 and 2,
    // lands on 3 and hands 3 back in n.
    std::filesystem::create_directories(file("ZAP2.FOT"));  // a name taken by a folder
    int n = 1;
    ASSERT_EQ(fot().WriteToNextFree(n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(readBytes("ZAP1.FOT"), layoutAFile());
    fot().SetPath((dir_ / "missing").string());
    n = 1;
    // In a missing folder the write returns ENOENT and does not create the folder.
    EXPECT_EQ(fot().WriteToNextFree(n), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    fot().SetPath(dir_.string());
    // Without a version the write returns 100 and creates no file.
    fot().NVer = 0;
    n = 4;
    EXPECT_EQ(fot().WriteToNextFree(n), 100);
    EXPECT_FALSE(std::filesystem::exists(file("ZAP4.FOT"))) << "no empty file is left";
}

// ---------------------------------------------------------------- the reader's refusals

std::string padded(std::string header, std::size_t signalBytes) {
    // Appends the signal marker and the given number of 0x01 bytes to the header.
    return header + "SIGNAL\r\n" + std::string(signalBytes, '\x01');
}

// A minimal layout-D header with PER=0 and an 80-byte interference line of zeros.
const std::string kHeaderD =
    "NVER=8.981\r\nVerBP=350\r\nREG=3\r\nND=1\r\nF0= 24.50\r\nAmpSig=1000\r\n"
    "ANorm=15000\r\nKUsil=1\r\nAKor=50000\r\nDATE_TIME=x\r\nPrimechanie:\r\nPER=0\r\n"
    "\r\npomeha\r\n" +
    std::string(80, '\0') + "\r\n";

// A layout-B header (version 4.5) with the given PER value.
std::string layoutB(const std::string& per) {
    return "NVER=4.5\r\nVerBP=50\r\nREG=2\r\nND=1\r\nF0=0\r\nAmpSig=0\r\nPrimechanie:\r\nPER=" + per + "\r\n";
}

struct ReadCase {
    const char* what;
    std::string bytes;
    int expect;
};

TEST_F(FotFile, ReaderResultsTable) {
    // Grown to one byte over 1 MiB, larger than any real snapshot.
    std::string beyondBound = padded(kHeaderD, 10);
    beyondBound.resize((1 << 20) + 1, 'x');
    std::string regNotNumber = kHeaderD;
    regNotNumber.replace(regNotNumber.find("REG=3"), 5, "REG=z");
    std::string nkNotNumber = layoutAFile();
    nkNotNumber.replace(nkNotNumber.find("NK=02"), 5, "NK=0x");
    // The marker appears only inside the comment, and the interference line after pomeha is cut
    // off after 20 bytes.
    std::string shortPom = kHeaderD.substr(0, kHeaderD.find("Primechanie:")) + "Primechanie:SIGNAL" +
                           std::string(300, ' ') + "\r\nPER=2\r\n" + std::string(4, '\0') + "\r\npomeha\r\n" +
                           std::string(20, '\0');
    // A version 3.02 extended-spectrum header, padded with spaces.
    const std::string old9 = "NVER=3.02\r\nNK=05\r\nREG=9\r\nND=1\r\n" + std::string(300, ' ');
    std::string markerInComment = kHeaderD;
    markerInComment.replace(markerInComment.find("Primechanie:"), 12, "Primechanie:SIGNAL");
    markerInComment += std::string(300, ' ');

    // 0 is a good read, 1001 a file with no usable signal marker or an impossible size, 1002 one
    // whose header or blocks do not parse or do not fit; the header, marker and padding of the
    // "300 bytes or less" case add up to exactly 300 bytes.
    const ReadCase cases[] = {
        {"a good layout-D signal", padded(kHeaderD, 509), 0},
        {"no signal marker", std::string(400, 'a'), 1001},
        {"300 bytes or less", padded(kHeaderD, 300 - kHeaderD.size() - 8), 1001},
        {"beyond any real snapshot", beyondBound, 1001},
        {"marker only inside the comment", markerInComment, 1001},
        {"REG is not a number", padded(regNotNumber, 509), 1002},
        {"NK of the old layout is not a number", nkNotNumber, 1002},
        {"version is not a number", padded("NVER=abc\r\n" + std::string(300, ' '), 10), 1002},
        {"old extended spectrum with less than 5 signal bytes", padded(old9, 4), 1002},
        {"old extended spectrum with 5 signal bytes", padded(old9, 5), 0},
        {"parameter block past the end", padded(layoutB("900") + std::string(200, ' '), 100), 1002},
        {"parameter block larger than per", padded(layoutB("1001") + std::string(2002, ' '), 100), 1002},
        {"interference line cut short", shortPom, 1002},
        {"signal longer than the sample buffer", padded(kHeaderD, 10002), 1002},
        {"signal that just fits", padded(kHeaderD, 10001), 0},
    };
    for (const auto& c : cases) {
        writeBytes("ZAP3.FOT", c.bytes);
        EXPECT_EQ(fot().LoadFromFile(3), c.expect) << c.what;
        // Whatever the result, the graph length never exceeds the sample buffer.
        EXPECT_LE(fot().Gr_Len(), TFotFile::kSigCapacity) << c.what;
    }
}

TEST_F(FotFile, ShortSignalsDoNotWrapTheCounts) {
    struct {
        int reg;
        std::size_t bytes;
        int gr;
    } cases[] = {{2, 3, 0}, {3, 9, 0}, {4, 1, 0}, {2, 10, 1}};
    for (const auto& c : cases) {
        std::string h = kHeaderD;
        h.replace(h.find("REG=3"), 5, "REG=" + std::to_string(c.reg));
        // Header, 300 spaces of padding, the marker, then the given number of signal bytes.
        writeBytes("ZAP3.FOT", h + std::string(300, ' ') + "SIGNAL\r\n" + std::string(c.bytes, '\x05'));
        ASSERT_EQ(fot().LoadFromFile(3), 0) << c.reg;
        EXPECT_EQ(fot().Gr_Len(), c.gr) << c.reg << "/" << c.bytes;
    }
}

TEST_F(FotFile, MissingFileKeepsTheIndexExceptForZero) {
    // A missing file gives 1000 and keeps the current index, except that asking for index 0 sets
    // it to 0.
    fot().FIndex = 7;
    EXPECT_EQ(fot().LoadFromFile(8), 1000);
    EXPECT_EQ(fot().FIndex, 7);
    EXPECT_EQ(fot().LoadFromFile(0), 1000);
    EXPECT_EQ(fot().FIndex, 0);
}

TEST_F(FotFile, OnlyOrdinaryFilesAreSnapshots) {
    std::filesystem::create_directories(file("ZAP1.FOT"));
    // A folder and a FIFO under snapshot names are refused with 1000, and the scan finds no
    // snapshot, 1.
    ASSERT_EQ(::mkfifo(file("ZAP2.FOT").c_str(), 0600), 0);
    fot().FIndex = 7;
    EXPECT_EQ(fot().LoadFromFile(1), 1000);
    EXPECT_EQ(fot().LoadFromFile(2), 1000);  // and does not wait for a writer
    EXPECT_EQ(fot().FIndex, 7);
    EXPECT_EQ(fot().SearchFot(), 1);
}

TEST_F(FotFile, ReadOnlySnapshotBecomesWritable) {
    writeBytes("ZAP4.FOT", layoutAFile());
    ::chmod(file("ZAP4.FOT").c_str(), 0444);
    ASSERT_EQ(fot().LoadFromFile(4), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file("ZAP4.FOT").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(FotFile, ALinkedReadOnlySnapshotLeavesTheFileElsewhereAsItIs) {
    testutil::TempDir elsewhere{"fot_elsewhere"};
    // The link points to a read-only snapshot in another folder: it is loaded, but the target's
    // permissions stay 0444.
    const std::filesystem::path target = elsewhere.path() / "ZAP9.FOT";
    std::ofstream(target, std::ios::binary) << layoutAFile();
    ::chmod(target.c_str(), 0444);
    std::filesystem::create_symlink(target, file("ZAP4.FOT"));
    ASSERT_EQ(fot().LoadFromFile(4), 0) << "the link is still shown";
    EXPECT_EQ(fot().AmpSig, 777u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// The normalised amplitude of an extended spectrum whose gain was corrected: it follows the
// firmware of the file being read, whatever was loaded before it.
TEST_F(FotFile, NormalisationFollowsTheFileBeingReadNotTheOneBefore) {
    // Starts from the golden layout-D file with AKor changed to 30000 and VerBP to the given
    // firmware; the replaced lengths are 10 and 9 characters.
    auto corrected = [](const char* verBP) {
        std::string bytes = LayoutD(0).bytes(900);
        bytes.replace(bytes.find("AKor=50000"), 10, "AKor=30000");
        bytes.replace(bytes.find("VerBP=350"), 9, std::string("VerBP=") + verBP);
        return bytes;
    };
    writeBytes("ZAP1.FOT", corrected("350"));  // normalised firmware
    writeBytes("ZAP2.FOT", corrected("300"));  // before the normalisation
    // 1000 x 15000 / (30000 x 1.5)
    constexpr std::uint32_t kNormalised = 333;
    const struct {
        int index;
        std::uint32_t ampSig2;
        bool anorm;
    } order[] = {{1, kNormalised, true}, {2, 1000, false}, {1, kNormalised, true}, {1, kNormalised, true}};
    for (const auto& step : order) {
        ASSERT_EQ(fot().LoadFromFile(step.index), 0);
        EXPECT_EQ(fot().AmpSig2, step.ampSig2) << "ZAP" << step.index;
        EXPECT_EQ(fot().fl_anorm, step.anorm) << "ZAP" << step.index;
    }
    // Reading computes the normalised value but never rewrites the file.
    EXPECT_EQ(readBytes("ZAP1.FOT"), corrected("350")) << "files are not changed";
}

TEST_F(FotFile, ViewingASnapshotLeavesTheLinkAlone) {
    // The live device is firmware 350, type 16, with HART; loading the snapshot of model 30 must
    // leave type and HART setting alone while the register map takes the snapshot's value.
    setCurrentDevice(350, 16, 0);
    LayoutD golden(30);  // a two-wire model
    writeBytes("ZAP1.FOT", golden.bytes(1));
    ASSERT_EQ(fot().LoadFromFile(1), 0);
    EXPECT_EQ(fot().model, 30);
    EXPECT_EQ(currentDevTip(), 16);
    EXPECT_EQ(currentNoHartFsk(), 0);
    EXPECT_EQ(regmap::fl_control_status, 1800);  // but the map is the snapshot's
}

// ---------------------------------------------------------------- names, scan, navigation

TEST_F(FotFile, NameToIndexTable) {
    struct {
        const char* name;
        int expect;
    } cases[] = {{"zap17.fot", 17},    {"ZAP12.FOT", 12},           {"Zap0.Fot", 0},
                 {"zap-3.fot", -3},    {"foo.fot", 10000001},       {"zap.fot", 10000001},
                 {"zap12", 10000001},  {"zap12 (2).fot", 10000001}, {"zap_old.fot", 10000001},
                 {"zap12.fot.bak", 12}};
    for (const auto& c : cases) EXPECT_EQ(fot().NameToIndex(c.name), c.expect) << c.name;
    const std::string before = fot().path;
    // Turning a name into an index leaves the path alone.
    fot().NameToIndex("zap1.fot");
    EXPECT_EQ(fot().path, before);
}

TEST_F(FotFile, LoadByNameTakesTheFolderFromTheName) {
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "ZAP17.FOT", std::ios::binary) << layoutAFile();
    // Loading by full name sets the path to the file's folder with a trailing slash and the index
    // from the name; a name that is not a snapshot's gives 10000001.
    EXPECT_EQ(fot().LoadFromFile((dir_ / "sub" / "zap17.fot").string()), 0);
    EXPECT_EQ(fot().path, (dir_ / "sub").string() + "/");
    EXPECT_EQ(fot().FIndex, 17);
    EXPECT_EQ(fot().LoadFromFile((dir_ / "notes.fot").string()), 10000001);
}

TEST_F(FotFile, ScanSkipsStrayNamesAndMatchesAnyCase) {
    // Only ZAP3, zap12 and ZAP7 are counted; the copy name, the underscore name, the eight-digit
    // number, the negative one, the .bak name, notes.txt and the ZAP20.FOT folder are all left
    // out.
    for (const char* name : {"ZAP12 (2).FOT", "zap_old.fot", "ZAP3.fot", "zap12.FOT", "ZAP99999999.FOT",
                             "zap-4.fot", "ZAP7.FOT", "notes.txt", "ZAP5.FOT.bak"})
        writeBytes(name, layoutAFile());
    std::filesystem::create_directories(dir_ / "ZAP20.FOT");
    EXPECT_EQ(fot().SearchFot(), 0);
    EXPECT_EQ(fot().FotList, (std::set<int>{3, 7, 12}));
    EXPECT_EQ(fot().firstIndex, 3);
    EXPECT_EQ(fot().LastIndex, 12);

    // The next recording takes a free number and leaves every existing file as it was.
    const int next = fot().LastIndex + 1;
    ASSERT_EQ(fot().LoadFromFile(12), 0);
    fot().comment = "new";
    ASSERT_EQ(fot().WriteToFile(next), 0);
    EXPECT_EQ(readBytes("zap12.FOT"), layoutAFile());
    EXPECT_EQ(readBytes("ZAP12 (2).FOT"), layoutAFile());
    EXPECT_NE(readBytes("ZAP13.FOT").find("Primechanie:new"), std::string::npos);
    EXPECT_EQ(fot().LastIndex, 13);
    EXPECT_EQ(fot().FotList.count(13), 1u);

    // Rewriting an existing snapshot replaces it under its own spelling.
    ASSERT_EQ(fot().WriteToFile(12), 0);
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        copies += e.path().filename() == "zap12.FOT" || e.path().filename() == "ZAP12.FOT";
    EXPECT_EQ(copies, 1);
    EXPECT_NE(readBytes("zap12.FOT").find("Primechanie:new"), std::string::npos);
}

TEST_F(FotFile, ScanOfAnEmptyOrMissingFolder) {
    // The fixture folder starts empty, so the scan gives 1 with first and last index 0.
    EXPECT_EQ(fot().SearchFot(), 1);
    EXPECT_EQ(fot().firstIndex, 0);
    EXPECT_EQ(fot().LastIndex, 0);
    fot().SetPath((dir_ / "none").string());
    EXPECT_EQ(fot().SearchFot(), 1);
    EXPECT_TRUE(fot().FotList.empty());
}

TEST_F(FotFile, WritingBelowTheLastIndexDoesNotFlagIt) {
    // A write below LastIndex neither adds the number to FotList nor moves LastIndex.
    writeBytes("ZAP12.FOT", layoutAFile());
    fot().SearchFot();
    ASSERT_EQ(fot().LoadFromFile(12), 0);
    ASSERT_EQ(fot().WriteToFile(5), 0);
    EXPECT_EQ(fot().FotList.count(5), 0u);
    EXPECT_EQ(fot().LastIndex, 12);
}

class Navigation : public FotTest {
protected:
    void SetUp() override {
        FotTest::SetUp();
        // A list of 200 numbers, 10 to 2000 in steps of 10, with no files behind them.
        for (int i = 10; i <= 2000; i += 10) fot().FotList.insert(i);
        fot().firstIndex = 10;
        fot().LastIndex = 2000;
    }
};

// Steps of 10 and 100 count entries of the list, not numbers, and stay put when fewer entries
// remain (1930 has only 7 after it, 500 only 49 before it); from a number not in the list a single
// step goes to the nearest entry.
TEST_F(Navigation, StepsOverExistingSnapshots) {
    enum Op { Next, Next10, Next100, Prev, Prev10, Prev100 };
    struct {
        int from;
        Op op;
        int expect;
    } cases[] = {
        {10, Next, 20},       {15, Next, 20},      {10, Next10, 110},     {10, Next100, 1010},
        {1930, Next10, 1930}, {2000, Next, 2000},  {1000, Next100, 2000}, {1010, Next100, 1010},
        {25, Prev, 20},       {20, Prev, 10},      {10, Prev, 10},        {1000, Prev10, 900},
        {500, Prev100, 500},  {1010, Prev100, 10}, {100, Prev10, 100},
    };
    for (const auto& c : cases) {
        fot().FIndex = c.from;
        int got = 0;
        switch (c.op) {
            case Next:
                got = fot().NextFot();
                break;
            case Next10:
                got = fot().NextFot10();
                break;
            case Next100:
                got = fot().NextFot100();
                break;
            case Prev:
                got = fot().PrevFot();
                break;
            case Prev10:
                got = fot().PrevFot10();
                break;
            case Prev100:
                got = fot().PrevFot100();
                break;
        }
        EXPECT_EQ(got, c.expect) << "from " << c.from << " op " << c.op;
        // Navigation only returns a number and leaves FIndex as it was.
        EXPECT_EQ(fot().FIndex, c.from) << "navigation does not load";
    }
}

TEST_F(Navigation, PrevFromZeroJumpsToTheFirst) {
    // From 0, which is not in the list, the step goes to the first snapshot and, unlike the
    // others, sets FIndex to it.
    fot().FIndex = 0;
    EXPECT_EQ(fot().PrevFot10(), 10);
    EXPECT_EQ(fot().FIndex, 10);
}

TEST_F(FotFile, NavigationScansAFolderNotYetScanned) {
    // The folder has not been scanned yet; the first step scans it, which also sets LastIndex to
    // 9.
    for (const char* name : {"ZAP2.FOT", "ZAP4.FOT", "zap9.fot"}) writeBytes(name, layoutAFile());
    fot().FIndex = 2;
    EXPECT_EQ(fot().NextFot(), 4);
    EXPECT_EQ(fot().LastIndex, 9);
    fot().FIndex = 4;
    EXPECT_EQ(fot().NextFot(), 9);
}

}  // namespace

// Browsing loads snapshot after snapshot: what one load leaves must not show in the next, and
// the register map is built again only for another firmware or model.
TEST_F(FotFile, ALoadLeavesNothingOfTheLastAndBuildsTheMapOnlyWhenItChanges) {
    struct Shot {
        int index;
        int verBP;
        int samples;
        int value;
    };
    // Two snapshots of firmware 350 with 500 samples of 7 and 300 samples of 3, then one of
    // firmware 340.
    const Shot shots[] = {{1, 350, 500, 7}, {2, 350, 300, 3}, {3, 340, 300, 5}};
    for (const Shot& sh : shots) {
        TFotFile w;
        w.SetPath(dir_.string());
        w.NVer = 8.981;
        w.VerBP = sh.verBP;
        w.reg = 2;
        w.perNum = 70;
        w.SetSig_Len(sh.samples);
        for (int i = 0; i < sh.samples; ++i) w.Sig[static_cast<std::size_t>(i)] = sh.value;
        ASSERT_EQ(w.WriteToFile(sh.index), 0);
    }
    TFotFile& s = fot();
    ASSERT_EQ(s.LoadFromFile(1), 0);
    EXPECT_EQ(s.GrData[480], 7);
    // regmap_generation changes each time the register map is built.
    const unsigned built = regmap_generation();
    ASSERT_EQ(s.LoadFromFile(2), 0);
    EXPECT_EQ(regmap_generation(), built) << "same firmware and model: the map stands";
    EXPECT_EQ(s.Sig_Len(), 300);
    EXPECT_EQ(s.Sig[299], 3);
    EXPECT_EQ(s.GrData[280], 3);
    // Samples 300 to 499 must be zero again, not left over from the 500-sample snapshot.
    for (int i = 300; i < 500; ++i) {
        ASSERT_EQ(s.Sig[static_cast<std::size_t>(i)], 0) << i;
        ASSERT_EQ(s.GrData[static_cast<std::size_t>(i)], 0) << i;
    }
    ASSERT_EQ(s.LoadFromFile(3), 0);
    EXPECT_NE(regmap_generation(), built) << "another firmware: the map is built for it";
    // Building the map for 350 elsewhere means the next load of the 340 snapshot has to build it
    // again.
    regmap_init(350, 0, 0);
    const unsigned other = regmap_generation();
    ASSERT_EQ(s.LoadFromFile(3), 0);
    EXPECT_NE(regmap_generation(), other) << "someone else built the map meanwhile: built again";
}
