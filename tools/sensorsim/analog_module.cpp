/*
 * Simulates a Modbus module that answers function 3 reads, with supply and loop registers computed
 * from settings and the board's loop current, all under one mutex. measuredLoop applies the
 * dead-loop, stuck-relay, offset and relay-step faults. answer filters the request, counts the
 * read, uses up failReads and fills the reply.
 */
#include "sensorsim/analog_module.h"

#include <algorithm>
#include <cmath>

namespace sensorsim {

AnalogModule::AnalogModule(const AnalogModuleSettings& settings) : settings_(settings) {}

void AnalogModule::setSettings(const AnalogModuleSettings& settings) {
    std::lock_guard lk(m_);
    settings_ = settings;
}

AnalogModuleSettings AnalogModule::settings() const {
    std::lock_guard lk(m_);
    return settings_;
}

int AnalogModule::reads() const {
    std::lock_guard lk(m_);
    return reads_;
}

double AnalogModule::measuredLoop(double loopUa, std::array<bool, 2> closed) const {
    // Takes a locked copy of the settings; answer calls this before locking m_ itself, since the
    // mutex is not recursive.
    const AnalogModuleSettings s = settings();
    if (s.deadLoop) return 0;
    if (s.stuckRelay == 0 || s.stuckRelay == 1)
        closed[static_cast<std::size_t>(s.stuckRelay)] = s.stuckClosed;
    double ua = loopUa + s.loopErrorUa;
    for (std::size_t i = 0; i < closed.size(); ++i)
        if (closed[i]) ua -= s.relayStepUa[i];
    // Clamped at zero: 4000 uA with both contacts closed at the default steps gives 4000 - 6000 -
    // 4000, so 0.
    return std::max(0.0, ua);
}

std::optional<Bytes> AnalogModule::answer(const Request& q, double loopUa, std::array<bool, 2> closed) {
    const double loop = measuredLoop(loopUa, closed);
    std::lock_guard lk(m_);
    if (settings_.silent || q.kind != RequestKind::Modbus || q.framing != Framing::Plain ||
        q.address != kAddress || q.function != 3 || q.count == 0 || q.count > 125)
        return std::nullopt;
    ++reads_;
    // Such a read is already counted, so reads() includes reads that got no answer.
    if (settings_.failReads > 0) {
        --settings_.failReads;
        return std::nullopt;
    }
    std::vector<std::uint16_t> values(q.count);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto n = static_cast<std::uint16_t>(q.start + i);
        double v = 0;
        if (n == kSupply || n == kSupplyAlt) v = settings_.supplyMa * kSupplyScale;
        // The loop register holds half the uA: 12000 uA reads 6000. Registers other than the four
        // read 0.
        if (n == kLoop || n == kLoopAlt) v = loop / 2;
        values[i] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
    }
    return modbusReadReply(q.address, values);
}

}  // namespace sensorsim
