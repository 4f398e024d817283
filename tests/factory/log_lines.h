// The memo of a station without a window: the run log held in a vector; and what the factory
// tests read back of the lines and files a run left.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/memo_reader.h"
#include "platform/textfile.h"

namespace factorytest {
using Lines = VectorLog;

// The date and time of a line masked.
inline std::string masked(const std::string& line) {
    static const std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)");
    return std::regex_replace(line, stamp, "<time>");
}

// A text file's lines; none when it cannot be read.
inline std::vector<std::string> fileLines(const std::filesystem::path& file) {
    std::vector<std::string> v;
    platform::readTextLines(file, v);
    return v;
}
}  // namespace factorytest
