/*
 * Resolves each named sensor register to its number in one firmware version and model. Two static
 * tables hold version steps: common rows for all models, and model rows that override them for
 * listed model codes. A shared name index, built on first use, gives each distinct name a slot.
 * The constructor fills a per-object vector by slot with, for each name, the row of the highest
 * step not above the version, first from the common rows and then from the model rows. number()
 * and namesOf() read that vector, and the static helpers list the names, the steps and the models
 * with rows of their own.
 */
#include "sensorsim/firmware_registers.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace sensorsim {

namespace {

// From firmware version `from` on (0: every firmware) the register `name` is `number`; a later
// step may move it again, and number 0 means that firmware has no such register any more. Rows
// are grouped by version step, ascending: add a register as one row in the step that brought
// it, and one more row in each step that moved it.
struct Row {
    // Tested as step <= version in the constructor; for one name, a row with the same step as the
    // one in force replaces it, so the later row in table order holds.
    int from;
    // A view of a string literal, which has static storage, so the view stays valid for the
    // program's life; it is the key into the name index.
    std::string_view name;
    // A value of 0 is returned by number() unchanged, and FinalCheck treats it as a missing
    // register.
    int number;
};

// clang-format off
const Row kFirmwareRegisters[] = {
    // Every firmware: the registers that never moved and the first places of the ones that did.
    {0, "tim_meas", 510},
    {0, "reg_1800", 1800},
    {0, "beam_angles", 2526},
    {0, "fsk_unlock", 1818},
    {0, "set_interface", 93},
    {0, "fk_hi", 10},
    {0, "fk_lo", 11},
    {0, "buf_sp15", 542},
    {0, "sled", 3},
    {0, "fl_zahv", 15},
    {0, "emul_mode", 32},
    {0, "emul_dist", 40},
    {0, "emul_dist_hi", 41},
    {0, "emul_par", 64},
    {0, "emul_par_hi", 65},
    {0, "amp_sig", 56},
    {0, "nks2_w", 88},
    {0, "znum", 298},
    {0, "fl_leveldac", 336},
    {0, "fl_newadr", 344},
    {0, "reg_64839", 64839},
    {0, "fl_session", 64872},
    {0, "fl_my", 65022},
    {0, "fl_rez", 65021},
    {0, "flash_sect", 64888},
    {0, "flash_adr", 64882},
    {0, "reg_64853", 64853},
    {0, "reg_64857", 64857},
    {0, "reg_64864", 64864},
    {0, "reg_64871", 64871},
    {0, "reg_64879", 64879},
    {0, "reg_64835", 64835},
    {0, "reg_64873", 64873},
    {0, "reg_64874", 64874},
    {0, "reset_count2", 64860},
    {0, "run_count", 64861},
    {0, "fl_sect_rez", 64880},
    {0, "flash_cnt", 64878},
    {0, "ps_type", 64843},
    {0, "prog_name", 64844},
    {0, "tab_ps1", 64949},
    {0, "tab_ps2", 64965},
    {0, "prog_sect", 64885},
    {0, "N0_w", 21},
    {0, "nmax_w", 57},
    {0, "fl_rez_alt", 65021},
    {0, "fl_my_alt", 65022},
    {0, "fl_leveldac_alt", 336},
    {0, "height_w", 12},
    {0, "lcur4_w", 80},
    {0, "lcur20_w", 81},
    {0, "nks2_w_alt", 88},
    {0, "fl_okno", 4},
    {0, "fl_trig", 5},
    {0, "fl_zahv_alt", 15},
    {0, "reg_103", 4},
    {0, "title_blk", 5},
    {0, "N0", 21},
    {0, "nmax", 57},
    {0, "zl0", 36},
    {0, "nk0", 58},
    {0, "nn21", 60},
    {0, "nn22", 61},
    {0, "f0", 6},
    {0, "f0_lo", 7},
    {0, "dev", 8},
    {0, "sin", 9},
    {0, "tim_stab", 305},
    {0, "height", 12},
    {0, "lcur4", 80},
    {0, "lcur20", 81},
    {0, "kr3", 66},
    {0, "fl_stab0", 303},
    {0, "fl_stab1", 304},
    {0, "buf_param", 65023},
    {0, "buf_inf", 64981},
    {0, "prog_run", 64852},
    {0, "f0_alt", 6},
    {0, "f0_lo_alt", 7},
    {0, "dev_alt", 8},
    {0, "sin_alt", 9},
    // From firmware 30.
    {30, "regtab", 109},
    {30, "regtab_len", 108},
    {30, "vnum", 299},
    {30, "kk01", 300},
    {30, "lmin", 322},
    {30, "xn01", 323},
    {30, "onekoef", 325},
    {30, "reg", 326},
    {30, "pil", 327},
    {30, "usil", 328},
    {30, "nk1", 330},
    {30, "mash_mbuf", 338},
    {30, "n0_mbuf", 339},
    {30, "nkr_stab", 342},
    {30, "diam_trub", 343},
    {30, "user_status", 345},
    {30, "conf_st", 346},
    {30, "setstatus", 405},
    {30, "set_3", 347},
    {30, "set_21", 348},
    {30, "inaka", 349},
    {30, "a_x0", 351},
    {30, "a_y0", 352},
    {30, "ofadc", 353},
    {30, "nks2", 354},
    {30, "nkr1", 357},
    {30, "nkr2", 358},
    {30, "sint1", 359},
    {30, "kr4_user", 361},
    {30, "sp_sdv", 2},
    {30, "sp_dist", 3},
    {30, "sp_amp", 4},
    {30, "sp_sled", 5},
    {30, "sp_status", 6},
    {30, "sp_ampsig", 7},
    {30, "sp_speed", 8},
    {30, "sp_9", 9},
    {30, "sp_10", 10},
    {30, "sp_kod_pw", 11},
    {30, "l_level", 13},
    {30, "reg_w", 102},
    {30, "reg_103", 103},
    {30, "title_blk", 104},
    {30, "N0", 320},
    {30, "nmax", 321},
    {30, "zl0", 324},
    {30, "nk0", 329},
    {30, "nn21", 331},
    {30, "nn22", 332},
    {30, "f0", 333},
    {30, "f0_lo", 334},
    {30, "dev", 335},
    {30, "sin", 337},
    {30, "tim_stab", 340},
    {30, "tim_stab1", 341},
    {30, "height", 350},
    {30, "lcur4", 355},
    {30, "lcur20", 356},
    {30, "kr3", 360},
    {30, "f0_alt", 333},
    {30, "f0_lo_alt", 334},
    {30, "dev_alt", 335},
    {30, "sin_alt", 337},
    {30, "par_kol", 70},
    // From firmware 42.
    {42, "kr_power", 446},
    {42, "kr_angle", 424},
    {42, "kod_b", 421},
    {42, "u_power", 439},
    {42, "ang_x", 417},
    {42, "ang_y", 418},
    {42, "temper", 419},
    {42, "fl_mode", 55},
    {42, "fl_stab0", 389},
    {42, "fl_stab1", 390},
    {42, "sse", 96},
    // From firmware 43.
    {43, "kr_nsled", 361},
    // From firmware 47.
    {47, "ku_pr", 363},
    {47, "sse", 362},
    // From firmware 50.
    {50, "fl_status_m", 4},
    {50, "lambda_tr", 364},
    {50, "k_trub1", 365},
    {50, "k_trub2", 366},
    {50, "k_trub3", 367},
    {50, "fl_incl_ok", 448},
    {50, "kr_nsled", 385},
    // From firmware 52.
    {52, "sclk", 368},
    {52, "rfsdiv", 369},
    {52, "fl_t_err", 30},
    {52, "zl0_w", 36},
    {52, "par_kol", 72},
    // From firmware 54.
    {54, "kr4_def", 61},
    {54, "i_out", 19},
    {54, "reg_60", 60},
    {54, "kr_tmin", 58},
    {54, "kr_tmax", 59},
    // From firmware 55.
    {55, "fl_rele", 370},
    {55, "par_kol", 73},
    // From firmware 56.
    {56, "diag_blk2", 417},
    {56, "fl_status", 37},
    {56, "tim_stab1", 467},
    {56, "set_4", 66},
    // From firmware 61.
    {61, "n_kr3", 493},
    {61, "kr3_1", 492},
    // From firmware 65.
    {65, "modbus_adr", 378},
    {65, "k_dno", 400},
    {65, "n0_dno", 401},
    {65, "nk_dno", 402},
    {65, "dn_dno", 403},
    {65, "fl_calc_ktrub", 370},
    {65, "NSP", 399},
    {65, "fdpf0", 396},
    {65, "kr3_user", 397},
    {65, "nnt", 398},
    {65, "nkr2_1", 341},
    {65, "nk3", 330},
    {65, "tspd_min", 406},
    {65, "kusk_nks2", 407},
    {65, "reg_372", 372},
    {65, "kr_pomeha", 371},
    {65, "zpil", 373},
    {65, "reg_376", 376},
    {65, "reg_377", 377},
    {65, "cur4", 379},
    {65, "cur18", 380},
    {65, "ts_prec", 382},
    {65, "dn2x", 383},
    {65, "dn3x", 384},
    {65, "nn32", 408},
    {65, "fl_ts", 387},
    {65, "k_rfs2", 388},
    {65, "rfs_kolvo", 409},
    {65, "num_codp", 410},
    {65, "kpomeha", 391},
    {65, "dzpil2", 404},
    {65, "dl_spnul", 394},
    {65, "sm_power", 374},
    {65, "n_kr3", 375},
    {65, "kr3_1", 381},
    {65, "nkoef_valid", 392},
    {65, "twait_speed", 393},
    {65, "tim_stab1", 411},
    {65, "set_4", 386},
    {65, "fl_rele", 0},
    {65, "par_kol", 114},
    // From firmware 68.
    {68, "num_krstab", 412},
    {68, "vmax", 413},
    {68, "oaf0", 414},
    {68, "oaf1", 415},
    {68, "par_kol", 118},
    // From firmware 70.
    {70, "set_current", 488},
    {70, "num_sl0", 416},
    {70, "par_kol", 119},
    // From firmware 75.
    {75, "tim_stab2", 389},
    {75, "nkr_stab2", 390},
    {75, "fl_stab0", 64817},
    {75, "fl_stab1", 64818},
    // From firmware 80.
    {80, "n_usr", 422},
    {80, "f0_meas", 84},
    {80, "fl_cm", 332},
    {80, "rele0", 1044},
    {80, "rele1", 1045},
    {80, "rele_mode", 1046},
    {80, "lrl0", 1092},
    {80, "lrl1", 1093},
    {80, "rel0", 1094},
    {80, "rel1", 1095},
    {80, "rel_kask0", 1096},
    {80, "rel_kask1", 1097},
    {80, "rel_gist", 1098},
    {80, "fl_rele", 1099},
    // From firmware 89.
    {89, "fl_cm", 353},
    // From firmware 90.
    {90, "regtab_gloop", 14},
    {90, "gloop", 316},
    {90, "nmod", 317},
    {90, "reg_64806", 64806},
    // From firmware 92.
    {92, "fl_swc", 376},
    // From firmware 94.
    {94, "fl_calc_cur", 460},
    // From firmware 95.
    {95, "zpil3", 409},
    {95, "Ver1", 318},
    {95, "tip", 319},
    // From firmware 200.
    {200, "wp_status", 65019},
    {200, "fl_answer", 64843},
    {200, "fl_wp", 64842},
    {200, "fl_rez2", 65020},
    {200, "inf_len", 65},
    {200, "rele_mode", 1712},
    {200, "fl_rele", 1549},
    {200, "buf_param", 60537},
    {200, "buf_inf", 64908},
    {200, "prog_run", 65500},
    // From firmware 250.
    {250, "reg_1674", 1695},
    {250, "fl_stab0", 1693},
    {250, "fl_stab1", 1694},
    // From firmware 260.
    {260, "soft_conf", 359},
    {260, "rele0", 1553},
    {260, "rele1", 1554},
    {260, "rele_mode", 1681},
    {260, "lrl0", 1555},
    {260, "lrl1", 1556},
    {260, "rel0", 1679},
    {260, "rel1", 1680},
    {260, "rel_kask0", 1557},
    {260, "rel_kask1", 1558},
    {260, "rel_gist", 1559},
    {260, "fl_rele", 346},
    // From firmware 261.
    {261, "fl_gl", 416},
    {261, "fl_stop", 1795},
    {261, "l_approx", 1793},
    {261, "fl_control_status", 1791},
    {261, "num_fot", 1792},
    {261, "rele_mode", 1794},
    {261, "rel0", 1672},
    {261, "rel1", 1673},
    // From firmware 262.
    {262, "kglp", 404},
    {262, "tim_stab0", 349},
    {262, "tim_stab3", 353},
    {262, "heat", 349},
    {262, "lrl0", 406},
    {262, "lrl1", 407},
    {262, "rel0", 383},
    {262, "rel1", 384},
    {262, "rel_kask0", 371},
    {262, "rel_kask1", 372},
    {262, "rel_gist", 377},
    {262, "num_sl0", 1564},
    {262, "tim_stab2", 374},
    {262, "nkr_stab2", 391},
    {262, "set_4", 409},
    {262, "kr_nsled", 1558},
    // From firmware 267.
    {267, "reg_361", 361},
    {267, "glp1", 329},
    {267, "glp2", 330},
    {267, "reg_364", 364},
    {267, "n0_pom", 385},
    {267, "fl_first_ech", 400},
    {267, "dn_first_ech", 401},
    {267, "reg_402", 402},
    {267, "nmax1", 408},
    {267, "reg_416", 416},
    {267, "fl_cm", 332},
    {267, "dzpil2", 344},
    {267, "reg_1674", 1674},
    {267, "glp3", 331},
    {267, "kglp4", 332},
    {267, "heat", 1796},
    {267, "rele0", 1679},
    {267, "rele1", 1680},
    {267, "num_sl0", 1797},
    {267, "sm_power", 1563},
    {267, "kr_nsled", 1798},
    {267, "fl_stab0", 1672},
    {267, "fl_stab1", 1673},
    // From firmware 286.
    {286, "amp_cur", 478},
    {286, "fl_gloop_calc", 1688},
    {286, "gloop_time", 1802},
    {286, "gloop_rez", 1689},
    // From firmware 288.
    {288, "fl_gloop_calc", 1800},
    {288, "gloop_time", 1797},
    {288, "gloop_rez", 1801},
    {288, "num_sl0", 1571},
    // From firmware 289.
    {289, "volume_hi", 16},
    {289, "volume_lo", 17},
    {289, "val_v0", 82},
    {289, "rele_mode", 1575},
    // From firmware 290.
    {290, "fl_line_mode", 1852},
    {290, "knorm", 1850},
    {290, "fl_statusline", 1853},
    // From firmware 291.
    {291, "fl_climat", 1854},
    // From firmware 294.
    {294, "rez_test", 2205},
    // From firmware 296.
    {296, "aprlz_mode", 477},
    {296, "sbp0_lock", 296},
    {296, "prlz_auto1", 1857},
    {296, "nkoef_valid", 404},
    {296, "nkr_stab2", 403},
    // From firmware 305.
    {305, "pll_state", 331},
    {305, "DefConf", 1867},
    // From firmware 306.
    {306, "NumBlueTooth", 1686},
    // From firmware 308.
    {308, "mode_conf_reg", 1690},
    {308, "reg_1626", 1626},
    {308, "heat", 1574},
    // From firmware 310.
    {310, "amp_a", 2},
    {310, "n0_noise", 1560},
    {310, "nm_ns", 1561},
    {310, "d3_modeview", 1897},
    {310, "n0_first_ech", 364},
    {310, "mas_pom", 387},
    {310, "dn_pom", 386},
    {310, "set_HART", 94},
    {310, "glp3", 0},
    {310, "kglp4", 0},
    {310, "reg_64806", 402},
    {310, "vmax", 48},
    {310, "oaf0", 49},
    {310, "oaf1", 50},
    {310, "dl_spnul", 414},
    {310, "twait_speed", 413},
    // From firmware 311.
    {311, "sum1", 34},
    {311, "hart_adr", 65515},
    {311, "hart_tag", 65516},
    // From firmware 314.
    {314, "buf_packpom", 3635},
    {314, "d3_lma_mode", 3840},
    // From firmware 315.
    {315, "prog_timeout", 1693},
    {315, "reg_87", 87},
    {315, "bt_answer", 106},
    // From firmware 318.
    {318, "reg_1893", 1893},
    {318, "fl_btpas", 1891},
    {318, "btpas_new", 1890},
    {318, "btpas_read", 100},
    {318, "bt_password", 107},
    {318, "bt_pas_state", 295},
    // From firmware 323.
    {323, "fl_gloop3d", 3518},
    {323, "gloop_meas", 1876},
    {323, "fl_onemode", 1632},
    // From firmware 324.
    {324, "buf_pomeha", 4000},
    {324, "fl_changeusil", 1681},
    // From firmware 329.
    {329, "fl_sw_test", 4705},
    // From firmware 331.
    {331, "fb_switch", 69},
    // From firmware 334.
    {334, "SD_status", 1794},
    {334, "sd_on", 3847},
    // From firmware 335.
    {335, "fl_lim_dist", 4714},
    {335, "fsk_delay", 3858},
    // From firmware 336.
    {336, "rtc", 64844},
    // From firmware 338.
    {338, "sd_on", 4721},
    // From firmware 343.
    {343, "fl_bottom", 385},
    {343, "path_mode", 520},
    {343, "path_next", 521},
    {343, "path_num", 522},
    {343, "path_reset", 523},
    // From firmware 344.
    {344, "fl_metrolog", 1914},
    {344, "set_metrolog", 3879},
    // At 0 in every firmware of the common models.
    {0, "l_dist", 0},
    {0, "is_hart_switch", 0},
};
// clang-format on

// Up to six model codes that share a row.
struct Models {
    // Fixed capacity so that a Models can be built as a constexpr value; only the first count
    // entries are real, and the rest stay 0.
    std::array<int, 6> codes{};
    std::size_t count = 0;
    // A list may hold at most six codes; kModels23To28 and kTwoWire hold exactly six.
    constexpr Models(std::initializer_list<int> list) {
        for (int m : list) codes[count++] = m;
    }
    // Only the first count entries are searched, so the zero-filled tail never matches a model
    // code of 0.
    bool has(int model) const {
        return std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(count), model) !=
               codes.begin() + static_cast<std::ptrdiff_t>(count);
    }
};

// Registers a model keeps elsewhere, from firmware `from` on (0: every firmware), whatever the
// common rows say.
struct ModelRow {
    Models models;
    // Same meaning as Row::from, but it competes only with the other model rows whose set holds
    // the model, in the constructor's second pass.
    int from;
    std::string_view name;
    // Replaces the common number for this name whenever this row's step is in force, even where
    // the common tables have a later step.
    int number;
};

constexpr Models kModel16{16};
constexpr Models kModel33{33};
constexpr Models kModel29{29};
// Model 29 is also in kTwoWire, so the rows of both sets apply to it.
constexpr Models kModels23To28{23, 24, 25, 26, 27, 28};
// The same six codes as kTwoWireModels in the diagnostics; the two arrays are separate, so a
// change to one must be made in both.
constexpr Models kTwoWire{21, 29, 30, 40, 43, 44};

// clang-format off
const ModelRow kModelRegisters[] = {
    // The 3D sensor (model 16).
    {kModel16, 322, "hmin3d", 3520},
    {kModel16, 322, "remote_control3d", 377},
    {kModel16, 339, "beam_fault", 3508},
    {kModel16, 339, "dist3d_fmt", 3529},
    {kModel16, 339, "beam_dist", 2650},
    {kModel16, 339, "beam_level", 3536},
    {kModel16, 339, "beam_enable", 3530},
    {kModel16, 339, "havr3d", 1694},
    {kModel16, 339, "incl3d", 406},
    {kModel16, 339, "lmax3d", 407},
    {kModel16, 339, "enable3d", 383},
    {kModel16, 339, "minh3d", 384},
    {kModel16, 339, "ang_x0", 371},
    {kModel16, 339, "ang_y0", 372},
    // Model 33: the 3D registers of model 16 from 339 on, and its own.
    {kModel33, 339, "beam_fault", 3508},
    {kModel33, 339, "dist3d_fmt", 3529},
    {kModel33, 339, "beam_dist", 2650},
    {kModel33, 339, "beam_level", 3536},
    {kModel33, 339, "beam_enable", 3530},
    {kModel33, 339, "havr3d", 1694},
    {kModel33, 339, "incl3d", 406},
    {kModel33, 339, "lmax3d", 407},
    {kModel33, 339, "enable3d", 383},
    {kModel33, 339, "minh3d", 384},
    {kModel33, 339, "ang_x0", 371},
    {kModel33, 339, "ang_y0", 372},
    {kModel33, 339, "hmin3d", 3520},
    {kModel33, 339, "remote_control3d", 377},
    {kModel33, 339, "manuf_conf", 1906},
    {kModel33, 339, "sse_oslo", 1586},
    {kModel33, 339, "mas_amp1", 15947},
    {kModel33, 339, "mas_amp1k", 4966},
    {kModel33, 339, "buf_packpom", 9504},
    {kModel33, 339, "regtab", 8000},
    {kModel33, 342, "ivr_work", 3950},
    {kModel33, 342, "spd", 3537},
    {kModel33, 342, "spd_delay", 3538},
    {kModel33, 342, "nch", 103},
    {kModel33, 349, "usil2", 330},
    {kModel33, 349, "rez_test", 5030},
    {kModel33, 349, "fl_usrfot", 1790},
    {kModel33, 349, "fl_request_buffer_fot", 3536},
    {kModel33, 349, "buffer_fot", 20000},
    // The two-wire models (no HART modem).
    {kTwoWire, 261, "fl_control_status", 1800},
    {kTwoWire, 332, "reset_count", 32767},
    // The models with a display.
    {kModels23To28, 341, "fl_indidcator", 1643},
    {kModels23To28, 341, "displ_choice", 4730},
    {kModels23To28, 341, "displ_razr", 4731},
    {kModel29, 0, "fl_indidcator", 1643},
    {kModel29, 0, "displ_choice", 4730},
    {kModel29, 0, "displ_razr", 4731},
};
// clang-format on

}  // namespace

// Masks to the low byte like the constructor, so 0x1D15 is tested as 0x15 = 21, a two-wire model,
// and gives true.
bool modelWithoutHart(int model) {
    return kTwoWire.has(model & 0xFF);
}

namespace {

// The tables' names, each once, in the tables' order, and each name's place in that list.
struct NameIndex {
    // Distinct names in first-seen order: all common-table names first, then the names that only
    // model rows carry, such as hmin3d.
    std::vector<std::string_view> names;
    // Maps a name to its slot in names, which is also its index in every FirmwareRegisters'
    // numbers_.
    std::unordered_map<std::string_view, std::size_t> place;
    NameIndex() {
        auto add = [this](std::string_view n) {
            // try_emplace keeps the first slot of a repeated name and reports whether the name was
            // new, so each name is pushed once and the two containers stay in step.
            if (place.try_emplace(n, names.size()).second) names.push_back(n);
        };
        for (const Row& r : kFirmwareRegisters) add(r.name);
        for (const ModelRow& r : kModelRegisters) add(r.name);
    }
};

const NameIndex& nameIndex() {
    // A function-local static is built on the first call, with initialisation that is thread-safe
    // by the language rules, and is then shared by every FirmwareRegisters.
    static const NameIndex index;
    return index;
}

}  // namespace

// numbers_ starts with every entry 0, so a name whose first step is above the version, or that
// only other models' rows carry, stays 0.
FirmwareRegisters::FirmwareRegisters(int version, int model) : numbers_(nameIndex().names.size(), 0) {
    const NameIndex& index = nameIndex();
    // The latest step not above the version holds, whatever the rows' order; below a name's
    // first step the firmware has no such register (0).
    std::vector<int> from(numbers_.size(), -1);
    // from[i] holds the step of the row now in force for slot i; starting it at -1 lets even a
    // step-0 row take the slot.
    auto take = [&](std::string_view name, int step, int number) {
        // at() throws for an unknown name, but every name passed here comes from the same tables
        // the index was built from.
        const std::size_t i = index.place.at(name);
        // Because of this test the rows' order does not matter. For example, kr_nsled at version
        // 100: steps 43 (361) and 50 (385) both pass and 50 wins, while 262 and 267 are above 100
        // and skipped, so the result is 385.
        if (step > version || step < from[i]) return;
        from[i] = step;
        numbers_[i] = number;
    };
    for (const Row& r : kFirmwareRegisters) take(r.name, r.from, r.number);
    // A model's own place wins over the common tables' at any step.
    std::fill(from.begin(), from.end(), -1);
    // from was reset just above, so any model row with a step not above the version replaces the
    // common result. For example, model 33 at version 349 reads rez_test as 5030 instead of the
    // common 2205, while at version 340 its row at 349 is skipped and 2205 stays.
    const int code = model & 0xFF;
    for (const ModelRow& r : kModelRegisters)
        if (r.models.has(code)) take(r.name, r.from, r.number);
}

// The lookup goes through the shared index, so an unknown name throws out_of_range, while a known
// name that this firmware lacks returns 0.
int FirmwareRegisters::number(std::string_view name) const {
    const auto& place = nameIndex().place;
    const auto it = place.find(name);
    if (it == place.end()) throw std::out_of_range("the sensor has no register named " + std::string(name));
    return numbers_[it->second];
}

// A linear scan over every slot. Several names can share one number, such as fl_rez and fl_rez_alt
// at 65021, and asking for 0 returns every name this firmware lacks.
std::vector<std::string_view> FirmwareRegisters::namesOf(int number) const {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < numbers_.size(); ++i)
        if (numbers_[i] == number) out.push_back(nameIndex().names[i]);
    return out;
}

// The same list for every version and model, in slot order, so names()[i] is the name whose number
// sits at slot i of each object.
const std::vector<std::string_view>& FirmwareRegisters::names() {
    return nameIndex().names;
}

// Every step at which some common or model row takes effect, sorted and each once.
std::vector<int> FirmwareRegisters::steps() {
    std::set<int> s;
    for (const Row& r : kFirmwareRegisters) s.insert(r.from);
    for (const ModelRow& r : kModelRegisters) s.insert(r.from);
    // Step 0 is removed, so the list holds only versions above 0.
    s.erase(0);
    return {s.begin(), s.end()};
}

// Model codes from every set in kModelRegisters, sorted and without repeats; model 29, which sits
// in two sets, appears once.
std::vector<int> FirmwareRegisters::modelsWithOwnRegisters() {
    std::set<int> s;
    for (const ModelRow& r : kModelRegisters)
        for (std::size_t i = 0; i < r.models.count; ++i) s.insert(r.models.codes[i]);
    return {s.begin(), s.end()};
}

}  // namespace sensorsim
