/*
 * Checks the register map: a fixed set of names, each bound to one global int, and regmap_init,
 * which fills those globals with register numbers chosen by firmware version, the low byte of the
 * model register and the no-HART-modem switch. Most tests start from resetToProgramStart, so one
 * test's values cannot leak into the next. Some tests chain regmap_init calls on purpose, because
 * not every variable is reset on each call: those tests pin down which variables keep an earlier
 * value. snapshot reads every variable by name, so two whole maps can be compared at once.
 */
#include "link/regmap.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "link/globals.h"

namespace {

using regmap::find;

// Every variable, fresh from program start, then one call.
void initFresh(int ver, int devTip = 0, int noHartFsk = 0) {
    // regmap_init leaves some variables as they were, so without this reset a test's results would
    // depend on calls made in earlier tests.
    regmap::resetToProgramStart();
    regmap_init(ver, devTip, noHartFsk);
}

std::map<std::string, int> snapshot() {
    std::map<std::string, int> m;
    // find is dereferenced without a null check. That relies on names() and find() agreeing, which
    // RegmapNames checks.
    for (std::string_view n : regmap::names()) m[std::string(n)] = *find(n);
    return m;
}

struct VarCase {
    // The variable is held by pointer, so expectAll reads its value at check time, after the
    // regmap_init under test.
    int* var;
    const char* name;
    int expected;
};
// clang-format off
#define V(var, expected) VarCase{&regmap::var, #var, expected}
// clang-format on

void expectAll(const std::vector<VarCase>& cases, const std::string& where) {
    for (const auto& c : cases) EXPECT_EQ(*c.var, c.expected) << c.name << " " << where;
}

// All register names the map must know, as the register tables spell them.
// clang-format off
const char* const kAllNames[] = {
    "DefConf", "N0", "N0_w", "NSP", "NumBlueTooth", "SD_status", "Ver1", "a_x0", "a_y0", "amp_a", "amp_cur",
    "amp_sig", "ang_x", "ang_x0", "ang_y", "ang_y0", "aprlz_mode", "beam_angles", "beam_dist",
    "beam_enable", "beam_fault", "beam_level", "bt_answer", "bt_pas_state", "bt_password", "btpas_new",
    "btpas_read", "buf_inf", "buf_packpom", "buf_param", "buf_pomeha", "buf_sp15", "buffer_fot", "conf_st",
    "cur18", "cur4", "d3_lma_mode", "d3_modeview", "dev", "dev_alt", "diag_blk2", "diam_trub",
    "displ_choice", "displ_razr", "dist3d_fmt", "dl_spnul", "dn2x", "dn3x", "dn_dno", "dn_first_ech",
    "dn_pom", "dzpil2", "emul_dist", "emul_dist_hi", "emul_mode", "emul_par", "emul_par_hi", "enable3d",
    "f0", "f0_alt", "f0_lo", "f0_lo_alt", "f0_meas", "fb_switch", "fdpf0", "fk_hi", "fk_lo", "fl_answer",
    "fl_bottom", "fl_btpas", "fl_calc_cur", "fl_calc_ktrub", "fl_changeusil", "fl_climat", "fl_cm",
    "fl_control_status", "fl_first_ech", "fl_gl", "fl_gloop3d", "fl_gloop_calc", "fl_incl_ok",
    "fl_indidcator", "fl_leveldac", "fl_leveldac_alt", "fl_lim_dist", "fl_line_mode", "fl_metrolog",
    "fl_mode", "fl_my", "fl_my_alt", "fl_newadr", "fl_okno", "fl_onemode", "fl_rele",
    "fl_request_buffer_fot", "fl_rez", "fl_rez2", "fl_rez_alt", "fl_sect_rez", "fl_session", "fl_stab0",
    "fl_stab1", "fl_status", "fl_status_m", "fl_statusline", "fl_stop", "fl_sw_test", "fl_swc", "fl_t_err",
    "fl_trig", "fl_ts", "fl_usrfot", "fl_wp", "fl_zahv", "fl_zahv_alt", "flash_adr", "flash_cnt",
    "flash_sect", "fsk_delay", "fsk_unlock", "gloop", "gloop_meas", "gloop_rez", "gloop_time", "glp1",
    "glp2", "glp3", "hart_adr", "hart_tag", "havr3d", "heat", "height", "height_w", "hmin3d", "i_out",
    "inaka", "incl3d", "inf_len", "is_hart_switch", "ivr_work", "k_dno", "k_rfs2", "k_trub1", "k_trub2",
    "k_trub3", "kglp", "kglp4", "kk01", "knorm", "kod_b", "kpomeha", "kr3", "kr3_1", "kr3_user", "kr4_def",
    "kr4_user", "kr_angle", "kr_nsled", "kr_pomeha", "kr_power", "kr_tmax", "kr_tmin", "ku_pr", "kusk_nks2",
    "l_approx", "l_dist", "l_level", "lambda_tr", "lcur20", "lcur20_w", "lcur4", "lcur4_w", "lmax3d",
    "lmin", "lrl0", "lrl1", "manuf_conf", "mas_amp1", "mas_amp1k", "mas_pom", "mash_mbuf", "minh3d",
    "modbus_adr", "mode_conf_reg", "n0_dno", "n0_first_ech", "n0_mbuf", "n0_noise", "n0_pom", "n_kr3",
    "n_usr", "nch", "nk0", "nk1", "nk3", "nk_dno", "nkoef_valid", "nkr1", "nkr2", "nkr2_1", "nkr_stab",
    "nkr_stab2", "nks2", "nks2_w", "nks2_w_alt", "nm_ns", "nmax", "nmax1", "nmax_w", "nmod", "nn21", "nn22",
    "nn32", "nnt", "num_codp", "num_fot", "num_krstab", "num_sl0", "oaf0", "oaf1", "ofadc", "onekoef",
    "par_kol", "path_mode", "path_next", "path_num", "path_reset", "pil", "pll_state", "prlz_auto1",
    "prog_name", "prog_run", "prog_sect", "prog_timeout", "ps_type", "reg", "reg_103", "reg_1626",
    "reg_1674", "reg_1800", "reg_1893", "reg_361", "reg_364", "reg_372", "reg_376", "reg_377", "reg_402",
    "reg_416", "reg_60", "reg_64806", "reg_64835", "reg_64839", "reg_64853", "reg_64857", "reg_64864",
    "reg_64871", "reg_64873", "reg_64874", "reg_64879", "reg_87", "reg_w", "regtab", "regtab_gloop",
    "regtab_len", "rel0", "rel1", "rel_gist", "rel_kask0", "rel_kask1", "rele0", "rele1", "rele_mode",
    "remote_control3d", "reset_count", "reset_count2", "rez_test", "rfs_kolvo", "rfsdiv", "rtc",
    "run_count", "sbp0_lock", "sclk", "sd_on", "set_21", "set_3", "set_4", "set_HART", "set_current",
    "set_interface", "set_metrolog", "setstatus", "sin", "sin_alt", "sint1", "sled", "sm_power",
    "soft_conf", "sp_10", "sp_9", "sp_amp", "sp_ampsig", "sp_dist", "sp_kod_pw", "sp_sdv", "sp_sled",
    "sp_speed", "sp_status", "spd", "spd_delay", "sse", "sse_oslo", "sum1", "tab_ps1", "tab_ps2", "temper",
    "tim_meas", "tim_stab", "tim_stab0", "tim_stab1", "tim_stab2", "tim_stab3", "tip", "title_blk",
    "ts_prec", "tspd_min", "twait_speed", "u_power", "user_status", "usil", "usil2", "val_v0", "vmax",
    "vnum", "volume_hi", "volume_lo", "wp_status", "xn01", "zl0", "zl0_w", "znum", "zpil", "zpil3",
};
// clang-format on

TEST(RegmapNames, EveryRegisterIsKnownOnceByItsExactName) {
    // The list length is checked at compile time, so adding a map variable without listing its
    // name here breaks the build.
    static_assert(std::size(kAllNames) == regmap::kVariableCount);
    // Equal pointers collapse in the set, so a set smaller than the name list means two names lead
    // to one variable.
    std::set<int*> addresses;
    for (const char* n : kAllNames) {
        int* v = find(n);
        ASSERT_NE(v, nullptr) << n;
        addresses.insert(v);
    }
    EXPECT_EQ(addresses.size(), std::size(kAllNames)) << "two names share one variable";

    const auto listed = regmap::names();
    EXPECT_EQ(std::set<std::string_view>(listed.begin(), listed.end()),
              std::set<std::string_view>(std::begin(kAllNames), std::end(kAllNames)));
    EXPECT_EQ(listed.size(), std::size(kAllNames));
}

TEST(RegmapNames, LookupGivesTheProgramVariable) {
    EXPECT_EQ(find("tip"), &regmap::tip);
    EXPECT_EQ(find("fl_my"), &regmap::fl_my);
    EXPECT_EQ(find("N0"), &regmap::N0);
    EXPECT_EQ(find("N0_w"), &regmap::N0_w);
    EXPECT_EQ(find("fl_indidcator"), &regmap::fl_indidcator);
    // Lookup is exact and case-sensitive: a different case, a trailing space, a prefix, a function
    // name and a link field all give nullptr.
    for (const char* unknown : {"", "TIP", "n0", "fl_my ", "sp_", "regmap_init", "fl_nohartfsk"})
        EXPECT_EQ(find(unknown), nullptr) << "'" << unknown << "'";
}

TEST(RegmapInit, VersionsBelow30ShareTheOldMap) {
    // Every version below 30, negative ones included, yields the same map as version 0.
    initFresh(0);
    const auto v0 = snapshot();
    initFresh(29);
    EXPECT_EQ(snapshot(), v0);
    initFresh(-5);
    EXPECT_EQ(snapshot(), v0);

    initFresh(0);
    expectAll(
        {V(N0, 21),         V(nmax, 57),          V(f0, 6),         V(f0_lo, 7),      V(dev, 8),
         V(sin, 9),         V(zl0, 36),           V(nk0, 58),       V(nn21, 60),      V(nn22, 61),
         V(height, 12),     V(lcur4, 80),         V(lcur20, 81),    V(kr3, 66),       V(tim_stab, 305),
         V(reg_103, 4),     V(title_blk, 5),      V(fl_stab0, 303), V(fl_stab1, 304), V(buf_param, 65023),
         V(buf_inf, 64981), V(prog_run, 64852),   V(N0_w, 21),      V(f0_alt, 6),     V(fl_my, 65022),
         V(fl_rez, 65021),  V(fl_session, 64872), V(sled, 3),       V(znum, 298),     V(regtab, 0),
         V(tip, 0),         V(par_kol, 0),        V(zl0_w, 0),      V(sp_sdv, 0),     V(l_level, 0)},
        "at 0");
}

TEST(RegmapInit, Version30MovesTheParameterBlock) {
    initFresh(30);
    // At 30 the parameter block moves. N0_w, nmax_w and height_w keep 21, 57 and 12, the numbers
    // N0, nmax and height had below 30.
    expectAll({V(N0, 320), V(nmax, 321), V(f0, 333), V(f0_lo, 334), V(dev, 335), V(sin, 337), V(zl0, 324),
               V(nk0, 329), V(height, 350), V(lcur4, 355), V(lcur20, 356), V(kr3, 360), V(tim_stab, 340),
               V(tim_stab1, 341), V(reg_103, 103), V(title_blk, 104), V(f0_alt, 333), V(regtab, 109),
               V(vnum, 299), V(sp_sdv, 2), V(sp_kod_pw, 11), V(l_level, 13), V(reg_w, 102), V(par_kol, 70),
               // Unchanged by the move.
               V(N0_w, 21), V(nmax_w, 57), V(height_w, 12), V(fl_zahv_alt, 15), V(zl0_w, 0)},
              "at 30");
}

TEST(RegmapInit, ParameterBlockLengthFollowsTheVersion) {
    // Pairs sit on either side of each step. par_kol is 0 below 30, 70 from 30, 72 from 52, 73
    // from 55, 114 from 65, 118 from 68 and 119 from 70 on.
    const std::pair<int, int> kParKol[] = {{29, 0},   {30, 70},  {50, 70},  {51, 70},  {52, 72},
                                           {54, 72},  {55, 73},  {64, 73},  {65, 114}, {67, 114},
                                           {68, 118}, {69, 118}, {70, 119}, {350, 119}};
    for (auto [ver, expected] : kParKol) {
        initFresh(ver);
        EXPECT_EQ(regmap::par_kol, expected) << "version " << ver;
    }
}

// Points on either side of version steps, for variables with one or several steps, fresh from
// program start (variables that are not reset are 0 below their first version there).
struct StepCase {
    int ver;
    std::vector<VarCase> vars;
};

TEST(RegmapInit, VersionStepsTakeTheHighestStepReached) {
    // A variable can move more than once and even drop back to 0. fl_rele is 0 at 54, 370 at 55
    // and 64, 0 at 65, 1099 at 80, 1549 at 200, 346 at 260. The value at a version is the one set
    // by the highest step not above it; 65535 checks the top end.
    const StepCase kCases[] = {
        {41, {V(kr_power, 0), V(sse, 0), V(fl_stab0, 303)}},
        {42, {V(kr_power, 446), V(fl_mode, 55), V(sse, 96), V(fl_stab0, 389), V(fl_stab1, 390)}},
        {47, {V(sse, 362), V(ku_pr, 363)}},
        {51, {V(zl0_w, 0), V(par_kol, 70)}},
        {52, {V(zl0_w, 36), V(sclk, 368)}},
        {54, {V(fl_rele, 0), V(kr_tmin, 58), V(kr4_def, 61)}},
        {55, {V(fl_rele, 370), V(par_kol, 73)}},
        {64, {V(fl_rele, 370), V(dzpil2, 0), V(n_kr3, 493), V(kr3_1, 492), V(nk3, 0)}},
        {65,
         {V(fl_rele, 0), V(dzpil2, 404), V(n_kr3, 375), V(kr3_1, 381), V(nk3, 330), V(tim_stab1, 411),
          V(set_4, 386), V(dl_spnul, 394), V(kpomeha, 391)}},
        {75, {V(fl_stab0, 64817), V(fl_stab1, 64818), V(tim_stab2, 389), V(nkr_stab2, 390)}},
        {80, {V(fl_rele, 1099), V(rele_mode, 1046), V(rel0, 1094), V(fl_cm, 332), V(n_usr, 422)}},
        {89, {V(fl_cm, 353), V(reg_64806, 0)}},
        {90, {V(reg_64806, 64806), V(gloop, 316)}},
        {95, {V(tip, 319), V(Ver1, 318), V(zpil3, 409)}},
        {199, {V(buf_param, 65023), V(buf_inf, 64981), V(prog_run, 64852), V(fl_rele, 1099)}},
        {200,
         {V(buf_param, 60537), V(buf_inf, 64908), V(prog_run, 65500), V(fl_rele, 1549), V(rele_mode, 1712),
          V(wp_status, 65019), V(inf_len, 65)}},
        {260,
         {V(fl_rele, 346), V(rele_mode, 1681), V(rel0, 1679), V(soft_conf, 359), V(fl_stop, 0),
          V(fl_control_status, 0)}},
        {261,
         {V(rele_mode, 1794), V(rel0, 1672), V(rel1, 1673), V(fl_gl, 416), V(fl_stop, 1795),
          V(fl_control_status, 1791)}},
        {262,
         {V(heat, 349), V(rel0, 383), V(lrl0, 406), V(kr_nsled, 1558), V(num_sl0, 1564), V(tim_stab0, 349)}},
        {267,
         {V(heat, 1796), V(fl_cm, 332), V(dzpil2, 344), V(reg_1674, 1674), V(glp3, 331), V(fl_stab0, 1672),
          V(sm_power, 1563), V(num_sl0, 1797)}},
        {288, {V(fl_gloop_calc, 1800), V(gloop_time, 1797), V(num_sl0, 1571), V(rele_mode, 1794)}},
        {289, {V(rele_mode, 1575), V(val_v0, 82)}},
        {309, {V(glp3, 331), V(vmax, 413), V(twait_speed, 393), V(set_HART, 0)}},
        {310,
         {V(glp3, 0), V(kglp4, 0), V(vmax, 48), V(oaf1, 50), V(reg_64806, 402), V(twait_speed, 413),
          V(dl_spnul, 414), V(set_HART, 94), V(amp_a, 2)}},
        {333, {V(sd_on, 0), V(SD_status, 0)}},
        {334, {V(sd_on, 3847), V(SD_status, 1794)}},
        {338, {V(sd_on, 4721)}},
        {343, {V(fl_bottom, 385), V(path_mode, 520), V(path_reset, 523), V(fl_metrolog, 0)}},
        {344, {V(fl_metrolog, 1914), V(set_metrolog, 3879)}},
        {65535,
         {V(buf_packpom, 3635), V(rez_test, 2205), V(tip, 319), V(fl_request_buffer_fot, 0), V(buffer_fot, 0),
          V(beam_level, 0), V(tim_meas, 510), V(fl_my_alt, 65022)}},
    };
    // Each case starts fresh, so no value can come from the previous case's version.
    for (const auto& c : kCases) {
        initFresh(c.ver);
        expectAll(c.vars, "at " + std::to_string(c.ver));
    }
}

// Model-specific registers: a fresh call for the model register and version given.
struct ModelCase {
    int ver;
    int devTip;
    std::vector<VarCase> vars;
};

TEST(RegmapInit, ModelOverridesFromTheirVersion) {
    // devTip is the model register. Only its low byte selects the model: 0x0121 acts as 33, and
    // 0x2100 as 0. Overrides depend on both model and version, for example model 33 gets its beam
    // registers at 340 but not at 338.
    const ModelCase kCases[] = {
        // The 3D model at 340 against a model without overrides.
        {340,
         33,
         {V(beam_level, 3536), V(regtab, 8000), V(buf_packpom, 9504), V(hmin3d, 3520),
          V(remote_control3d, 377), V(manuf_conf, 1906), V(sse_oslo, 1586), V(mas_amp1, 15947),
          V(mas_amp1k, 4966), V(beam_fault, 3508), V(ang_y0, 372), V(ivr_work, 0), V(spd, 0),
          V(rez_test, 2205)}},
        {340,
         0,
         {V(beam_level, 0), V(regtab, 109), V(buf_packpom, 3635), V(hmin3d, 0), V(manuf_conf, 0),
          V(mas_amp1, 0), V(beam_fault, 0)}},
        {338, 33, {V(beam_level, 0), V(regtab, 109), V(hmin3d, 0), V(remote_control3d, 0)}},
        {342, 33, {V(ivr_work, 3950), V(spd, 3537), V(spd_delay, 3538), V(nch, 103), V(usil2, 0)}},
        {349,
         33,
         {V(usil2, 330), V(rez_test, 5030), V(fl_usrfot, 1790), V(fl_request_buffer_fot, 3536),
          V(buffer_fot, 20000), V(beam_level, 3536), V(nch, 103)}},
        // Only the low byte of the model register counts.
        {340, 0x0121, {V(beam_level, 3536), V(regtab, 8000)}},
        {340, 0x2100, {V(beam_level, 0), V(regtab, 109)}},
        // Model 16: the 3D minimum and remote control from 322, the beam registers from 339.
        {321, 16, {V(hmin3d, 0), V(remote_control3d, 0)}},
        {322, 16, {V(hmin3d, 3520), V(remote_control3d, 377), V(beam_level, 0), V(incl3d, 0)}},
        {339,
         16,
         {V(hmin3d, 3520), V(beam_fault, 3508), V(dist3d_fmt, 3529), V(beam_dist, 2650), V(beam_level, 3536),
          V(beam_enable, 3530), V(havr3d, 1694), V(incl3d, 406), V(lmax3d, 407), V(enable3d, 383),
          V(minh3d, 384), V(ang_x0, 371), V(ang_y0, 372),
          // Model 33's own registers stay common.
          V(regtab, 109), V(buf_packpom, 3635), V(manuf_conf, 0)}},
        {350, 16, {V(ivr_work, 0), V(rez_test, 2205), V(fl_request_buffer_fot, 0)}},
        // Reset counter of the two-wire models.
        {331, 21, {V(reset_count, 0)}},
        {332, 21, {V(reset_count, 32767)}},
        {332, 29, {V(reset_count, 32767)}},
        {332, 30, {V(reset_count, 32767)}},
        {332, 40, {V(reset_count, 32767)}},
        {332, 43, {V(reset_count, 32767)}},
        {332, 44, {V(reset_count, 32767)}},
        {332, 22, {V(reset_count, 0)}},
        {350, 0, {V(reset_count, 0)}},
        // Display registers: models 23 to 28 from 341, model 29 at every version.
        {340, 23, {V(fl_indidcator, 0), V(displ_choice, 0), V(displ_razr, 0)}},
        {341, 23, {V(fl_indidcator, 1643), V(displ_choice, 4730), V(displ_razr, 4731)}},
        {341, 28, {V(displ_choice, 4730)}},
        {341, 22, {V(displ_choice, 0)}},
        {341, 30, {V(displ_choice, 0)}},
        {0, 29, {V(fl_indidcator, 1643), V(displ_choice, 4730), V(displ_razr, 4731)}},
        {10, 29, {V(displ_choice, 4730), V(reset_count, 0)}},
    };
    // Each case starts fresh, so an override seen here comes from this case's model and version
    // alone.
    for (const auto& c : kCases) {
        initFresh(c.ver, c.devTip);
        expectAll(c.vars, "at " + std::to_string(c.ver) + " model register " + std::to_string(c.devTip));
    }
}

TEST(RegmapInit, ModelOverridesDoNotOutliveTheModel) {
    // The overrides set for model 33, and reset_count set for model 21, are undone by a later call
    // for model 0 without a reset.
    initFresh(340, 33);
    regmap_init(340, 0, 0);
    expectAll({V(beam_level, 0), V(regtab, 109), V(buf_packpom, 3635), V(hmin3d, 0), V(mas_amp1k, 0)},
              "model 0 after model 33");
    regmap_init(332, 21, 0);
    regmap_init(332, 0, 0);
    EXPECT_EQ(regmap::reset_count, 0);
}

TEST(RegmapInit, ControlStatusOfSensorsWithoutHartModem) {
    struct Case {
        int ver;
        int noHartFsk;
        int expected;
    };
    // fl_control_status is 0 below 261. From 261 it is 1791, or 1800 when the no-HART switch is
    // set.
    const Case kCases[] = {{260, 0, 0}, {260, 1, 0}, {261, 0, 1791}, {261, 1, 1800}, {350, 1, 1800}};
    for (const auto& c : kCases) {
        initFresh(c.ver, 0, c.noHartFsk);
        EXPECT_EQ(regmap::fl_control_status, c.expected) << "version " << c.ver << " switch " << c.noHartFsk;
    }
    // Below 261 the register keeps what the previous sensor had.
    initFresh(261, 21, 1);
    regmap_init(260, 21, 1);
    EXPECT_EQ(regmap::fl_control_status, 1800);
    regmap_init(261, 0, 0);
    EXPECT_EQ(regmap::fl_control_status, 1791);
}

TEST(RegmapInit, VariablesNotResetKeepTheirNumberBelowTheirFirstVersion) {
    // Going from 350 down to 100 sorts the variables into three groups. Those not reset and first
    // used above 100 keep their 350 numbers. Those not reset and already reached at 100 take 100's
    // numbers. Those that are reset return to the 100 map.
    initFresh(350);
    regmap_init(100, 0, 0);
    expectAll(
        {// Not reset, first version above 100: the numbers of version 350.
         V(fl_stop, 1795), V(l_approx, 1793), V(fl_control_status, 1791), V(num_fot, 1792), V(tim_stab0, 349),
         V(tim_stab3, 353), V(glp1, 329), V(glp2, 330), V(reg_364, 364), V(n0_pom, 385), V(fl_first_ech, 400),
         V(dn_first_ech, 401), V(reg_402, 402), V(nmax1, 408), V(reg_416, 416), V(set_HART, 94),
         V(path_mode, 520), V(path_next, 521), V(path_num, 522), V(path_reset, 523), V(reg_1674, 1674),
         V(glp3, 0), V(kglp4, 0),
         // Not reset, but already reached at 100: the numbers of version 100.
         V(l_level, 13), V(kr_tmin, 58), V(tspd_min, 406), V(kpomeha, 391), V(dl_spnul, 394),
         V(sm_power, 374), V(nkoef_valid, 392), V(twait_speed, 393), V(n_kr3, 375), V(fl_rele, 1099),
         V(zl0_w, 36),
         // Reset: back to the map of version 100.
         V(fl_bottom, 0), V(fl_metrolog, 0), V(rtc, 0), V(sd_on, 0), V(heat, 0), V(rele_mode, 1046),
         V(buf_param, 65023), V(rez_test, 0), V(par_kol, 119), V(tip, 319)},
        "350 then 100");

    // At 40 none of the checked variables change, not even those whose step lies between 40 and
    // 100.
    regmap_init(40, 0, 0);
    expectAll({V(zl0_w, 36), V(l_level, 13), V(fl_rele, 1099), V(dl_spnul, 394), V(path_mode, 520)},
              "350, 100, then 40");

    // Below 30 the old map sets zl0_w to 0, N0 to 21 and regtab to 0, while l_level, reg_w,
    // fl_rele and the rest keep their earlier numbers.
    regmap_init(20, 0, 0);
    expectAll({V(zl0_w, 0), V(l_level, 13), V(reg_w, 102), V(fl_rele, 1099), V(dl_spnul, 394), V(n_kr3, 375),
               V(path_mode, 520), V(N0, 21), V(regtab, 0)},
              "350, 100, 40, then 20");
}

TEST(RegmapInit, ProgramStartGivesZeroBelowTheFirstVersion) {
    // Straight from program start, a variable whose first version is above 20 reads 0, unlike the
    // chained calls above.
    initFresh(20);
    expectAll({V(l_level, 0), V(path_mode, 0), V(fl_rele, 0), V(reg_1674, 0), V(fl_stop, 0), V(N0, 21)},
              "fresh at 20");
}

TEST(RegmapInit, BufferedSnapshotRegistersStayWithTheLastModel33) {
    // fl_request_buffer_fot and buffer_fot keep model 33's numbers after a call for model 0 at
    // 350, while usil2 drops back to 0.
    initFresh(349, 33);
    regmap_init(350, 0, 0);
    EXPECT_EQ(regmap::fl_request_buffer_fot, 3536);
    EXPECT_EQ(regmap::buffer_fot, 20000);
    EXPECT_EQ(regmap::usil2, 0);
}

TEST(RegmapInit, ProgramFormTakesModelAndSwitchFromTheLink) {
    regmap::resetToProgramStart();
    // Called with the version alone, regmap_init takes the model register and switch from
    // setCurrentDevice. 0x0121 acts as model 33, so beam_level is 3536, and with the switch off
    // fl_control_status is 1791.
    setCurrentDevice(340, 0x0121, 0);
    regmap_init(340);
    EXPECT_EQ(regmap::beam_level, 3536);
    EXPECT_EQ(regmap::fl_control_status, 1791);

    setCurrentDevice(261, 21, 1);
    regmap_init(261);
    EXPECT_EQ(regmap::fl_control_status, 1800);
    EXPECT_EQ(regmap::beam_level, 0);
    // The current device is set back to zero so tests that run later see no model and no switch.
    setCurrentDevice(0, 0, 0);
}

}  // namespace
