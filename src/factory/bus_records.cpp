/*
 * Builds the texts and binary records of the bus self-tests: loop-gain protocol lines, climate
 * result lines and the F0 tracking table. Status words are sorted into classes by fixed numeric
 * ranges, and each line function formats one sensor's result. F0 records are packed as fixed
 * 104-byte little-endian blocks; f0_load fills a 1001-slot table from them, f0_save writes only
 * non-empty records, and f0_report turns a table into summary lines followed by a detailed
 * section. Times are stored as days since 1899-12-30 and are converted through Qt dates.
 */
#include "factory/bus_records.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "link/devtypes.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

void makeFolder(const std::string& dir, const std::string& failText) {
    namespace fs = std::filesystem;
    // An existing folder returns at once.
    if (fs::is_directory(dir)) return;
    std::error_code ec;
    // The creation error is ignored; success is judged only by whether the folder exists
    // afterwards.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw std::runtime_error(failText + dir);
}

// Loop gain

std::string gloopStatusLine(int nd, int vnum, int status) {
    // 1000 is OK, 1001 to 1005 a warning, 1011 to 1015 an error, and above 4000 a flash error
    // shown minus 4000 (4007 gives "FLASH ERROR    7;"). Any other status adds nothing after the
    // prefix.
    std::string s = platform::Format("Modb#%d; Vnum=%d;", nd, vnum);
    if (status == 1000) {
        s += "GLOOP calibration OK;";
    } else if (status >= 1001 && status <= 1005) {
        s += platform::Format(" WARNING %4d;", status);
    } else if (status >= 1011 && status <= 1015) {
        s += platform::Format(" ERROR %4d;", status);
    } else if (status > 4000) {
        s += platform::Format("FLASH ERROR %4d;", status - 4000);
    }
    return s;
}

// With oneF0, only the first three words count, each non-zero one naming a failed delay. Otherwise
// mode r uses words 2r-2 and 2r-1, and a mode with both zero gets no line.
std::vector<std::string> gloopResultLines(bool oneF0, const std::array<std::uint16_t, 10>& w) {
    if (oneF0) {
        std::string s = "Climatic fails in: ";
        if (w[0] != 0) s += "1.5ms(R1); ";
        if (w[1] != 0) s += "5ms(R3); ";
        if (w[2] != 0) s += "20ms(R4);";
        return {s};
    }
    std::vector<std::string> lines;
    for (int r = 1; r <= 4; ++r) {
        const std::uint16_t g1 = w[static_cast<std::size_t>(2 * r - 2)];
        const std::uint16_t g2 = w[static_cast<std::size_t>(2 * r - 1)];
        if (g1 == 0 && g2 == 0) continue;
        std::string s = platform::Format("REG%d ", r);
        // An absent GLP1 becomes 10 spaces, the width of "GLP1=%4d;", so GLP2 stays in its column.
        // For example, w[2] = 0 and w[3] = 57 give "REG2" followed by blanks and " GLP2=  57;".
        s += g1 != 0 ? platform::Format("GLP1=%4d;", g1) : std::string(10, ' ');
        if (g2 != 0) s += platform::Format(" GLP2=%4d;", g2);
        lines.push_back(s);
    }
    return lines;
}

std::string gloopCollectorLine(int nd, int status) {
    std::string s = platform::Format("Modb#%d; ", nd);
    // Unlike gloopStatusLine, there is no OK text, and the error range starts at 1010.
    if (status >= 1001 && status <= 1005) {
        s += platform::Format(" WARNING %4d;", status);
    } else if (status >= 1010 && status <= 1015) {
        s += platform::Format(" ERROR %4d;", status);
    } else if (status > 4000) {
        s += platform::Format("FLASH ERROR %4d;", status - 4000);
    }
    return s;
}

// Climate test

ClimateClass climateClass(int status) {
    // Below 1000 is running, 1000 to 1009 passed, 1019 jumper, any other value below 4000 failed,
    // and 4000 and above flash.
    if (status < 1000) return ClimateClass::Running;
    if (status <= 1009) return ClimateClass::Passed;
    if (status == 1019) return ClimateClass::Jumper;
    if (status < 4000) return ClimateClass::Failed;
    return ClimateClass::Flash;
}

std::string climateSensorText(int nd, int sn, std::uint16_t reading, bool& cold) {
    // A reading of 1000 or more is taken as a 16-bit negative value in tenths: 65336 gives
    // "(-20.0)", while 253 gives "(+25.3)".
    cold = reading >= 1000;
    if (!cold) return platform::Format("modb#%d; S/N=%d; Climatic (+%3.1f) ", nd, sn, reading / 10.0);
    return platform::Format("modb#%d; S/N=%d; Climatic (%3.1f) ", nd, sn, (reading - 65536) / 10.0);
}

std::string climateFailedModes(int model, int tipword, const std::array<std::uint16_t, 5>& g) {
    std::string s;
    // The 3D model lists R1 to R5, model 22 only R3 and R4, and tipword bit 0x1000 R1 to R4. Any
    // other model names the delays of the first three words, with no separator between them.
    if (model == devmodel::k3d) {
        for (int k = 1; k <= 5; ++k)
            if (g[static_cast<std::size_t>(k - 1)] != 0) s += platform::Format("R%d; ", k);
    } else if (model == 22) {
        for (int k = 3; k <= 4; ++k)
            if (g[static_cast<std::size_t>(k - 1)] != 0) s += platform::Format("R%d; ", k);
    } else if (tipword & 0x1000) {
        for (int k = 1; k <= 4; ++k)
            if (g[static_cast<std::size_t>(k - 1)] != 0) s += platform::Format("R%d; ", k);
    } else {
        if (g[0] != 0) s += "1.5ms";
        if (g[1] != 0) s += "5ms";
        if (g[2] != 0) s += "20ms";
    }
    return s;
}

std::string climateResultLine(const std::string& now, int status, int nd, int sn, std::uint16_t reading,
                              int model, int tipword, const std::array<std::uint16_t, 5>& g, bool& cold) {
    const std::string text = climateSensorText(nd, sn, reading, cold);
    // Besides Passed and Flash, every class, Running and Jumper included, gets the FAILS form with
    // its mode list.
    switch (climateClass(status)) {
        case ClimateClass::Passed:
            return platform::Format("%s> %s OK : %d", now, text, status);
        case ClimateClass::Flash:
            return platform::Format("%s> ERROR:%d (flash) %s", now, status, text);
        default:
            return platform::Format("%s> ERROR:%d; %s FAILS in: ", now, status, text) +
                   climateFailedModes(model, tipword, g);
    }
}

std::string climateJumperLine(const std::string& now, int status, int nd, int sn) {
    return platform::Format("%s> ERROR:%d: modb#%d; Vnum=%d; Reserve program switch is ON;", now, status, nd,
                            sn);
}

std::string climateThermalLine(const std::string& now, int nd, int vnum) {
    return platform::Format("%s> ERROR: Modb#%d; Vnum=%d; Thermal sensor does not work;", now, nd, vnum);
}

std::string climateNoResultLine(const std::string& now, int nd, int sn, bool coldStart) {
    // coldStart chooses the "-" form with the Nd label; the warm form uses Modb#.
    if (coldStart) return platform::Format("%s> Climatic(-) fails; Nd%d, S/N=%d; TimeOut;", now, nd, sn);
    return platform::Format("%s> Climatic(+) fails; Modb#%d, S/N=%d; Timeout", now, nd, sn);
}

// F0 tracking

namespace {

template <typename T>
void putLe(std::string& out, T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    // The file is little-endian whatever the machine.
    if constexpr (std::endian::native == std::endian::big) std::reverse(std::begin(b), std::end(b));
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}
template <typename T>
T getLe(const char* p) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(std::begin(b), std::end(b));
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// Day 0 of the stored times: 1.5 means 1899-12-31 12:00.
const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

}  // namespace

// Layout: nd, VNum, coldT, warmT (2 bytes each), coldTime and warmTime (8 bytes each), then the 20
// edges as int32 in [mode][state][side] order: 24 + 80 = 104 bytes.
std::string packF0Record(const TF0sled& r) {
    std::string out;
    out.reserve(kF0RecordSize);
    putLe(out, r.nd);
    putLe(out, r.VNum);
    putLe(out, r.coldT);
    putLe(out, r.warmT);
    putLe(out, r.coldTime);
    putLe(out, r.warmTime);
    for (const auto& reg : r.edge)
        for (const auto& state : reg)
            for (std::int32_t e : state) putLe(out, e);
    return out;
}

// Reads the same offsets that packF0Record writes; p must hold at least 104 bytes.
TF0sled unpackF0Record(const char* p) {
    TF0sled r;
    r.nd = getLe<std::uint16_t>(p);
    r.VNum = getLe<std::uint16_t>(p + 2);
    r.coldT = getLe<std::int16_t>(p + 4);
    r.warmT = getLe<std::int16_t>(p + 6);
    r.coldTime = getLe<double>(p + 8);
    r.warmTime = getLe<double>(p + 16);
    int at = 24;
    for (auto& reg : r.edge)
        for (auto& state : reg)
            for (std::int32_t& e : state) {
                e = getLe<std::int32_t>(p + at);
                at += 4;
            }
    return r;
}

void f0_load(const std::string& fileName, F0Table& table) {
    // The table is always reset to 1001 empty records first, so a missing file leaves it empty.
    table.assign(kF0TableSize, TF0sled{});
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A trailing partial record and records past 1001 are ignored; for example, a 250-byte file
    // gives 2 records.
    const std::size_t n = std::min<std::size_t>(bytes.size() / kF0RecordSize, kF0TableSize);
    for (std::size_t i = 0; i < n; ++i) table[i] = unpackF0Record(bytes.data() + i * kF0RecordSize);
}

bool f0_save(const std::string& fileName, const F0Table& table) {
    std::string bytes;
    for (const TF0sled& r : table)
        if (r.VNum != 0) bytes += packF0Record(r);
    return platform::writeFileAtomic(fileName, bytes);
}

std::string f0SummaryLine(const TF0sled& r, const std::array<bool, 5>& regTicked) {
    std::string message;
    // Only modes 1 to 4 are scanned. A later matching edge overwrites an earlier message, and any
    // message replaces the f0 range.
    int max = 0, min = 1000000;
    for (int reg = 1; reg <= 4; ++reg)
        for (int state = 0; state < 2; ++state)
            for (int side = 0; side < 2; ++side) {
                const std::int32_t e = r.edge[reg - 1][state][side];
                // A zero edge counts as missing data only for a ticked mode.
                if (e == 0 && regTicked[static_cast<std::size_t>(reg)])
                    message = platform::Format("VNum = %d : Собраны не все данные;", r.VNum);
                if (e == -1) message = platform::Format("VNum = %d : f0 = NOSLED;", r.VNum);
                if (e == -2) message = platform::Format("VNum = %d : RESET;", r.VNum);
                // max is taken over rising edges and min over falling ones, printed as max..min;
                // for example, rising 120 and 130 with falling 300 and 310 give "f0 =  130..
                // 300;".
                if (e > 0) {
                    const std::int32_t rising = r.edge[reg - 1][state][0];
                    const std::int32_t falling = r.edge[reg - 1][state][1];
                    if (rising > max) max = rising;
                    if (falling < min) min = falling;
                }
            }
    if (!message.empty()) return message;
    return platform::Format("VNum = %d : f0 = %4d..%4d;", r.VNum, max, min);
}

std::string f0CellText(std::int32_t rising, std::int32_t falling, const std::string& previous) {
    std::string s = previous;
    // Later rules override earlier ones: a positive value beats 0, 0 beats -1, and -1 beats -2.
    // For example, (150, -1) gives " 150/  -1;".
    if (rising == -2 || falling == -2) s = "  RESET;  ";
    if (rising == -1 || falling == -1) s = "  no_sled;";
    if (rising == 0 || falling == 0) s = std::string(10, ' ');
    if (rising > 0 || falling > 0) s = platform::Format("%4d/%4d;", rising, falling);
    return s;
}

bool f0Duplicate(const TF0sled& r, std::uint16_t reading) {
    // A cold reading is already stored when coldT is not -1, and a reading above 32768 is below
    // zero; a warm one is stored when warmT is not 0, and a reading below 1000 is above zero.
    return (r.coldT != -1 && reading > 32768) || (r.warmT != 0 && reading < 1000);
}

void f0EdgeUpdate(std::int32_t& edge, int f, bool tracking) {
    // The edge must start at -1, because 0 is left untouched. From -1, the points f = 10 tracking,
    // 11, 12, 13 tracking, 14 leave 14.
    if (!tracking && edge < 0) edge = f;
    if (tracking && edge > 0) edge = -1;
}

std::uint32_t f0RegisterValue(int f) {
    // nearbyint follows the current rounding mode, whose default rounds halves to even.
    return static_cast<std::uint32_t>(std::nearbyint(f * kF0Step));
}

double f0Now() {
    const QDateTime now = QDateTime::currentDateTime();
    // Whole days since kDayZero, plus the day's fraction; for example, 06:00 adds 0.25.
    return static_cast<double>(kDayZero.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / kMsPerDay;
}

std::string f0TimeText(double days) {
    // 0 means no time; 20 blanks and ";" keep the report's columns.
    if (days == 0) return std::string(20, ' ') + ";";
    const double whole = std::floor(days);
    const QDate date = kDayZero.addDays(static_cast<qint64>(whole));
    const QTime time =
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::lround((days - whole) * kMsPerDay)));
    return QDateTime(date, time).toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

bool f0_report(const std::string& fileName, const F0Table& table, int f0Lo, int f0Hi,
               const std::array<bool, 5>& regTicked) {
    std::vector<std::string> lines;
    for (const TF0sled& r : table)
        if (r.VNum != 0) lines.push_back(f0SummaryLine(r, regTicked));
    lines.push_back("====================== Подробно =========================");
    lines.push_back(platform::Format("Диапазон определения F0 = %4d..%4d", f0Lo, f0Hi));
    for (const TF0sled& r : table) {
        if (r.VNum == 0) continue;
        lines.push_back(platform::Format("************* Nd=%d; VNum=%d; *************", r.nd, r.VNum));
        lines.push_back(platform::Format("%s  %s", f0TimeText(r.coldTime), f0TimeText(r.warmTime)));
        // A record without a cold reading (-1) shows 0.0.
        const double tmin = r.coldT == -1 ? 0.0 : (65536 - static_cast<std::uint16_t>(r.coldT)) / 10.0;
        lines.push_back(platform::Format("Tmin= -%4.1f;           Tmax= %4.1f;", tmin, r.warmT / 10.0));
        // The cell text carries over between modes and states, since f0CellText keeps the previous
        // text when no rule matches.
        std::string cell;
        for (int reg = 1; reg <= 4; ++reg) {
            cell = f0CellText(r.edge[reg - 1][0][0], r.edge[reg - 1][0][1], cell);
            // The cold text is copied before the same string is reused for the warm state.
            const std::string cold = cell;
            cell = f0CellText(r.edge[reg - 1][1][0], r.edge[reg - 1][1][1], cell);
            lines.push_back(platform::Format("R%d  %s        %s", reg, cold, cell));
        }
    }
    return platform::writeTextLines(fileName, lines);
}
