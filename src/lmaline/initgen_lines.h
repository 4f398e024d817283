// The array and loop-gain lines of a generated init.cpp: the firmware keeps the tables of its five
// measuring modes and its eight loop gains on lines that carry a marker comment, and the
// generator rewrites such a line whole from the sensor's values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace initgen {

// A negative entry means "no value": the template's own number stays.
using SmArray = std::array<std::int32_t, 15>;
using SnArray = std::array<std::int32_t, 16>;
// glp01, glp02, glp11, glp12, glp21, glp22, glp31, glp32.
using LoopGains = std::array<std::uint16_t, 8>;
// A loop gain of this value was not measured: its line stays as the template has it.
constexpr std::uint16_t kGainNotSet = 10000;

// A template line holds at most this many numbers in its parentheses.
constexpr int kNumberListCapacity = 101;

// The numbers between the line's first '(' and first ')', comma-separated; only the digits of an
// item count, an item without digits (or too large) is skipped. Positions without a number hold
// -1; the list always has kNumberListCapacity entries.
std::vector<std::int32_t> numberList(std::string_view line);

// The lines of slot k (1..5). `line` is the template line, whose numbers the sm and sox lines keep
// where the array has no value.
std::string smLine(std::string_view line, const SmArray& a, int k);
std::string soxLine(std::string_view line, const SmArray& a, int k);
std::string snLine(const SnArray& b, int k);
std::string snxLine(const SnArray& b, int k);

// The loop-gain rules, each on the line as the previous one left it.
std::string applyLoopGains(std::string line, const LoopGains& glp);

}  // namespace initgen
