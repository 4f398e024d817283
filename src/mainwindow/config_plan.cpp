/*
 * Decides which configuration registers to write and with what values. kRows lists, for each
 * setting, its working value, its last-read copy, its width in words, its register and the
 * condition for writing it. configWritePlan keeps the rows whose condition holds for the given
 * firmware and model and whose value differs from the copy, in table order. Each kept row becomes
 * a ConfigWrite with a snapshot of the words, pointers back to value and copy, and a log line.
 */
#include "mainwindow/config_plan.h"

#include "link/devtypes.h"
#include "link/regmap.h"
#include "mainwindow/config_values.h"
#include "platform/delphi.h"

namespace {

// Each value stands for one test in holds: always true, a check on the model, or a minimum
// firmware number.
enum class When { Always, Display, Model3d, Fw30, Fw54, Fw56, Fw65, Fw80, Fw343 };

// value points at the working words and copy at the words last read. words says how many: 1 for
// every row except the 3D minimum levels, which have 5.
struct WriteRow {
    std::uint16_t* value;
    std::uint16_t* copy;
    int words;
    const int* reg;
    When when;
    const char* comment;  // nullptr: the five-word line of the 3D minimum levels
};

// Firmware thresholds are inclusive: with fw = 56, Fw54 and Fw56 hold and Fw65 does not. Any value
// outside the listed cases gives false.
bool holds(When w, int fw, int model) {
    switch (w) {
        case When::Always:
            return true;
        case When::Display:
            return devmodel::hasDisplay(model);
        case When::Model3d:
            return model == devmodel::k3d;
        case When::Fw30:
            return fw >= 30;
        case When::Fw54:
            return fw >= 54;
        case When::Fw56:
            return fw >= 56;
        case When::Fw65:
            return fw >= 65;
        case When::Fw80:
            return fw >= 80;
        case When::Fw343:
            return fw >= 343;
    }
    return false;
}

// In the order the firmware expects them: from firmware 30 on the range, current points, output
// quantity and height go to the fixed low registers, which the sensor carries over into its
// parameter block.
const WriteRow kRows[] = {
    {&cf_displ_choice, &cf_displ_choice_rd, 1, &regmap::displ_choice, When::Display, " //displ_choice"},
    {&cf_displ_razr, &cf_displ_razr_rd, 1, &regmap::displ_razr, When::Display, " //displ_razr"},
    {cf_hmin3d.data(), cf_hmin3d_rd.data(), 5, &regmap::hmin3d, When::Model3d, nullptr},
    {&cf_x0, &cf_x0_rd, 1, &regmap::ang_x0, When::Model3d, " //ang X0"},
    {&cf_y0, &cf_y0_rd, 1, &regmap::ang_y0, When::Model3d, " //ang Y0"},
    {&cf_remote_control, &cf_remote_control_rd, 1, &regmap::remote_control3d, When::Model3d,
     " //remote_control3d"},
    {&cf_nmax, &cf_nmax_rd, 1, &regmap::nmax_w, When::Always, " //NMax"},
    {&cf_kr3u, &cf_kr3u_rd, 1, &regmap::kr3_user, When::Always, " //Kr3_user"},
    {&cf_t_stab, &cf_t_stab_rd, 1, &regmap::tim_stab, When::Always, " //tim_stab"},
    {&cf_kr4def, &cf_kr4def_rd, 1, &regmap::kr4_def, When::Fw54, " //Kr4_def"},
    {&cf_kr4, &cf_kr4_rd, 1, &regmap::kr4_user, When::Fw30, " //Kr4"},
    {&cf_set3, &cf_set3_rd, 1, &regmap::set_3, When::Fw30, " //set3"},
    {&cf_set21, &cf_set21_rd, 1, &regmap::set_21, When::Fw30, " //set21"},
    {&cf_userstatus, &cf_userstatus_rd, 1, &regmap::user_status, When::Fw30, " //User_status"},
    {&cf_lrl0, &cf_lrl0_rd, 1, &regmap::lrl0, When::Fw80, " //lrl0"},
    {&cf_lrl1, &cf_lrl1_rd, 1, &regmap::lrl1, When::Fw80, " //lrl1"},
    {&cf_rel0, &cf_rel0_rd, 1, &regmap::rel0, When::Fw80, " //rel0"},
    {&cf_rel1, &cf_rel1_rd, 1, &regmap::rel1, When::Fw80, " //rel1"},
    {&cf_rel_kask0, &cf_rel_kask0_rd, 1, &regmap::rel_kask0, When::Fw80, " //rel_kask0"},
    {&cf_rel_kask1, &cf_rel_kask1_rd, 1, &regmap::rel_kask1, When::Fw80, " //rel_kask1"},
    {&cf_rel_gist, &cf_rel_gist_rd, 1, &regmap::rel_gist, When::Fw80, " //rel_gist"},
    {&cf_nks2, &cf_nks2_rd, 1, &regmap::nks2_w_alt, When::Always, " //nks2"},
    {&cf_lcur4, &cf_lcur4_rd, 1, &regmap::lcur4_w, When::Always, " //lcur4"},
    {&cf_lcur20, &cf_lcur20_rd, 1, &regmap::lcur20_w, When::Always, " //lcur20"},
    {&cf_leveldac, &cf_leveldac_rd, 1, &regmap::fl_leveldac_alt, When::Always, " //fl_leveldac"},
    {&c_height, &c_height_rd, 1, &regmap::height_w, When::Always, " //c_height"},
    {&cf_set4, &cf_set4_rd, 1, &regmap::set_4, When::Fw56, " //set4"},
    {&cf_lmin, &cf_lmin_rd, 1, &regmap::lmin, When::Fw30, " //lmin"},
    {&cf_N0, &cf_N0_rd, 1, &regmap::N0_w, When::Always, " //N0"},
    {&cf_fl_bottom, &cf_fl_bottom_rd, 1, &regmap::fl_bottom, When::Fw343, " //fl_bottom"},
    {&cf_num_codp, &cf_num_codp_rd, 1, &regmap::num_codp, When::Fw65, " //Num_codp"},
};

std::string logLine(const WriteRow& row, const std::vector<std::uint16_t>& v) {
    // The five-word row is logged with all five words in brackets. Other rows log only v[0]; for
    // example, a value of 120 on the NMax row gives "W", the register number, then "=120 //NMax".
    if (!row.comment)
        return platform::Format("W%d=[%d,%d,%d,%d,%d]//hmin3d", *row.reg, v[0], v[1], v[2], v[3], v[4]);
    return "W" + std::to_string(*row.reg) + "=" + std::to_string(v[0]) + row.comment;
}

}  // namespace

std::vector<ConfigWrite> configWritePlan(int fw, int model) {
    std::vector<ConfigWrite> plan;
    for (const WriteRow& row : kRows) {
        if (!holds(row.when, fw, model)) continue;
        bool differs = false;
        // One changed word is enough: if only the fourth 3D level differs, all five words are
        // written.
        for (int i = 0; i < row.words; ++i) differs = differs || row.value[i] != row.copy[i];
        if (!differs) continue;
        ConfigWrite w;
        w.reg = *row.reg;
        w.values.assign(row.value, row.value + row.words);
        // values is a copy taken at this point, while value and copy still point at the live
        // settings.
        w.value = row.value;
        w.copy = row.copy;
        w.logLine = logLine(row, w.values);
        plan.push_back(std::move(w));
    }
    return plan;
}
