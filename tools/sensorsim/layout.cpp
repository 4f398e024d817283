/*
 * Fills each field with the register number the firmware table gives for the same name. The
 * version-and-model overload builds that table first and then does the same lookup.
 */
#include "sensorsim/layout.h"

namespace sensorsim {

RegisterLayout layoutFor(const FirmwareRegisters& r) {
    RegisterLayout l;
    l.tip = r.number("tip");
    l.znum = r.number("znum");
    l.modbus_adr = r.number("modbus_adr");
    l.hart_adr = r.number("hart_adr");
    l.hart_tag = r.number("hart_tag");
    l.bt_answer = r.number("bt_answer");
    l.bt_password = r.number("bt_password");
    l.bt_pas_state = r.number("bt_pas_state");
    l.fsk_unlock = r.number("fsk_unlock");
    l.set_interface = r.number("set_interface");
    l.fl_rez = r.number("fl_rez");
    l.fl_my = r.number("fl_my");
    l.fl_session = r.number("fl_session");
    l.spd = r.number("spd");
    l.spd_delay = r.number("spd_delay");
    l.onekoef = r.number("onekoef");
    l.fl_first_ech = r.number("fl_first_ech");
    l.fl_zahv_alt = r.number("fl_zahv_alt");
    return l;
}

RegisterLayout layoutFor(int version, int model) {
    return layoutFor(FirmwareRegisters(version, model));
}

}  // namespace sensorsim
