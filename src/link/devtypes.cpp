#include "link/devtypes.h"

#include <algorithm>
#include <system_error>

#include "link/globals.h"
#include "platform/delphi.h"
#include "platform/paths.h"

// Codes 31, 32 and 35..38 have no model; 7k20 builds with the 3D firmware and 83_F_CH with
// that of 83_F.
const std::array<tDevType, kDevTypeCount> devtypes = {{
    {1, "6-3", ""},
    {2, "7-2f", ""},
    {3, "7-2s", ""},
    {4, "68_gl", ""},
    {5, "39", ""},
    {6, "39_new", "T39_NEW"},
    {7, "68_new", "T68_NEW"},
    {8, "7-2_new", "T7_2_NEW"},
    {9, "KAV26-2", "T58"},
    {10, "57K2_5gr", "T57K2_5GR"},
    {11, "57K2_LC", "T57K2_LC"},
    {12, "57K2_UN", "T57K2_UN"},
    {13, "57_HF", "T57_HF"},
    {14, "26K2_UN", "T26K2_UN"},
    {15, "26_HF", "T26_HF"},
    {16, "57K2_3D", "T57K2_3D"},
    {17, "57K2_F", "T57K2_F"},
    {18, "26K2_F", "T26K2_F"},
    {19, "26_HFF", "T26_HFF"},
    {20, "57_HFF", "T57_HFF"},
    {21, "57K2_2W", "T57K2_2W"},
    {22, "57K2_MS", "T57K2_MS"},
    {23, "81_S", "T81_S"},
    {24, "81_F", "T81_F"},
    {25, "82_S", "T82_S"},
    {26, "82_F", "T82_F"},
    {27, "83_S", "T83_S"},
    {28, "83_F", "T83_F"},
    {29, "83_2s", "T83_2S"},
    {30, "83_2f", "T83_2F"},
    {33, "7k20", "T57K2_3D"},
    {34, "83_F_CH", "T83_F"},
    {39, "84_R", "T84_R"},
    {40, "84_2R", "T84_2R"},
    {41, "84_F", "T84_F"},
    {42, "84_S", "T84_S"},
    {43, "84_2F", "T84_2F"},
    {44, "84_2S", "T84_2S"},
}};

void initdevtypes() {}

int getdevindex(std::string_view name) {
    for (int i = 0; i < kDevTypeCount; ++i)
        if (platform::SameText(devtypes[i].dir_name, name)) return i;
    return -1;
}

int getdevcode(std::string_view name) {
    const int i = getdevindex(name);
    return i < 0 ? -1 : devtypes[i].id;
}

int getdevindexbycode(int code) {
    // The remainder keeps the sign, so a negative code never matches a model.
    const auto low = platform::Mod(code, 256);
    for (int i = 0; i < kDevTypeCount; ++i)
        if (devtypes[i].id == low) return i;
    return -1;
}

std::string getdevname(int code) {
    const int i = getdevindexbycode(code);
    return i < 0 ? std::string() : devtypes[i].dir_name;
}

std::string getdevtip(int code) {
    const int i = getdevindexbycode(code);
    return i < 0 ? std::string() : devtypes[i].src_def;
}

bool strtofloatx(std::string_view text, double& value) {
    // The user may type either mark whatever the system uses; both become the system's.
    std::string t(text);
    if (dec_sep == '.') {
        std::replace(t.begin(), t.end(), ',', '.');
    } else {
        std::replace(t.begin(), t.end(), '.', dec_sep);
    }
    return platform::TryStrToFloat(t, value, dec_sep);
}

double strtofloatdefx(std::string_view text, double def) {
    double v = 0;
    return strtofloatx(text, v) ? v : def;
}

namespace {

constexpr std::uint16_t kUnitBits = 0xC000;
constexpr std::uint16_t kMantissa = 0x3FFF;
constexpr std::uint16_t kUnitTenth = 0x4000, kUnitOne = 0x8000, kUnitTen = 0xC000;
// A unit is used while its mantissa stays at or below this; the next coarser one takes over.
constexpr std::int64_t kFinestMantissaLimit = 16000;

// The extended distance form: 0x8000 and above count in steps of 4.
constexpr int kDistExtendedFrom = 0x8000;
constexpr int kDistFirstExtendedVersion = 297;
constexpr int kDistLargest = kDistExtendedFrom + 4 * (0xFFFF - kDistExtendedFrom);

}  // namespace

double getscaled(std::uint16_t w) {
    const double m = w & kMantissa;
    switch (w & kUnitBits) {
        case kUnitTen:
            return m * 10;
        case kUnitOne:
            return m;
        case kUnitTenth:
            return m / 10;
        default:
            return m / 100;
    }
}

std::uint16_t putscaled(double x) {
    const double hundredths = x * 100 + 0.5;
    if (!(hundredths >= 0)) return 0;  // negative values and NaN
    const std::int64_t r = platform::Trunc(hundredths);
    auto scaled = [r](double divisor) { return platform::Trunc(static_cast<double>(r) / divisor + 0.5); };
    if (r <= kFinestMantissaLimit) return static_cast<std::uint16_t>(r);
    if (r <= kFinestMantissaLimit * 10) return static_cast<std::uint16_t>(scaled(10) + kUnitTenth);
    if (r <= kFinestMantissaLimit * 100) return static_cast<std::uint16_t>(scaled(100) + kUnitOne);
    const std::int64_t m = scaled(1000);
    // Beyond 14 bits the sum would run into the unit bits and wrap to a small value.
    if (m > kMantissa) return 0xFFFF;
    return static_cast<std::uint16_t>(m + kUnitTen);
}

int getdist(std::uint16_t w, int verBP) {
    if (verBP >= kDistFirstExtendedVersion && w >= kDistExtendedFrom)
        return kDistExtendedFrom + 4 * (w - kDistExtendedFrom);
    return w;
}

std::uint16_t putdist(int a, int verBP) {
    const bool extended = verBP >= kDistFirstExtendedVersion;
    const int largest = extended ? kDistLargest : 0xFFFF;
    // A distance beyond the encodable range would otherwise wrap to a small one.
    if (a > largest) return 0xFFFF;
    if (!extended || a <= kDistExtendedFrom) return platform::Word(a);
    return static_cast<std::uint16_t>(kDistExtendedFrom + (a - kDistExtendedFrom) / 4);
}

int getdist(std::uint16_t w) {
    return getdist(w, currentVerBP());
}

std::uint16_t putdist(int a) {
    return putdist(a, currentVerBP());
}

namespace {

std::string withoutTrailingSeparator(const std::filesystem::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string subfolderOrBase(const std::filesystem::path& base, std::string_view name) {
    if (name.empty()) return withoutTrailingSeparator(base);
    const std::filesystem::path candidate = platform::resolveCaseInsensitive(base / std::string(name));
    std::error_code ec;
    return withoutTrailingSeparator(std::filesystem::is_directory(candidate, ec) ? candidate : base);
}

std::string exesubdir(std::string_view name) {
    return subfolderOrBase(platform::executableDir(), name);
}
