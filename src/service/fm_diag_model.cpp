// The diagnostics window's read plans and the decoding of the sensor's answers.
#include <algorithm>
#include <cctype>

#include "link/devtypes.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "service/fm_diag_state.h"

namespace {

constexpr int kTwoWireTypes[] = {21, 29, 30, 40, 43, 44};
constexpr int kLast2dVersion = 338;  // the 3D model shows its beams from the next version on
// The unit flag means centimetres only on firmware below this version.
constexpr int kFirstMmVersion = 297;
constexpr double kLegacyStep = 1500.0;
// The three counters start again together when one of them reaches this.
constexpr std::uint64_t kCounterWrap = 999;
// The emulated distance's code: code = (zero offset / 10 + d) × kEmulCodeScale / step.
constexpr double kEmulCodeScale = 48830.0;
// The emulated distance is never nearer than this (mm).
constexpr std::int64_t kMinEmulDistance = 200;
constexpr int kMinCurrent = 3000, kMaxCurrent = 21000, kEmptyCurrent = 3000;

double signed16(std::uint16_t w) {
    return w >= 0x8000 ? static_cast<double>(w) - 65536.0 : static_cast<double>(w);
}
double signed32(std::uint16_t hi, std::uint16_t lo) {
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(hi) << 16 | lo));
}

// Word `index` of an answer of n words; nothing for an index outside it (a register the firmware
// does not have, or one the block does not reach).
std::optional<std::uint16_t> wordAt(const std::uint16_t* w, int n, int index) {
    if (index < 0 || index >= n) return std::nullopt;
    return w[index];
}

}  // namespace

// Centimetres need both the unit flag and firmware older than kFirstMmVersion: with fl_cm set,
// version 296 gives true and 297 gives false.
bool diagCmMode(const TDiagState& s, int ver) {
    return s.fl_cm != 0 && ver < kFirstMmVersion;
}

bool isTwoWireType(int devtip) {
    return std::find(std::begin(kTwoWireTypes), std::end(kTwoWireTypes), devtip) != std::end(kTwoWireTypes);
}

// The version bound is strict and only the low byte of the type is compared, so version 339 with
// the 3D model in the low byte qualifies and 338 does not.
bool is3dDiag(int ver, int devtip) {
    return ver > kLast2dVersion && (devtip & 0xFF) == devmodel::k3d;
}

// Baud 0 counts as 9600. At 9600 baud with delayCom 10 the interval is 38,400,000 / 9600 + 10 × 26
// = 4000 + 260 = 4260 ms; over Bluetooth it is a flat 1500 ms.
int diagFirstReadIntervalMs(std::uint32_t baud, int delayCom, bool bluetooth) {
    constexpr int kBluetoothMs = 1500;
    // The one-off reads: about 38,400,000 bit-milliseconds of frames and 26 reply waits.
    constexpr double kPlanBits = 38400000.0;
    constexpr int kPlanWaits = 26;
    if (bluetooth) return kBluetoothMs;
    if (baud == 0) baud = 9600;
    return static_cast<int>(platform::Round(kPlanBits / baud + delayCom * kPlanWaits));
}

// The version gates here mirror the defaults in diagBeforeOneOff, so each value is either read or
// given a default. The order matters to diagTakeOneOff: kr4_user comes before kr4_def, which
// raises kr4 to at least the default.
std::vector<DiagRead> diagOneOffPlan(int ver) {
    using V = DiagValue;
    std::vector<DiagRead> plan;
    auto add = [&plan](bool when, V v, int reg) {
        if (when) plan.push_back({v, reg});
    };
    add(ver < 30, V::N0, regmap::N0);
    add(ver >= 30, V::onekoef, regmap::onekoef);
    add(ver >= 30, V::lmin, regmap::lmin);
    add(true, V::nmax, regmap::nmax);
    add(true, V::zl0, regmap::zl0);
    add(true, V::emul_mode, regmap::emul_mode);
    add(true, V::znum, regmap::znum);
    add(ver >= 42, V::kr_nsled, regmap::kr_nsled);
    add(ver >= 30, V::kr4_user, regmap::kr4_user);
    add(ver >= 54, V::kr4_def, regmap::kr4_def);
    add(ver >= 42, V::kr_power, regmap::kr_power);
    add(ver >= 54, V::kr_tmin, regmap::kr_tmin);
    add(ver >= 54, V::kr_tmax, regmap::kr_tmax);
    add(ver >= 42, V::kr_angle, regmap::kr_angle);
    add(true, V::height, regmap::height);
    add(ver >= 30, V::setstatus, regmap::setstatus);
    add(ver >= 30, V::user_status, regmap::user_status);
    add(true, V::fl_leveldac, regmap::fl_leveldac);
    add(true, V::lcur4, regmap::lcur4);
    add(true, V::lcur20, regmap::lcur20);
    add(ver >= 30, V::set_3, regmap::set_3);
    add(ver >= 30, V::set_21, regmap::set_21);
    add(ver >= 56, V::set_4, regmap::set_4);
    add(ver >= 80, V::fl_rele, regmap::fl_rele);
    add(ver > 266 || (ver >= 89 && ver <= 100), V::fl_cm, regmap::fl_cm);
    add(ver > 288, V::val_v0, regmap::val_v0);
    return plan;
}

// Run before the one-off answers are taken, so a register this firmware lacks leaves its field at
// the fallback rather than at the previous sensor's value.
void diagBeforeOneOff(TDiagState& s, int ver) {
    // What a firmware that lacks the register gets instead of a read.
    if (ver < 30) {
        s.onekoef = kLegacyStep;
        s.kr4 = 0;
        s.setstatus = s.user_status = 0;
        s.set_3 = s.set_21 = 0;
    }
    if (ver < 42) {
        s.kr_nsled = 0;
        s.kr_power = 0;
        s.kr_angle = 0;
    }
    if (ver < 54) {
        s.kr4_def = 0;
        s.kr_tmin = s.kr_tmax = 0;
    }
    if (ver < 56) s.set_4 = 0;
    if (ver < 80) s.relays = 0;
    if (!(ver > 266 || (ver >= 89 && ver <= 100))) s.fl_cm = 0;
    if (ver <= 288) s.v0 = 0;
}

// Below version 30, N0 is stored into lmin as a raw count, and diagAfterOneOff converts it. Height
// also sets barMax, which falls back to 1 whenever h0 / 10 is zero.
void diagTakeOneOff(TDiagState& s, DiagValue v, std::uint16_t w, int ver, bool& fl_emul) {
    using V = DiagValue;
    switch (v) {
        case V::N0:
            s.lmin = w;
            break;
        case V::onekoef:
            s.onekoef = w;
            break;
        case V::lmin:
            s.lmin = w;
            break;
        case V::nmax:
            s.lmax = w;
            break;
        case V::zl0:
            s.zl0 = w;
            break;
        case V::emul_mode:
            // Only a low byte of exactly 1 marks the sensor as emulating; any other value clears
            // fl_emul.
            fl_emul = (w & 0xFF) == 1;
            break;
        case V::znum:
            s.znum = w;
            break;
        case V::kr_nsled:
            s.kr_nsled = w;
            break;
        case V::kr4_user:
            s.kr4 = w;
            break;
        case V::kr4_def:
            s.kr4_def = w;
            s.kr4 = std::max(s.kr4, s.kr4_def);
            break;
        case V::kr_power:
            s.kr_power = w / 10.0;
            break;
        case V::kr_tmin:
            s.kr_tmin = signed16(w) / 10.0;
            break;
        case V::kr_tmax:
            s.kr_tmax = signed16(w) / 10.0;
            break;
        case V::kr_angle:
            s.kr_angle = signed16(w) / 10.0;
            break;
        case V::height:
            s.h0 = getdist(w, ver);
            s.barMax = s.h0 / 10 == 0 ? 1 : s.h0 / 10;
            break;
        case V::setstatus:
            s.setstatus = w;
            break;
        case V::user_status:
            s.user_status = w;
            break;
        case V::fl_leveldac:
            s.leveldac = w;
            break;
        case V::lcur4:
            s.lcur4 = w;
            break;
        case V::lcur20:
            s.lcur20 = w;
            break;
        case V::set_3:
            s.set_3 = w;
            break;
        case V::set_21:
            s.set_21 = w;
            break;
        case V::set_4:
            s.set_4 = w;
            break;
        case V::fl_rele:
            s.relays = w & 1;
            break;
        case V::fl_cm:
            s.fl_cm = w;
            break;
        case V::val_v0:
            s.v0 = getscaled(w);
            break;
    }
}

// Must run after every one-off value is taken, since it uses the final onekoef and zl0. For
// example, a count of 1000 with step 1500 and zl0 2000 gives (1,500,000 − 2000) / 10 = 149,800.
// lmin is converted only on the pre-30 N0 path.
void diagAfterOneOff(TDiagState& s, int ver) {
    if (ver > 288) {
        s.vol4 = getscaled(s.lcur4);
        s.vol20 = getscaled(s.lcur20);
    }
    if (ver < 30) s.lmin = (s.lmin * s.onekoef - s.zl0) / 10.0;
    s.lmax = (s.lmax * s.onekoef - s.zl0) / 10.0;
}

// Raw 32769 gives −32766, so −3276.6; raw 65535 gives 0.
double diagAngle0(int raw) {
    // The sensor's own convention: above 32768 the raw value less 65535 (not 65536).
    const int v = raw <= 32768 ? raw : raw - 65535;
    return v / 10.0;
}

// Each entry is a message, a start register and a word count. Block 1 starts at register 0, so
// diagTake1 can index its words by register number. When noHartFsk is positive, the distance comes
// from the WM_DIAG5 pair, and diagTake1 leaves L alone.
std::vector<DiagCyclic> diagCyclicPlan(int ver, int devtip, int noHartFsk, bool sdSwitchRead) {
    std::vector<DiagCyclic> plan;
    plan.push_back({WM_DIAG1, 0, ver < 56 ? 56 : 38});
    plan.push_back({WM_DIAG2, ver < 56 ? regmap::fl_stab0 : regmap::diag_blk2, ver < 56 ? 60 : 23});
    if (ver >= 80) plan.push_back({WM_DIAG3, regmap::rele0, 2});
    if (ver > 91 && ver != 250) plan.push_back({WM_DIAG4, regmap::fl_swc, 2});
    if (noHartFsk > 0) plan.push_back({WM_DIAG5, regmap::buf_sp15 + 2, 2});
    if (is3dDiag(ver, devtip)) {
        plan.push_back({WM_DIAG6, regmap::beam_level, 5});
        plan.push_back({WM_DIAG7, regmap::havr3d, 1});
        plan.push_back({WM_DIAG8, regmap::beam_fault, 5});
        plan.push_back({WM_DIAG9, regmap::beam_dist, 15});
    }
    if (ver > 333 && sdSwitchRead) plan.push_back({WM_DIAG10, regmap::SD_status, 1});
    return plan;
}

// Every register lookup goes through wordAt, so a short answer simply leaves fields untouched. The
// return value is the emul_mode word, or 0 when the block does not reach it. From version 56 the
// flags come from status bits, and a set bit clears mode, stab0, stab1 and incl_ok: status 0x0201
// gives mode 0, t_err 1, stab0 1.
std::uint16_t diagTake1(TDiagState& s, const std::uint16_t* w, int n, int ver, int noHartFsk) {
    auto at = [&](int i) { return wordAt(w, n, i); };
    if (ver > 288)
        if (auto hi = at(regmap::volume_hi), lo = at(regmap::volume_lo); hi && lo)
            s.volume = signed32(*hi, *lo) / 1000.0;
    if (auto hi = at(regmap::fk_hi), lo = at(regmap::fk_lo); hi && lo) s.fk = signed32(*hi, *lo) / 10.0;
    if (noHartFsk == 0 && n >= 2) s.L = signed32(w[0], w[1]) / 10.0;
    if (n > 2) s.amp = w[2];
    if (auto v = at(regmap::sled)) s.sled = *v;
    if (auto v = at(regmap::fl_status_m)) s.status_m = *v;
    if (ver < 56) {
        s.status = s.status_m;
    } else if (auto v = at(regmap::fl_status)) {
        s.status = *v;
    }
    // Older firmware reports the output current in hundredths and newer in thousandths; either way
    // iout ends in the same unit.
    if (auto v = at(regmap::i_out)) s.iout = *v / (ver < 56 ? 100.0 : 1000.0);
    if (ver >= 56) {
        s.mode = s.status & 0x0001 ? 0 : 1;
        s.stab0 = s.status & 0x0008 ? 0 : 1;
        s.stab1 = s.status & 0x0010 ? 0 : 1;
        s.t_err = s.status & 0x0200 ? 1 : 0;
        s.incl_ok = s.status & 0x0100 ? 0 : 1;
    } else {
        if (auto v = at(regmap::fl_mode)) s.mode = *v;
        if (auto v = at(regmap::fl_t_err)) s.t_err = *v;
    }
    return at(regmap::emul_mode).value_or(0);
}

void diagTake2(TDiagState& s, const std::uint16_t* w, int n, int ver) {
    // The base must match the start register diagCyclicPlan chose for WM_DIAG2 at the same
    // version, or every word would be taken from the wrong offset.
    const int base = ver < 56 ? regmap::fl_stab0 : regmap::diag_blk2;
    // Below 56 the block starts at the stability flag and the words are found by register
    // differences; a register this firmware lacks (number 0) lies far outside it.
    auto at = [&](int reg) { return reg > 0 ? wordAt(w, n, reg - base) : std::nullopt; };
    const bool tilt = ver >= 42;
    if (ver < 56) {
        if (n > 0) s.stab0 = w[0];
        if (auto v = at(regmap::fl_stab1)) s.stab1 = *v;
    }
    if (tilt) {
        // On version 56 and later the 3D model's tilt angles are negated; the temperature and
        // supply voltage are not.
        const double sign = ver >= 56 && (s.devtip & 0xFF) == devmodel::k3d ? -1.0 : 1.0;
        if (auto v = at(regmap::ang_x)) s.angx = sign * signed16(*v) / 10.0;
        if (auto v = at(regmap::ang_y)) s.angy = sign * signed16(*v) / 10.0;
        if (auto v = at(regmap::temper)) s.temper = signed16(*v) / 10.0;
        if (auto v = at(regmap::u_power)) s.upower = *v / 10.0;
        if (ver < 56)
            if (auto v = at(regmap::fl_incl_ok)) s.incl_ok = *v;
    }
}

// Each case checks n before indexing, so a short answer leaves the earlier values in place. The
// beam arrays copy at most kDiagBeams words.
void diagTakeOther(TDiagState& s, std::uint32_t msg, const std::uint16_t* w, int n) {
    auto beams = [&](BeamArray& a) {
        for (int i = 0; i < kDiagBeams && i < n; ++i) a[static_cast<std::size_t>(i)] = w[i];
    };
    switch (msg) {
        case WM_DIAG3:
            if (n >= 2) s.rele1 = w[0], s.rele2 = w[1];
            break;
        case WM_DIAG4:
            if (n >= 1) s.swc = w[0] & 1;
            break;
        case WM_DIAG5:
            if (n >= 2) s.L = signed32(w[0], w[1]) / 10.0;
            break;
        case WM_DIAG6:
            beams(s.level);
            break;
        case WM_DIAG7:
            if (n >= 1) s.havr = w[0];
            break;
        case WM_DIAG8:
            beams(s.fault);
            break;
        case WM_DIAG9:
            for (int i = 0; i < kDiagBeams; ++i) {
                // With a nonzero distFormat, beam i is word 2i; otherwise it is word 3i + 1. So
                // beam 2 is word 4 or word 7.
                const int index = s.distFormat != 0 ? 2 * i : 3 * i + 1;
                if (index < n) s.dist[static_cast<std::size_t>(i)] = w[index];
            }
            break;
        case WM_DIAG10:
            if (n >= 1) s.sd_state = w[0];
            break;
        default:
            break;
    }
}

// The wrap check comes before counting, so a counter can show 999 once, and all three restart
// together on the next call. A status other than 0, 1 or 2 counts nothing.
void diagCount(TDiagState& s, int status) {
    if (s.transfers >= kCounterWrap || s.errors >= kCounterWrap || s.crcerrors >= kCounterWrap)
        s.transfers = s.errors = s.crcerrors = 0;
    if (status == 0) ++s.transfers;
    if (status == 1) ++s.errors;
    if (status == 2) ++s.crcerrors;
}

// The format receives the title, the word as a number, then sixteen "0"/"1" strings from bit 15
// down. For word 5, the last three are 1, 0, 1.
std::string diagBitLine(const std::string& title, const std::string& fmt, std::uint16_t word) {
    std::vector<platform::FormatArg> args{title, static_cast<std::int64_t>(word)};
    for (int bit = 15; bit >= 0; --bit) args.emplace_back(std::string(word >> bit & 1 ? "1" : "0"));
    return platform::FormatV(fmt, args);
}

// A zero step yields nothing, which writeEmulDistance treats as no write. With zl0 2000, d 1000
// and step 1500: (200 + 1000) × 48830 / 1500 = 39064.0, which rounds to 39064.
std::optional<std::int64_t> diagEmulCode(std::uint16_t zl0, double d, double step) {
    if (step == 0) return std::nullopt;
    return platform::Trunc((zl0 / 10.0 + d) * kEmulCodeScale / step + 0.5);
}

// Works in mm, so centimetre input is scaled ×10 first. A level above the height fails with
// message 65. Otherwise the distance h − x is held to at least 200 and at most lmax. With h 3000
// and level 2900 the distance becomes 200. With level 0 and lmax 2500, x becomes 500, the distance
// is 2500, and message 116 is set. When x ends below zero the result is ok but has no distance,
// and setemullevel then writes nothing.
DiagEmulTarget diagLevelTarget(std::int64_t level, int h0, double lmax, bool cm) {
    DiagEmulTarget t;
    std::int64_t h = h0, x = level;
    if (cm) h *= 10, x *= 10;
    if (x > h) return {false, std::nullopt, 65};
    if (h - x < kMinEmulDistance) x = h - kMinEmulDistance;
    const std::int64_t reach = platform::Round(lmax);
    if (h - x > reach) {
        x = h - reach;
        t.message = 116;
    }
    if (x >= 0) t.distance = h - x;
    return t;
}

// Always yields a distance. The minimum is applied last, so it wins when lmax is below 200. In
// centimetre mode 30 becomes 300; the −1 that typed returns for bad text becomes 200.
DiagEmulTarget diagDistTarget(std::int64_t distance, double lmax, bool cm) {
    DiagEmulTarget t;
    std::int64_t x = cm ? distance * 10 : distance;
    const std::int64_t reach = platform::Round(lmax);
    if (x > reach) {
        x = reach;
        t.message = 116;
    }
    if (x < kMinEmulDistance) x = kMinEmulDistance;
    t.distance = x;
    return t;
}

// Only ASCII digits survive, so "-4 000" becomes "4000" and the sign is lost.
std::string diagDigitsOnly(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) out += c;
    return out;
}

// Text without digits gives 3000, and any result is clamped to 3000..21000: "25000" gives 21000.
// Leading zeros do not count toward the nine-digit limit, so "0000000000025" converts to 25 and
// clamps to 3000, and an all-zero string converts to 0.
int diagCurrentFromText(const std::string& text) {
    const std::string digits = diagDigitsOnly(text);
    if (digits.empty()) return kEmptyCurrent;
    // Beyond nine digits the number is above any current: clamp instead of converting.
    constexpr std::size_t kMaxDigits = 9;
    const std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > kMaxDigits) return kMaxCurrent;
    const long v = std::stol(digits);
    return static_cast<int>(std::clamp<long>(v, kMinCurrent, kMaxCurrent));
}
