// What a station without a window is given in place of the windows: the memo, the run log held in
// a vector; the monitor's save to flash, the save command as the monitor gives it (through the
// alternate registers, 0 when the sensor reports it done), counted; and what the factory tests
// read back of the lines and files a run left.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/memo_reader.h"
#include "factory/station.h"
#include "link/regaccess.h"
#include "link/sensorcmd.h"
#include "platform/textfile.h"

namespace factorytest {

using Lines = VectorLog;

class SavingMonitor : public factory::MonitorFace {
public:
    int saves = 0;
    bool viewing = false;
    int sbp() override {
        ++saves;
        constexpr std::uint16_t kSaveArgument = 100;
        return sensorCommand(sensorcmd::kSaveToFlash, kSaveArgument, nullptr, {.alternateRegisters = true})
                       .done()
                   ? 0
                   : 1;
    }
    bool DoFot(int) override { return false; }
    bool fl_FotView() const override { return viewing; }
    void SearchFiltr(int, std::uint8_t, bool) override {}
    TFotFile* snapshot() override { return nullptr; }
};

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
