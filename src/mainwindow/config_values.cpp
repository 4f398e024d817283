/*
 * Defines the configuration words with their as-read copies, plus one table that pairs each value
 * with its copy and its word count. The four walkers take a snapshot, roll values back, detect any
 * difference and clear everything to zero, and all of them go through configPairs(). A value
 * therefore takes part in these steps only if its pair is listed in that table. The words declared
 * after the paired block have no copy, and zeroConfigValues clears only some of them.
 */
#include "mainwindow/config_values.h"

std::uint16_t cf_num_codp, cf_num_codp_rd;
std::uint16_t cf_fl_bottom, cf_fl_bottom_rd;
std::uint16_t cf_lmin, cf_lmin_rd;
std::uint16_t cf_N0, cf_N0_rd;
std::uint16_t cf_nmax, cf_nmax_rd;
std::uint16_t cf_kr4, cf_kr4_rd;
std::uint16_t cf_kr4def, cf_kr4def_rd;
std::uint16_t cf_kr3u, cf_kr3u_rd;
std::uint16_t cf_t_stab, cf_t_stab_rd;
std::uint16_t cf_nks2, cf_nks2_rd;
std::uint16_t cf_lcur4, cf_lcur4_rd;
std::uint16_t cf_lcur20, cf_lcur20_rd;
std::uint16_t cf_leveldac, cf_leveldac_rd;
std::uint16_t c_height, c_height_rd;
std::uint16_t cf_set3, cf_set3_rd;
std::uint16_t cf_set21, cf_set21_rd;
std::uint16_t cf_set4, cf_set4_rd;
std::uint16_t cf_setstatus, cf_setstatus_rd;
std::uint16_t cf_userstatus, cf_userstatus_rd;
std::uint16_t cf_lrl0, cf_lrl0_rd;
std::uint16_t cf_lrl1, cf_lrl1_rd;
std::uint16_t cf_rel0, cf_rel0_rd;
std::uint16_t cf_rel1, cf_rel1_rd;
std::uint16_t cf_rel_kask0, cf_rel_kask0_rd;
std::uint16_t cf_rel_kask1, cf_rel_kask1_rd;
std::uint16_t cf_rel_gist, cf_rel_gist_rd;
std::uint16_t cf_reg, cf_reg_rd;
std::uint16_t cf_remote_control, cf_remote_control_rd;
std::array<std::uint16_t, 5> cf_hmin3d, cf_hmin3d_rd;
std::uint16_t cf_x0, cf_x0_rd;
std::uint16_t cf_y0, cf_y0_rd;
std::uint16_t cf_displ_choice, cf_displ_choice_rd;
std::uint16_t cf_displ_razr, cf_displ_razr_rd;

// zeroConfigValues does not reset these two addresses, so a value stored here survives a zeroing.
std::uint16_t cf_hart_adr = 1000;
std::uint16_t cf_modbus_adr = 1000;
std::uint16_t cf_btpas;
std::uint16_t cf_sd_on, cf_sd_status;
std::uint16_t cf_onekoef;
std::uint16_t cf_zl0;
std::uint8_t cf_rele_on;
std::uint16_t cf_fl_cm;
std::uint16_t cf_tip;
std::uint16_t cf_soft_conf;
std::uint16_t cf_fl_indidcator;
std::uint16_t cf_nmax1;
// The low five bits start set (31 = 0b11111), so before any read applications 1 to 5 all count as
// allowed. zeroConfigValues leaves this word as it is.
std::uint16_t mode_conf = 31;
std::uint8_t cf_changed;

// Returns a reference to one table shared by every caller, so the walkers below always see the
// same pointers in the same order.
const std::array<ConfigPair, 33>& configPairs() {
    // A function-local static is built on the first call, after the globals it points at exist. If
    // fewer entries are listed than the array size, the rest are value-initialised with null
    // pointers and 0 words, and every loop below then does nothing for them.
    static const std::array<ConfigPair, 33> pairs{{
        {&cf_num_codp, &cf_num_codp_rd, 1},
        {&cf_fl_bottom, &cf_fl_bottom_rd, 1},
        {&cf_lmin, &cf_lmin_rd, 1},
        {&cf_N0, &cf_N0_rd, 1},
        {&cf_nmax, &cf_nmax_rd, 1},
        {&cf_kr4, &cf_kr4_rd, 1},
        {&cf_kr4def, &cf_kr4def_rd, 1},
        {&cf_kr3u, &cf_kr3u_rd, 1},
        {&cf_t_stab, &cf_t_stab_rd, 1},
        {&cf_nks2, &cf_nks2_rd, 1},
        {&cf_lcur4, &cf_lcur4_rd, 1},
        {&cf_lcur20, &cf_lcur20_rd, 1},
        {&cf_leveldac, &cf_leveldac_rd, 1},
        {&c_height, &c_height_rd, 1},
        {&cf_set3, &cf_set3_rd, 1},
        {&cf_set21, &cf_set21_rd, 1},
        {&cf_set4, &cf_set4_rd, 1},
        {&cf_setstatus, &cf_setstatus_rd, 1},
        {&cf_userstatus, &cf_userstatus_rd, 1},
        {&cf_lrl0, &cf_lrl0_rd, 1},
        {&cf_lrl1, &cf_lrl1_rd, 1},
        {&cf_rel0, &cf_rel0_rd, 1},
        {&cf_rel1, &cf_rel1_rd, 1},
        {&cf_rel_kask0, &cf_rel_kask0_rd, 1},
        {&cf_rel_kask1, &cf_rel_kask1_rd, 1},
        {&cf_rel_gist, &cf_rel_gist_rd, 1},
        {&cf_reg, &cf_reg_rd, 1},
        {&cf_remote_control, &cf_remote_control_rd, 1},
        {cf_hmin3d.data(), cf_hmin3d_rd.data(), 5},
        {&cf_x0, &cf_x0_rd, 1},
        {&cf_y0, &cf_y0_rd, 1},
        {&cf_displ_choice, &cf_displ_choice_rd, 1},
        {&cf_displ_razr, &cf_displ_razr_rd, 1},
    }};
    return pairs;
}

// Walks every word of every pair, so the 5-word cf_hmin3d is copied element by element like the
// single words.
void takeConfigCopies() {
    for (const ConfigPair& p : configPairs())
        for (int i = 0; i < p.words; ++i) p.copy[i] = p.value[i];
}

// Does the reverse of takeConfigCopies. Values that have no copy keep whatever they hold.
void restoreConfigFromCopies() {
    for (const ConfigPair& p : configPairs())
        for (int i = 0; i < p.words; ++i) p.value[i] = p.copy[i];
}

// Stops at the first differing word. If only cf_hmin3d[3] changed, it returns true inside that
// entry. It returns false only after all words of all 33 entries compare equal.
bool configDiffers() {
    for (const ConfigPair& p : configPairs())
        for (int i = 0; i < p.words; ++i)
            if (p.value[i] != p.copy[i]) return true;
    return false;
}

// Clears both sides of every pair, so configDiffers() is false right after this call.
void zeroConfigValues() {
    for (const ConfigPair& p : configPairs())
        for (int i = 0; i < p.words; ++i) p.value[i] = p.copy[i] = 0;
    // The type, software configuration, allowed applications, SD state, addresses and PIN keep
    // their contents until their own rows run.
    cf_onekoef = 0;
    cf_zl0 = 0;
    cf_fl_cm = 0;
    cf_fl_indidcator = 0;
    cf_nmax1 = 0;
    cf_rele_on = 0;
}
