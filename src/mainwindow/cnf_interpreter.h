// The CNF script interpreter's reader of the sensor's frame log, and its stop at a close.
#pragma once

#include <cstdint>
#include <vector>

// Reads the sensor's frame log into block (made at least 4000 words). 0 read; -1 firmware
// without a frame log (nothing sent); -2 the command write failed; -3 a status read failed;
// -4 the sensor never reported the log ready; -5 the first chunk, -6 a later chunk not read.
int readframlog(std::vector<std::uint16_t>& block);

// The program is ending: a script that runs below on the stack (in a pause or a wait) stops
// before its next line and says so in the log.
void stopScriptForClose();

// How the last script run went, as the program's exit status after a script named on the command
// line: every command done, some failed (or the run was stopped before its end), or the script
// could not be read.
namespace cnfexit {
constexpr int kAllDone = 0;
constexpr int kSomeFailed = 1;
constexpr int kNotRead = 2;
}  // namespace cnfexit
int lastScriptExitStatus();
