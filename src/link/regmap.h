// The register map: the Modbus register number of every device parameter, command register and
// data block, chosen by the sensor's firmware version and model. The firmware has moved its
// registers several times, so no other unit writes a register number as a constant; each reads
// the variable here (regmap::tip, regmap::fl_my) after regmap_init has set it for the sensor.
//
// A few variables hold an offset or a count rather than a register: the sp_ variables are word
// offsets inside the extended-spectrum block, par_kol is the number of parameter-block registers.
#pragma once

#include <string_view>
#include <vector>

// Every register variable of the map, once. The declarations below and the definitions are made
// from this list, so a name cannot be declared without being defined.
// clang-format off
#define KAV_REGMAP_VARIABLES(X) \
    X(ivr_work) X(usil2) X(manuf_conf) X(sse_oslo) X(reset_count) X(fl_usrfot) X(spd) X(spd_delay) \
    X(mas_amp1k) X(mas_amp1) X(nch) X(fl_indidcator) X(displ_choice) X(displ_razr) X(beam_fault) \
    X(dist3d_fmt) X(beam_dist) X(beam_level) X(beam_enable) X(hmin3d) X(havr3d) X(incl3d) X(lmax3d) \
    X(enable3d) X(minh3d) X(ang_x0) X(ang_y0) X(remote_control3d) X(is_hart_switch) X(l_dist) X(tim_meas) \
    X(reg_1800) X(beam_angles) X(fsk_unlock) X(set_interface) X(fk_hi) X(fk_lo) X(buf_sp15) X(sled) \
    X(fl_zahv) X(emul_mode) X(emul_dist) X(emul_dist_hi) X(emul_par) X(emul_par_hi) X(amp_sig) X(nks2_w) \
    X(znum) X(fl_leveldac) X(fl_newadr) X(reg_64839) X(fl_session) X(fl_my) X(fl_rez) X(flash_sect) \
    X(flash_adr) X(reg_64853) X(reg_64857) X(reg_64864) X(reg_64871) X(reg_64879) X(reg_64835) \
    X(reg_64873) X(reg_64874) X(reset_count2) X(run_count) X(fl_sect_rez) X(flash_cnt) X(ps_type) \
    X(prog_name) X(tab_ps1) X(tab_ps2) X(prog_sect) X(N0_w) X(nmax_w) X(fl_rez_alt) X(fl_my_alt) \
    X(fl_leveldac_alt) X(height_w) X(lcur4_w) X(lcur20_w) X(nks2_w_alt) X(fl_okno) X(fl_trig) \
    X(fl_zahv_alt) X(regtab) X(regtab_len) X(vnum) X(kk01) X(lmin) X(xn01) X(onekoef) X(reg) X(pil) \
    X(usil) X(nk1) X(mash_mbuf) X(n0_mbuf) X(nkr_stab) X(diam_trub) X(user_status) X(conf_st) X(setstatus) \
    X(set_3) X(set_21) X(inaka) X(a_x0) X(a_y0) X(ofadc) X(nks2) X(nkr1) X(nkr2) X(sint1) X(kr4_user) \
    X(sp_sdv) X(sp_dist) X(sp_amp) X(sp_sled) X(sp_status) X(sp_ampsig) X(sp_speed) X(sp_9) X(sp_10) \
    X(sp_kod_pw) X(kr_power) X(kr_angle) X(kod_b) X(u_power) X(ang_x) X(ang_y) X(temper) X(fl_mode) \
    X(ku_pr) X(fl_status_m) X(lambda_tr) X(k_trub1) X(k_trub2) X(k_trub3) X(fl_incl_ok) X(sclk) X(rfsdiv) \
    X(fl_t_err) X(kr4_def) X(i_out) X(reg_60) X(diag_blk2) X(fl_status) X(modbus_adr) X(k_dno) X(n0_dno) \
    X(nk_dno) X(dn_dno) X(fl_calc_ktrub) X(NSP) X(fdpf0) X(kr3_user) X(nnt) X(nkr2_1) X(nk3) X(num_krstab) \
    X(set_current) X(n_usr) X(f0_meas) X(regtab_gloop) X(gloop) X(nmod) X(fl_swc) X(fl_calc_cur) X(zpil3) \
    X(Ver1) X(tip) X(wp_status) X(fl_answer) X(fl_wp) X(fl_rez2) X(inf_len) X(soft_conf) X(fl_gl) X(kglp) \
    X(reg_361) X(amp_cur) X(volume_hi) X(volume_lo) X(val_v0) X(fl_line_mode) X(knorm) X(fl_statusline) \
    X(fl_climat) X(rez_test) X(aprlz_mode) X(sbp0_lock) X(prlz_auto1) X(pll_state) X(DefConf) \
    X(NumBlueTooth) X(mode_conf_reg) X(reg_1626) X(amp_a) X(n0_noise) X(nm_ns) X(d3_modeview) \
    X(n0_first_ech) X(mas_pom) X(dn_pom) X(sum1) X(hart_adr) X(hart_tag) X(buf_packpom) X(d3_lma_mode) \
    X(prog_timeout) X(reg_87) X(bt_answer) X(reg_1893) X(fl_btpas) X(btpas_new) X(btpas_read) \
    X(bt_password) X(bt_pas_state) X(fl_gloop3d) X(gloop_meas) X(fl_onemode) X(buf_pomeha) \
    X(fl_changeusil) X(fl_sw_test) X(fb_switch) X(SD_status) X(fl_lim_dist) X(fsk_delay) X(rtc) \
    X(fl_bottom) X(fl_metrolog) X(set_metrolog) X(l_level) X(reg_w) X(kr_tmin) X(kr_tmax) X(tspd_min) \
    X(kusk_nks2) X(reg_372) X(kr_pomeha) X(zpil) X(reg_376) X(reg_377) X(cur4) X(cur18) X(ts_prec) X(dn2x) \
    X(dn3x) X(nn32) X(fl_ts) X(k_rfs2) X(rfs_kolvo) X(num_codp) X(kpomeha) X(fl_stop) X(l_approx) \
    X(fl_control_status) X(num_fot) X(tim_stab0) X(tim_stab3) X(glp1) X(glp2) X(reg_364) X(n0_pom) \
    X(fl_first_ech) X(dn_first_ech) X(reg_402) X(nmax1) X(reg_416) X(set_HART) X(path_mode) X(path_next) \
    X(path_num) X(path_reset) X(fl_request_buffer_fot) X(buffer_fot) X(sd_on) X(fl_gloop_calc) \
    X(gloop_time) X(gloop_rez) X(fl_cm) X(dzpil2) X(reg_1674) X(glp3) X(kglp4) X(heat) X(reg_64806) \
    X(rele0) X(rele1) X(rele_mode) X(lrl0) X(lrl1) X(rel0) X(rel1) X(rel_kask0) X(rel_kask1) X(rel_gist) \
    X(num_sl0) X(vmax) X(oaf0) X(oaf1) X(dl_spnul) X(sm_power) X(n_kr3) X(kr3_1) X(nkoef_valid) \
    X(twait_speed) X(reg_103) X(title_blk) X(N0) X(nmax) X(zl0) X(nk0) X(nn21) X(nn22) X(f0) X(f0_lo) \
    X(dev) X(sin) X(tim_stab) X(tim_stab1) X(tim_stab2) X(nkr_stab2) X(set_4) X(height) X(lcur4) X(lcur20) \
    X(kr3) X(kr_nsled) X(fl_stab0) X(fl_stab1) X(sse) X(fl_rele) X(buf_param) X(buf_inf) X(prog_run) \
    X(f0_alt) X(f0_lo_alt) X(dev_alt) X(sin_alt) X(zl0_w) X(par_kol)
// clang-format on

namespace regmap {

#define KAV_REGMAP_DECLARE(name) extern int name;
KAV_REGMAP_VARIABLES(KAV_REGMAP_DECLARE)
#undef KAV_REGMAP_DECLARE

// How many register variables the map has.
inline constexpr int kVariableCount = 342;

// The variable of that name (exact spelling, as the register names appear in CNF scripts and
// generated files), or nullptr for an unknown name.
int* find(std::string_view name);

// The names of all variables, each once.
std::vector<std::string_view> names();

// Puts every variable back to 0, the state before the first regmap_init. The variables that
// keep their number across calls depend on what came before, so tests start from here.
void resetToProgramStart();

}  // namespace regmap

// Sets every register variable for firmware version VerBP and the model and HART-FSK switch of
// the program's link (currentDevTip, currentNoHartFsk). Runs whenever a sensor is identified or
// a snapshot's version and model are applied.
void regmap_init(int VerBP);

// The same for an explicit model register (only its low byte, the model code, counts) and
// HART-FSK switch (1: the model has no HART modem).
void regmap_init(int VerBP, int devTip, int noHartFsk);
// Counts the calls of regmap_init and regmap_reset, so that whoever built the map can tell
// whether it still stands.
unsigned regmap_generation();
