#include "sensorsim/absorber.h"

namespace sensorsim {

Absorber::Absorber(const FirmwareRegisters& f) : ampSig_(f.number("amp_sig")) {}

void Absorber::overlay(std::uint16_t start, std::vector<std::uint16_t>& values) {
    if (!settings_.level || ampSig_ == 0) return;
    const int i = ampSig_ - start;
    if (i < 0 || i >= static_cast<int>(values.size())) return;
    const int level = *settings_.level;
    const bool low = settings_.varying && (reads_++ % 2 == 1);
    values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(low ? level / 2 : level);
}

}  // namespace sensorsim
