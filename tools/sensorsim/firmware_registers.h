// Where the sensor's firmware keeps its registers. The firmware has moved many of them between
// versions, and a few models keep some elsewhere; these are the sensor's own tables, by the names
// the configuration tools use for the registers.
#pragma once

#include <string_view>
#include <vector>

namespace sensorsim {

// The models that have no HART modem on the FSK link.
bool modelWithoutHart(int model);

// The register numbers of one firmware: a version and a model code (only the low byte counts).
class FirmwareRegisters {
public:
    FirmwareRegisters(int version, int model);

    // The register of that name in this firmware; 0 when it has none (for the few names of
    // offsets and counts, the offset or count). A name the tables do not have is a slip in the
    // simulator itself: std::out_of_range.
    int number(std::string_view name) const;
    // The names this firmware gives register `number`, in the tables' order.
    std::vector<std::string_view> namesOf(int number) const;

    // Every name the tables know, each once.
    static const std::vector<std::string_view>& names();
    // Every version from which some register moves, ascending.
    static std::vector<int> steps();
    // Every model code that keeps some register elsewhere than the common tables.
    static std::vector<int> modelsWithOwnRegisters();

private:
    std::vector<int> numbers_;  // by the place of the name in names()
};

}  // namespace sensorsim
