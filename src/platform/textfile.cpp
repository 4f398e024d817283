#include "platform/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// Windows-1251, bytes 0x80..0xFF. 0x98 has no character in the code page; it maps to U+0098 both
// ways so that any byte survives a read and a write unchanged.
constexpr std::array<char32_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А..Я
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0: а..я
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const std::unordered_map<char32_t, unsigned char>& cp1251Reverse() {
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> m;
        for (std::size_t i = 0; i < kCp1251High.size(); ++i)
            m.emplace(kCp1251High[i], static_cast<unsigned char>(0x80 + i));
        return m;
    }();
    return table;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at bytes[pos]. Returns its length, or 0 when the bytes there are not
// well-formed UTF-8 (stray continuation byte, truncated or overlong sequence, surrogate, above
// U+10FFFF).
std::size_t decodeUtf8(std::string_view bytes, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (pos + len > bytes.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(bytes[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string errnoText(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Writes all bytes, resuming after interrupted or partial writes.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of file bytes as the reader takes it: UTF-8 when the bytes are UTF-8, else Windows-1251.
std::string decodedLine(std::string_view bytes) {
    return looksLikeUtf8(bytes) ? std::string(bytes) : cp1251ToUtf8(bytes);
}

// True when the line, written in Windows-1251, reads back as the same text. It does not when the
// code page lacks one of its characters ('?' would stand there), nor when its Windows-1251 bytes
// happen to be UTF-8 as well: "Ві" is C2 B3 there, which the reader takes as "³", and "Т°C"
// comes back as "ҰC".
bool cp1251ReadsBack(const std::string& line) {
    return cp1251Holds(line) && decodedLine(utf8ToCp1251(line)) == line;
}

// Text goes out as UTF-8 only where Windows-1251 would not read back and UTF-8 does: well-formed
// text. Text with a broken sequence reads back the same in neither, and keeps the installations'
// code page.
bool lineNeedsUtf8(const std::string& line) {
    return looksLikeUtf8(line) && !cp1251ReadsBack(line);
}

// How lines are encoded: the whole file in one code page, or each line in Windows-1251 unless it
// needs UTF-8 (lines appended to a file the installations read: one name the code page lacks
// leaves the lines around it as they always were).
enum class Encoding { cp1251, utf8, perLine };

// A whole file goes out in Windows-1251 while every line reads back from it, else as UTF-8 when
// every line can be (a file with a broken sequence cannot: its other lines then go each in the
// code page that reads back, which the reader, taking each line in its own, follows).
Encoding fileEncoding(const std::vector<std::string>& lines) {
    if (!std::any_of(lines.begin(), lines.end(), lineNeedsUtf8)) return Encoding::cp1251;
    const bool allUtf8 =
        std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return looksLikeUtf8(l); });
    return allUtf8 ? Encoding::utf8 : Encoding::perLine;
}

// The lines, CR LF after each; UTF-8 behind its byte order mark (written once, at the file's
// start) when bom is set.
std::string encodeLines(const std::vector<std::string>& lines, Encoding encoding, bool bom) {
    std::string bytes;
    if (encoding == Encoding::utf8 && bom) bytes += kUtf8Bom;
    for (const auto& line : lines) {
        const bool utf8 =
            encoding == Encoding::utf8 || (encoding == Encoding::perLine && lineNeedsUtf8(line));
        bytes += utf8 ? line : utf8ToCp1251(line);
        bytes += "\r\n";
    }
    return bytes;
}

// A name for the temporary file beside the target that no other writer (another thread or
// another instance of the program) picks at the same time.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    auto name = "." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

// Makes the rename itself survive a power loss. Some file systems refuse to sync a folder; the
// data is already on disk then, so that failure is not reported.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string cp1251ToUtf8(std::string_view bytes) {
    // Most texts are plain ASCII, which reads the same in both.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            appendUtf8(out, kCp1251High[b - 0x80]);
    }
    return out;
}

std::string utf8ToCp1251(std::string_view text) {
    const auto& reverse = cp1251Reverse();
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(text, pos, cp);
        if (len == 0) {  // a broken sequence counts as one unknown character per byte
            out += '?';
            ++pos;
            continue;
        }
        pos += len;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            const auto it = reverse.find(cp);
            out += it == reverse.end() ? '?' : static_cast<char>(it->second);
        }
    }
    return out;
}

bool cp1251Holds(std::string_view text) {
    const auto& reverse = cp1251Reverse();
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(text, pos, cp);
        if (len == 0) return false;
        pos += len;
        if (cp >= 0x80 && reverse.find(cp) == reverse.end()) return false;
    }
    return true;
}

bool looksLikeUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(bytes, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string decodeText(std::string_view bytes) {
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
    if (looksLikeUtf8(bytes)) return std::string(bytes);
    // Not one code page: each line is read in its own. A file is not always in one (a line edited
    // by hand in the other, or appended in the installations' code page to a UTF-8 file); read as
    // one, every line of the other would change its text, a folder's name among them. Line ends
    // are the same bytes in both, and no UTF-8 sequence holds them.
    std::string out;
    out.reserve(bytes.size() * 2);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
        out += decodedLine(bytes.substr(pos, end - pos));
        pos = end;
        while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) out += bytes[pos++];
    }
    return out;
}

bool readFileBytes(const std::filesystem::path& path, std::string& bytes, std::string* error) {
    bytes.clear();
    // Not blocking: opening a named pipe would otherwise wait for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errnoText("cannot open", path, errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A pipe would block, a device such as /dev/zero never end.
        ::close(fd);
        setError(error, "not a regular file: " + path.string());
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxTextFileBytes) {
        ::close(fd);
        setError(error, "larger than " + std::to_string(kMaxTextFileBytes) + " bytes: " + path.string());
        return false;
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        if (bytes.size() > kMaxTextFileBytes) {  // grew while being read
            ::close(fd);
            bytes.clear();
            setError(error, "larger than " + std::to_string(kMaxTextFileBytes) + " bytes: " + path.string());
            return false;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            bytes.clear();
            setError(error, errnoText("cannot read", path, err));
            return false;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool readTextLines(const std::filesystem::path& path, std::vector<std::string>& lines, std::string* error) {
    lines.clear();
    std::string bytes;
    if (!readFileBytes(path, bytes, error)) return false;
    const std::string text = decodeText(bytes);
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != '\r' && c != '\n') {
            ++pos;
            continue;
        }
        lines.emplace_back(text, start, pos - start);
        pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
        start = pos;
    }
    if (start < text.size()) lines.emplace_back(text, start, std::string::npos);
    return true;
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    // The new file keeps the old one's permissions; a new file gets the usual ones (umask applies).
    struct stat old {};
    const bool hadOld = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryPathFor(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        setError(error, errnoText("cannot create", temp, errno));
        return false;
    }

    const char* step = nullptr;
    if (hadOld && ::fchmod(fd, old.st_mode & 07777) != 0)
        step = "cannot set the mode of";
    else if (!writeAll(fd, bytes))
        step = "cannot write";
    else if (::fsync(fd) != 0)
        step = "cannot flush";
    int err = step ? errno : 0;
    if (::close(fd) != 0 && !step) {  // some file systems report a failed write only at close
        step = "cannot close";
        err = errno;
    }
    if (!step && ::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        setError(error, errnoText("cannot replace", path, err));
        ::unlink(temp.c_str());
        return false;
    }
    if (step) {
        setError(error, errnoText(step, temp, err));
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

bool writeTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                    std::string* error) {
    return writeFileAtomic(path, encodeLines(lines, fileEncoding(lines), true), error);
}

bool appendTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                     std::string* error) {
    // No fsync here: logs append line by line, often many a second, and a lost tail after a power
    // failure costs less than a disk flush per line.
    // Not blocking: a named pipe in the file's place would hold the writer until read.
    // Read access too, for the last byte; a file that may only be written is appended to as it is.
    constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0666);
    if (fd < 0) {
        setError(error, errnoText("cannot open", path, errno));
        return false;
    }
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0;
    if (!sized || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, "not a regular file: " + path.string());
        return false;
    }
    // A last line without its end (a file cut short, or edited by hand) would take the first
    // new line into it: the line is ended first.
    // A file that began as UTF-8 (behind its byte order mark) goes on in UTF-8. Any other file
    // gets the installations' code page, and a line with a character that code page lacks (a
    // folder named "Prüfung" in a log) goes in as UTF-8 rather than with '?' in its place: the
    // reader takes each line in its own code page.
    char head[3] = {};
    const bool utf8 = st.st_size >= 3 && ::pread(fd, head, sizeof head, 0) == 3 &&
                      std::string_view(head, sizeof head) == kUtf8Bom;
    std::string bytes = encodeLines(lines, utf8 ? Encoding::utf8 : Encoding::perLine, false);
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
    if (last != '\n' && last != '\r') bytes.insert(0, "\r\n");
    if (!writeAll(fd, bytes)) {
        const int err = errno;
        // A full disk must not leave half a line that the next append would run into.
        if (sized && ::ftruncate(fd, st.st_size) != 0) {
            // Nothing more can be done; the error below already reports the failed append.
        }
        ::close(fd);
        setError(error, errnoText("cannot append to", path, err));
        return false;
    }
    if (::close(fd) != 0) {
        setError(error, errnoText("cannot close", path, errno));
        return false;
    }
    return true;
}

}  // namespace platform
