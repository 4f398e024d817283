#include "sensorsim/param_block.h"

#include "link/regmap.h"
#include "sensorsim/layout.h"

namespace sensorsim {

namespace {

// The sensor masks its reported PIN with this byte.
constexpr std::uint16_t kPinMask = 0x3C;
constexpr int kFirstMovedBlockVersion = 30;
constexpr int kFirstRelayVersion = 80;
constexpr int kFirstDisplayModel = 23, kLastDisplayModel = 29;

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

ParamBlock::ParamBlock(int version, int model, const ParamSettings& settings) : settings_(settings) {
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
    });
}

void ParamBlock::written(std::uint16_t number, std::uint16_t value,
                         std::map<std::uint16_t, std::uint16_t>& regs) const {
    for (const auto& [from, to] : mirrors_)
        if (from == number) regs[to] = value;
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
        default:
            return false;
    }
}

}  // namespace sensorsim
