// Where a simulated sensor keeps the registers its link-level behaviour turns on (identity,
// addresses, the HART and Bluetooth handshakes, the command register), taken from the firmware's
// own register tables for the sensor's version and model.
#pragma once

#include "sensorsim/firmware_registers.h"

namespace sensorsim {

// A number of 0 means the sensor's firmware has no such register.
struct RegisterLayout {
    int tip = 0;  // type register, low byte the model
    int znum = 0;
    int modbus_adr = 0;
    int hart_adr = 0;
    int hart_tag = 0;  // six registers
    int bt_answer = 0;
    int bt_password = 0;
    int bt_pas_state = 0;
    int fsk_unlock = 0;
    int set_interface = 0;
    int fl_rez = 0;
    int fl_my = 0;
    int fl_session = 0;
    int spd = 0;
    int spd_delay = 0;
    int onekoef = 0;
    int fl_first_ech = 0;
    int fl_zahv_alt = 0;
};

// The layout for firmware `version` and model code `model`.
RegisterLayout layoutFor(int version, int model);
RegisterLayout layoutFor(const FirmwareRegisters& registers);

}  // namespace sensorsim
