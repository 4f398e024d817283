/*
 * Moves the sensor's FZAG configuration between .fzg text files and its flash through the
 * buf_param register window. GetFZ parses a file into the shared fz_table. WriteFZ packs that
 * table into a header with the file name and 300 data words, stores it and restarts the sensor.
 * ReadFZ loads the block back, decodes it into fz_table and writes a file beside the executable.
 * DelFZ erases the block, and getFZName finds the held name and records it in fzag.txt.
 */
#include "factory/hwconfig.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "factory/man_io.h"
#include "factory/norm.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

// GetFZ and ReadFZ fill this table and WriteFZ reads it, so a write sends whatever was filled
// last.
std::array<FzEntry, kFzEntries> fz_table;

namespace {

// Four leading words and ten name words, so the data begins 14 words into buf_param.
constexpr int kHeaderWords = 14;
constexpr int kNameWords = 10;
constexpr int kNameChars = 20;
constexpr int kDataWords = 300;
// Data words 92 and 185 are never used: the values lie in three runs of 46 pairs.
constexpr int kValuesPerRun = 46;
// A run of 46 pairs takes 92 words and the next run starts one word further on, so value k of run
// r sits at word 93*r + 2*k.
constexpr int kRunStride = 93;
constexpr int kMaxValues = 3 * kValuesPerRun;
constexpr int kReadWords = 278;  // data words 0..277 carry every value
using sensorcmd::kDone;
constexpr std::uint16_t kStore = sensorcmd::kFzagStore, kLoad = sensorcmd::kLoadConfig,
                        kErase = sensorcmd::kFzagErase;
constexpr int kStoreWaitMs = 500;
constexpr int kRestartWaitMs = 3000;
// The name commands of getFZName: the load's and the name record's result waits, and the
// firmware from which a sensor without a block may still hold a name record (on 335 only from
// its second version 30).
constexpr int kNameCommandWaitMs = 500, kRecordCommandWaitMs = 150;
constexpr int kFirmwareRecord = 335;
constexpr int kRecordVer1 = 30;
// The name record holds one character per word, up to 21 of them.
constexpr int kRecordWords = 21;

}  // namespace

// A defining line has a ';', no block-comment markers, no '=' after the ';' and no '//' before it.
// E.g. "fz.a =12;  //0" gives 12, while "fz.a =x;" is kept with -1 and notNumber set.
bool fzgDefining(const std::string& line, FzEntry& entry) {
    if (line.find("/*") != std::string::npos || line.find("*/") != std::string::npos) return false;
    const auto semi = line.find(';');
    if (semi == std::string::npos) return false;
    const auto eq = line.find('=');
    if (eq != std::string::npos && eq > semi) return false;
    const auto comment = line.find("//");
    if (comment != std::string::npos && comment < semi) return false;
    entry.line = line;
    // The value text is everything between the '=' and the ';', spaces included.
    const std::string text = eq == std::string::npos ? std::string() : line.substr(eq + 1, semi - eq - 1);
    std::int32_t v = 0;
    if (platform::TryStrToInt(text, v)) {
        entry.value = v;
        entry.notNumber = false;
    } else {
        entry.value = -1;
        entry.notNumber = true;
    }
    return true;
}

// The table is cleared first; lines that define nothing are skipped without taking a slot.
void fillFzTable(const std::vector<std::string>& lines, std::vector<std::string>* defining) {
    fz_table.fill(FzEntry{});
    int n = 0;
    for (const std::string& line : lines) {
        // The table has room for so many; the block takes far fewer.
        if (n >= kFzEntries) break;
        FzEntry e;
        if (!fzgDefining(line, e)) continue;
        fz_table[static_cast<std::size_t>(n++)] = e;
        if (defining) defining->push_back(line);
    }
}

// Takes the name before its first dot, cut to 20 bytes, and packs two bytes per word, low byte
// first. E.g. "abc.fzg" gives 'a' | 'b'<<8, then 'c' with a zero high byte, and the other words
// stay 0x2020 (two spaces).
std::array<std::uint16_t, 10> packFzName(const std::string& fileName) {
    // One byte a character in the installations' code page; what it cannot hold becomes '?'.
    std::string bytes = platform::utf8ToCp1251(fileName.substr(0, fileName.find('.')));
    if (bytes.size() > static_cast<std::size_t>(kNameChars)) bytes.resize(kNameChars);
    std::array<std::uint16_t, 10> words;
    words.fill(0x2020);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto lo = static_cast<std::uint8_t>(bytes[i]);
        const std::uint8_t hi = i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[i + 1]) : 0;
        words[i / 2] = static_cast<std::uint16_t>(hi << 8 | lo);
    }
    return words;
}

// Makes a name read from the sensor one file name: separators and control characters become '_'.
std::string plainFileName(const std::string& name) {
    std::string s;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        s += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // The search restarts after each replacement, so "...." becomes "____".
    for (std::size_t at; (at = s.find("..")) != std::string::npos;) s.replace(at, 2, "__");
    return s;
}

std::string unpackFzName(const std::array<std::uint16_t, 10>& words) {
    std::string bytes;
    // Reads the low byte, then the high byte, and stops at the first zero or space, so the 0x2020
    // padding and the zero high byte of an odd-length name both end it.
    for (std::uint16_t w : words) {
        const char pair[2] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
        for (char c : pair) {
            if (c == 0 || c == ' ') return plainFileName(platform::cp1251ToUtf8(bytes));
            bytes += c;
        }
    }
    return plainFileName(platform::cp1251ToUtf8(bytes));
}

FzBlockResult buildFzData(const std::array<FzEntry, kFzEntries>& table, std::array<std::uint16_t, 300>& data,
                          int& at) {
    data.fill(0);
    int n = 0;
    while (n < kFzEntries && table[static_cast<std::size_t>(n)].value >= 0) ++n;
    // A list cut by a value that is no number while defining lines follow would store a part
    // of the configuration as if it were the whole.
    if (n < kFzEntries && table[static_cast<std::size_t>(n)].notNumber) {
        for (int k = n + 1; k < kFzEntries; ++k) {
            if (!table[static_cast<std::size_t>(k)].line.empty()) {
                at = n;
                return FzBlockResult::NotNumber;
            }
        }
    }
    // More than 138 values (three runs of 46) would not fit the data words.
    if (n > kMaxValues) return FzBlockResult::TooMany;
    for (int k = 0; k < n; ++k) {
        // E.g. k = 50 is run 1, pair 4: words 101 and 102 get its low and high halves.
        const int w = (k / kValuesPerRun) * kRunStride + 2 * (k % kValuesPerRun);
        const auto v = static_cast<std::uint32_t>(table[static_cast<std::size_t>(k)].value);
        data[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(v & 0xFFFF);
        data[static_cast<std::size_t>(w + 1)] = static_cast<std::uint16_t>(v >> 16);
    }
    return FzBlockResult::Ok;
}

// Drops words 92 and 185 and reads low/high pairs. The 276 words left make exactly 138 pairs, and
// the first negative value (high bit set) ends the list early.
std::vector<std::int32_t> decodeFzData(const std::vector<std::uint16_t>& data) {
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < data.size() && i < static_cast<std::size_t>(kReadWords); ++i)
        if (i != 92 && i != 185) words.push_back(data[i]);
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[i + 1]) << 16 | words[i]);
        if (v < 0) break;
        values.push_back(v);
    }
    return values;
}

// A header line with VNUM and the time, then one line per value with its index after the ';', a
// form fzgDefining accepts again.
std::vector<std::string> fzgFileLines(std::uint16_t vnum, const std::string& when,
                                      const std::vector<std::int32_t>& values) {
    std::vector<std::string> lines{platform::Format("// VNUM = %d; %s", vnum, when)};
    for (std::size_t i = 0; i < values.size(); ++i)
        lines.push_back(platform::Format("fz.### =%d;  //%d", values[i], static_cast<int>(i)));
    return lines;
}

std::vector<std::string> fzagTxtLines(const std::string& when, std::uint16_t vnum, const std::string& name) {
    return {platform::Format("%s; VNum=%d;", when, vnum), name + ".fzg"};
}

// Unlike unpackFzName, this drops every zero and space byte instead of stopping at the first one,
// and keeps separators as they are.
std::string fzagNameFromWords(const std::uint16_t* words, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        for (const auto b : {static_cast<char>(words[i] & 0xFF), static_cast<char>(words[i] >> 8)})
            if (b != 0 && b != ' ') bytes.push_back(b);
    return platform::cp1251ToUtf8(bytes);
}

// One character per word, taken from the low byte, up to the first zero word.
std::string fzagNameFromRecord(const std::uint16_t* words, int count) {
    std::string bytes;
    for (int i = 0; i < count && words[i] != 0; ++i) bytes.push_back(static_cast<char>(words[i] & 0xFF));
    return platform::cp1251ToUtf8(bytes);
}

namespace factory {

// The table is cleared before the read, so an unreadable file leaves it empty when the error is
// thrown; with echo on, each defining line goes to the memo.
void GetFZ(Station& st, const std::string& path, bool echo) {
    std::vector<std::string> lines;
    std::string error;
    fz_table.fill(FzEntry{});
    if (!platform::readTextLines(path, lines, &error)) throw std::runtime_error(error);
    std::vector<std::string> defining;
    fillFzTable(lines, echo ? &defining : nullptr);
    for (const std::string& l : defining) st.memo(l);
}

bool WriteFZ(Station& st, const std::string& name, const ConBroadcastOptions& connect) {
    // An existing link with t_connect of 2 or more is reused; otherwise a broadcast connection is
    // tried.
    if ((!dev_link || dev_link->t_connect < 2) && !ConBroadcast(st, connect)) {
        st.memo("Ошибка подключения");
        return false;
    }
    st.memo("");
    st.memo("Пишем FZAG из: " + name);
    std::array<std::uint16_t, kDataWords> data{};
    int at = 0;
    switch (buildFzData(fz_table, data, at)) {
        case FzBlockResult::TooMany:
            st.memo("Слишком много значений");
            return false;
        case FzBlockResult::NotNumber:
            st.memo("Значение не число: " + fz_table[static_cast<std::size_t>(at)].line);
            return false;
        case FzBlockResult::Ok:
            break;
    }
    std::array<std::uint16_t, kHeaderWords> header{1, 2, 3, 4};
    const std::array<std::uint16_t, kNameWords> nameWords = packFzName(name);
    std::copy(nameWords.begin(), nameWords.end(), header.begin() + 4);
    const int buf = regmap::buf_param;
    if (!writeRegisters(buf, header.data(), kHeaderWords, manio::kMapped)) {
        st.memo("Ошибка записи 1");
        return false;
    }
    // The data goes in three writes of 100 words, the first at buf_param+14, just past the header.
    for (int b = 0; b < 3; ++b) {
        if (!writeRegisters(buf + kHeaderWords + 100 * b, data.data() + 100 * b, 100, manio::kMapped)) {
            st.memo(platform::Format("Ошибка записи %d", b + 2));
            return false;
        }
    }
    std::uint16_t r = 0;
    if (!fzagCommand(st, kStore, kStoreWaitMs, r)) return false;
    // Any result other than kDone is shown with its number, and no restart follows.
    if (r != kDone) {
        st.memo(platform::Format("Ошибка записи FZAG %d", r));
        return false;
    }
    if (!restartSensor(manio::kAttempts)) {
        st.memo("Ошибка записи W25,1");
        return false;
    }
    st.memo("Waiting for RESET...");
    // The sensor gets 3 s to restart before it is connected again; the result of that connection
    // does not change the return value.
    st.pause(kRestartWaitMs);
    ConBroadcast(st, connect);
    st.memo("-----   КОНФИГУРАЦИЯ ЗАПИСАНА УСПЕШНО -----");
    st.memo("FZAG создан из: " + name);
    st.memo("");
    return true;
}

bool fzagCommand(Station& st, std::uint16_t command, int waitMs, std::uint16_t& result) {
    // A 256 an earlier command left in the result register is not this command's answer.
    const CommandResult r = sensorCommand(command, 0, waitMs > 0 ? manio::manWait(waitMs) : nullptr);
    // Each stage that can fail gets its own memo line: the argument write, the code write, or the
    // result read.
    switch (r.failed) {
        case CommandResult::Failed::Argument:
            st.memo("Ошибка записи FL_REZ");
            return false;
        case CommandResult::Failed::BeforeCode:
        case CommandResult::Failed::Code:
            st.memo("Ошибка записи FL_MY");
            return false;
        case CommandResult::Failed::Result:
            st.memo("Ошибка чтения FL_REZ");
            return false;
        case CommandResult::Failed::Nothing:
            break;
    }
    result = r.value;
    return true;
}

void ReadFZ(Station& st, const ConBroadcastOptions& connect) {
    if (!ConBroadcast(st, connect)) {
        st.memo("Ошибка подключения");
        return;
    }
    for (int i = 0; i <= 300; ++i) fz_table[static_cast<std::size_t>(i)] = FzEntry{};
    std::uint16_t r = 0;
    if (!fzagCommand(st, kLoad, 0, r)) return;
    if (r != kDone) {
        st.memo("FZAG повреждён или отсутствует");
        return;
    }
    st.memo("FZAG прочитан с флеши");
    const int buf = regmap::buf_param;
    std::vector<std::uint16_t> data(kReadWords);
    // Only 278 words are read, in parts of 100, 100 and 78, because the last value pair ends at
    // word 277.
    const int counts[3] = {100, 100, 78};
    for (int b = 0; b < 3; ++b) {
        if (!readRegisters(buf + kHeaderWords + 100 * b, data.data() + 100 * b, counts[b], manio::kMapped)) {
            st.memo(platform::Format("Ошибка чтения buf_param %d", b + 1));
            return;
        }
    }
    const std::vector<std::int32_t> values = decodeFzData(data);
    // Only the decoded entries get values; the others stay cleared.
    for (std::size_t i = 0; i < values.size(); ++i) fz_table[i].value = values[i];
    std::uint16_t vn = 0;
    if (!readRegisters(regmap::vnum, &vn, 1, manio::kMapped)) {
        st.memo("Ошибка чтения VNum");
        return;
    }
    const std::vector<std::string> lines = fzgFileLines(vn, nowText(), values);
    // lines[0] is the header, so entry i takes line i+1.
    for (std::size_t i = 0; i < values.size(); ++i) fz_table[i].line = lines[i + 1];
    std::array<std::uint16_t, kNameWords> words{};
    // The name is read from words 4 to 13, where WriteFZ put it.
    if (!readRegisters(buf + 4, words.data(), kNameWords, manio::kMapped)) {
        st.memo("Ошибка чтения имени файла");
        return;
    }
    // The file is the stored name plus "_.fzg", beside the executable; a failed write throws its
    // error.
    const std::string path = (platform::executableDir() / (unpackFzName(words) + "_.fzg")).string();
    std::string error;
    if (!platform::writeTextLines(path, lines, &error)) throw std::runtime_error(error);
    st.memo(path);
    st.memo("");
}

void DelFZ(Station& st, const ConBroadcastOptions& connect) {
    // An erase given after a failed identification would reach whatever sensor the link went back
    // to, and that sensor's configuration would be lost.
    if (!ConBroadcast(st, connect)) {
        st.memo("Ошибка подключения");
        return;
    }
    std::uint16_t r = 0;
    if (!fzagCommand(st, kErase, 0, r)) return;
    if (r == kDone) {
        st.memo("FZAG стёрт");
        st.memo("");
    } else {
        st.memo("ошибка стирания FZAG");
    }
}

namespace {

constexpr const char* kNoBlock = "FZAG отсутствует";

// A configuration command whose result is read once after the wait, without delivering
// messages: its result, or nullopt with the failure in the memo.
std::optional<std::uint16_t> nameCommand(Station& st, std::uint16_t code, int waitMs, const char* codeError) {
    const CommandResult r = sensorCommand(code, 0, manio::manWait(waitMs, false));
    // An argument or code write failure gets the caller's text; other failures get the fl_rez
    // message.
    if (r.failed == CommandResult::Failed::Argument || r.failed == CommandResult::Failed::Code) {
        st.memo(codeError);
        return std::nullopt;
    }
    if (!r.ok()) {
        st.memo("ERROR: read fl_rez");
        return std::nullopt;
    }
    return r.value;
}

// Whether a sensor without a block may hold a name record: false when it cannot, nullopt when its
// second version could not be read.
std::optional<bool> mayHoldRecord(Station& st) {
    // The version comes from the link when there is one, else it is read now.
    const int ver = dev_link ? dev_link->VerBP : currentVerBP();
    // Below 335 there is never a record and above it there always may be; at 335 it depends on
    // Ver1 being 30 or more.
    if (ver < kFirmwareRecord) return false;
    if (ver > kFirmwareRecord) return true;
    std::uint16_t ver1 = 0;
    if (!readRegister(regmap::Ver1, ver1, manio::kMapped)) {
        st.memo("ERROR: read Ver1");
        return std::nullopt;
    }
    return ver1 >= kRecordVer1;
}

// The configuration name the sensor holds ("FZAG отсутствует" for none); nullopt when the sensor
// could not be asked, the failure in the memo.
std::optional<std::string> heldName(Station& st) {
    const std::optional<std::uint16_t> loaded =
        nameCommand(st, kLoad, kNameCommandWaitMs, "ERROR: write FL_MY");
    if (!loaded) return std::nullopt;
    // A loaded block carries the name in buf_param words 4 to 13; with no block, a name record may
    // still be asked for.
    if (*loaded == kDone) {
        std::uint16_t words[kNameWords] = {};
        if (regmap::buf_param == 0 ||
            !readRegisters(regmap::buf_param + 4, words, kNameWords, manio::kMapped)) {
            st.memo("ERROR: read buf_param");
            return std::nullopt;
        }
        return fzagNameFromWords(words, kNameWords);
    }
    const std::optional<bool> record = mayHoldRecord(st);
    if (!record) return std::nullopt;
    if (*record) {
        const std::optional<std::uint16_t> named =
            nameCommand(st, sensorcmd::kConfigName, kRecordCommandWaitMs, "ERROR: write fl_my,105");
        if (!named) return std::nullopt;
        if (*named == kDone) {
            std::uint16_t words[kRecordWords] = {};
            if (regmap::buf_param == 0 ||
                !readRegisters(regmap::buf_param, words, kRecordWords, manio::kMapped)) {
                st.memo("Error: read buf_param");
                return std::nullopt;
            }
            return fzagNameFromRecord(words, kRecordWords);
        }
    }
    // When neither source gives a name, the kNoBlock text itself becomes the name, so getFZName
    // writes it to fzag.txt.
    st.memo(kNoBlock);
    return std::string(kNoBlock);
}

}  // namespace

StepResult getFZName(Station& st) {
    const std::optional<std::string> name = heldName(st);
    if (!name) return StepResult::Failed;
    st.memo(*name + ".fzg");
    const std::string dir = st.Get_Dir(st.run.man_dir, "", st.run.man_vnum, 22, 0, st.run.man_tip, 0, 0);
    const std::optional<fs::path> folder = folderMade(dir);
    if (!folder) {
        st.memo("Coud not create " + dir);
        return StepResult::Failed;
    }
    std::string error;
    // fzag.txt holds the time with VNum, then the name with ".fzg" added.
    if (!platform::writeTextLines(*folder / "fzag.txt", fzagTxtLines(nowText(), st.run.man_vnum, *name),
                                  &error)) {
        st.memo(error);
        return StepResult::Failed;
    }
    return StepResult::Done;
}

}  // namespace factory
