// The three DIP switches of a KAV-8x board: bit 0 "FF" (read through fl_swc in the switch-check
// mode), bit 1 "HART" (command 106 answers 1 when on) and bit 2 "DefProg" (command 107 answers
// 2 when on). The stand window's DIP switch test has the operator set them as its picture shows.
#pragma once

#include <cstdint>
#include <string>

namespace factory {

constexpr int kDipLevers = 3;
// The positions the operator is asked for, one after the other.
constexpr int kDipWanted[2] = {7, 0};

// The switches as the board reads them; false when an access failed (the reads after it are
// not made).
bool readDipSwitches(int& v);
// A setting's error: 0 when the switches read as wanted, else negative.
int dipError(int read, int wanted);
// The result's text after the line's head: "OK", or "Error: " and the names of the switches
// that were wrong (none for a stop or an access failure, -256).
std::string dipVerdict(int sw_err);

}  // namespace factory
