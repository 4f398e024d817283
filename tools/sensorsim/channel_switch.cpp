/*
 * Keeps the channel register, the silent flag and the log of written channels under one mutex, so
 * the bus thread's answer calls and a test's calls can interleave. A write to register 501 sets
 * what channel() reports.
 */
#include "sensorsim/channel_switch.h"

namespace sensorsim {

int ChannelSwitch::channel() const {
    std::lock_guard lk(m_);
    // Any register value outside 1..32, such as 0 or 33, means no sensor is connected.
    return register_ >= 1 && register_ <= kChannels ? register_ : 0;
}

void ChannelSwitch::setSilent(bool silent) {
    std::lock_guard lk(m_);
    silent_ = silent;
}

std::vector<int> ChannelSwitch::channelsWritten() const {
    std::lock_guard lk(m_);
    return written_;
}

std::optional<Bytes> ChannelSwitch::answer(const Request& q) {
    std::lock_guard lk(m_);
    if (silent_ || q.kind != RequestKind::Modbus || q.framing != Framing::Plain || q.address != kAddress)
        return std::nullopt;
    if (q.function == 3) {
        if (q.count == 0 || q.count > 125) return std::nullopt;
        std::vector<std::uint16_t> values(q.count);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (q.start + i == kChannelRegister) values[i] = register_;
        return modbusReadReply(q.address, values);
    }
    if (q.function == 16) {
        for (std::size_t i = 0; i < q.values.size(); ++i) {
            // A write to other registers is acknowledged but changes nothing.
            if (q.start + i != kChannelRegister) continue;
            register_ = q.values[i];
            written_.push_back(register_);
        }
        return modbusWriteReply(q.address, q.start, q.count);
    }
    return std::nullopt;
}

}  // namespace sensorsim
