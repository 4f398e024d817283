// The init.cpp generator on a fixture source folder, compared with files written by hand.
#include "initgen_fixture.h"

namespace initgen_test {
namespace {

using platform::DialogAnswer;

// The full template: the golden output in both folders, the version lines and the log. Then a
// second run gives the same bytes, and a per_count far above the table changes nothing.
TEST_F(InitGenTest, NewTemplate_EveryBlockAsTheGoldenFile_AndTheSameBytesAgain) {
    auto a = fullArgs();
    // The second folder must exist, or writeinit returns 4.
    a.out_dir2 = (tmp_ / "out2").string();
    fs::create_directories(tmp_ / "out2");
    WriteInitTexts t;

    ASSERT_EQ(writeinit(a, t), 0) << t.msg;

    const std::string want = expected("init_new.cpp");
    EXPECT_EQ(outFile(), want);
    EXPECT_EQ(testutil::readBytes(tmp_ / "out2" / "init.cpp"), want);
    // The message joins the output path and the define line written for the sensor type.
    EXPECT_EQ(t.msg, "OK >" + (out_ / "init.cpp").string() + ">>#define CT57K2_UN");
    EXPECT_EQ(t.vbp_line, "int VBP[0]=330;");
    EXPECT_EQ(t.verbp1_line, "mo.verbp1=0;");
    EXPECT_TRUE(dialogs_.asked().empty()) << "the template is newer than the fzag file";
    EXPECT_EQ(per_[61], 1);
    // par_kol is left at the value for the header's version (330).
    EXPECT_EQ(regmap::par_kol, 119) << "the map is left at the header's version";
    ASSERT_GE(log_.str1().size(), 2u);
    EXPECT_EQ(log_.str1()[log_.str1().size() - 2], "VerBP in fot files: 330");
    EXPECT_EQ(log_.str1().back(), "Used " + (src_ / "modbus330.h").string());

    // Runs again over the file the first run wrote.
    WriteInitTexts again;
    ASSERT_EQ(writeinit(a, again), 0);
    EXPECT_EQ(outFile(), want) << "byte-stable";

    a.per_count = 65535;  // counts as the table's 1001 rows
    ASSERT_EQ(writeinit(a, again), 0);
    // The same bytes: a count above the table's rows is held to its 1001 rows.
    EXPECT_EQ(outFile(), want);
}

TEST_F(InitGenTest, OlderTemplate_FzagQuestionAnsweredNoThenYes) {
    std::string tpl = testutil::readBytes(golden("init.cpp"));
    // The replacement lengths, 11 and 12, are those of the replaced texts. The template's version
    // becomes VBP 329 with verbp1 5, read as 329.5.
    tpl.replace(tpl.find("VBP[0]=330;"), 11, "VBP[0]=329;");
    tpl.replace(tpl.find("mo.verbp1=0;"), 12, "mo.verbp1=5;");
    testutil::writeBytes(src_ / "330" / "init.cpp", tpl);
    per_[21] = 6;  // model 6: its case, and the model condition of the application
    for (DialogAnswer answer : {DialogAnswer::No, DialogAnswer::Yes}) {
        // Reset on each pass, because the generator rewrites word 61 to 1.
        per_[61] = 3;
        dialogs_.clear();
        dialogs_.answer(answer);
        WriteInitTexts t;
        ASSERT_EQ(writeinit(fullArgs(), t), 0) << t.msg;
        // Answering No gives init_old_no.cpp, and Yes gives init_old_yes.cpp.
        EXPECT_EQ(outFile(), expected(answer == DialogAnswer::No ? "init_old_no.cpp" : "init_old_yes.cpp"));
        EXPECT_EQ(per_[61], 1) << "soft_conf 3 is unknown to firmware before 329.6";
        ASSERT_EQ(dialogs_.asked().size(), 1u);
        EXPECT_EQ(dialogs_.asked()[0].text, "Версия init 329.5 < версии fzg 329.6\r\nПисать fzag ?");
    }
}

TEST_F(InitGenTest, NonInteractive_TheLastGivenSlotNamesTheOutput) {
    auto a = fullArgs();
    a.fl_ask = false;
    a.fzag_name.clear();
    // Slots 2 and 4 are given. Slot 4, the last, names the output R5, and slot 2 would have named
    // it R3.
    a.sm = {nullptr, nullptr, &sm_[2], nullptr, &sm_[4]};
    WriteInitTexts t;
    ASSERT_EQ(writeinit(a, t), 0) << t.msg;
    EXPECT_TRUE(fs::exists(out_ / "init_R5_U3.cpp"));
    EXPECT_FALSE(fs::exists(out_ / "init_R3_U3.cpp"));
    EXPECT_FALSE(fs::exists(out_ / "init.cpp"));
    // The slot's arrays are written tab-separated into its sm( line.
    EXPECT_NE(outFile("init_R5_U3.cpp").find("\t\t  sm(0\t\t,50\t\t,100\t\t,4\t\t,200"), std::string::npos);
    EXPECT_NE(outFile("init_R5_U3.cpp").find("\t\t  sm(1, 2, 3, 4);//sm1"), std::string::npos)
        << "a slot without arrays keeps its line";
}

// The sensor-type define and the check of the written file.
TEST_F(InitGenTest, Defines_KnownModel_ModelWithoutRow_ModelAbove44) {
    // The line after the marker ("#define CT_OLD") is the one the define replaces.
    useTemplate("def", {"#define sensor_tip_define", "#define CT_OLD", "//end"});
    // In Windows-1251, as the output file's bytes are.
    const std::string nodef = platform::utf8ToCp1251("!!! #define УКАЖИ ТИП ДАТЧИКА !!!");
    struct Case {
        int tip;
        std::string line;
        int rez;
    } cases[] = {{12, "#define CT57K2_UN", 0},
                 {0x0F0C, "#define CT57K2_UN", 0},
                 {31, "#define C", 255},
                 {45, nodef, 255}};
    auto a = fullArgs();
    a.src_sub = "def";
    a.fzag_name.clear();
    const std::string path = (out_ / "init.cpp").string();
    for (const auto& c : cases) {
        // Word 21 is tip, as in the header's rows.
        per_[21] = static_cast<std::uint16_t>(c.tip);
        dialogs_.clear();
        WriteInitTexts t;
        EXPECT_EQ(writeinit(a, t), c.rez) << c.tip;
        // The file is written in every case, including the ones that return 255.
        EXPECT_EQ(outFile(), crlf({"#define sensor_tip_define", c.line, "//end"})) << c.tip;
        if (c.rez == 0) {
            EXPECT_EQ(t.msg, "OK >" + path + ">>" + c.line);
            EXPECT_TRUE(dialogs_.asked().empty());
            continue;
        }
        // The message and the dialog show the define line converted back to UTF-8.
        const std::string shown = platform::cp1251ToUtf8(c.line);
        EXPECT_EQ(t.msg, "ERROR > " + path + "\r\n" + shown);
        ASSERT_EQ(dialogs_.asked().size(), 1u);
        EXPECT_EQ(dialogs_.asked()[0].text, "ERROR: " + shown + "  " + path + "  НЕ СДЕЛАН");
    }
}

TEST_F(InitGenTest, Defines_AnEarlierWrongDefineKeepsItsError_ALastLineDefineIsWrong) {
    // Lines that the case search copies get no define of their own.
    useTemplate("def", {"#define sensor_tip_define", "#define OLD", "//stp=10", "switch(fz.tip){",
                        "// sensor_tip_define", "#define CT57K2_UN"});
    auto a = fullArgs();
    a.src_sub = "def";
    a.fzag_name.clear();
    // Tip 31 writes the wrong "#define C" after the first marker.
    per_[21] = 31;
    WriteInitTexts t;
    EXPECT_EQ(writeinit(a, t), 255);
    EXPECT_EQ(t.msg, "ERROR > " + (out_ / "init.cpp").string() + "\r\n#define C");

    // The marker is on the last line, so no line follows it to take the define.
    useTemplate("last", {"//stp=10", "switch(fz.tip){", "x sensor_tip_define"});
    a.src_sub = "last";
    per_[21] = 12;
    EXPECT_EQ(writeinit(a, t), 255);
    // The template's bytes stay as they were, and the message ends with an empty define.
    EXPECT_EQ(outFile(), crlf({"//stp=10", "switch(fz.tip){", "x sensor_tip_define"}));
    EXPECT_EQ(t.msg, "ERROR > " + (out_ / "init.cpp").string() + "\r\n");
}

TEST_F(InitGenTest, Applications_BySoftConf_WithThe3295Adjustment_AndState30) {
    const std::vector<std::string> body = {"#define sensor_tip_define",
                                           "#define X",
                                           "//stp=10",
                                           "switch(fz.tip){",
                                           "case T57K2_UN:",
                                           "//stp=20",
                                           "#ifdef SH_TEHN",
                                           "mo.vnum=1;",
                                           "#endif",
                                           "#ifdef SH_NORM",
                                           "mo.vnum=1;",
                                           "#endif",
                                           "#ifdef SH_SIP",
                                           "mo.vnum=1;",
                                           "#endif",
                                           "#ifdef SH_AGITATOR",
                                           "mo.vnum=1;",
                                           "#endif",
                                           "//stp=30",
                                           "fz.tip = X; // t",
                                           "mo.vnum=1;"};
    struct Case {
        const char* version;  // the template's VBP and verbp1 lines
        int softConf;
        bool flag;
        int block;  // the application block substituted, -1 none
        int wordAfter;
    } cases[] = {
        {"330.0", 0, true, 0, 0}, {"330.0", 1, true, 1, 1},   {"330.0", 2, true, 2, 2},
        {"330.0", 3, true, 3, 3}, {"329.5", 3, true, 1, 1},   {"329.5", 2, true, 2, 2},
        {"329.6", 3, true, 3, 3}, {"330.0", 1, false, -1, 1},
    };
    auto a = fullArgs();
    a.src_sub = "app";
    a.fzag_name.clear();
    for (const auto& c : cases) {
        const std::string v = c.version;
        // "329.5" gives "VBP[0]=329;" and "mo.verbp1=5;". The template's version is read from
        // these two lines.
        std::vector<std::string> lines = {"VBP[0]=" + v.substr(0, 3) + ";", "mo.verbp1=" + v.substr(4) + ";"};
        lines.insert(lines.end(), body.begin(), body.end());
        useTemplate("app", lines);
        per_[61] = static_cast<std::uint16_t>(c.softConf);
        // Word 61's present flag. With it off, no application block is changed, and the word stays
        // as it is.
        present_[61] = c.flag ? 1 : 0;
        WriteInitTexts t;
        ASSERT_EQ(writeinit(a, t), 0) << v << " " << c.softConf;
        std::vector<std::string> want = lines;
        // Index 3 is the body's "#define X", the line after the marker.
        want[3] = "#define CT57K2_UN";
        if (c.block >= 0) {
            // Index 9+3*block is the mo.vnum line inside the block's #ifdef: block 0 is SH_TEHN, 1
            // SH_NORM, 2 SH_SIP and 3 SH_AGITATOR.
            want[4 + 5 + 3 * c.block] = "mo.vnum = 77;//! ";
            // Index 21 is the fz.tip line after "//stp=30". Its old trailing comment is kept after
            // the "//!" mark, and the last mo.vnum line stays.
            want[4 + 17] = "fz.tip = T57K2_UN;//!  // t";
        }
        EXPECT_EQ(outFile(), crlf(want)) << v << " " << c.softConf;
        // Version 329.5 with soft_conf 3 writes block 1 and leaves the word at 1. From 329.6 on, 3
        // stays 3.
        EXPECT_EQ(per_[61], c.wordAfter) << v << " " << c.softConf;
    }
}

}  // namespace
}  // namespace initgen_test
