// The production window's built-in tables: the working gain step and REG of every model code,
// and the comparison plan that the comparison pass walks. Both are filled once when the window
// is created and never change afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "link/devtypes.h"

constexpr int kModelCodes = devmodel::kLastModelCode + 1;  // a row for each model code
constexpr int kCmpEntries = 101;                           // entries 0..100 of a plan row

// Items of the position list, in its order.
enum ManPosition : std::uint16_t { kOkno, kPatr, kKo, kKo6, kKo15, kKo30, kKo45, kOslo };

struct TWorkUR {
    std::uint8_t usil = 0;
    std::uint8_t reg = 1;
};

struct TCmpEntry {
    std::uint16_t n = 0;  // CMP file number; 0 marks an empty entry
    std::uint16_t pos = 0;
    std::uint16_t u = 0;
    std::uint16_t r = 0;
    std::uint16_t range = 0;
    bool shortList = false;
};

using TCmpRow = std::array<TCmpEntry, kCmpEntries>;

extern std::array<TWorkUR, kModelCodes> man_workur;
extern std::array<TCmpRow, kModelCodes> cmp_plan;

// True for a model code that indexes the tables.
constexpr bool validModelCode(int code) {
    return code >= 0 && code < kModelCodes;
}

// Fills both tables as they are built in.
void fillWorkUR(std::array<TWorkUR, kModelCodes>& table);
void fillCmpPlan(std::array<TCmpRow, kModelCodes>& plan);
