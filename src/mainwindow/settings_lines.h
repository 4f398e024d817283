// The 35 numbered lines of Kav.cfg: for each line what the writer stores and where the reader
// puts it, in one table, so that a line written from one place and read into another shows as
// meant.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TKavCfgMainForm;

namespace settings_lines {

constexpr int kCount = 35;
// The reader takes lines 5 and later only from a file that has line 4 (the COM port).
constexpr int kLastAlwaysRead = 4;

// The writer's 35 lines, in their order.
std::vector<std::string> write(TKavCfgMainForm& form);

// A line that does not convert, or holds a value the program refuses: its number and what was
// done about it.
using Notice = std::function<void(int line, const std::string& what)>;

// Reads the lines the file holds into their settings. Returns false when the file stops before
// line 4, so the lines after it and the comparison with the link were not reached.
bool read(TKavCfgMainForm& form, const std::vector<std::string>& lines, const Notice& notice);

}  // namespace settings_lines
