// The configuration values of the main window's configuration pages: one set for the program's
// life, each an unsigned 16-bit word as the sensor holds it. A value that can be written back has
// an as-read copy with the suffix _rd; a page read sets every copy to its value, the field
// handlers change values only, and the write sends what differs from its copy.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Values with an as-read copy.
extern std::uint16_t cf_num_codp, cf_num_codp_rd;
extern std::uint16_t cf_fl_bottom, cf_fl_bottom_rd;
extern std::uint16_t cf_lmin, cf_lmin_rd;
extern std::uint16_t cf_N0, cf_N0_rd;
extern std::uint16_t cf_nmax, cf_nmax_rd;
extern std::uint16_t cf_kr4, cf_kr4_rd;
extern std::uint16_t cf_kr4def, cf_kr4def_rd;
extern std::uint16_t cf_kr3u, cf_kr3u_rd;
extern std::uint16_t cf_t_stab, cf_t_stab_rd;
extern std::uint16_t cf_nks2, cf_nks2_rd;
extern std::uint16_t cf_lcur4, cf_lcur4_rd;
extern std::uint16_t cf_lcur20, cf_lcur20_rd;
extern std::uint16_t cf_leveldac, cf_leveldac_rd;
extern std::uint16_t c_height, c_height_rd;
extern std::uint16_t cf_set3, cf_set3_rd;
extern std::uint16_t cf_set21, cf_set21_rd;
extern std::uint16_t cf_set4, cf_set4_rd;
extern std::uint16_t cf_setstatus, cf_setstatus_rd;
extern std::uint16_t cf_userstatus, cf_userstatus_rd;
extern std::uint16_t cf_lrl0, cf_lrl0_rd;
extern std::uint16_t cf_lrl1, cf_lrl1_rd;
extern std::uint16_t cf_rel0, cf_rel0_rd;
extern std::uint16_t cf_rel1, cf_rel1_rd;
extern std::uint16_t cf_rel_kask0, cf_rel_kask0_rd;
extern std::uint16_t cf_rel_kask1, cf_rel_kask1_rd;
extern std::uint16_t cf_rel_gist, cf_rel_gist_rd;
extern std::uint16_t cf_reg, cf_reg_rd;
extern std::uint16_t cf_remote_control, cf_remote_control_rd;
extern std::array<std::uint16_t, 5> cf_hmin3d, cf_hmin3d_rd;
extern std::uint16_t cf_x0, cf_x0_rd;
extern std::uint16_t cf_y0, cf_y0_rd;
extern std::uint16_t cf_displ_choice, cf_displ_choice_rd;
extern std::uint16_t cf_displ_razr, cf_displ_razr_rd;

// Values read for display and decisions only.
extern std::uint16_t cf_hart_adr;    // 1000: not read
extern std::uint16_t cf_modbus_adr;  // 1000: not read
// The Bluetooth PIN as the "Адреса" page read it. The connection's password (btpas) is the
// operator's own setting and stays apart from what a sensor reports.
extern std::uint16_t cf_btpas;
extern std::uint16_t cf_sd_on, cf_sd_status;
extern std::uint16_t cf_onekoef;  // distance of one spectral coefficient, 0.1 mm
extern std::uint16_t cf_zl0;      // zero-distance offset, 0.1 mm
extern std::uint8_t cf_rele_on;   // the sensor has relays
extern std::uint16_t cf_fl_cm;    // non-zero: distances in cm
extern std::uint16_t cf_tip;      // type register, low byte the model
extern std::uint16_t cf_soft_conf;
extern std::uint16_t cf_fl_indidcator;  // non-zero: the sensor has a display
extern std::uint16_t cf_nmax1;          // cap for NMax, 0 none
extern std::uint16_t mode_conf;         // bit n-1: application n allowed

// A value differs from its copy (set by the check, cleared by every read and write).
extern std::uint8_t cf_changed;

// One value with an as-read copy: its words and its name in the change check.
struct ConfigPair {
    std::uint16_t* value;
    std::uint16_t* copy;
    int words;
};
// Every value with a copy, in one table, so the copy, compare and restore steps cannot miss one.
const std::array<ConfigPair, 33>& configPairs();

// Every copy takes its value.
void takeConfigCopies();
// Every value returns to its copy.
void restoreConfigFromCopies();
// True when any value differs from its copy.
bool configDiffers();
// Values and copies to 0, except those that keep their contents until their own row is read.
void zeroConfigValues();
