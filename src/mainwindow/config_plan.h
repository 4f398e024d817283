// The write plan of the configuration pages: the values that differ from their as-read copies,
// in the order the sensor takes them, each with its register and the log line that records it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConfigWrite {
    int reg = 0;                        // first register
    std::vector<std::uint16_t> values;  // the words written
    std::uint16_t* value = nullptr;     // the configuration value ...
    std::uint16_t* copy = nullptr;      // ... and its as-read copy, words as many as `values`
    std::string logLine;                // "W57=60 //NMax"
};

// The writes for firmware fw and model (the low byte of the type register as the page read it),
// taken from the register map as it stands. The application (REG) is not part of the plan: it
// is compared with the sensor's own value at write time.
std::vector<ConfigWrite> configWritePlan(int fw, int model);
