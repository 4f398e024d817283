// What a station without a window is given in place of the windows: the memo, the run log held in
// a vector; and the monitor's save to flash, the save command as the monitor gives it (through the
// alternate registers, 0 when the sensor reports it done), counted.
#pragma once

#include "common/memo_reader.h"
#include "factory/station.h"
#include "link/regaccess.h"
#include "link/sensorcmd.h"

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

}  // namespace factorytest
