// The monitor's parameter panel: 96 labels in the info box, each one word of the snapshot's
// parameter block under a caption, with a hint naming the register it came from. Which word a
// label shows depends on the firmware version and model of the snapshot.
#include <QGroupBox>
#include <QPushButton>

#include "link/devtypes.h"
#include "link/regmap.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"

namespace {

// Lays out a grid of parameter labels and fills them from the parameter block of the loaded
// snapshot (fot_file). placeParamLabels positions each label from kCells. SetParamHints sets each
// label's hint to the number of the register it reads. ShowParamBlock calls SetParamHints, builds
// a ParamPanel, then runs showBaseWords, showUpperWords, showLowerLabels, applyVersionRules and
// show3dWords in that order, so a later step's text or visibility replaces an earlier one for the
// same label. A register's word sits in the block at offset register minus regmap::znum.
constexpr int kRowTop = 68;
constexpr int kRowStep = 13;
// X of each of the 14 columns; a label spans from its column's x to the next one's, so column 13
// gets 952 - 880 = 72 pixels and column 14, having no next column, gets a fixed 80.
constexpr int kColumnX[14] = {8, 56, 118, 195, 272, 346, 416, 492, 564, 640, 712, 784, 880, 952};
// A block of this many words or fewer carries no parameters: captions only.
constexpr int kMinBlockWords = 40;

// Grid position of one label; row (1 to 7) and col (1 to 14) are 1-based and are turned into
// kColumnX and kRowStep offsets by subtracting one.
struct Cell {
    int label, row, col;
};
// One entry per label from 7 to 102, in label order; e.g. {42, 7, 6} puts label 42 at x 346 and y
// 68 + 6 * 13 = 146.
constexpr Cell kCells[] = {
    {7, 2, 13},  {8, 5, 3},   {9, 1, 5},   {10, 4, 8},  {11, 2, 5},  {12, 2, 1},   {13, 3, 1},   {14, 4, 1},
    {15, 4, 2},  {16, 5, 2},  {17, 1, 2},  {18, 2, 2},  {19, 1, 3},  {20, 3, 4},   {21, 4, 4},   {22, 3, 7},
    {23, 4, 7},  {24, 5, 7},  {25, 3, 9},  {26, 3, 12}, {27, 2, 12}, {28, 5, 10},  {29, 6, 10},  {30, 1, 6},
    {31, 4, 3},  {32, 5, 8},  {33, 6, 8},  {34, 2, 6},  {35, 2, 11}, {36, 2, 3},   {37, 3, 3},   {38, 1, 4},
    {39, 2, 4},  {40, 1, 1},  {41, 3, 6},  {42, 7, 6},  {43, 5, 4},  {44, 1, 7},   {45, 1, 12},  {46, 4, 9},
    {47, 5, 9},  {48, 6, 9},  {49, 1, 9},  {50, 2, 9},  {51, 4, 12}, {52, 3, 10},  {53, 2, 8},   {54, 3, 8},
    {55, 6, 6},  {56, 6, 7},  {57, 7, 7},  {58, 4, 6},  {59, 7, 11}, {60, 6, 1},   {61, 7, 1},   {62, 3, 2},
    {63, 7, 10}, {64, 5, 1},  {65, 6, 3},  {66, 1, 10}, {67, 2, 10}, {68, 4, 10},  {69, 6, 12},  {70, 5, 12},
    {71, 7, 5},  {72, 6, 4},  {73, 5, 6},  {74, 7, 8},  {75, 6, 2},  {76, 4, 5},   {77, 5, 5},   {78, 3, 5},
    {79, 6, 5},  {80, 1, 8},  {81, 7, 9},  {82, 6, 11}, {83, 7, 12}, {84, 2, 7},   {85, 5, 11},  {86, 4, 11},
    {87, 3, 11}, {88, 7, 3},  {89, 7, 4},  {90, 1, 13}, {91, 1, 11}, {92, 3, 13},  {93, 4, 13},  {94, 5, 13},
    {95, 1, 14}, {96, 2, 14}, {97, 3, 14}, {98, 4, 14}, {99, 5, 14}, {100, 6, 14}, {101, 7, 14}, {102, 6, 13},
};

// A label of the base table: caption and the register whose word it shows (and names in its hint).
struct Row {
    int label;
    const char* caption;
    // Points at the regmap variable rather than holding its value, so each use reads whatever
    // register number that variable holds at the time.
    int* reg;
};
// clang-format off
const Row kBaseRows[] = {
    {8, "Lmin=", &regmap::lmin}, {9, "N01=", &regmap::xn01}, {10, "ZL0=", &regmap::zl0},
    {11, "OnKo=", &regmap::onekoef}, {12, "REG=", &regmap::reg}, {13, "PIL=", &regmap::pil},
    {14, "USIL=", &regmap::usil}, {15, "NK0=", &regmap::nk0}, {16, "NK1=", &regmap::nk1},
    {17, "NN21=", &regmap::nn21}, {18, "NN22=", &regmap::nn22}, {19, "FLDAC=", &regmap::fl_leveldac},
    {20, "MashMB=", &regmap::mash_mbuf}, {21, "N0_MB=", &regmap::n0_mbuf}, {22, "TStab=", &regmap::tim_stab},
    {23, "TStab1=", &regmap::tim_stab1}, {24, "NKrSt=", &regmap::nkr_stab}, {25, "DTRUB=", &regmap::diam_trub},
    {26, "UserSt=", &regmap::user_status}, {27, "ConfSt=", &regmap::conf_st}, {28, "Set3=", &regmap::set_3},
    {29, "Set21=", &regmap::set_21}, {30, "INAKA=", &regmap::inaka}, {31, "HGHT=", &regmap::height},
    {32, "X0=", &regmap::a_x0}, {33, "Y0=", &regmap::a_y0}, {34, "OFADC=", &regmap::ofadc},
    {35, "NKS2=", &regmap::nks2}, {36, "LCur4=", &regmap::lcur4}, {37, "LCur20=", &regmap::lcur20},
    {38, "NKR1=", &regmap::nkr1}, {39, "NKR2=", &regmap::nkr2}, {40, "SINT1=", &regmap::sint1},
    {41, "KR3=", &regmap::kr3}, {42, "KR4=", &regmap::kr4_user}, {43, "SSE=", &regmap::sse},
    {44, "KUPR=", &regmap::ku_pr}, {45, "LMBD=", &regmap::lambda_tr}, {46, "KTRB1=", &regmap::k_trub1},
    {47, "KTRB2=", &regmap::k_trub2}, {48, "KTRB3=", &regmap::k_trub3}, {49, "SCLKDv=", &regmap::sclk},
    {50, "RFSDV=", &regmap::rfsdiv}, {51, "SetSt1=", &regmap::fl_rele},
};
// Labels 52 to 88, whose words showUpperWords shows only from firmware 65 (84 to 87 from 68, 88
// from 70).
const Row kUpperRows[] = {
    {52, "KRPom=", &regmap::kr_pomeha}, {53, "ZPil=", &regmap::zpil}, {54, "SM_PWR=", &regmap::sm_power},
    {55, "N_KR3=", &regmap::n_kr3}, {56, "Cur4=", &regmap::cur4}, {57, "Cur18=", &regmap::cur18},
    {58, "KR3_1=", &regmap::kr3_1}, {59, "TSPrc=", &regmap::ts_prec}, {60, "dn2x=", &regmap::dn2x},
    {61, "dn3x=", &regmap::dn3x}, {62, "NN32=", &regmap::nn32}, {63, "Set4=", &regmap::set_4},
    {64, "Fl_Ts=", &regmap::fl_ts}, {65, "KRFS2=", &regmap::k_rfs2}, {66, "RFSKol=", &regmap::rfs_kolvo},
    {67, "NumCd=", &regmap::num_codp}, {68, "KPom=", &regmap::kpomeha}, {69, "NKVal=", &regmap::nkoef_valid},
    {70, "TWtSpd=", &regmap::twait_speed}, {71, "dlSp0=", &regmap::dl_spnul}, {72, "FDPF0=", &regmap::fdpf0},
    {73, "KR3U=", &regmap::kr3_user}, {74, "NNT=", &regmap::nnt}, {75, "NSP=", &regmap::NSP},
    {76, "Kdno=", &regmap::k_dno}, {77, "N0dno=", &regmap::n0_dno}, {78, "NKdno=", &regmap::nk_dno},
    {79, "dNdno=", &regmap::dn_dno}, {80, "dZpil=", &regmap::dzpil2}, {81, "flClcKtrb=", &regmap::fl_calc_ktrub},
    {82, "TSpdMin=", &regmap::tspd_min}, {83, "KUskNKS2=", &regmap::kusk_nks2},
    {84, "NM_krstb=", &regmap::num_krstab}, {85, "VMax=", &regmap::vmax}, {86, "OAF0=", &regmap::oaf0},
    {87, "OAF1=", &regmap::oaf1}, {88, "N_sl0=", &regmap::num_sl0},
};
// Captions of an absent block where they differ from the tables.
const std::pair<int, const char*> kAbsentCaptions[] = {
    {7, "VerBP="}, {16, "NK#="}, {52, "krPom="}, {55, "N_kr3="}, {58, "Kr3_1="}, {64, "fl_Ts="},
    {90, "NMod="}, {91, "GLoop="}, {92, "VBP2="}, {93, "SWC="}, {94, "TIP="}, {95, "LRel0="},
    {96, "LRel1="}, {97, "StRl0="}, {98, "StRl1="}, {99, "MskRl0="}, {100, "MskRl1="}, {102, "HardV="},
};
// The labels whose hints the switch of Label8 turns on and off together.
bool inHintSet(int n) {
    // Leaves out 7, 89 and 95 to 101, whose hints are handled elsewhere or not at all.
    return (n >= 8 && n <= 88) || (n >= 90 && n <= 94) || n == 102;
}
// clang-format on

bool showsVersion2Labels(int ver) {
    // True for 95 to 199 and for 260 upward, false below 95 and for 200 to 259; e.g. 150 and 262
    // pass, 230 does not.
    return (ver >= 95 && ver < 200) || ver >= 260;
}

}  // namespace

// Places every label in kCells; each label is one row high (13 pixels), with its top at 68 + (row
// - 1) * 13.
void TForm7::placeParamLabels() {
    for (const Cell& c : kCells) {
        TParamLabel* lb = paramLabel(c.label);
        lb->move(kColumnX[c.col - 1], kRowTop + (c.row - 1) * kRowStep);
        lb->resize(kColumnX[std::min(c.col, 13)] - kColumnX[c.col - 1] + (c.col == 14 ? 80 : 0), kRowStep);
    }
}

// Hints are "R<read register>" or "R<read register>; W<write register>"; each call of R or RW
// replaces the label's previous hint, so the version blocks below override the table defaults set
// first.
void TForm7::SetParamHints() {
    if (fot_file == nullptr) return;
    const TFotFile& f = *fot_file;
    const int ver = f.VerBP;
    auto L = [this](int n) { return paramLabel(n); };
    auto setSet = [&](bool on) {
        for (int n = kFirstLabel; n <= kLastLabel; ++n)
            if (inHintSet(n)) L(n)->setShowHint(on);
    };
    // Label8 stands for the whole set.
    if (ver < 5 && L(8)->ShowHint())
        setSet(false);
    else if (!L(8)->ShowHint())
        setSet(true);
    // From 260 labels 52, 68 and 80 lose their hints, and from 262 label 80 gets its hint back as
    // it now shows kglp.
    if (ver >= 260)
        for (int n : {52, 68, 80}) L(n)->setShowHint(false);
    if (ver >= 262) L(80)->setShowHint(true);

    // E.g. a register number of 300 gives the hint "R300".
    auto R = [&](int n, int r) { L(n)->setHint(QStringLiteral("R%1").arg(r)); };
    auto RW = [&](int n, int r, int w) { L(n)->setHint(QStringLiteral("R%1; W%2").arg(r).arg(w)); };
    // Defaults from the two tables; everything after this overrides single labels, so these two
    // loops must come first.
    for (const Row& row : kBaseRows) R(row.label, *row.reg);
    for (const Row& row : kUpperRows) R(row.label, *row.reg);
    // On the 64-beam model label 12 names nch, with no write register.
    if (f.model == devmodel::k64Beam)
        R(12, regmap::nch);
    else
        RW(12, regmap::reg, regmap::reg_w);
    RW(31, regmap::height, regmap::height_w);
    RW(35, regmap::nks2, regmap::nks2_w_alt);
    RW(36, regmap::lcur4, regmap::lcur4_w);
    RW(37, regmap::lcur20, regmap::lcur20_w);
    // From 65 labels 16 and 51 name nk3 and setstatus instead of nk1 and fl_rele.
    if (ver >= 65) {
        R(16, regmap::nk3);
        R(51, regmap::setstatus);
    }
    if (ver >= 90) {
        R(90, regmap::nmod);
        R(91, regmap::gloop);
    }
    if (showsVersion2Labels(ver)) {
        R(92, regmap::Ver1);
        R(93, regmap::fl_swc);
        R(94, regmap::tip);
        R(66, regmap::zpil3);
    }
    // From 262 these labels name the registers that kRows262 moves onto them, matching
    // applyVersionRules.
    if (ver >= 262) {
        R(44, regmap::num_krstab);
        R(84, regmap::tim_stab0);
        R(24, regmap::tim_stab2);
        R(56, regmap::tim_stab3);
        R(57, regmap::nkr_stab);
        R(54, regmap::ku_pr);
        R(60, regmap::heat);
        R(64, regmap::fl_gl);
        R(80, regmap::kglp);
        R(52, regmap::cur4);
        R(68, regmap::cur18);
        R(95, regmap::lrl0);
        R(96, regmap::lrl1);
        R(97, regmap::rel0);
        R(98, regmap::rel1);
        R(99, regmap::rel_kask0);
        R(100, regmap::rel_kask1);
        R(101, regmap::rel_gist);
    }
    // From 267 the hints follow kRows267, and label 102 names tip, from which applyVersionRules
    // takes the hardware version.
    if (ver >= 267) {
        R(15, regmap::kglp4);
        R(17, regmap::gloop);
        R(18, regmap::glp1);
        R(62, regmap::glp2);
        R(66, regmap::dzpil2);
        R(76, regmap::fl_first_ech);
        R(77, regmap::dn_first_ech);
        R(78, regmap::nkr2_1);
        R(82, regmap::nmax1);
        R(83, regmap::dl_spnul);
        R(102, regmap::tip);
    }
    // From 310 these five labels get hints and have them switched on, since they are outside
    // inHintSet's toggle or were switched off above.
    if (ver >= 310) {
        R(30, regmap::tim_stab0);
        R(34, regmap::dn_pom);
        R(70, regmap::twait_speed);
        R(71, regmap::dl_spnul);
        R(79, regmap::n0_first_ech);
        for (int n : {30, 34, 70, 71, 79}) L(n)->setShowHint(true);
    }

    // The four 4-bit fields of the word, each a multiple of 500.
    const int z =
        f.hasPar(regmap::zpil) && regmap::zpil - regmap::znum < f.perNum ? f.parWord(regmap::zpil) : 0;
    // Splits the zpil word into its four nibbles, high first; e.g. 0x1234 gives "500 1000 1500
    // 2000". When zpil is not in the block, z is 0 and all four show 0.
    L(53)->setHint(QString::fromStdString(platform::Format("R%d %d %d %d %d", regmap::zpil,
                                                           ((z >> 12) & 15) * 500, ((z >> 8) & 15) * 500,
                                                           ((z >> 4) & 15) * 500, (z & 15) * 500)));
    // From 310 label 15 is hidden; none of the later display steps show it again, so its text is
    // kept but not visible.
    if (ver >= 310) L(15)->hide();
}

namespace {

// The words that firmware 262 and 267 moved onto other labels, in the order they are shown.
// clang-format off
const Row kRows262[] = {
    {40, "S_cnf=", &regmap::soft_conf}, {44, "NM_Krstb=", &regmap::num_krstab},
    {84, "TStab0=", &regmap::tim_stab0}, {24, "TStab2=", &regmap::tim_stab2}, {56, "TStab3=", &regmap::tim_stab3},
    {57, "NKrSt=", &regmap::nkr_stab}, {54, "KUPR=", &regmap::ku_pr}, {60, "Heat=", &regmap::heat},
    {80, "Kglp=", &regmap::kglp}, {52, "Cur4=", &regmap::cur4}, {68, "Cur18=", &regmap::cur18},
    {95, "LRel0=", &regmap::lrl0}, {96, "LRel1=", &regmap::lrl1}, {97, "StRl0=", &regmap::rel0},
    {98, "StRl1=", &regmap::rel1}, {99, "MskRl0=", &regmap::rel_kask0}, {100, "MskRl1=", &regmap::rel_kask1},
    {101, "RlGist=", &regmap::rel_gist},
};
// Applied after kRows262, so where both tables name a label, this table's caption and word win.
const Row kRows267[] = {
    {17, "GLoop=", &regmap::gloop}, {18, "GLp1=", &regmap::glp1}, {62, "GLp2=", &regmap::glp2},
    {66, "zpil2=", &regmap::dzpil2}, {76, "flFEch=", &regmap::fl_first_ech}, {77, "dnFEch=", &regmap::dn_first_ech},
    {78, "NKR2_1=", &regmap::nkr2_1}, {82, "NMax1=", &regmap::nmax1}, {83, "dlSp0=", &regmap::dl_spnul},
};
// clang-format on

// The panel's labels as one snapshot's parameter block fills them. A register outside the block
// (not above znum, or past its perNum words) shows the caption alone: its word is not in the
// snapshot.
struct ParamPanel {
    // The form whose labels are written, the snapshot and its firmware version; built once per
    // ShowParamBlock call and passed by const reference to each step.
    const TForm7& form;
    const TFotFile& f;
    int ver;

    TParamLabel* L(int n) const { return form.paramLabel(n); }
    void text(int n, const std::string& s) const { L(n)->setText(QString::fromStdString(s)); }
    // A register is readable only if it lies above znum and its offset is below both perNum and
    // the actual size of per; e.g. with perNum 60 and 60 stored words, znum + 5 reads per[5] while
    // znum + 60 is absent.
    bool inBlock(int r) const {
        return r > regmap::znum && r - regmap::znum < f.perNum &&
               r - regmap::znum < static_cast<int>(f.per.size());
    }
    // Does no bounds check; every caller in this file checks inBlock first.
    int word(int r) const { return static_cast<int>(f.per[static_cast<std::size_t>(r - regmap::znum)]); }
    // Always writes the label: caption plus word when the register is in the block, the caption
    // alone otherwise.
    void show(int n, const char* caption, int r) const {
        text(n, inBlock(r) ? caption + platform::IntToStr(word(r)) : std::string(caption));
    }
    void show(const Row& row) const { show(row.label, row.caption, *row.reg); }
    // Unlike show, leaves the label's previous text untouched when the register is absent.
    void showIfIn(int n, const char* caption, int r) const {
        if (inBlock(r)) text(n, caption + platform::IntToStr(word(r)));
    }
    void vis(std::initializer_list<int> ns, bool on) const {
        for (int n : ns) L(n)->setVisible(on);
    }
};

// A block too short to hold parameters: captions only.
void showCaptionsOnly(const ParamPanel& p) {
    // Only texts change here; visibility is left as it was. kAbsentCaptions comes last so its
    // captions replace the table ones for labels 16, 52, 55, 58 and 64.
    for (const Row& row : kBaseRows) p.text(row.label, row.caption);
    for (const Row& row : kUpperRows) p.text(row.label, row.caption);
    for (const auto& [n, caption] : kAbsentCaptions) p.text(n, caption);
}

// Labels 7 to 51, the words every version has.
void showBaseWords(const ParamPanel& p) {
    // The version comes from the snapshot's VerBP, not from the block.
    p.text(7, "VerBP=" + platform::IntToStr(p.ver));
    for (const Row& row : kBaseRows) p.show(row);
    // On the 64-beam model label 12 shows the reg word under "CH =".
    if (p.f.model == devmodel::k64Beam) p.show(12, "CH =", regmap::reg);
    // When nk1's register number is 298 or less, label 16 shows its caption without the word.
    if (regmap::nk1 <= 298) p.text(16, "NK1=");
    // Before firmware 52 labels 49 and 50 show captions only, and before 55 label 51 does too,
    // replacing the words just shown.
    if (p.ver < 52) {
        p.text(49, "SCLKDv=");
        p.text(50, "RFSDV=");
    }
    if (p.ver < 55) p.text(51, "SetSt1=");
}

// Labels 52 to 89, which firmware 65 brought (84 to 87 from 68, 88 from 70).
void showUpperWords(const ParamPanel& p) {
    const int ver = p.ver;
    // Below 65 the labels are hidden and their texts left as they were.
    if (ver < 65) {
        for (int n = 52; n <= 89; ++n) p.L(n)->hide();
        return;
    }
    // Labels 30 and 34 become visible here; from 262 applyVersionRules hides them again, and from
    // 310 shows them only when their registers are in the block.
    p.vis({30, 34}, true);
    for (int n = 52; n <= 83; ++n) p.L(n)->show();
    if (ver >= 68) p.vis({84, 85, 86, 87}, true);
    if (ver >= 70) p.L(88)->show();
    for (const Row& row : kUpperRows) {
        if (row.label >= 84 && row.label <= 87) {
            // Before 68 labels 84 to 87 get bare captions; from 68 an absent register leaves the
            // label's earlier text.
            if (ver < 68)
                p.text(row.label, row.caption);
            else
                p.showIfIn(row.label, row.caption, *row.reg);
        } else if (row.label == 88 && ver < 70) {
            p.text(88, row.caption);
        } else {
            p.show(row);
        }
    }
}

// Labels 90 to 102.
void showLowerLabels(const ParamPanel& p) {
    const int ver = p.ver;
    // Below 90 labels 90 and 91 get bare captions and are hidden; from 90 they show nmod and
    // gloop.
    if (ver < 90) {
        p.text(90, "NMod=");
        p.text(91, "GLoop=");
        p.vis({90, 91}, false);
    } else {
        p.vis({90, 91}, true);
        p.show(90, "NMod=", regmap::nmod);
        p.show(91, "GLoop=", regmap::gloop);
    }
    if (showsVersion2Labels(ver)) {
        p.vis({92, 93, 94}, true);
        p.show(92, "VBP2=", regmap::Ver1);
        p.show(93, "SWC=", regmap::fl_swc);
        // SWC turns red when its word is present and non-zero; an absent word counts as zero and
        // gives white.
        QPalette palette = p.L(93)->palette();
        palette.setColor(QPalette::WindowText,
                         p.inBlock(regmap::fl_swc) && p.word(regmap::fl_swc) != 0 ? Qt::red : Qt::white);
        p.L(93)->setPalette(palette);
        // The low byte of tip picks the device name, e.g. 0x0305 gives getdevname(5); a zero or
        // absent word leaves the caption alone.
        if (p.inBlock(regmap::tip) && p.word(regmap::tip) > 0)
            p.text(94, "TIP=" + getdevname(p.word(regmap::tip) & 0xFF));
        else
            p.text(94, "TIP=");
    } else {
        p.vis({92, 93, 94}, false);
        p.text(92, "VBP2=");
        p.text(93, "SWC=");
        p.text(94, "TIP=");
    }
    // Below 262 labels 95 to 101 are hidden and below 267 label 102 is; applyVersionRules shows
    // them again at those versions.
    if (ver < 262) p.vis({95, 96, 97, 98, 99, 100, 101}, false);
    if (ver < 267) p.L(102)->hide();
}

// The version rules, later ones overwriting earlier texts.
void applyVersionRules(const ParamPanel& p) {
    // Runs after the other display steps, so any label it writes replaces their text.
    const int ver = p.ver;
    if (ver >= 65) {
        p.show(16, "NK3=", regmap::nk3);
        p.show(42, "KR4U=", regmap::kr4_user);
        p.show(51, "SetSt=", regmap::setstatus);
    }
    // For versions where showsVersion2Labels holds, label 66 shows zpil3 and label 67 loses its
    // word.
    if (ver >= 65 && showsVersion2Labels(ver)) {
        p.show(66, "ZPil3=", regmap::zpil3);
        p.text(67, "NumCd=");
    }
    // Label 89 shows the snapshot's sdv field, not a word from the block.
    if (ver >= 200) {
        p.L(89)->show();
        p.text(89, "SpSdv=" + platform::IntToStr(p.f.sdv));
    }
    if (ver >= 260) {
        p.show(27, "SetSt1=", regmap::conf_st);
        p.text(52, "KRPom=");
        p.show(67, "NumCd=", regmap::num_codp);
        p.text(68, "KPom=");
        p.text(80, "dZpil=");
    }
    if (ver >= 261) p.show(64, "Fl_GL=", regmap::fl_gl);
    if (ver >= 262) {
        // From 262 these labels are hidden and 95 to 101 shown, then kRows262 rewrites the moved
        // words.
        p.vis({61, 88, 30, 34, 82, 83}, false);
        p.vis({95, 96, 97, 98, 99, 100, 101}, true);
        for (const Row& row : kRows262) p.show(row);
    }
    if (ver >= 267) {
        p.vis({16, 45, 60, 61, 65, 71, 79, 80, 91}, false);
        p.vis({82, 83, 102}, true);
        p.showIfIn(15, "kGLp4=", regmap::kglp4);
        for (const Row& row : kRows267) p.show(row);
        // The high byte of tip is the hardware version, e.g. 0x0305 gives "HardV=3"; without tip
        // the label shows its caption alone.
        if (p.inBlock(regmap::tip))
            p.text(102, "HardV=" + platform::IntToStr((p.word(regmap::tip) >> 8) & 0xFF));
        else
            p.text(102, "HardV=");
    }
    if (ver >= 310) {
        p.L(70)->show();
        // A label is shown and written only when its register is in the block; otherwise it keeps
        // the visibility and text of the earlier steps, so labels 30 and 34, hidden at 262, stay
        // hidden.
        auto visibleIfIn = [&](int n, const char* caption, int r) {
            if (!p.inBlock(r)) return;
            p.L(n)->show();
            p.text(n, caption + platform::IntToStr(p.word(r)));
        };
        visibleIfIn(71, "dlSp0=", regmap::dl_spnul);
        visibleIfIn(30, "t_stb0=", regmap::tim_stab0);
        visibleIfIn(34, "DN_Pom=", regmap::dn_pom);
        visibleIfIn(79, "N0_FEc=", regmap::n0_first_ech);
    }
}

// The 3D sensor's words (from firmware 339) and the 64-beam sensor's on labels 95 to 101.
void show3dWords(const ParamPanel& p) {
    // Below 65 labels 95 to 101 are left as showLowerLabels set them.
    if (p.ver < 65) return;
    auto labels3d = [&](const char* lmax, const char* minh) {
        p.show(95, "incl=", regmap::incl3d);
        p.show(96, lmax, regmap::lmax3d);
        p.show(97, "Enable=", regmap::enable3d);
        p.show(98, minh, regmap::minh3d);
        p.show(99, "X_co=", regmap::ang_x0);
        p.show(100, "Y_co=", regmap::ang_y0);
        p.show(101, "Remote=", regmap::remote_control3d);
    };
    // The 3D captions apply from 339 when the low byte of tip names the 3D model and incl3d is in
    // the block.
    if (p.ver >= 339 && p.inBlock(regmap::tip) && (p.word(regmap::tip) & 0xFF) == devmodel::k3d &&
        p.inBlock(regmap::incl3d))
        labels3d("lmax=", "MinH=");
    // Runs after the 3D check, so if both apply, the 64-beam captions win on labels 96 and 98.
    if (p.f.model == devmodel::k64Beam && p.inBlock(regmap::incl3d)) labels3d("LeadB=", "BLen=");
}

}  // namespace

// Does nothing without a snapshot; hints are always refreshed before any text.
void TForm7::ShowParamBlock() {
    if (fot_file == nullptr) return;
    SetParamHints();
    if (fotwiev.built() != nullptr && viewimage != nullptr) fotwiev->GetImageSize();
    const ParamPanel panel{*this, *fot_file, fot_file->VerBP};
    // A block of 40 words or fewer shows captions only and returns before any step that changes
    // visibility.
    if (panel.f.perNum <= kMinBlockWords) {
        showCaptionsOnly(panel);
        return;
    }
    showBaseWords(panel);
    // When BTDopInf is checked and GB1 is not at kExpandedHeight, GB1 is resized, the view image
    // rebuilt and redrawn before the remaining labels are filled.
    if (BTDopInf->isChecked() && GB1->height() != kExpandedHeight) {
        GB1->resize(GB1->width(), kExpandedHeight);
        CreateViewImage();
        if (fotwiev.built() != nullptr) fotwiev->SetCanvas(viewimage);
        Draw();
    }
    showUpperWords(panel);
    showLowerLabels(panel);
    applyVersionRules(panel);
    show3dWords(panel);
    // The colours set above are the live ones; a block shown while nothing is live keeps the grey.
    showLiveMark();
}
