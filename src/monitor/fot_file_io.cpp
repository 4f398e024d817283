// The ZAP<n>.FOT snapshot file: writer, reader, folder scan and step-wise navigation. The byte
// layout is the installations' own, so files exchange with them in both directions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

// A real snapshot is a few hundred bytes up to some tens of kilobytes (10001 samples of two
// bytes at most); anything longer is not a snapshot and is not read.
constexpr std::int64_t kMaxFotFileBytes = 1 << 20;
// Shorter files cannot hold a header and a signal.
constexpr std::int64_t kMinFotFileBytes = 300;

// Versions at which the header layout and the file's sections change.
constexpr double kVerParamBlock = 4.0;
constexpr double kVerNormLines = 6.8;
constexpr double kVerDateLine = 7.03;
constexpr double kVerInterference = 8.361;
constexpr double kVerMinWritable = 0.1;
// The reader's own bounds, which differ from the writer's (old files rely on them).
constexpr double kVerReadNormRow = 6.81;
constexpr double kVerReadDateRow = 7.02;
// The firmware from which an extended spectrum is the sensor's packed buffer.
constexpr int kVerPackedSpectrum = 30;

const char kSignalMarker[] = "SIGNAL\r\n";
const char kPomehaMarker[] = "\r\npomeha\r\n";

// Date and time as the installations print them (short date, long time):
// "dd.mm.yyyy h:mm:ss". Put together digit by digit, as a folder scan does it for every file.
std::string dateTimeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    char text[40];
    if (year < 0 || year > 9999) {
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, year,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        return text;
    }
    char* p = text;
    auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(tm.tm_mday);
    *p++ = '.';
    two(tm.tm_mon + 1);
    *p++ = '.';
    two(year / 100);
    two(year % 100);
    *p++ = ' ';
    if (tm.tm_hour >= 10) *p++ = static_cast<char>('0' + tm.tm_hour / 10);
    *p++ = static_cast<char>('0' + tm.tm_hour % 10);
    *p++ = ':';
    two(tm.tm_min);
    *p++ = ':';
    two(tm.tm_sec);
    return std::string(text, p);
}

// The file's bytes into `bytes`, as many as it still holds up to its size at opening. The
// buffer is the caller's, kept from file to file.
void readUpTo(int fd, std::size_t size, std::string& bytes) {
    bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, bytes.data() + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
}

void putWordBigEndian(std::string& out, std::uint16_t w) {
    out.push_back(static_cast<char>(w >> 8));
    out.push_back(static_cast<char>(w & 0xFF));
}

// n big-endian words from `from` into `to`.
void wordsBigEndian(const char* __restrict from, std::size_t n, std::uint16_t* __restrict to) {
    const auto* p = reinterpret_cast<const unsigned char*>(from);
    for (std::size_t k = 0; k < n; ++k) to[k] = static_cast<std::uint16_t>(p[2 * k] << 8 | p[2 * k + 1]);
}

// The header bytes the scanner stops at: a value's mark, and the first letters of the
// interference and signal markers.
constexpr auto kHeaderMark = [] {
    std::array<bool, 256> mark{};
    for (const unsigned char c : {'=', ':', 'I', 'p'}) mark[c] = true;
    return mark;
}();

// folder / name as plain text: a folder scan opens every file by it, and a path object would
// take the text apart into components each time.
std::string folderFile(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    std::string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined += folder;
    if (joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// Fields that the header lines carry; the reader finds them by line number.
// clang-format off
enum class HeaderField {
    None, NVer, Nk, Reg, Nd, Massp, Massig, Ndv, Sin, Dev, F0, Power, Sled, N0, Comment, NMax, AmpSig,
    VerBP, ANorm, KUsil, AKor, DateTime, PerNum
};
// clang-format on
using F = HeaderField;

// The reader's rows by line number (index 0 unused; line 1 is always the version).
constexpr F kRowOld[] = {F::None, F::NVer, F::Nk,    F::Reg,  F::Nd, F::Massp,   F::Massig, F::Ndv,   F::Sin,
                         F::Dev,  F::F0,   F::Power, F::Sled, F::N0, F::Comment, F::NMax,   F::AmpSig};
constexpr F kRowParam[] = {F::None, F::NVer,   F::VerBP,   F::Reg,   F::Nd,
                           F::F0,   F::AmpSig, F::Comment, F::PerNum};
constexpr F kRowNorm[] = {F::None,   F::NVer,  F::VerBP, F::Reg,  F::Nd,      F::F0,
                          F::AmpSig, F::ANorm, F::KUsil, F::AKor, F::Comment, F::PerNum};
constexpr F kRowDate[] = {F::None,  F::NVer,  F::VerBP, F::Reg,      F::Nd,      F::F0,    F::AmpSig,
                          F::ANorm, F::KUsil, F::AKor,  F::DateTime, F::Comment, F::PerNum};

// The name is the file that was opened, not a link to one elsewhere.
bool isOwnFile(const std::string& name, const struct stat& opened) {
    struct stat own {};
    return ::lstat(name.c_str(), &own) == 0 && S_ISREG(own.st_mode) && own.st_dev == opened.st_dev &&
           own.st_ino == opened.st_ino;
}

template <std::size_t N>
F fieldAt(const F (&row)[N], int line) {
    return line >= 0 && line < static_cast<int>(N) ? row[line] : F::None;
}

}  // namespace

// ---------------------------------------------------------------- writing

std::string TFotFile::headerText() const {
    using platform::FloatToStr;
    using platform::IntToStr;
    const std::string ver = "NVER=" + FloatToStr(NVer);
    const std::string note = "Primechanie:" + comment;
    const std::string perLine = "PER=" + IntToStr(std::min<int>(perNum, maxper));
    std::vector<std::string> lines;
    if (NVer < kVerParamBlock) {
        lines = {ver,
                 std::string("NK=") + (nk < 10 ? "0" : "") + IntToStr(nk),
                 "REG=" + IntToStr(reg),
                 "ND=" + IntToStr(nd),
                 "MASSP=" + IntToStr(massp),
                 "MASSIG=" + IntToStr(massig),
                 "NDV=" + IntToStr(ndv),
                 "SIN=" + IntToStr(sin),
                 "DEV=" + FloatToStr(dev),
                 "F0=" + IntToStr(platform::Round(f0)),
                 "POWER=" + IntToStr(power),
                 "SLED=" + IntToStr(sled),
                 "N0=" + IntToStr(N0),
                 note,
                 "NMax=" + IntToStr(NMax),
                 "AmpSig=" + IntToStr(AmpSig)};
    } else {
        lines = {ver, "VerBP=" + IntToStr(VerBP), "REG=" + IntToStr(reg), "ND=" + IntToStr(nd)};
        if (NVer < kVerDateLine) {
            lines.push_back("F0=" + IntToStr(platform::Round(f0)));
        } else {
            lines.push_back("F0=" + platform::Format("%6.2f", f0));
        }
        lines.push_back("AmpSig=" + IntToStr(AmpSig));
        if (NVer >= kVerNormLines) {
            lines.push_back("ANorm=" + IntToStr(ANorm));
            lines.push_back("KUsil=" + FloatToStr(KUsil));
            lines.push_back("AKor=" + IntToStr(AKor));
            if (NVer >= kVerDateLine) lines.push_back("DATE_TIME=" + dateTimeText(std::time(nullptr)));
        }
        lines.push_back(note);
        lines.push_back(perLine);
    }
    std::string out;
    for (const std::string& line : lines) {
        std::string bytes = platform::utf8ToCp1251(line);
        // A line break typed into the comment would shift every later line of this
        // positional header.
        std::replace(bytes.begin(), bytes.end(), '\r', ' ');
        std::replace(bytes.begin(), bytes.end(), '\n', ' ');
        std::replace(bytes.begin(), bytes.end(), ',', '.');
        out += bytes;
        out += "\r\n";
    }
    return out;
}

std::string TFotFile::fileName(int ind) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, ind).ptr;
    std::string name;
    name.reserve(8 + static_cast<std::size_t>(end - digits));
    name += "ZAP";
    name.append(digits, end);
    name += ".FOT";
    return name;
}

fs::path TFotFile::fileFor(int ind) const {
    return platform::resolveCaseInsensitive(fs::path(path) / fileName(ind));
}

int TFotFile::WriteToFile(int ind) {
    return writeAs(fileFor(ind), ind);
}

int TFotFile::WriteToNextFree(int& ind) {
    if (NVer < kVerMinWritable) return 100;
    // Another copy of the program may record into the same folder: a number is taken by creating
    // its file exclusively, and a number taken meanwhile gives the next one.
    const fs::path folder = platform::resolveCaseInsensitive(fs::path(path));
    for (int n = std::max(ind, 1); n <= maxfot; ++n) {
        const fs::path name = folder / fileName(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno != 0 ? errno : EIO;
        ::close(fd);
        // The empty file holds the number until the snapshot replaces it whole.
        const int rc = writeAs(name, n);
        if (rc != 0) {
            ::unlink(name.c_str());
            return rc;
        }
        ind = n;
        return 0;
    }
    return ENOSPC;
}

int TFotFile::writeAs(const fs::path& target, int ind) {
    if (reg == 9 && NVer > kVerParamBlock && Sig[0] < 0xE000) PackSp();
    FL_AF = false;
    // Without a version the file could not be read back; an existing snapshot of this number
    // is better kept than replaced by an empty file.
    if (NVer < kVerMinWritable) return 100;

    std::string out = headerText();
    if (NVer >= kVerParamBlock) {
        setParWord(regmap::vnum, vnum);
        const int words = std::min<int>(perNum, maxper);
        for (int i = 0; i < words; ++i) putWordBigEndian(out, per[i]);
        if (NVer >= kVerInterference) {
            out += kPomehaMarker;
            const int pomWords = std::clamp<int>(packpom_ln, 0, static_cast<int>(pack_pom.size()));
            for (int i = 0; i < pomWords; ++i) putWordBigEndian(out, pack_pom[i]);
            out += "\r\n";
        }
    }
    out += kSignalMarker;
    const int n = std::min<int>(sl, kSigCapacity);
    if (reg == 9) {
        if (NVer >= kVerParamBlock) Sig[regmap::sp_amp] = amp;
        if (VerBP < kVerPackedSpectrum) {
            const std::int64_t d = platform::Round(dalnost * 10.0);
            out.push_back(static_cast<char>((d >> 16) & 0xFF));
            out.push_back(static_cast<char>((d >> 8) & 0xFF));
            out.push_back(static_cast<char>(d & 0xFF));
            putWordBigEndian(out, amp);
        }
        for (int i = 0; i < n; ++i) {
            out.push_back(static_cast<char>(Sig[i] & 0xFF));
            out.push_back(static_cast<char>((Sig[i] >> 8) & 0xFF));
        }
    } else if (reg == 2 || reg == 3 || reg == 4) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(Sig[i] & 0xFF));
    }

    errno = 0;
    if (!platform::writeFileAtomic(target, out)) return errno != 0 ? errno : EIO;
    if (LastIndex < ind && ind < maxfot) {
        LastIndex = ind;
        FotList.insert(ind);
    }
    return 0;
}

// ---------------------------------------------------------------- reading

int TFotFile::LoadFromFile(int ind) {
    // What ZeroData clears, the samples only as far as anything wrote them: a folder of small
    // files is browsed at the cost of the files.
    constexpr std::size_t kAlwaysCleared = 256;
    clearCapture(std::max(
        {sigUsed_, grUsed_, static_cast<std::size_t>(sl), static_cast<std::size_t>(gl) + 1, kAlwaysCleared}));
    sigUsed_ = grUsed_ = 0;
    // The program's own spelling first: a folder of thousands of snapshots is browsed file by
    // file, and only a name in another letter case needs the folder listed.
    // Non-blocking, so that a named pipe of a snapshot's name cannot hang the viewer.
    constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    std::string file = folderFile(path, fileName(ind));
    int fd = ::open(file.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
        file = fileFor(ind).string();
        fd = ::open(file.c_str(), kOpenFlags);
    }
    struct stat st {};
    const bool opened = fd >= 0 && ::fstat(fd, &st) == 0;
    if (!opened && fd >= 0) ::close(fd);
    if (opened ? !S_ISREG(st.st_mode) : (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        if (opened) ::close(fd);
        if (ind == 0) FIndex = 0;
        return 1000;  // no such snapshot
    }
    FIndex = ind;
    auto notOpened = [&] {
        if (ind <= maxfot) FotList.erase(ind);
        return 1000;
    };
    if (!opened) return notOpened();
    // Snapshots copied from read-only media stay editable (comments are written back). Only the
    // folder's own file: through a link the mode of a file elsewhere would change.
    if ((st.st_mode & S_IWUSR) == 0 && isOwnFile(file, st) && ::fchmod(fd, st.st_mode | S_IWUSR) != 0) {
        ::close(fd);
        return notOpened();
    }
    FDateTime = dateTimeText(st.st_mtime);
    FL_AF = true;
    if (st.st_size > kMaxFotFileBytes) {
        ::close(fd);
        FL_AF = false;
        return 1001;
    }
    std::string& bytes = fileBytes_;
    readUpTo(fd, static_cast<std::size_t>(st.st_size), bytes);
    ::close(fd);
    FL_AF = false;

    const int result = loadBytes(bytes);
    fl_anorm = normalisedFirmware();
    return result;
}

int TFotFile::loadBytes(const std::string& bytes) {
    if (static_cast<std::int64_t>(bytes.size()) <= kMinFotFileBytes ||
        bytes.find("IGNAL") == std::string::npos)
        return 1001;
    std::size_t at = 0;
    if (const int r = scanHeader(bytes, at); r != 0) return r;

    const std::size_t left = bytes.size() - at;
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (reg == 9) {
        std::size_t skip = 0;
        if (VerBP < kVerPackedSpectrum) {
            if (left < 5) return 1002;
            dalnost = (byteAt(0) * 65536 + byteAt(1) * 256 + byteAt(2)) / 10.0;
            amp = static_cast<std::uint16_t>(byteAt(3) * 256 + byteAt(4));
            skip = 5;
        }
        const std::size_t words = (left - skip) / 2;
        if (words > static_cast<std::size_t>(kSigCapacity)) return 1002;
        for (std::size_t i = 0; i < words; ++i)
            Sig[i] = byteAt(skip + 2 * i) | (byteAt(skip + 2 * i + 1) << 8);
        sl = static_cast<std::uint16_t>(words);
        markUsed(words, 0);
    } else {
        if (left > static_cast<std::size_t>(kSigCapacity)) return 1002;
        for (std::size_t i = 0; i < left; ++i) Sig[i] = byteAt(i);
        sl = static_cast<std::uint16_t>(left);
        markUsed(left, 0);
    }
    // The decoder normalises by this file's firmware, not by the snapshot read before it.
    fl_anorm = normalisedFirmware();
    fl_fileconvert = true;
    return Convert();
}

bool TFotFile::normalisedFirmware() const {
    constexpr int kNormFrom = 335;
    constexpr int kNormFromVer1 = 10;
    if (VerBP != kNormFrom) return VerBP > kNormFrom;
    // Ver1's place in the block is that of this firmware's map.
    rebuildMap(VerBP);
    return parWord(regmap::Ver1) >= kNormFromVer1;
}

namespace {

// Number texts as the reader converts them: the system's decimal mark, '.' accepted for it.
bool toFloat(std::string_view text, double& value) {
    if (dec_sep == ',' && text.find('.') != std::string_view::npos) {
        std::string marked(text);
        std::replace(marked.begin(), marked.end(), '.', ',');
        return platform::TryStrToFloat(marked, value, ',');
    }
    return platform::TryStrToFloat(text, value, dec_sep == ',' ? ',' : '.');
}

// Stores one header value into its field. False for a value that the layout cannot take.
bool storeHeaderValue(TFotFile& s, F field, bool strictInts, std::string_view value) {
    const bool integer = field != F::None && field != F::NVer && field != F::Dev && field != F::F0 &&
                         field != F::KUsil && field != F::Comment && field != F::DateTime;
    std::int32_t i = 65535;
    if (integer) {
        // The oldest layout's integers are strict: a non-number there is a broken file.
        if (!platform::TryStrToInt(value, i)) {
            if (strictInts) return false;
            i = 65535;
        }
    }
    double d = -0.01;
    auto number = [&](double fallback) { return toFloat(value, d) ? d : fallback; };
    const auto w = platform::Word(i);
    switch (field) {
        case F::None:
            break;
        case F::NVer:
            s.NVer = number(-0.01);
            break;
        case F::Nk:
            s.nk = w;
            break;
        case F::Reg:
            s.reg = w;
            break;
        case F::Nd:
            s.nd = w;
            break;
        case F::Massp:
            s.massp = w;
            break;
        case F::Massig:
            s.massig = w;
            break;
        case F::Ndv:
            s.ndv = w;
            break;
        case F::Sin:
            s.sin = w;
            break;
        case F::Dev:
            s.dev = number(-0.01);
            break;
        case F::F0:
            s.f0 = number(-0.01);
            break;
        case F::Power:
            s.power = w;
            break;
        case F::Sled:
            s.sled = w;
            break;
        case F::N0:
            s.N0 = w;
            break;
        case F::Comment:
            s.comment = platform::cp1251ToUtf8(value);
            break;
        case F::NMax:
            s.NMax = w;
            break;
        case F::AmpSig:
            s.AmpSig = static_cast<std::uint32_t>(i);
            break;
        case F::VerBP:
            s.VerBP = w;
            break;
        case F::ANorm:
            s.ANorm = i;
            break;
        case F::KUsil:
            s.KUsil = number(1.0);
            break;
        case F::AKor:
            s.AKor = i;
            break;
        case F::DateTime:
            s.FDateTime = platform::cp1251ToUtf8(value);
            break;
        case F::PerNum:
            s.perNum = w;
            break;
    }
    return true;
}

}  // namespace

// Line 1 is always the version; it chooses the row of every later line.
bool TFotFile::storeLine(int line, std::string_view value) {
    if (line == 1) return storeHeaderValue(*this, F::NVer, false, value);
    if (NVer < kVerParamBlock) return storeHeaderValue(*this, fieldAt(kRowOld, line), true, value);
    if (NVer < kVerReadNormRow) storeHeaderValue(*this, fieldAt(kRowParam, line), false, value);
    // Exactly 6.81 matches no row; from 7.02 up to 7.03 both later rows apply, the second winning.
    if (NVer > kVerReadNormRow && NVer < kVerDateLine)
        storeHeaderValue(*this, fieldAt(kRowNorm, line), false, value);
    if (NVer > kVerReadDateRow) storeHeaderValue(*this, fieldAt(kRowDate, line), false, value);
    return true;
}

// The header is positional: every '=' or ':' opens the value of the next line, whatever the key.
// Returns 0 with signalStart at the first signal byte, or the load's error code.
int TFotFile::scanHeader(const std::string& b, std::size_t& signalStart) {
    const std::size_t n = b.size();
    int line = 0;
    bool blockRead = false;
    bool pomRead = false;
    std::size_t i = 0;
    while (i < n) {
        if (b[i] == 'I' && b.compare(i, 6, "IGNAL\r") == 0) {
            signalStart = i + 6;
            if (signalStart < n && b[signalStart] == '\n') ++signalStart;
            return 0;
        }
        if (b[i] == 'p' && blockRead && !pomRead && NVer >= kVerInterference &&
            b.compare(i, 7, "pomeha\r") == 0) {
            const std::size_t start = i + 8;
            const std::size_t words = static_cast<std::size_t>(std::clamp<int>(packpom_ln, 0, 101));
            if (start + 2 * words > n) return 1002;
            wordsBigEndian(b.data() + start, words, pack_pom.data());
            pomRead = true;
            i = start + 2 * words;
            continue;
        }
        if (b[i] != '=' && b[i] != ':') {
            // Most header bytes are key letters: pass them in one run up to the next byte that
            // matters here.
            ++i;
            while (i < n && !kHeaderMark[static_cast<unsigned char>(b[i])]) ++i;
            continue;
        }
        std::size_t end = b.find('\r', i + 1);
        if (end == std::string::npos) end = n;
        const std::string_view value(b.data() + i + 1, end - i - 1);
        ++line;
        if (!storeLine(line, value)) return 1002;
        if (NVer < 0 || reg == 65535 || nd == 65535 || AmpSig == 65535 || perNum == 65535 || f0 < 0)
            return 1002;
        i = end;
        if (!blockRead && perNum > 0) {
            // The block follows the value's CR LF; the binary words are never scanned as text.
            const std::size_t start = end + 2;
            if (perNum > maxper || start + 2 * static_cast<std::size_t>(perNum) > n) return 1002;
            wordsBigEndian(b.data() + start, perNum, per.data());
            blockRead = true;
            i = start + 2 * static_cast<std::size_t>(perNum);
            if (model == 0) rebuildMap(VerBP);
            const int tipIndex = regmap::tip - regmap::znum;
            if (tipIndex > 0 && tipIndex < perNum) {
                const int code = per[tipIndex] & 0xFF;
                if (code != model || code != mapModel()) applyModel(code);
            }
        }
    }
    return 1001;
}

int TFotFile::LoadFromFile(const std::string& FileName) {
    const int ind = NameToIndex(FileName);
    if (ind == maxfot + 1) return maxfot + 1;
    return LoadFromFile(ind);
}

// ---------------------------------------------------------------- folder

int TFotFile::NameToIndex(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return indexInName(name);
    // Taken apart before `path` changes: the name may be `path` itself.
    const std::string file = name.substr(slash + 1);
    path = name.substr(0, slash + 1);
    return indexInName(file);
}

namespace {

bool isAsciiNoCase(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] + ('a' - 'A')) : s[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// "zap" in any case, then the index up to the first '.'. No letter case needs mapping here: the
// prefix is ASCII, and the index text reads the same in either case (hexadecimal digits and the
// "0x" mark are taken in both).
int TFotFile::indexInName(std::string_view file) const {
    if (file.size() < 3 || !isAsciiNoCase(file.substr(0, 3), "zap")) return maxfot + 1;
    const std::size_t dot = file.find('.');
    if (dot == std::string_view::npos || dot <= 3) return maxfot + 1;
    std::int32_t index = 0;
    if (!platform::TryStrToInt(file.substr(3, dot - 3), index)) return maxfot + 1;
    return index;
}

// Every ZAP<n>.FOT of the folder counts, in any letter case. Names that hold no index in the
// table ("ZAP12 (2).FOT", "zap_old.fot", a negative or too large number) are skipped: stopping
// at them would leave the highest index too low and the next recording would replace a file.
std::uint8_t TFotFile::SearchFot() {
    firstIndex = maxfot + 1;
    LastIndex = maxfot + 1;
    FotList.clear();
    const fs::path folder = platform::resolveCaseInsensitive(fs::path(path));
    // The folder is read entry by entry as the system gives them: a folder of thousands of
    // snapshots costs its names, not a path object for each.
    std::vector<std::int32_t> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        std::string entryPath = folder.string();
        if (!entryPath.empty() && entryPath.back() != '/') entryPath += '/';
        const std::size_t folderLength = entryPath.size();
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() < 4 || !isAsciiNoCase(name.substr(name.size() - 4), ".fot")) continue;
            const int ind = indexInName(name);
            if (ind < 0 || ind > maxfot) continue;
            if (entry->d_type != DT_REG) {
                // A link counts by what it points to; some file systems do not tell the type.
                if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
                entryPath.resize(folderLength);
                entryPath += name;
                struct stat st {};
                if (::stat(entryPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            found.push_back(ind);
        }
        ::closedir(dir);
    }
    // In order, the set takes each one at its end.
    std::sort(found.begin(), found.end());
    FotList.insert(found.begin(), found.end());
    if (FotList.empty()) {
        firstIndex = 0;
        LastIndex = 0;
        return 1;
    }
    firstIndex = *FotList.begin();
    LastIndex = *FotList.rbegin();
    return 0;
}

int TFotFile::stepForward(int count) {
    if (firstIndex == maxfot + 1 || LastIndex == maxfot + 1) SearchFot();
    auto it = FotList.upper_bound(FIndex);
    for (int k = 1; k < count && it != FotList.end(); ++k) ++it;
    return it != FotList.end() ? *it : FIndex;
}

int TFotFile::stepBack(int count) {
    if (firstIndex == maxfot + 1 || LastIndex == maxfot + 1) SearchFot();
    if (FIndex == 0) {
        FIndex = firstIndex;
        return FIndex;
    }
    auto it = FotList.lower_bound(FIndex);
    for (int k = 0; k < count; ++k) {
        if (it == FotList.begin()) return FIndex;
        --it;
    }
    return *it;
}
