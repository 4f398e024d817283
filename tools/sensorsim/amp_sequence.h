// The echo amplitude varying from one read to the next, as a sensor's does while the target
// moves or the signal fades: successive reads of amp_sig give the values of a sequence in turn;
// once they are used up the amplitude is the sensor's own again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

class AmpSequence {
public:
    explicit AmpSequence(const FirmwareRegisters& firmware);
    // The values the next reads give, in order (an empty sequence: the sensor's own amplitude).
    void set(std::vector<std::uint16_t> values);
    // A read of `start`.. laid over with the next value of the sequence.
    void overlay(std::uint16_t start, std::vector<std::uint16_t>& values);

private:
    std::vector<std::uint16_t> values_;
    std::size_t next_ = 0;
    int ampSig_;
};

}  // namespace sensorsim
