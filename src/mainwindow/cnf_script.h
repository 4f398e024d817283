// The CNF script format, apart from any sensor: how a line becomes a command text, which kind of
// command it is, how its numbers read, how the outcome of a line is reported, and the argument
// arrays the command-line dispatcher takes. The interpreter (cnf_interpreter.cpp) and the
// writers (cnf_writer.cpp) build on it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The argument array of the command line: [0] the program's path, [1..10] the arguments; an
// empty text ends the list.
using CmdArgs = std::array<std::string, 11>;

namespace cnf {

// Line outcomes.
constexpr int kOk = 0;
constexpr int kNoSensor = 1;     // the sensor of a "d" line did not answer (or no valid address)
constexpr int kSyntax = 2;       // the line cannot be interpreted
constexpr int kNotFound = 3;     // the line needs a connection and there is none
constexpr int kLinkError = 4;    // a link error
constexpr int kNotSaved = 5;     // the parameter-block save was not confirmed
constexpr int kUnavailable = 6;  // the operation the line names is not available in this build
constexpr int kNoFirmwareFile = 21;
constexpr int kNoParameterBlock = 131;

// Lower case, "//" comment dropped, control characters dropped, leading characters dropped up
// to the first digit or letter a..z, runs of blanks made one, one trailing blank dropped.
std::string commandText(std::string_view rawLine);

enum class LineKind {
    Connect,        // "d" n
    Delay,          // "delay" n
    Hispd,          // "hispd..."
    OtherH,         // any other "h" text: no effect
    Reset,          // "reset..."
    Read,           // "r" reg
    WriteOne,       // "w" reg "," v
    WriteMany,      // "ww..."
    Firmware,       // "w " tokens: the command-line dispatcher
    SaveBlock,      // "sbp" exactly
    BindBlock,      // "sbp" with more text
    BootProgram,    // "slp..."
    OtherS,         // any other "s" text: no effect
    Info,           // "inf" exactly
    RecordSpectra,  // "fnspe=..."
    GetLog,         // "getlog..."
    BadFGI,         // any other "f", "g" or "i" text: outcome 2 once connected
    Unknown,        // an unlisted first character: outcome 2, even while skipping
};
// The kind of a non-empty command text.
LineKind classify(const std::string& text);
// Kinds that need a sensor found, and the outcome when there is none.
bool needsConnection(LineKind kind);
int missingConnectionOutcome(LineKind kind);

// A whole text as a signed 32-bit decimal number; leading blanks allowed, nothing after it.
bool parseNumber(std::string_view text, std::int32_t& value);

// Register numbers a Modbus request can name, and the most registers one write carries.
constexpr std::int32_t kLastRegister = 65535;
constexpr std::size_t kMaxWriteRegisters = 123;

// "w" reg "," v: outcome kOk with reg (0..kLastRegister) and value (not negative), else kSyntax.
int parseWriteOne(const std::string& text, std::int32_t& reg, std::int32_t& value);
// The numbers of a "ww" line, first register then values: true when every register they name
// is a register number and one write carries the values.
bool writeManyFits(const std::vector<std::int32_t>& numbers);
// Every run of decimal digits in the text, in order. False when a run is too large for a
// signed 32-bit number or the expression engine fails.
bool findNumbers(const std::string& text, std::vector<std::int32_t>& numbers);

// The argument array for the dispatcher from a script line: [0] program, [1] the sensor address
// (may be empty), [2..10] the blank-separated tokens of text (the first character is never a
// separator; further tokens are dropped).
CmdArgs splitcmdln(const std::string& text, const std::string& program, const std::string& address);

// The log lines of a non-zero outcome, ending with a line of 50 "-"; command is the command
// text. Empty for kOk.
std::vector<std::string> outcomeLines(int outcome, const std::string& command);
// Outcomes that also show the warning box "Ошибка при выполнении CNF" before their lines.
bool outcomeShowsBox(int outcome);

// The frame-log file: "frd" k ".txt" in folder with the smallest k from 1 that does not exist;
// frd65000.txt when all exist. Existing names are matched without regard to case.
std::filesystem::path frameLogFile(const std::filesystem::path& folder);
constexpr int kFrameLogFiles = 65000;
constexpr int kFrameLogWords = 4000;
// The lines of a frame-log file: words 0..m-1 of the block, m = word 0 (at most 4000).
std::vector<std::string> frameLogLines(const std::vector<std::uint16_t>& block);

}  // namespace cnf
