// The channel switch of the climatic chamber: a Modbus device at address 255 on the RS-485 line
// that connects one of up to 32 two-wire sensors at a time to the modem line. Holding register
// 501 holds the channel (1..32); writing another number there connects no sensor. It starts on
// channel 1. Every channel written is kept, for a test to see.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sensorsim/frame.h"

namespace sensorsim {

class ChannelSwitch {
public:
    static constexpr std::uint8_t kAddress = 255;
    static constexpr std::uint16_t kChannelRegister = 501;
    static constexpr int kChannels = 32;

    // The channel connected now (0: none).
    int channel() const;
    void setSilent(bool silent);
    // The reply to a plain Modbus request at its address.
    std::optional<Bytes> answer(const Request& q);
    std::vector<int> channelsWritten() const;

private:
    mutable std::mutex m_;
    std::uint16_t register_ = 1;
    bool silent_ = false;
    std::vector<int> written_;
};

}  // namespace sensorsim
