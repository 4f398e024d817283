// What reached a simulated sensor, read from its own record of the frames it took
// (Sensor::requestRecord): the registers written and read from a given frame on, and the word a
// register has in the sensor's flash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sensorsim/frame.h"
#include "sensorsim/sensor.h"

namespace testwintest {

using RequestRecord = std::vector<sensorsim::Request>;

inline bool covers(const sensorsim::Request& q, int reg, int count) {
    return reg >= q.start && reg < q.start + count;
}

// The registers the write frames from frame `from` on wrote, in the order they went out.
inline std::vector<std::uint16_t> registersWritten(const RequestRecord& record, std::size_t from) {
    std::vector<std::uint16_t> v;
    for (std::size_t i = from; i < record.size(); ++i) {
        const sensorsim::Request& q = record[i];
        if (q.kind != sensorsim::RequestKind::Modbus || q.function != 16) continue;
        for (std::size_t k = 0; k < q.values.size(); ++k)
            v.push_back(static_cast<std::uint16_t>(q.start + k));
    }
    return v;
}

// The register and word each write frame from frame `from` on wrote, in the order they went out.
inline std::vector<std::pair<std::uint16_t, std::uint16_t>> wordsWritten(const RequestRecord& record,
                                                                         std::size_t from) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> v;
    for (std::size_t i = from; i < record.size(); ++i) {
        const sensorsim::Request& q = record[i];
        if (q.kind != sensorsim::RequestKind::Modbus || q.function != 16) continue;
        for (std::size_t k = 0; k < q.values.size(); ++k)
            v.emplace_back(static_cast<std::uint16_t>(q.start + k), q.values[k]);
    }
    return v;
}

// Whether a frame from `from` on wrote `value` (any value when none) to register reg.
inline bool wrote(const RequestRecord& record, int reg, std::optional<std::uint16_t> value = std::nullopt,
                  std::size_t from = 0) {
    for (std::size_t i = from; i < record.size(); ++i) {
        const sensorsim::Request& q = record[i];
        if (q.kind != sensorsim::RequestKind::Modbus || q.function != 16 ||
            !covers(q, reg, static_cast<int>(q.values.size())))
            continue;
        if (!value || q.values[static_cast<std::size_t>(reg - q.start)] == *value) return true;
    }
    return false;
}

// The frames from `from` on that read register reg.
inline int readsOf(const RequestRecord& record, int reg, std::size_t from = 0) {
    int n = 0;
    for (std::size_t i = from; i < record.size(); ++i) {
        const sensorsim::Request& q = record[i];
        if (q.kind == sensorsim::RequestKind::Modbus && q.function == 3 && covers(q, reg, q.count)) ++n;
    }
    return n;
}

// Register reg as the sensor's flash holds it (0 for one it never saved).
inline std::uint16_t flashWord(const std::map<std::uint16_t, std::uint16_t>& flash, std::uint16_t reg) {
    const auto i = flash.find(reg);
    return i == flash.end() ? 0 : i->second;
}

// Registers a stopped run must leave alone, with the words the sensor held in them before the run:
// after the stop none of them is written, and the save that puts the settings back commits none
// of the run's.
struct RegistersAsTheyCame {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> before;  // register, its word

    RegistersAsTheyCame(const sensorsim::Sensor& s, const std::vector<std::uint16_t>& regs) {
        for (const std::uint16_t r : regs) before.emplace_back(r, s.reg(r));
    }

    // None of them written by the frames from `from` on (the stop's), each in the sensor's flash as
    // it came.
    void expectLeftAloneFrom(const sensorsim::Sensor& s, std::size_t from) const {
        const std::vector<std::uint16_t> after = registersWritten(s.requestRecord(), from);
        const std::map<std::uint16_t, std::uint16_t> flash = s.flash();
        for (const auto& [r, word] : before) {
            EXPECT_EQ(std::count(after.begin(), after.end(), r), 0)
                << "register " << r << " written after the stop";
            EXPECT_EQ(flashWord(flash, r), word) << "register " << r << " in flash as it came";
        }
    }
};

}  // namespace testwintest
