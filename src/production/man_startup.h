// The start-up page's rules that need no sensor: the Modbus address a new number gives, its
// binary form for the board's switches, the page's settings file configs/vl.txt, and the judgement
// of the first readings of a new board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// value in base 2 as 16 digits, the leading zeros blanked except the last digit.
std::string bitstring16(std::uint16_t value);
// The address a unit number gives: the number modulo 200, and 200 for a multiple of 200.
int startupAddress(std::uint32_t vnum);

// The start-up page's settings as configs/vl.txt holds them, one value a line.
struct VlSettings {
    std::string folder;        // folder of the configuration files
    std::string vnum;          // the number the next board gets
    std::string config;        // the configuration file chosen
    bool fsk = false;          // run the FSK test at the end
    std::string errorPercent;  // the FSK test's error threshold
    std::string port;          // the modem's COM number
    int reads = 50;            // the FSK test's read count
    bool sd = false;           // run the SD test
};
std::vector<std::string> vlLines(const VlSettings& s);
// A truth value of the file: -1/0 and numbers, True/False; other text counts as true.
bool vlTruth(const std::string& text);

// The first readings of a started board: nullopt for a read that failed.
struct StartupReadings {
    std::optional<std::uint16_t> status;  // fl_status
    std::optional<double> x, y;           // inclination, degrees
    std::optional<double> t;              // temperature, degrees
    std::optional<double> u;              // supply voltage, volts (supply ADC models)
};
struct StartupVerdict {
    bool ok = true;
    std::vector<std::string> lines;
};
// Model groups of the start-up.
bool startupNamesBluetooth(int model);
bool startupReadsSupply(int model);
StartupVerdict judgeStartup(int model, const StartupReadings& r);
