/*
 * Replaces the amp_sig word in each read that covers it with the next queued value, stepping once
 * per covering read; set restarts the sequence from its first value.
 */
#include "sensorsim/amp_sequence.h"

#include <utility>

namespace sensorsim {

AmpSequence::AmpSequence(const FirmwareRegisters& f) : ampSig_(f.number("amp_sig")) {}

void AmpSequence::set(std::vector<std::uint16_t> values) {
    values_ = std::move(values);
    next_ = 0;
}

void AmpSequence::overlay(std::uint16_t start, std::vector<std::uint16_t>& values) {
    if (next_ >= values_.size() || ampSig_ <= 0) return;
    // Position of amp_sig inside the read: start 100 and amp_sig 103 give slot 3; a read that
    // misses it leaves the sequence where it is.
    const int i = ampSig_ - start;
    if (i < 0 || i >= static_cast<int>(values.size())) return;
    values[static_cast<std::size_t>(i)] = values_[next_++];
}

}  // namespace sensorsim
