// The sensor's hardware configuration block (FZAG): the command data window is stored into
// flash as the block, loaded back, erased, and its name put into the window one character a word.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

struct FzagSettings {
    // Firmware without the block's commands leaves the result register as it was.
    bool supported = true;
    // The block in flash at the start: header and data words; empty for none.
    std::vector<std::uint16_t> stored;
};

class FzagBlock {
public:
    static constexpr int kWords = 314;  // 14 header words, 300 data words
    static constexpr std::uint16_t kStore = 67, kLoad = 68, kErase = 69, kName = 105;

    FzagBlock(const FirmwareRegisters& firmware, const FzagSettings& settings);
    // A command of the command register; false when it is none of these.
    bool command(std::uint16_t code, std::map<std::uint16_t, std::uint16_t>& regs);
    // The block in flash, kept over a restart; empty when none.
    const std::vector<std::uint16_t>& stored() const { return stored_; }

private:
    bool supported_;
    int buf_, flRez_;
    std::vector<std::uint16_t> stored_;
};

}  // namespace sensorsim
