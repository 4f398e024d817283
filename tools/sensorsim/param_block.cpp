#include "sensorsim/param_block.h"

#include <chrono>
#include <string_view>

#include "sensorsim/firmware_registers.h"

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
// The per-mode parameter records: five of them, 21 words long on the 64-beam model, else 31.
constexpr int kRecords = 5;
constexpr std::uint16_t kRecordLen = 31, kRecordLen64Beam = 21;
constexpr int kModel64Beam = 33;
// The models whose range register counts from 1 like REG: 57K2_MS, and 57K2_LC when its type
// word has bit 0x1000 (bit 4 of the high byte).
constexpr int kModelRangeFromOne = 22, kModelLowCost = 11, kTypeFlagRangeFromOne = 0x10;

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
    std::string_view reg;
    std::uint16_t value;
};

// A sensor as it leaves the factory: a working range of coefficients 3..60, the 4-20 mA output
// on distance, every status bit supported and unmasked.
const Initial kInitial[] = {
    {"N0", 3},
    {"nmax", 60},
    {"lmin", 500},
    {"kr4_user", 200},
    {"kr4_def", 250},
    {"kr3_user", 10},
    {"tim_stab", 30},
    {"nks2_w", 5},
    {"lcur4", 500},
    {"lcur20", 9000},
    {"fl_leveldac", 0},
    {"height", 10000},
    {"set_3", 0x0002},
    {"set_21", 0x0800},
    {"set_4", 0},
    {"setstatus", 4095},
    {"user_status", 4095},
    {"zl0", 0},
    {"fl_cm", 0},
    {"reg", 1},
    {"soft_conf", 0},
    {"nmax1", 0},
    {"mode_conf_reg", 31},
    {"num_codp", 4},
    {"fl_bottom", 0},
    {"sd_on", 0},
    {"SD_status", 0},
    // The output's factory calibration: the currents it delivers when told 4 and 18 mA.
    {"cur4", 4012},
    {"cur18", 18034},
};

const Initial kRelays[] = {
    {"lrl0", 1000},   {"lrl1", 2000},   {"rel0", 1},      {"rel1", 2},
    {"rel_kask0", 0}, {"rel_kask1", 0}, {"rel_gist", 50},
};

const Initial k3d[] = {
    {"remote_control3d", 0},
    {"ang_x0", 0},
    {"ang_y0", 0},
};

const Initial kDisplay[] = {
    {"fl_indidcator", 1},
    {"displ_choice", 0},
    {"displ_razr", 23},
};

// The fixed low registers of the write and the block registers they land in.
struct Mirror {
    std::string_view written;
    std::string_view block;
};
const Mirror kMirrors[] = {
    {"height_w", "height"},
    {"N0_w", "N0"},
    {"nmax_w", "nmax"},
    {"lcur4_w", "lcur4"},
    {"lcur20_w", "lcur20"},
    {"nks2_w_alt", "nks2_w"},
    {"fl_leveldac_alt", "fl_leveldac"},
    {"reg_w", "reg"},
};

}  // namespace

ParamBlock::ParamBlock(int version, int model, const ParamSettings& settings, int typeHighByte)
    : settings_(settings), version_(version) {
    if (const std::optional<std::int64_t> start = clockSeconds(settings.clock)) {
        clockSeconds_ = *start;
        clockSetAt_ = Clock::now();
    } else {
        clockStanding_ = settings.clock;
    }
    const FirmwareRegisters r(version, model);
    const int m = model & 0xFF;
    // A number of 0 is a register this firmware lacks.
    auto put = [this](int number, std::uint16_t value) {
        if (number > 0) initial_.emplace_back(static_cast<std::uint16_t>(number), value);
    };
    for (const Initial& i : kInitial) put(r.number(i.reg), i.value);
    if (settings.relays && version >= kFirstRelayVersion) {
        put(r.number("fl_rele"), 1);
        for (const Initial& i : kRelays) put(r.number(i.reg), i.value);
    }
    for (const Initial& i : k3d) put(r.number(i.reg), i.value);
    const int hmin3d = r.number("hmin3d");
    for (int k = 0; k < 5 && hmin3d > 0; ++k) put(hmin3d + k, static_cast<std::uint16_t>(100 * (k + 1)));
    if (m >= kFirstDisplayModel && m <= kLastDisplayModel)
        for (const Initial& i : kDisplay) put(r.number(i.reg), i.value);
    put(r.number("btpas_read"), static_cast<std::uint16_t>(settings.pin ^ kPinMask));
    // The five per-mode parameter records and their length; each record's first word is its
    // mode, so that a record written in part shows what it kept.
    const int regtab = r.number("regtab");
    const int regtabLen = r.number("regtab_len");
    if (regtab > 0 && regtabLen > 0) {
        const std::uint16_t len = m == kModel64Beam ? kRecordLen64Beam : kRecordLen;
        put(regtabLen, len);
        for (int i = 0; i < kRecords; ++i) put(regtab + i * len, static_cast<std::uint16_t>(i + 1));
    }
    if (version >= kFirstMovedBlockVersion)
        for (const Mirror& mr : kMirrors) {
            const int written = r.number(mr.written), block = r.number(mr.block);
            if (written != block && block > 0)
                mirrors_.emplace_back(static_cast<std::uint16_t>(written), static_cast<std::uint16_t>(block));
        }
    result_ = r.number("fl_rez");
    znum_ = r.number("znum");
    hartAdr_ = r.number("hart_adr");
    flBtpas_ = r.number("fl_btpas");
    btpasNew_ = r.number("btpas_new");
    btpasRead_ = r.number("btpas_read");
    rtc_ = r.number("rtc");
    sdOn_ = r.number("sd_on");
    sdStatus_ = r.number("SD_status");
    regW_ = r.number("reg_w");
    nmax_ = r.number("nmax");
    nmax1_ = r.number("nmax1");
    onekoef_ = r.number("onekoef");
    pil_ = r.number("pil");
    if (m == kModelRangeFromOne || (m == kModelLowCost && (typeHighByte & kTypeFlagRangeFromOne)))
        rangeOffset_ = 0;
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
        if (value >= rangeOffset_) put(pil_, static_cast<std::uint16_t>(value - rangeOffset_));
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
