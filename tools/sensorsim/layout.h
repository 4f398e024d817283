// Where a simulated sensor keeps the registers the configuration tools use. The firmware has
// moved them between versions and models exactly as the program's register map says, so the
// simulator takes the numbers from that map for the sensor's own version and model.
#pragma once

#include <cstdint>
#include <functional>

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

// The models that have no HART modem on the FSK link.
bool modelWithoutHart(int model);

// The layout for firmware `version` and model code `model`. The program's register map is left
// as it was; call it while nothing else reads the map (sensors are made before the link runs).
RegisterLayout layoutFor(int version, int model);

// Runs `read` with the program's register map set for that version and model, and puts the map
// back afterwards; sensors made on several threads take turns.
void readMapFor(int version, int model, const std::function<void()>& read);

}  // namespace sensorsim
