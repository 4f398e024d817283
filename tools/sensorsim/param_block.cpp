#include "sensorsim/param_block.h"

#include <chrono>

#include "link/regmap.h"
#include "sensorsim/layout.h"

namespace sensorsim {

namespace {

// The sensor masks its reported PIN with this byte.
constexpr std::uint16_t kPinMask = 0x3C;
constexpr int kFirstMovedBlockVersion = 30;
constexpr int kFirstRelayVersion = 80;
constexpr int kFirstDisplayModel = 23, kLastDisplayModel = 29;
// The firmware versions that brought the device commands.
constexpr int kFirstHartAddressVersion = 311;
constexpr int kFirstModbusAddressVersion = 312;
constexpr int kFirstClockVersion = 337;
constexpr std::uint16_t kDone = 256;
// The set-address argument 0 takes the factory number modulo this, and 0 becomes this.
constexpr int kFactoryAddressModulus = 200;
constexpr int kClockRegisters = 6;
constexpr int kClockBaseYear = 2000;

using ClockValues = std::array<std::uint16_t, kClockRegisters>;

// Seconds from 2000-01-01 00:00 of the clock values (day, month, year - 2000, hour, minute,
// second); nothing when they make no date and time.
std::optional<std::int64_t> clockSeconds(const ClockValues& c) {
    using namespace std::chrono;
    const year_month_day date{year{kClockBaseYear + c[2]}, month{c[1]}, day{c[0]}};
    if (!date.ok() || c[3] > 23 || c[4] > 59 || c[5] > 59) return std::nullopt;
    const auto days = (sys_days{date} - sys_days{year{kClockBaseYear} / January / 1}).count();
    return static_cast<std::int64_t>(days) * 86400 + c[3] * 3600 + c[4] * 60 + c[5];
}

ClockValues clockValues(std::int64_t seconds) {
    using namespace std::chrono;
    const std::int64_t dayCount = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    const year_month_day date{sys_days{year{kClockBaseYear} / January / 1} + days{dayCount}};
    return {static_cast<std::uint16_t>(static_cast<unsigned>(date.day())),
            static_cast<std::uint16_t>(static_cast<unsigned>(date.month())),
            static_cast<std::uint16_t>(static_cast<int>(date.year()) - kClockBaseYear),
            static_cast<std::uint16_t>(rest / 3600),
            static_cast<std::uint16_t>(rest / 60 % 60),
            static_cast<std::uint16_t>(rest % 60)};
}

struct Initial {
    const int* reg;
    std::uint16_t value;
};

// A sensor as it leaves the factory: a working range of coefficients 3..60, the 4-20 mA output
// on distance, every status bit supported and unmasked.
const Initial kInitial[] = {
    {&regmap::N0, 3},
    {&regmap::nmax, 60},
    {&regmap::lmin, 500},
    {&regmap::kr4_user, 200},
    {&regmap::kr4_def, 250},
    {&regmap::kr3_user, 10},
    {&regmap::tim_stab, 30},
    {&regmap::nks2_w, 5},
    {&regmap::lcur4, 500},
    {&regmap::lcur20, 9000},
    {&regmap::fl_leveldac, 0},
    {&regmap::height, 10000},
    {&regmap::set_3, 0x0002},
    {&regmap::set_21, 0x0800},
    {&regmap::set_4, 0},
    {&regmap::setstatus, 4095},
    {&regmap::user_status, 4095},
    {&regmap::zl0, 0},
    {&regmap::fl_cm, 0},
    {&regmap::reg, 1},
    {&regmap::soft_conf, 0},
    {&regmap::nmax1, 0},
    {&regmap::mode_conf_reg, 31},
    {&regmap::num_codp, 4},
    {&regmap::fl_bottom, 0},
    {&regmap::sd_on, 0},
    {&regmap::SD_status, 0},
    // The output's factory calibration: the currents it delivers when told 4 and 18 mA.
    {&regmap::cur4, 4012},
    {&regmap::cur18, 18034},
};

const Initial kRelays[] = {
    {&regmap::lrl0, 1000},   {&regmap::lrl1, 2000},   {&regmap::rel0, 1},      {&regmap::rel1, 2},
    {&regmap::rel_kask0, 0}, {&regmap::rel_kask1, 0}, {&regmap::rel_gist, 50},
};

const Initial k3d[] = {
    {&regmap::remote_control3d, 0},
    {&regmap::ang_x0, 0},
    {&regmap::ang_y0, 0},
};

const Initial kDisplay[] = {
    {&regmap::fl_indidcator, 1},
    {&regmap::displ_choice, 0},
    {&regmap::displ_razr, 23},
};

// The fixed low registers of the write and the block registers they land in.
struct Mirror {
    const int* written;
    const int* block;
};
const Mirror kMirrors[] = {
    {&regmap::height_w, &regmap::height},
    {&regmap::N0_w, &regmap::N0},
    {&regmap::nmax_w, &regmap::nmax},
    {&regmap::lcur4_w, &regmap::lcur4},
    {&regmap::lcur20_w, &regmap::lcur20},
    {&regmap::nks2_w_alt, &regmap::nks2_w},
    {&regmap::fl_leveldac_alt, &regmap::fl_leveldac},
    {&regmap::reg_w, &regmap::reg},
};

}  // namespace

ParamBlock::ParamBlock(int version, int model, const ParamSettings& settings)
    : settings_(settings), version_(version) {
    if (const std::optional<std::int64_t> start = clockSeconds(settings.clock)) {
        clockSeconds_ = *start;
        clockSetAt_ = Clock::now();
    } else {
        clockStanding_ = settings.clock;
    }
    readMapFor(version, model, [&] {
        // A number of 0 is a register this firmware lacks.
        auto put = [this](int number, std::uint16_t value) {
            if (number > 0) initial_.emplace_back(static_cast<std::uint16_t>(number), value);
        };
        for (const Initial& i : kInitial) put(*i.reg, i.value);
        if (settings.relays && version >= kFirstRelayVersion) {
            put(regmap::fl_rele, 1);
            for (const Initial& i : kRelays) put(*i.reg, i.value);
        }
        for (const Initial& i : k3d) put(*i.reg, i.value);
        for (int k = 0; k < 5 && regmap::hmin3d > 0; ++k)
            put(regmap::hmin3d + k, static_cast<std::uint16_t>(100 * (k + 1)));
        const int m = model & 0xFF;
        if (m >= kFirstDisplayModel && m <= kLastDisplayModel)
            for (const Initial& i : kDisplay) put(*i.reg, i.value);
        put(regmap::btpas_read, static_cast<std::uint16_t>(settings.pin ^ kPinMask));
        if (version >= kFirstMovedBlockVersion)
            for (const Mirror& mr : kMirrors)
                if (*mr.written != *mr.block && *mr.block > 0)
                    mirrors_.emplace_back(static_cast<std::uint16_t>(*mr.written),
                                          static_cast<std::uint16_t>(*mr.block));
        result_ = regmap::fl_rez;
        znum_ = regmap::znum;
        hartAdr_ = regmap::hart_adr;
        flBtpas_ = regmap::fl_btpas;
        btpasNew_ = regmap::btpas_new;
        btpasRead_ = regmap::btpas_read;
        rtc_ = regmap::rtc;
        sdOn_ = regmap::sd_on;
        sdStatus_ = regmap::SD_status;
        regW_ = regmap::reg_w;
        nmax_ = regmap::nmax;
        nmax1_ = regmap::nmax1;
        onekoef_ = regmap::onekoef;
    });
}

void ParamBlock::written(std::uint16_t number, std::uint16_t value,
                         std::map<std::uint16_t, std::uint16_t>& regs) {
    for (const auto& [from, to] : mirrors_)
        if (from == number) regs[to] = value;
    const int n = number;
    auto put = [&regs](int reg, std::uint16_t v) {
        if (reg > 0) regs[static_cast<std::uint16_t>(reg)] = v;
    };
    // A new PIN comes as PIN + 1 while the PIN flag is set; the sensor reports it masked.
    if (n == btpasNew_ && n > 0 && value > 0 && flBtpas_ > 0 &&
        regs[static_cast<std::uint16_t>(flBtpas_)] == 1 && !settings_.pinLocked)
        put(btpasRead_, static_cast<std::uint16_t>((value - 1) ^ kPinMask));
    if (n == sdOn_ && n > 0) {
        // The card takes a while to start; switched off it reports nothing.
        put(sdStatus_, 0);
        if (value == 1)
            sdReadyAt_ = Clock::now() + std::chrono::milliseconds(settings_.sdInitMs);
        else
            sdReadyAt_.reset();
    }
    if (n == regW_ && n > 0) {
        const auto range = settings_.applicationRanges.find(value);
        if (range != settings_.applicationRanges.end()) {
            put(nmax_, range->second[0]);
            put(nmax1_, range->second[1]);
            put(onekoef_, range->second[2]);
        }
    }
}

void ParamBlock::tick(Clock::time_point now, std::map<std::uint16_t, std::uint16_t>& regs) {
    if (sdReadyAt_ && now >= *sdReadyAt_) {
        if (sdStatus_ > 0) regs[static_cast<std::uint16_t>(sdStatus_)] = settings_.sdStatus;
        sdReadyAt_.reset();
    }
}

std::optional<int> ParamBlock::takeNewAddress() {
    std::optional<int> a = newAddress_;
    newAddress_.reset();
    return a;
}

void ParamBlock::setClock(const std::map<std::uint16_t, std::uint16_t>& regs) {
    ClockValues c{};
    for (int i = 0; i < kClockRegisters; ++i) {
        const auto it = regs.find(static_cast<std::uint16_t>(rtc_ + i));
        c[static_cast<std::size_t>(i)] = it == regs.end() ? 0 : it->second;
    }
    if (const std::optional<std::int64_t> s = clockSeconds(c)) {
        clockSeconds_ = *s;
        clockSetAt_ = Clock::now();
        clockStanding_.reset();
    } else {
        clockStanding_ = c;
    }
}

void ParamBlock::readClock(std::map<std::uint16_t, std::uint16_t>& regs) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - clockSetAt_).count();
    const ClockValues c = clockStanding_ ? *clockStanding_ : clockValues(clockSeconds_ + elapsed);
    for (int i = 0; i < kClockRegisters; ++i)
        regs[static_cast<std::uint16_t>(rtc_ + i)] = c[static_cast<std::size_t>(i)];
}

bool ParamBlock::command(std::uint16_t code, int ownAddress, std::map<std::uint16_t, std::uint16_t>& regs) {
    const auto result = static_cast<std::uint16_t>(result_);
    switch (code) {
        case paramcmd::kSave:
            ++saves_;
            if (settings_.saveStatus == 256) flash_ = regs;
            regs[result] = settings_.saveStatus;
            return true;
        case paramcmd::kReportModbusAddress:
            regs[result] = static_cast<std::uint16_t>(ownAddress);
            return true;
        case paramcmd::kSetModbusAddress: {
            if (version_ < kFirstModbusAddressVersion) return false;
            int a = regs[result];
            if (a == 0) {
                a = (znum_ > 0 ? regs[static_cast<std::uint16_t>(znum_)] : 0) % kFactoryAddressModulus;
                if (a == 0) a = kFactoryAddressModulus;
            }
            newAddress_ = a;
            regs[result] = kDone;
            return true;
        }
        case paramcmd::kSetHartAddress:
            if (version_ < kFirstHartAddressVersion || hartAdr_ <= 0) return false;
            regs[static_cast<std::uint16_t>(hartAdr_)] = regs[result];
            regs[result] = kDone;
            return true;
        case paramcmd::kSetClock:
        case paramcmd::kReadClock:
            if (version_ < kFirstClockVersion || rtc_ <= 0) return false;
            if (code == paramcmd::kSetClock)
                setClock(regs);
            else
                readClock(regs);
            regs[result] = kDone;
            return true;
        default:
            return false;
    }
}

}  // namespace sensorsim
