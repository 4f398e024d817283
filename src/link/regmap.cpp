/*
 * Gives each named register variable of the sensor map its register number for a given firmware
 * version and device model. regmap_init walks a constant table of rules, each a base number plus
 * version steps in ascending order, and sets every variable from it. It then applies model
 * overrides and one no-HART exception on top, so those win over the steps. A variable whose number
 * comes out as kKeep is left as an earlier call or resetToProgramStart left it. Compile-time
 * checks tie the table to the declared variable list, and a generation counter lets callers see
 * that numbers may have changed.
 */
#include "link/regmap.h"

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "link/devtypes.h"
#include "link/globals.h"

namespace regmap {

// Each variable in the shared list becomes a namespace-scope int starting at 0. The rule table and
// the compile-time checks take these addresses, so the list and the table must name the same
// variables.
#define KAV_REGMAP_DEFINE(name) int name = 0;
KAV_REGMAP_VARIABLES(KAV_REGMAP_DEFINE)
#undef KAV_REGMAP_DEFINE

namespace {

// A number meaning "leave the variable as the previous call left it". No register number is
// negative.
constexpr int kKeep = -1;

// From version `from` on, the variable holds `number`. from == 0 ends a rule's list of steps
// (real steps start at version 30 or later).
struct Step {
    // A step applies when VerBP is greater than or equal to this value. Zero marks the end: the R
    // macro's braces value-initialize every unfilled slot to zero.
    int from;
    // The register number from that version on. kKeep here leaves the variable untouched from that
    // version until a later step.
    int number;
};

// Enough for the variable with the most steps (par_kol).
constexpr std::size_t kMaxSteps = 6;

// One variable: its number below the first step (or kKeep for variables that are not reset)
// and its version steps in ascending order.
struct Rule {
    // The stringized variable name, which is the key for find and the text listed by names.
    std::string_view name;
    // The variable this rule sets. The compile-time check requires each pointer to be distinct and
    // to come from the declared list.
    int* var;
    // Used when VerBP is below the first step, or for every version when there are no steps. kKeep
    // leaves the variable unchanged there.
    int base;
    // Unfilled entries are zero and end the list. A rule with more than kMaxSteps steps fails to
    // compile, because it has too many initializers.
    std::array<Step, kMaxSteps> steps;
};

// clang-format off
#define R(name, base, ...) Rule{#name, &name, base, {{__VA_ARGS__}}}

// Order matters only to names(), which lists in this order; find and regmap_init treat each rule
// on its own. Two variables may share a register number (fl_rez and fl_rez_alt are both 65021),
// but the checks below forbid a variable or a name appearing twice.
constexpr Rule kRules[] = {
    // 0 at every version, unless a model override sets them.
    R(ivr_work, 0),
    R(usil2, 0),
    R(manuf_conf, 0),
    R(sse_oslo, 0),
    R(reset_count, 0),
    R(fl_usrfot, 0),
    R(spd, 0),
    R(spd_delay, 0),
    R(mas_amp1k, 0),
    R(mas_amp1, 0),
    R(nch, 0),
    R(fl_indidcator, 0),
    R(displ_choice, 0),
    R(displ_razr, 0),
    R(beam_fault, 0),
    R(dist3d_fmt, 0),
    R(beam_dist, 0),
    R(beam_level, 0),
    R(beam_enable, 0),
    R(hmin3d, 0),
    R(havr3d, 0),
    R(incl3d, 0),
    R(lmax3d, 0),
    R(enable3d, 0),
    R(minh3d, 0),
    R(ang_x0, 0),
    R(ang_y0, 0),
    R(remote_control3d, 0),
    R(is_hart_switch, 0),
    R(l_dist, 0),
    // The same number at every version.
    R(tim_meas, 510),
    R(reg_1800, 1800),
    R(beam_angles, 2526),
    R(fsk_unlock, 1818),
    R(set_interface, 93),
    R(fk_hi, 10),
    R(fk_lo, 11),
    R(buf_sp15, 542),
    R(sled, 3),
    R(fl_zahv, 15),
    R(emul_mode, 32),
    R(emul_dist, 40),
    R(emul_dist_hi, 41),
    R(emul_par, 64),
    R(emul_par_hi, 65),
    R(amp_sig, 56),
    R(nks2_w, 88),
    R(znum, 298),
    R(fl_leveldac, 336),
    R(fl_newadr, 344),
    R(reg_64839, 64839),
    R(fl_session, 64872),
    R(fl_my, 65022),
    R(fl_rez, 65021),
    R(flash_sect, 64888),
    R(flash_adr, 64882),
    R(reg_64853, 64853),
    R(reg_64857, 64857),
    R(reg_64864, 64864),
    R(reg_64871, 64871),
    R(reg_64879, 64879),
    R(reg_64835, 64835),
    R(reg_64873, 64873),
    R(reg_64874, 64874),
    R(reset_count2, 64860),
    R(run_count, 64861),
    R(fl_sect_rez, 64880),
    R(flash_cnt, 64878),
    R(ps_type, 64843),
    R(prog_name, 64844),
    R(tab_ps1, 64949),
    R(tab_ps2, 64965),
    R(prog_sect, 64885),
    R(N0_w, 21),
    R(nmax_w, 57),
    R(fl_rez_alt, 65021),
    R(fl_my_alt, 65022),
    R(fl_leveldac_alt, 336),
    R(height_w, 12),
    R(lcur4_w, 80),
    R(lcur20_w, 81),
    R(nks2_w_alt, 88),
    R(fl_okno, 4),
    R(fl_trig, 5),
    R(fl_zahv_alt, 15),
    // 0 below one version, one number from it on.
    R(regtab, 0, {30, 109}),
    R(regtab_len, 0, {30, 108}),
    R(vnum, 0, {30, 299}),
    R(kk01, 0, {30, 300}),
    R(lmin, 0, {30, 322}),
    R(xn01, 0, {30, 323}),
    R(onekoef, 0, {30, 325}),
    R(reg, 0, {30, 326}),
    R(pil, 0, {30, 327}),
    R(usil, 0, {30, 328}),
    R(nk1, 0, {30, 330}),
    R(mash_mbuf, 0, {30, 338}),
    R(n0_mbuf, 0, {30, 339}),
    R(nkr_stab, 0, {30, 342}),
    R(diam_trub, 0, {30, 343}),
    R(user_status, 0, {30, 345}),
    R(conf_st, 0, {30, 346}),
    R(setstatus, 0, {30, 405}),
    R(set_3, 0, {30, 347}),
    R(set_21, 0, {30, 348}),
    R(inaka, 0, {30, 349}),
    R(a_x0, 0, {30, 351}),
    R(a_y0, 0, {30, 352}),
    R(ofadc, 0, {30, 353}),
    R(nks2, 0, {30, 354}),
    R(nkr1, 0, {30, 357}),
    R(nkr2, 0, {30, 358}),
    R(sint1, 0, {30, 359}),
    R(kr4_user, 0, {30, 361}),
    R(sp_sdv, 0, {30, 2}),
    R(sp_dist, 0, {30, 3}),
    R(sp_amp, 0, {30, 4}),
    R(sp_sled, 0, {30, 5}),
    R(sp_status, 0, {30, 6}),
    R(sp_ampsig, 0, {30, 7}),
    R(sp_speed, 0, {30, 8}),
    R(sp_9, 0, {30, 9}),
    R(sp_10, 0, {30, 10}),
    R(sp_kod_pw, 0, {30, 11}),
    R(kr_power, 0, {42, 446}),
    R(kr_angle, 0, {42, 424}),
    R(kod_b, 0, {42, 421}),
    R(u_power, 0, {42, 439}),
    R(ang_x, 0, {42, 417}),
    R(ang_y, 0, {42, 418}),
    R(temper, 0, {42, 419}),
    R(fl_mode, 0, {42, 55}),
    R(ku_pr, 0, {47, 363}),
    R(fl_status_m, 0, {50, 4}),
    R(lambda_tr, 0, {50, 364}),
    R(k_trub1, 0, {50, 365}),
    R(k_trub2, 0, {50, 366}),
    R(k_trub3, 0, {50, 367}),
    R(fl_incl_ok, 0, {50, 448}),
    R(sclk, 0, {52, 368}),
    R(rfsdiv, 0, {52, 369}),
    R(fl_t_err, 0, {52, 30}),
    R(kr4_def, 0, {54, 61}),
    R(i_out, 0, {54, 19}),
    R(reg_60, 0, {54, 60}),
    R(diag_blk2, 0, {56, 417}),
    R(fl_status, 0, {56, 37}),
    R(modbus_adr, 0, {65, 378}),
    R(k_dno, 0, {65, 400}),
    R(n0_dno, 0, {65, 401}),
    R(nk_dno, 0, {65, 402}),
    R(dn_dno, 0, {65, 403}),
    R(fl_calc_ktrub, 0, {65, 370}),
    R(NSP, 0, {65, 399}),
    R(fdpf0, 0, {65, 396}),
    R(kr3_user, 0, {65, 397}),
    R(nnt, 0, {65, 398}),
    R(nkr2_1, 0, {65, 341}),
    R(nk3, 0, {65, 330}),
    R(num_krstab, 0, {68, 412}),
    R(set_current, 0, {70, 488}),
    R(n_usr, 0, {80, 422}),
    R(f0_meas, 0, {80, 84}),
    R(regtab_gloop, 0, {90, 14}),
    R(gloop, 0, {90, 316}),
    R(nmod, 0, {90, 317}),
    R(fl_swc, 0, {92, 376}),
    R(fl_calc_cur, 0, {94, 460}),
    R(zpil3, 0, {95, 409}),
    R(Ver1, 0, {95, 318}),
    R(tip, 0, {95, 319}),
    R(wp_status, 0, {200, 65019}),
    R(fl_answer, 0, {200, 64843}),
    R(fl_wp, 0, {200, 64842}),
    R(fl_rez2, 0, {200, 65020}),
    R(inf_len, 0, {200, 65}),
    R(soft_conf, 0, {260, 359}),
    R(fl_gl, 0, {261, 416}),
    R(kglp, 0, {262, 404}),
    R(reg_361, 0, {267, 361}),
    R(amp_cur, 0, {286, 478}),
    R(volume_hi, 0, {289, 16}),
    R(volume_lo, 0, {289, 17}),
    R(val_v0, 0, {289, 82}),
    R(fl_line_mode, 0, {290, 1852}),
    R(knorm, 0, {290, 1850}),
    R(fl_statusline, 0, {290, 1853}),
    R(fl_climat, 0, {291, 1854}),
    R(rez_test, 0, {294, 2205}),
    R(aprlz_mode, 0, {296, 477}),
    R(sbp0_lock, 0, {296, 296}),
    R(prlz_auto1, 0, {296, 1857}),
    R(pll_state, 0, {305, 331}),
    R(DefConf, 0, {305, 1867}),
    R(NumBlueTooth, 0, {306, 1686}),
    R(mode_conf_reg, 0, {308, 1690}),
    R(reg_1626, 0, {308, 1626}),
    R(amp_a, 0, {310, 2}),
    R(n0_noise, 0, {310, 1560}),
    R(nm_ns, 0, {310, 1561}),
    R(d3_modeview, 0, {310, 1897}),
    R(n0_first_ech, 0, {310, 364}),
    R(mas_pom, 0, {310, 387}),
    R(dn_pom, 0, {310, 386}),
    R(sum1, 0, {311, 34}),
    R(hart_adr, 0, {311, 65515}),
    R(hart_tag, 0, {311, 65516}),
    R(buf_packpom, 0, {314, 3635}),
    R(d3_lma_mode, 0, {314, 3840}),
    R(prog_timeout, 0, {315, 1693}),
    R(reg_87, 0, {315, 87}),
    R(bt_answer, 0, {315, 106}),
    R(reg_1893, 0, {318, 1893}),
    R(fl_btpas, 0, {318, 1891}),
    R(btpas_new, 0, {318, 1890}),
    R(btpas_read, 0, {318, 100}),
    R(bt_password, 0, {318, 107}),
    R(bt_pas_state, 0, {318, 295}),
    R(fl_gloop3d, 0, {323, 3518}),
    R(gloop_meas, 0, {323, 1876}),
    R(fl_onemode, 0, {323, 1632}),
    R(buf_pomeha, 0, {324, 4000}),
    R(fl_changeusil, 0, {324, 1681}),
    R(fl_sw_test, 0, {329, 4705}),
    R(fb_switch, 0, {331, 69}),
    R(SD_status, 0, {334, 1794}),
    R(fl_lim_dist, 0, {335, 4714}),
    R(fsk_delay, 0, {335, 3858}),
    R(rtc, 0, {336, 64844}),
    R(fl_bottom, 0, {343, 385}),
    R(fl_metrolog, 0, {344, 1914}),
    R(set_metrolog, 0, {344, 3879}),
    // Not reset: below their first version they keep what the previous call left.
    R(l_level, kKeep, {30, 13}),
    R(reg_w, kKeep, {30, 102}),
    R(kr_tmin, kKeep, {54, 58}),
    R(kr_tmax, kKeep, {54, 59}),
    R(tspd_min, kKeep, {65, 406}),
    R(kusk_nks2, kKeep, {65, 407}),
    R(reg_372, kKeep, {65, 372}),
    R(kr_pomeha, kKeep, {65, 371}),
    R(zpil, kKeep, {65, 373}),
    R(reg_376, kKeep, {65, 376}),
    R(reg_377, kKeep, {65, 377}),
    R(cur4, kKeep, {65, 379}),
    R(cur18, kKeep, {65, 380}),
    R(ts_prec, kKeep, {65, 382}),
    R(dn2x, kKeep, {65, 383}),
    R(dn3x, kKeep, {65, 384}),
    R(nn32, kKeep, {65, 408}),
    R(fl_ts, kKeep, {65, 387}),
    R(k_rfs2, kKeep, {65, 388}),
    R(rfs_kolvo, kKeep, {65, 409}),
    R(num_codp, kKeep, {65, 410}),
    R(kpomeha, kKeep, {65, 391}),
    R(fl_stop, kKeep, {261, 1795}),
    R(l_approx, kKeep, {261, 1793}),
    R(fl_control_status, kKeep, {261, 1791}),
    R(num_fot, kKeep, {261, 1792}),
    R(tim_stab0, kKeep, {262, 349}),
    R(tim_stab3, kKeep, {262, 353}),
    R(glp1, kKeep, {267, 329}),
    R(glp2, kKeep, {267, 330}),
    R(reg_364, kKeep, {267, 364}),
    R(n0_pom, kKeep, {267, 385}),
    R(fl_first_ech, kKeep, {267, 400}),
    R(dn_first_ech, kKeep, {267, 401}),
    R(reg_402, kKeep, {267, 402}),
    R(nmax1, kKeep, {267, 408}),
    R(reg_416, kKeep, {267, 416}),
    R(set_HART, kKeep, {310, 94}),
    R(path_mode, kKeep, {343, 520}),
    R(path_next, kKeep, {343, 521}),
    R(path_num, kKeep, {343, 522}),
    R(path_reset, kKeep, {343, 523}),
    // Not reset; only a model override gives them a number.
    R(fl_request_buffer_fot, kKeep),
    R(buffer_fot, kKeep),
    // Several steps.
    R(sd_on, 0, {334, 3847}, {338, 4721}),
    R(fl_gloop_calc, 0, {286, 1688}, {288, 1800}),
    R(gloop_time, 0, {286, 1802}, {288, 1797}),
    R(gloop_rez, 0, {286, 1689}, {288, 1801}),
    R(fl_cm, 0, {80, 332}, {89, 353}, {267, 332}),
    R(dzpil2, 0, {65, 404}, {267, 344}),
    R(reg_1674, kKeep, {250, 1695}, {267, 1674}),
    R(glp3, kKeep, {267, 331}, {310, 0}),
    R(kglp4, kKeep, {267, 332}, {310, 0}),
    R(heat, 0, {262, 349}, {267, 1796}, {308, 1574}),
    R(reg_64806, 0, {90, 64806}, {310, 402}),
    R(rele0, 0, {80, 1044}, {260, 1553}, {267, 1679}),
    R(rele1, 0, {80, 1045}, {260, 1554}, {267, 1680}),
    R(rele_mode, 0, {80, 1046}, {200, 1712}, {260, 1681}, {261, 1794}, {289, 1575}),
    R(lrl0, 0, {80, 1092}, {260, 1555}, {262, 406}),
    R(lrl1, 0, {80, 1093}, {260, 1556}, {262, 407}),
    R(rel0, 0, {80, 1094}, {260, 1679}, {261, 1672}, {262, 383}),
    R(rel1, 0, {80, 1095}, {260, 1680}, {261, 1673}, {262, 384}),
    R(rel_kask0, 0, {80, 1096}, {260, 1557}, {262, 371}),
    R(rel_kask1, 0, {80, 1097}, {260, 1558}, {262, 372}),
    R(rel_gist, 0, {80, 1098}, {260, 1559}, {262, 377}),
    R(num_sl0, 0, {70, 416}, {262, 1564}, {267, 1797}, {288, 1571}),
    R(vmax, 0, {68, 413}, {310, 48}),
    R(oaf0, 0, {68, 414}, {310, 49}),
    R(oaf1, 0, {68, 415}, {310, 50}),
    R(dl_spnul, kKeep, {65, 394}, {310, 414}),
    R(sm_power, kKeep, {65, 374}, {267, 1563}),
    R(n_kr3, kKeep, {61, 493}, {65, 375}),
    R(kr3_1, kKeep, {61, 492}, {65, 381}),
    R(nkoef_valid, kKeep, {65, 392}, {296, 404}),
    R(twait_speed, kKeep, {65, 393}, {310, 413}),
    R(reg_103, 4, {30, 103}),
    R(title_blk, 5, {30, 104}),
    R(N0, 21, {30, 320}),
    R(nmax, 57, {30, 321}),
    R(zl0, 36, {30, 324}),
    R(nk0, 58, {30, 329}),
    R(nn21, 60, {30, 331}),
    R(nn22, 61, {30, 332}),
    R(f0, 6, {30, 333}),
    R(f0_lo, 7, {30, 334}),
    R(dev, 8, {30, 335}),
    R(sin, 9, {30, 337}),
    R(tim_stab, 305, {30, 340}),
    R(tim_stab1, 0, {30, 341}, {56, 467}, {65, 411}),
    R(tim_stab2, 0, {75, 389}, {262, 374}),
    R(nkr_stab2, 0, {75, 390}, {262, 391}, {296, 403}),
    R(set_4, 0, {56, 66}, {65, 386}, {262, 409}),
    R(height, 12, {30, 350}),
    R(lcur4, 80, {30, 355}),
    R(lcur20, 81, {30, 356}),
    R(kr3, 66, {30, 360}),
    R(kr_nsled, 0, {43, 361}, {50, 385}, {262, 1558}, {267, 1798}),
    R(fl_stab0, 303, {42, 389}, {75, 64817}, {250, 1693}, {267, 1672}),
    R(fl_stab1, 304, {42, 390}, {75, 64818}, {250, 1694}, {267, 1673}),
    R(sse, 0, {42, 96}, {47, 362}),
    R(fl_rele, kKeep, {55, 370}, {65, 0}, {80, 1099}, {200, 1549}, {260, 346}),
    R(buf_param, 65023, {200, 60537}),
    R(buf_inf, 64981, {200, 64908}),
    R(prog_run, 64852, {200, 65500}),
    R(f0_alt, 6, {30, 333}),
    R(f0_lo_alt, 7, {30, 334}),
    R(dev_alt, 8, {30, 335}),
    R(sin_alt, 9, {30, 337}),
    R(zl0_w, 0, {30, kKeep}, {52, 36}),
    R(par_kol, 0, {30, 70}, {52, 72}, {55, 73}, {65, 114}, {68, 118}, {70, 119}),
};
// clang-format on

#undef R

// Models whose firmware places some registers elsewhere than the common map.
constexpr int kModel16[] = {devmodel::k3d};
constexpr int kModel33[] = {devmodel::k64Beam};
constexpr int kModels16And33[] = {devmodel::k3d, devmodel::k64Beam};
// The display models: 23..28 from firmware 341, 29 at every version.
constexpr int kModel29[] = {devmodel::kLastDisplay};
constexpr int kModels23To28[] = {23, 24, 25, 26, 27, devmodel::kLastDisplayFrom341};

// The smallest int, so the test VerBP >= from holds at every version and these overrides apply to
// their models unconditionally.
constexpr int kEveryVersion = std::numeric_limits<int>::min();

// From version `from` on, a sensor of one of `models` has the variable at `number`, whatever the
// version steps give.
struct Override {
    // Model codes compared with the low byte of devTip.
    std::span<const int> models;
    int from;
    int* var;
    int number;
};

// Applied in table order after the version steps, so an entry replaces whatever the steps gave.
// Where two matching entries name the same variable, the later one wins.
constexpr Override kOverrides[] = {
    {kModel16, 322, &hmin3d, 3520},
    {kModel16, 322, &remote_control3d, 377},

    {kModels16And33, 339, &beam_fault, 3508},
    {kModels16And33, 339, &dist3d_fmt, 3529},
    {kModels16And33, 339, &beam_dist, 2650},
    {kModels16And33, 339, &beam_level, 3536},
    {kModels16And33, 339, &beam_enable, 3530},
    {kModels16And33, 339, &havr3d, 1694},
    {kModels16And33, 339, &incl3d, 406},
    {kModels16And33, 339, &lmax3d, 407},
    {kModels16And33, 339, &enable3d, 383},
    {kModels16And33, 339, &minh3d, 384},
    {kModels16And33, 339, &ang_x0, 371},
    {kModels16And33, 339, &ang_y0, 372},

    {kModel33, 339, &hmin3d, 3520},
    {kModel33, 339, &remote_control3d, 377},
    {kModel33, 339, &manuf_conf, 1906},
    {kModel33, 339, &sse_oslo, 1586},
    {kModel33, 339, &mas_amp1, 15947},
    {kModel33, 339, &mas_amp1k, 4966},
    {kModel33, 339, &buf_packpom, 9504},
    {kModel33, 339, &regtab, 8000},

    {kModel33, 342, &ivr_work, 3950},
    {kModel33, 342, &spd, 3537},
    {kModel33, 342, &spd_delay, 3538},
    {kModel33, 342, &nch, 103},

    {kModel33, 349, &usil2, 330},
    {kModel33, 349, &rez_test, 5030},
    {kModel33, 349, &fl_usrfot, 1790},
    {kModel33, 349, &fl_request_buffer_fot, 3536},
    {kModel33, 349, &buffer_fot, 20000},

    {devmodel::kTwoWire, 332, &reset_count, 32767},

    {kModels23To28, 341, &fl_indidcator, 1643},
    {kModels23To28, 341, &displ_choice, 4730},
    {kModels23To28, 341, &displ_razr, 4731},

    {kModel29, kEveryVersion, &fl_indidcator, 1643},
    {kModel29, kEveryVersion, &displ_choice, 4730},
    {kModel29, kEveryVersion, &displ_razr, 4731},
};

// A sensor without a HART modem reports its control status in another register.
constexpr int kNoHartFskControlStatusFrom = 261;
// Written to fl_control_status only when noHartFsk is 1 and the version is at least 261. It
// replaces the 1791 that variable's rule gives from that version.
constexpr int kNoHartFskControlStatus = 1800;

// Checked at compile time, so a slip in the table above fails the build: one rule per variable,
// no name twice, steps in ascending version order.
constexpr bool rulesCoverEveryVariableOnce() {
    // Built from the same variable list as the definitions. A variable added to the list without a
    // rule makes the size test fail, and a rule for a variable not in the list fails the
    // membership test.
    constexpr int* kDeclared[] = {
#define KAV_REGMAP_ADDRESS(name) &name,
        KAV_REGMAP_VARIABLES(KAV_REGMAP_ADDRESS)
#undef KAV_REGMAP_ADDRESS
    };
    if (std::size(kDeclared) != std::size(kRules)) return false;
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
        for (std::size_t j = i + 1; j < std::size(kRules); ++j) {
            // Quadratic in the table size, but it runs only at compile time.
            if (kRules[i].var == kRules[j].var || kRules[i].name == kRules[j].name) return false;
        }
        bool declared = false;
        for (int* d : kDeclared) declared = declared || d == kRules[i].var;
        if (!declared) return false;
    }
    return true;
}

constexpr bool stepsAscend() {
    for (const Rule& r : kRules) {
        // Starting at 0 means every real step must have a positive version, since a negative one
        // fails the ascending test.
        int last = 0;
        bool ended = false;
        for (const Step& s : r.steps) {
            if (s.from == 0) {
                ended = true;
            } else if (ended || s.from <= last) {
                return false;
            } else {
                last = s.from;
            }
        }
    }
    return true;
}

// Ties the table length to the count declared with the variable list, so adding a variable without
// a rule breaks the build.
static_assert(std::size(kRules) == kVariableCount, "the map has 342 register variables");
static_assert(rulesCoverEveryVariableOnce(), "every register variable has exactly one rule");
static_assert(stepsAscend(), "version steps must ascend");

// A linear scan over the model codes; an empty span gives false.
bool contains(std::span<const int> models, int model) {
    for (int m : models)
        if (m == model) return true;
    return false;
}

// Goes up with every change of the map as a whole, and with every variable handed out for
// writing.
unsigned generation = 0;

}  // namespace

// Bumps generation before searching, even when the name is unknown, because the caller may write
// through the pointer and so change the map. Returns nullptr for a name with no rule. The match is
// exact, so case must agree.
int* find(std::string_view name) {
    ++generation;
    for (const Rule& r : kRules)
        if (r.name == name) return r.var;
    return nullptr;
}

// One entry per rule, in table order. The views refer to string literals, so they stay valid for
// the whole program.
std::vector<std::string_view> names() {
    std::vector<std::string_view> list;
    list.reserve(std::size(kRules));
    for (const Rule& r : kRules) list.push_back(r.name);
    return list;
}

// Zeroes every variable, kKeep ones included. A regmap_init that follows therefore leaves a kKeep
// variable at 0 for versions below its first step.
void resetToProgramStart() {
    ++generation;
    for (const Rule& r : kRules) *r.var = 0;
}

}  // namespace regmap

// Each rule starts at its base and takes every step whose version is at or below VerBP. For
// example, par_kol at VerBP 66 becomes 70, 72, 73 and then 114, and stops at the step for 68, so
// it ends at 114. At VerBP 20 it stays at its base of 0.
void regmap_init(int VerBP, int devTip, int noHartFsk) {
    using namespace regmap;
    ++generation;
    for (const Rule& r : kRules) {
        int number = r.base;
        for (const Step& s : r.steps) {
            // Steps ascend, so the first step above VerBP ends the walk: no later step can apply.
            if (s.from == 0 || s.from > VerBP) break;
            number = s.number;
        }
        // A kKeep from either the base or a step leaves the variable alone. For zl0_w, version 40
        // lands on the step {30, kKeep} and keeps the old value. Below 30 it gets 0, and from 52
        // on it gets 36.
        if (number != kKeep) *r.var = number;
    }

    // Only the low byte of the model register is the model code.
    const int model = devTip & 0xFF;
    // Runs after all rules so that a matching override replaces the stepped number. Only the low
    // byte of devTip is compared, so a devTip of 0x0110 matches model 16 the same as 16 does.
    for (const Override& o : kOverrides)
        if (VerBP >= o.from && contains(o.models, model)) *o.var = o.number;

    // Runs last, so it overrides both fl_control_status's own rule and any model override.
    if (noHartFsk == 1 && VerBP >= kNoHartFskControlStatusFrom) fl_control_status = kNoHartFskControlStatus;
}

// Takes the model and the no-HART flag from currentDevTip and currentNoHartFsk, then resolves as
// the three-argument form does.
void regmap_init(int VerBP) {
    regmap_init(VerBP, currentDevTip(), currentNoHartFsk());
}

// A caller can keep this value next to register numbers it has cached and compare it later. A
// different value means regmap_init, resetToProgramStart or find ran in between.
unsigned regmap_generation() {
    return regmap::generation;
}
