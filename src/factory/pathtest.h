// The signal-path test of a KAV-8x board on the test stand: the board's firmware switches its
// receiver through twelve signal paths (three groups of four, each under one measuring regime);
// the test reads each path's amplitude, on path 10 also at the four receiver gains, and checks
// them against fixed references.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/stand_tests.h"

namespace factory {

constexpr int kSignalPaths = 12;
constexpr int kGainSteps = 4;
// Rounds of reading the path and stepping towards the wanted one before the board counts as
// unreachable: a sound board needs two at most.
constexpr int kPathRounds = 10;

// The path's label, "HPF" or "LPF", and its group 1..3.
std::string pathLabel(int path);
int pathGroup(int path);

// The checks on what was measured (unmeasured values 0), from the result the measuring left
// (-1, or -2 after a communication error): the error lines and the result, 1 only when every
// check passed and the result was -1. A failed path takes its bit off the result in 32-bit
// two's complement, as the board's test has always reported it.
struct PathChecks {
    std::vector<std::string> errors;
    std::int32_t result;
};
PathChecks pathChecks(const std::array<int, kSignalPaths>& amplitude, const std::array<int, kGainSteps>& gain,
                      std::int32_t result);

// The test: 1 passed, -4 no result folder, -2 communication error (also a board that never
// reaches a path, and a stop while it is brought there; the checks still name what is missing),
// -1 stopped, else the checks' code. The
// board is left on path 11 in path mode, with REG 4, gain 1 and the capture switch on.
std::int32_t pathtest(StandBench& b);

}  // namespace factory
