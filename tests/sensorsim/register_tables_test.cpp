// The program's register map against the sensor's own register tables. Both were written from
// the same register tables, separately; where they disagree one of them writes or reads the
// wrong register of a real sensor, and every end-to-end test against the simulator would still
// pass with the program's number if the simulator took it from the program.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/regmap.h"
#include "sensorsim/firmware_registers.h"

namespace sensorsim {
namespace {

// The map's variable of each name of the sensor's tables (nullptr where the map has none).
const std::vector<const int*>& programVariables() {
    static const std::vector<const int*> vars = [] {
        std::vector<const int*> v;
        for (const std::string_view name : FirmwareRegisters::names()) v.push_back(regmap::find(name));
        return v;
    }();
    return vars;
}

// Every disagreement of the two for one firmware, as "name: program N, sensor M (version V,
// model C)".
void collectMismatches(int version, int model, std::vector<std::string>& out) {
    regmap::resetToProgramStart();
    regmap_init(version, model, modelWithoutHart(model) ? 1 : 0);
    const FirmwareRegisters sensor(version, model);
    const std::vector<std::string_view>& names = FirmwareRegisters::names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int* program = programVariables()[i];
        if (!program || *program == sensor.number(names[i])) continue;
        std::ostringstream line;
        line << names[i] << ": program " << *program << ", sensor " << sensor.number(names[i]) << " (version "
             << version << ", model " << model << ")";
        out.push_back(line.str());
    }
}

void expectNoMismatch(const std::vector<std::string>& mismatches) {
    constexpr std::size_t kShown = 40;
    std::string text;
    for (std::size_t i = 0; i < mismatches.size() && i < kShown; ++i) text += mismatches[i] + "\n";
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " disagreements, the first:\n" << text;
}

// The sensor's tables on their own, at the places where firmware moved registers.
TEST(RegisterTables, SensorTablesFollowVersionAndModel) {
    struct Case {
        int version, model;
        const char* name;
        int number;
    };
    const Case cases[] = {
        {0, 1, "N0", 21},
        {29, 1, "N0", 21},
        {30, 1, "N0", 320},
        {30, 1, "N0_w", 21},
        {29, 1, "f0", 6},
        {30, 1, "f0", 333},
        {340, 33, "beam_level", 3536},
        {340, 33, "regtab", 8000},
        {340, 33, "buf_packpom", 9504},
        {340, 0, "beam_level", 0},
        {340, 0, "regtab", 109},
        {340, 0, "buf_packpom", 3635},
        {10, 29, "displ_choice", 4730},
        {10, 28, "displ_choice", 0},
        {341, 28, "displ_choice", 4730},
        {50, 1, "par_kol", 70},
        {52, 1, "par_kol", 72},
        {55, 1, "par_kol", 73},
        {65, 1, "par_kol", 114},
        {68, 1, "par_kol", 118},
        {70, 1, "par_kol", 119},
        {350, 1, "par_kol", 119},
        {64, 1, "fl_rele", 370},
        {79, 1, "fl_rele", 0},
        {309, 1, "glp3", 331},
        {310, 1, "glp3", 0},
        {260, 21, "fl_control_status", 0},
        {261, 21, "fl_control_status", 1800},
        {261, 1, "fl_control_status", 1791},
        {350, 0x100 | 33, "spd", 3537},  // the type register's high byte is no part of the model
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareRegisters(c.version, c.model).number(c.name), c.number)
            << c.name << " at version " << c.version << ", model " << c.model;
    EXPECT_THROW(FirmwareRegisters(350, 1).number("no_such_register"), std::out_of_range);
    EXPECT_EQ(FirmwareRegisters(350, 1).namesOf(65021),
              (std::vector<std::string_view>{"fl_rez", "fl_rez_alt"}));
}

TEST(RegisterTables, BothKnowTheSameNames) {
    std::set<std::string_view> sensor;
    for (const std::string_view n : FirmwareRegisters::names()) {
        sensor.insert(n);
        EXPECT_NE(regmap::find(n), nullptr)
            << n << ": the sensor's tables name a register the map does not know";
    }
    for (const std::string_view n : regmap::names())
        EXPECT_TRUE(sensor.count(n)) << n << ": the map names a register the sensor's tables do not have";
}

// Every version from 0 past the last step for the models that keep registers of their own and
// for a few that do not (the high byte of the type register is no part of the model).
TEST(RegisterTables, EveryVersionOfTheModelsWithRegistersOfTheirOwn) {
    std::vector<int> models = FirmwareRegisters::modelsWithOwnRegisters();
    for (const int m : {0, 1, 22, 255, 0x100 | 16, 0x200 | 33}) models.push_back(m);
    const int last = FirmwareRegisters::steps().back();
    std::vector<std::string> mismatches;
    for (const int model : models) {
        for (int version = 0; version <= last + 1; ++version) collectMismatches(version, model, mismatches);
        for (const int version : {999, 65535}) collectMismatches(version, model, mismatches);
    }
    regmap::resetToProgramStart();
    expectNoMismatch(mismatches);
}

// Every model code at each step and just below it, so that a model the map treats apart and the
// sensor's tables do not is found too.
TEST(RegisterTables, EveryModelAtEveryStep) {
    std::vector<std::string> mismatches;
    for (int model = 0; model <= 255; ++model) {
        collectMismatches(0, model, mismatches);
        for (const int step : FirmwareRegisters::steps()) {
            collectMismatches(step - 1, model, mismatches);
            collectMismatches(step, model, mismatches);
        }
    }
    regmap::resetToProgramStart();
    expectNoMismatch(mismatches);
}

}  // namespace
}  // namespace sensorsim
