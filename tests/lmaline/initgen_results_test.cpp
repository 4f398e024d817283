// The generator's result codes with the files each leaves, the register header search and parse,
// and the version pairs.
#include "initgen_fixture.h"

namespace initgen_test {
namespace {

using platform::DialogAnswer;

// The output file's content before each case. Cases that fail must leave these bytes in place
// unchanged.
constexpr const char* kEarlier = "an earlier init.cpp\r\n";

// One row of the table: a change to the full arguments, the code writeinit must return, the
// message it must leave, and whether the output is rewritten.
struct ResultCase {
    const char* what;
    // Captures this when the case needs the fixture's folders or per_ words, so a case can change
    // state outside the arguments too.
    std::function<void(WriteInitArgs&)> change;
    int rez;
    // "@TMP@" is also used, for the temporary folder.
    std::string msg;  // "@OUT@" stands for the output folder, "@SRC@" for the source folder
    bool written;     // a new output file (else the earlier one stays whole)
};

// Replaces every occurrence of the mark. The search resumes after the inserted value, so a value
// that contains the mark is not scanned again. Example: "a@OUT@b" with "/x" gives "a/xb".
std::string subst(std::string s, const std::string& mark, const std::string& value) {
    for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark, at + value.size()))
        s.replace(at, mark.size(), value);
    return s;
}

TEST_F(InitGenTest, ResultCodes_WithTheFilesLeft) {
    // Writes a copy of fzag.txt cut after its first `lines` CRLF-ended lines, named fzagN.txt, and
    // returns its path. Expects fzag.txt to have at least that many lines.
    const auto fzagOf = [this](int lines) {
        std::string bytes = testutil::readBytes(tmp_ / "fzag.txt"), cut;
        std::size_t at = 0;
        // Each pass moves `at` past the next "\r\n", so after N passes it is the byte length of
        // the first N lines.
        for (int i = 0; i < lines; ++i) at = bytes.find("\r\n", at) + 2;
        testutil::writeBytes(tmp_ / ("fzag" + std::to_string(lines) + ".txt"), bytes.substr(0, at));
        return (tmp_ / ("fzag" + std::to_string(lines) + ".txt")).string();
    };
    const std::string f98 = fzagOf(98), f99 = fzagOf(99);
    // The "noend" template has the fzag marker and define lines but no "//fzag end" line; the last
    // case uses it.
    useTemplate("noend", {"//FZAGFZAG", "fz.tip=T57K2_UN", "hw", "#define sensor_tip_define", "#define X"});
    // A source subfolder with no init.cpp in it, for the "template missing" case.
    fs::create_directories(src_ / "empty");
    const ResultCase cases[] = {
        {"template missing", [](auto& a) { a.src_sub = "empty"; }, 1, "Файл не найден: @SRC@/empty/init.cpp",
         false},
        {"output folder missing", [this](auto& a) { a.out_dir = (tmp_ / "nosuch").string(); }, 2,
         "Не удалось переписать @TMP@/nosuch/init.cpp", false},
        {"no slot names a non-interactive output",
         [](auto& a) {
             // Without questions and with no slot given, the output path is the folder itself,
             // which cannot be rewritten. That gives code 2 with the folder's path alone.
             a.fl_ask = false;
             a.sm = {};
         },
         2, "Не удалось переписать @OUT@", false},
        {"soft_conf 4", [this](auto&) { per_[61] = 4; }, 3, "Soft_conf error", false},
        {"second folder missing", [this](auto& a) { a.out_dir2 = (tmp_ / "nosuch").string(); }, 4,
         "OK >@OUT@/init.cpp>>#define CT57K2_UN", true},
        {"fzag missing", [this](auto& a) { a.fzag_name = (tmp_ / "none.txt").string(); }, 13,
         "FZAG NOT FOUND: @TMP@/none.txt", false},
        {"fzag of 98 lines", [&](auto& a) { a.fzag_name = f98; }, 14, "FZAG меньше 100 строк", false},
        // 99 lines with the comment make 100: no whole hardware description either.
        {"fzag of 99 lines", [&](auto& a) { a.fzag_name = f99; }, 14, "FZAG меньше 100 строк", false},
        {"no fzag end",
         [this](auto& a) {
             a.src_sub = "noend";
             dialogs_.answer(DialogAnswer::Yes);  // the template has no version
         },
         15, "init.cpp err: \"//fzag end\" not found", false},
    };
    // Every case starts from the same state: the earlier output file and soft_conf (word 61) at 1.
    // The "soft_conf 4" case changes that word, and the generator may rewrite it.
    for (const auto& c : cases) {
        testutil::writeBytes(out_ / "init.cpp", kEarlier);
        per_[61] = 1;
        // Fresh arguments each time, so one case's change never carries into the next.
        auto a = fullArgs();
        c.change(a);
        WriteInitTexts t;
        EXPECT_EQ(writeinit(a, t), c.rez) << c.what;
        // The placeholders are filled in this order: "@OUT@", then "@SRC@", then "@TMP@".
        const std::string msg = subst(subst(subst(c.msg, "@OUT@", out_.string()), "@SRC@", src_.string()),
                                      "@TMP@", tmp_.path().string());
        EXPECT_EQ(t.msg, msg) << c.what;
        // Only the "second folder missing" case (code 4) writes the main output, and in full as
        // the golden file.
        if (c.written) {
            EXPECT_EQ(outFile(), expected("init_new.cpp")) << c.what;
        } else
            EXPECT_EQ(outFile(), kEarlier) << c.what;
        // Exactly one entry stays in the output folder, so a failing case leaves no partial or
        // extra file beside init.cpp.
        EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1) << c.what;
    }
}

// Code 2 when the output path is taken by a folder; code 1 when the template path is a folder and
// so cannot be opened.
TEST_F(InitGenTest, ResultCodes_OutputThatIsAFolderAndTemplateThatCannotBeRead) {
    fs::create_directory(out_ / "init.cpp");
    WriteInitTexts t;
    EXPECT_EQ(writeinit(fullArgs(), t), 2);
    EXPECT_EQ(t.msg, "Не удалось переписать " + (out_ / "init.cpp").string());
    // The folder in the way is neither removed nor replaced.
    EXPECT_TRUE(fs::is_directory(out_ / "init.cpp"));
    // Cleared, so the second half checks only the unreadable template.
    fs::remove(out_ / "init.cpp");
    fs::remove(src_ / "330" / "init.cpp");
    fs::create_directory(src_ / "330" / "init.cpp");
    // Code 1 covers both a missing and an unreadable template; only the message tells them apart.
    EXPECT_EQ(writeinit(fullArgs(), t), 1);
    EXPECT_EQ(t.msg, "не удалось открыть " + (src_ / "330" / "init.cpp").string());
    EXPECT_FALSE(fs::exists(out_ / "init.cpp"));
}

TEST_F(InitGenTest, HeaderSearch_OlderHeaderAskedOrTakenAndNoneBelow260) {
    auto a = fullArgs();
    // With no fzag file, the header question is the only dialog.
    a.fzag_name.clear();
    a.ver = 336;
    dialogs_.answer(DialogAnswer::No);
    WriteInitTexts t;
    // Answering No ends with code 9, an empty message and no output file.
    EXPECT_EQ(writeinit(a, t), 9);
    EXPECT_EQ(t.msg, "");
    EXPECT_FALSE(fs::exists(out_ / "init.cpp"));
    ASSERT_EQ(dialogs_.asked().size(), 1u);
    const std::string found = src_.string() + "/modbus330.h";
    EXPECT_EQ(dialogs_.asked()[0].text, "Ahtung!!11 нет modbus336.h\r\nИспользовать " + found + " ?");

    // Clears both the recorded questions and the queued answers.
    dialogs_.clear();
    dialogs_.answer(DialogAnswer::Yes);
    EXPECT_EQ(writeinit(a, t), 0);
    EXPECT_EQ(log_.str1().back(), "Used " + found);

    dialogs_.clear();
    // With fl_ask off, the older header is taken without a question. The output is then named
    // after a slot rather than init.cpp.
    a.fl_ask = false;
    a.sm[1] = nullptr;
    EXPECT_EQ(writeinit(a, t), 0);
    EXPECT_TRUE(dialogs_.asked().empty()) << "not asked without fl_ask";
    EXPECT_TRUE(fs::exists(out_ / "init_R5_U3.cpp"));

    a.ver = 255;  // below 260 only its own header is tried
    // The one recorded question is this error: the call before asked nothing and the list was not
    // cleared after it.
    EXPECT_EQ(writeinit(a, t), 10);
    EXPECT_EQ(t.msg, "Can`t find source for : " + src_.string() + "/modbus255.h");
    ASSERT_EQ(dialogs_.asked().size(), 1u);
    EXPECT_EQ(dialogs_.asked()[0].text, t.msg);

    fs::copy_file(src_ / "modbus330.h", src_ / "modbus255.h");
    EXPECT_EQ(writeinit(a, t), 0) << t.msg;
    EXPECT_EQ(regmap::soft_conf, 359) << "the map of 290 stands for versions up to 260";
    EXPECT_EQ(regmap::tip, 319);
}

TEST_F(InitGenTest, HeaderParse_RowsRenamesAndSkippedLines) {
    regmap_init(330);
    ASSERT_EQ(readregheader((src_ / "modbus330.h").string()), 0);
    // Rows keep the header's order, not address order (nk0 at 31 comes after soft_conf at 61). The
    // row with an empty name ends the table.
    const std::vector<std::pair<std::string, int>> rows = {
        {"znum1", 0}, {"vnum", 1},       {"kk01", 2}, {"tip", 21},      {"nmax00", 23}, {"reg", 28},
        {"usil", 30}, {"soft_conf", 61}, {"nk0", 31}, {"big_reg", 132}, {"", 0}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(hdr_params[i].name, rows[i].first) << i;
        EXPECT_EQ(hdr_params[i].adr, rows[i].second) << i;
    }
    // A missing header returns 1 and leaves the table from the last read whole.
    EXPECT_EQ(readregheader((src_ / "none.h").string()), 1);
    EXPECT_EQ(hdr_params[9].name, "big_reg") << "a header that cannot be opened leaves the table";

    // Lines beyond the table's capacity are dropped.
    std::string big = "znum, //298\r\n";
    for (int i = 0; i < 1100; ++i)
        big += " r" + std::to_string(i) + ", //" + std::to_string(300 + i) + "\r\n";
    testutil::writeBytes(tmp_ / "big.h", big);
    // Dropping rows is not an error: the read still returns 0.
    ASSERT_EQ(readregheader((tmp_ / "big.h").string()), 0);
    EXPECT_EQ(hdr_params[1000].name, "r999");
}

TEST(InitVersionPair, ReadsAPairBetweenTheMarks) {
    // dec_sep is a global used in the returned text. It is set to ',' here and put back to '.' at
    // the end.
    dec_sep = ',';
    struct Case {
        const char* s;
        const char* from;
        const char* to;
        int major, minor;
        const char* text;
    } cases[] = {
        {"int VBP[0]=330;", "=", ";", 330, 0, "330,0"},
        {"mo.verbp1=329.5; //7", "=", ";", 329, 5, "329,5"},
        {"// verbp 329,6", "", "", 329, 6, "329,6"},
        {"1.2.3", "", "", 2, 3, "2,3"},
        {"x=12;y=5", "=", ";", 12, 0, "12,0"},
        {"x=-4", "=", ";", -4, 0, "-4,0"},
        {"v=3-3;", "=", ";", kNoVersion, 0, "3-3"},
        {"v=7.;", "=", ";", 7, 0, ""},
        {"abc", "", "", kNoVersion, 0, ""},
        {"", "", "", kNoVersion, 0, ""},
    };
    for (const auto& c : cases) {
        // Start values differ from every expected result, so each case shows that all three
        // outputs are written, even when nothing is read.
        int major = 1, minor = 1;
        std::string text = "old";
        readverpair(c.s, c.from, c.to, major, minor, text);
        EXPECT_EQ(major, c.major) << c.s;
        EXPECT_EQ(minor, c.minor) << c.s;
        EXPECT_EQ(text, c.text) << c.s;
    }
    // Into one value: the number after the last separator counts.
    int v = 0;
    std::string text;
    // A lone number fills both parts of the text: 5 gives "5,5".
    readverpair("mo.verbp1=5;", "=", ";", v, text);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(text, "5,5");
    readverpair("mo.verbp1=329.5;", "=", ";", v, text);
    EXPECT_EQ(v, 5);
    // Nothing between the marks gives kNoVersion and an empty text.
    readverpair("mo.verbp1=;", "=", ";", v, text);
    EXPECT_EQ(v, kNoVersion);
    EXPECT_EQ(text, "");
    dec_sep = '.';
}

}  // namespace
}  // namespace initgen_test
