/*
 * Lays the absorber's level over any read whose range covers amp_sig or amp_a. With varying on,
 * reads_ counts only reads that touch one of them: the first gives the full level, the next half,
 * e.g. 101 then 50.
 */
#include "sensorsim/absorber.h"

namespace sensorsim {

Absorber::Absorber(const FirmwareRegisters& f) : ampSig_(f.number("amp_sig")), ampA_(f.number("amp_a")) {}

void Absorber::overlay(std::uint16_t start, std::vector<std::uint16_t>& values) {
    if (!settings_.level) return;
    const auto in = [&](int number) {
        // A register number of 0 never counts as in the read, so a firmware whose table gives 0
        // for amp_a only has amp_sig laid over.
        return number != 0 && number >= start && number - start < static_cast<int>(values.size());
    };
    if (!in(ampSig_) && !in(ampA_)) return;
    const int level = *settings_.level;
    const bool low = settings_.varying && (reads_++ % 2 == 1);
    // Both amplitude registers show what the absorber leaves of the echo.
    for (int number : {ampSig_, ampA_})
        if (in(number))
            values[static_cast<std::size_t>(number - start)] =
                static_cast<std::uint16_t>(low ? level / 2 : level);
}

}  // namespace sensorsim
