// Start-up of a new board on the "Пуск" page: default DEV, checksum, hardware configuration, the
// board's number and address, Bluetooth name, restart, clock, the first readings of status,
// inclinometer, temperature and supply, M-RAM and SD, and the FSK test to end with. The page's
// settings live in configs/vl.txt.
#include "production/man_startup.h"

#include "platform/delphi.h"
#include "production/fm_manufacture.h"

namespace {

constexpr double kMaxTilt = 5.0;                    // degrees either way on the flat stand
constexpr double kMinTemp = 20.0, kMaxTemp = 40.0;  // the workshop with the board warmed up
constexpr double kMinSupply = 22.0, kMaxSupply = 26.0;

constexpr std::uint16_t kStatusSupply = 0x80, kStatusIncl = 0x100, kStatusTemp = 0x200;

bool outside(double v, double lo, double hi) {
    return v < lo || v > hi;
}

}  // namespace

std::string bitstring16(std::uint16_t value) {
    std::string s(16, '0');
    for (int i = 0; i < 16; ++i)
        if (value & (1u << (15 - i))) s[static_cast<std::size_t>(i)] = '1';
    for (int i = 0; i < 15 && s[static_cast<std::size_t>(i)] == '0'; ++i) s[static_cast<std::size_t>(i)] = ' ';
    return s;
}

int startupAddress(std::uint32_t vnum) {
    const int a = static_cast<int>(vnum % 200);
    return a == 0 ? 200 : a;
}

std::vector<std::string> vlLines(const VlSettings& s) {
    const auto truth = [](bool b) { return std::string(b ? "-1" : "0"); };
    return {s.folder, s.vnum, s.config, truth(s.fsk), s.errorPercent, s.port, std::to_string(s.reads), truth(s.sd)};
}

bool vlTruth(const std::string& text) {
    const std::string t = platform::Trim(text);
    std::int32_t n = 0;
    if (platform::TryStrToInt(t, n)) return n != 0;
    return !platform::SameText(t, "False");
}

bool startupNamesBluetooth(int model) {
    static constexpr int kModels[] = {8,  10, 11, 12, 13, 16, 17, 23, 24, 25, 26, 27,
                                      28, 29, 30, 34, 39, 40, 41, 42, 43, 44};
    return mangroup::among(kModels, model);
}

bool startupReadsSupply(int model) {
    static constexpr int kModels[] = {6, 7, 9, 14, 15, 18, 19, 23, 25, 26, 27, 28, 39, 41, 42};
    return mangroup::among(kModels, model);
}

StartupVerdict judgeStartup(int model, const StartupReadings& r) {
    StartupVerdict v;
    const auto bad = [&v](const std::string& line) {
        v.ok = false;
        v.lines.push_back(line);
    };
    const bool angles = model != 22;
    const bool supply = startupReadsSupply(model);
    const std::uint16_t status = r.status.value_or(0);
    if (!r.status) {
        bad("R fl_status: ERROR");
    } else {
        if (status & kStatusSupply) bad("Напряжение: ERROR");
        if (status & kStatusIncl) bad("Инклинометр: ERROR");
        if (status & kStatusTemp) bad("Температура:- ERROR");
    }
    if (angles) {
        if (!r.x || !r.y)
            bad("R ang_x, ang_y: ERROR");
        else if (outside(*r.x, -kMaxTilt, kMaxTilt) || outside(*r.y, -kMaxTilt, kMaxTilt))
            bad("Инклинометр?");
    }
    if (supply) {
        if (!r.u)
            bad("R u_power: ERROR");
        else if (outside(*r.u, kMinSupply, kMaxSupply))
            bad(platform::Format("U = %4.1f; АЦП напряжения питания?", *r.u));
    }
    if (!r.t)
        bad("R temper: ERROR");
    else if (outside(*r.t, kMinTemp, kMaxTemp))
        bad("Термодатчик?");
    if (v.ok) {
        v.lines.push_back(supply ? "Инклинометр, термодатчик, АЦП питания: ОК"
                                 : (angles ? "Инклинометр, термодатчик: ОК" : "Термодатчик: ОК"));
    }
    std::string summary;
    if (angles && !(status & kStatusIncl) && r.x && r.y) summary += platform::Format("X=%4.1f; Y=%4.1f; ", *r.x, *r.y);
    if (!(status & kStatusTemp) && r.t) summary += platform::Format("T=%4.1f; ", *r.t);
    if (supply && !(status & kStatusSupply) && r.u) summary += platform::Format("U=%4.1f;", *r.u);
    v.lines.push_back(summary);
    return v;
}
