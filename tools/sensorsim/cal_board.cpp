/*
 * Simulates the board's Modbus answers from its settings and a map of written registers, all under
 * one mutex, so the bus thread's answer calls and a test's setSettings or writes calls can
 * interleave. Register reads mix fixed sources with stored values, and writes are both stored and
 * logged.
 */
#include "sensorsim/cal_board.h"

#include <cmath>

namespace sensorsim {

namespace {
constexpr int kDeadLoopCode = 300;
}

CalibrationBoard::CalibrationBoard(const CalBoardSettings& settings) : settings_(settings) {}

void CalibrationBoard::setSettings(const CalBoardSettings& settings) {
    std::lock_guard lk(m_);
    settings_ = settings;
}

CalBoardSettings CalibrationBoard::settings() const {
    std::lock_guard lk(m_);
    return settings_;
}

int CalibrationBoard::code(double loopUa) const {
    const CalBoardSettings s = settings();
    if (s.deadLoop) return kDeadLoopCode;
    // A straight line through (kLowUa, code4) and (kHighUa, code18), clamped to 0..65535 and then
    // rounded; with the defaults, 11000 uA gives 5500 + 7004 * 52000 / 14006 = 31503.7, so 31504.
    const double c = s.code4 + (loopUa - kLowUa) * (s.code18 - s.code4) / (kHighUa - kLowUa);
    return static_cast<int>(std::lround(std::max(0.0, std::min(65535.0, c))));
}

std::optional<Bytes> CalibrationBoard::answer(const Request& q, double loopUa) {
    // The code is taken before locking, because code() locks m_ through settings(), and locking it
    // again here would lock the same non-recursive mutex twice.
    const int kod = code(loopUa);
    std::lock_guard lk(m_);
    if (settings_.silent || q.kind != RequestKind::Modbus || q.framing != Framing::Plain ||
        q.address != kAddress)
        return std::nullopt;
    if (q.function == 3) {
        // A count of 0 or above 125 gets no reply at all, not an exception reply.
        if (q.count == 0 || q.count > 125) return std::nullopt;
        std::vector<std::uint16_t> values(q.count);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto n = static_cast<std::uint16_t>(q.start + i);
            // These three registers always come from the settings and the loop current, so writes
            // to them are logged but never change what a read returns.
            if (n == kVersion) {
                values[i] = static_cast<std::uint16_t>(settings_.version);
            } else if (n == kZnum) {
                values[i] = static_cast<std::uint16_t>(settings_.boardNumber);
            } else if (n == kKodB) {
                values[i] = static_cast<std::uint16_t>(kod);
            } else {
                const auto it = regs_.find(n);
                // A register never written reads 0.
                values[i] = it == regs_.end() ? 0 : it->second;
            }
        }
        return modbusReadReply(q.address, values);
    }
    if (q.function == 16) {
        for (std::size_t i = 0; i < q.values.size(); ++i) {
            const auto n = static_cast<std::uint16_t>(q.start + i);
            regs_[n] = q.values[i];
            writes_.emplace_back(n, q.values[i]);
        }
        return modbusWriteReply(q.address, q.start, q.count);
    }
    // Any other function code gets no reply.
    return std::nullopt;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> CalibrationBoard::writes() const {
    std::lock_guard lk(m_);
    return writes_;
}

}  // namespace sensorsim
