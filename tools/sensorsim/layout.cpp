#include "sensorsim/layout.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "link/regmap.h"

namespace sensorsim {

namespace {

constexpr int kModelsWithoutHart[] = {21, 29, 30, 40, 43, 44};

// Sensors may be made on several threads; the map's variables are shared.
std::mutex g_mapMutex;

}  // namespace

bool modelWithoutHart(int model) {
    return std::find(std::begin(kModelsWithoutHart), std::end(kModelsWithoutHart), model & 0xFF) !=
           std::end(kModelsWithoutHart);
}

void readMapFor(int version, int model, const std::function<void()>& read) {
    std::lock_guard lk(g_mapMutex);
    // The map is the program's state too: put it back as it was.
    std::vector<int> saved;
    const std::vector<std::string_view> names = regmap::names();
    for (std::string_view n : names) saved.push_back(*regmap::find(n));

    // Some numbers are kept from the previous call: start from the program's first call.
    regmap::resetToProgramStart();
    regmap_init(version, model & 0xFF, modelWithoutHart(model) ? 1 : 0);
    read();

    for (std::size_t i = 0; i < names.size(); ++i) *regmap::find(names[i]) = saved[i];
}

RegisterLayout layoutFor(int version, int model) {
    RegisterLayout l;
    readMapFor(version, model, [&l] {
        l.tip = regmap::tip;
        l.znum = regmap::znum;
        l.modbus_adr = regmap::modbus_adr;
        l.hart_adr = regmap::hart_adr;
        l.hart_tag = regmap::hart_tag;
        l.bt_answer = regmap::bt_answer;
        l.bt_password = regmap::bt_password;
        l.bt_pas_state = regmap::bt_pas_state;
        l.fsk_unlock = regmap::fsk_unlock;
        l.set_interface = regmap::set_interface;
        l.fl_rez = regmap::fl_rez;
        l.fl_my = regmap::fl_my;
        l.fl_session = regmap::fl_session;
        l.spd = regmap::spd;
        l.spd_delay = regmap::spd_delay;
        l.onekoef = regmap::onekoef;
        l.fl_first_ech = regmap::fl_first_ech;
        l.fl_zahv_alt = regmap::fl_zahv_alt;
    });
    return l;
}

}  // namespace sensorsim
