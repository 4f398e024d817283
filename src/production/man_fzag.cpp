// The hardware configuration block (FZAG): the .fzg files the factory keeps, the block's layout
// in the sensor's data window, and its store, load and erase commands.
#include <QComboBox>
#include <QString>
#include <filesystem>

#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

std::array<FzEntry, kFzEntries> fz_table;

namespace {

constexpr int kHeaderWords = 14;
constexpr int kNameWords = 10;
constexpr int kNameChars = 20;
constexpr int kDataWords = 300;
// Data words 92 and 185 are never used: the values lie in three runs of 46 pairs.
constexpr int kValuesPerRun = 46;
constexpr int kRunStride = 93;
constexpr int kMaxValues = 3 * kValuesPerRun;
constexpr int kReadWords = 278;  // data words 0..277 carry every value
using sensorcmd::kDone;
constexpr std::uint16_t kStore = sensorcmd::kFzagStore, kLoad = sensorcmd::kLoadConfig,
                        kErase = sensorcmd::kFzagErase;
constexpr int kStoreWaitMs = 500;
constexpr int kRestartWaitMs = 3000;

}  // namespace

bool fzgDefining(const std::string& line, FzEntry& entry) {
    if (line.find("/*") != std::string::npos || line.find("*/") != std::string::npos) return false;
    const auto semi = line.find(';');
    if (semi == std::string::npos) return false;
    const auto eq = line.find('=');
    if (eq != std::string::npos && eq > semi) return false;
    const auto comment = line.find("//");
    if (comment != std::string::npos && comment < semi) return false;
    entry.line = line;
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

std::string plainFileName(const std::string& name) {
    std::string s;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        s += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    for (std::size_t at; (at = s.find("..")) != std::string::npos;) s.replace(at, 2, "__");
    return s;
}

std::string unpackFzName(const std::array<std::uint16_t, 10>& words) {
    std::string bytes;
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
    if (n > kMaxValues) return FzBlockResult::TooMany;
    for (int k = 0; k < n; ++k) {
        const int w = (k / kValuesPerRun) * kRunStride + 2 * (k % kValuesPerRun);
        const auto v = static_cast<std::uint32_t>(table[static_cast<std::size_t>(k)].value);
        data[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(v & 0xFFFF);
        data[static_cast<std::size_t>(w + 1)] = static_cast<std::uint16_t>(v >> 16);
    }
    return FzBlockResult::Ok;
}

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

void TfmManufacture::GetFZ(std::int32_t who) {
    const std::string path = who == 0 ? odfz.FileName.toStdString()
                                      : dirfz->text().toStdString() + "/" + cbfz->currentText().toStdString();
    std::vector<std::string> lines;
    std::string error;
    fz_table.fill(FzEntry{});
    if (!platform::readTextLines(path, lines, &error)) throw std::runtime_error(error);
    std::vector<std::string> defining;
    fillFzTable(lines, who == 0 ? &defining : nullptr);
    for (const std::string& l : defining) memo(l);
}

bool TfmManufacture::WriteFZ(std::int32_t who) {
    SetCheckedSilent(cbWFZ, false);
    if ((!dev_link || dev_link->t_connect < 2) && !ConBroadcast()) {
        memo("Ошибка подключения");
        return false;
    }
    const std::string name = who == 0 ? std::filesystem::path(odfz.FileName.toStdString()).filename().string()
                                      : cbfz->currentText().toStdString();
    memo("");
    memo("Пишем FZAG из: " + name);
    std::array<std::uint16_t, 300> data{};
    int at = 0;
    switch (buildFzData(fz_table, data, at)) {
        case FzBlockResult::TooMany:
            memo("Слишком много значений");
            return false;
        case FzBlockResult::NotNumber:
            memo("Значение не число: " + fz_table[static_cast<std::size_t>(at)].line);
            return false;
        case FzBlockResult::Ok:
            break;
    }
    std::array<std::uint16_t, kHeaderWords> header{1, 2, 3, 4};
    const std::array<std::uint16_t, 10> nameWords = packFzName(name);
    std::copy(nameWords.begin(), nameWords.end(), header.begin() + 4);
    const int buf = regmap::buf_param;
    if (!manio::writeBlock(buf, header.data(), kHeaderWords)) {
        memo("Ошибка записи 1");
        return false;
    }
    for (int b = 0; b < 3; ++b) {
        if (!manio::writeBlock(buf + kHeaderWords + 100 * b, data.data() + 100 * b, 100)) {
            memo(platform::Format("Ошибка записи %d", b + 2));
            return false;
        }
    }
    std::uint16_t r = 0;
    if (!fzagCommand(kStore, kStoreWaitMs, r)) return false;
    if (r != kDone) {
        memo(platform::Format("Ошибка записи FZAG %d", r));
        return false;
    }
    if (!restartSensor(manio::kAttempts)) {
        memo("Ошибка записи W25,1");
        return false;
    }
    memo("Waiting for RESET...");
    manPause(kRestartWaitMs);
    ConBroadcast();
    memo("-----   КОНФИГУРАЦИЯ ЗАПИСАНА УСПЕШНО -----");
    memo("FZAG создан из: " + name);
    memo("");
    return true;
}

bool TfmManufacture::fzagCommand(std::uint16_t command, int waitMs, std::uint16_t& result) {
    // A 256 an earlier command left in the result register is not this command's answer.
    const CommandResult r = sensorCommand(command, 0, waitMs > 0 ? manio::manWait(waitMs) : nullptr);
    switch (r.failed) {
        case CommandResult::Failed::Argument:
            memo("Ошибка записи FL_REZ");
            return false;
        case CommandResult::Failed::BeforeCode:
        case CommandResult::Failed::Code:
            memo("Ошибка записи FL_MY");
            return false;
        case CommandResult::Failed::Result:
            memo("Ошибка чтения FL_REZ");
            return false;
        case CommandResult::Failed::Nothing:
            break;
    }
    result = r.value;
    return true;
}

void TfmManufacture::ReadFZ() {
    SetCheckedSilent(cbRFZ, false);
    if (!ConBroadcast()) {
        memo("Ошибка подключения");
        return;
    }
    for (int i = 0; i <= 300; ++i) fz_table[static_cast<std::size_t>(i)] = FzEntry{};
    std::uint16_t r = 0;
    if (!fzagCommand(kLoad, 0, r)) return;
    if (r != kDone) {
        memo("FZAG повреждён или отсутствует");
        return;
    }
    memo("FZAG прочитан с флеши");
    const int buf = regmap::buf_param;
    std::vector<std::uint16_t> data(kReadWords);
    const int counts[3] = {100, 100, 78};
    for (int b = 0; b < 3; ++b) {
        if (!manio::readBlock(buf + kHeaderWords + 100 * b, data.data() + 100 * b, counts[b])) {
            memo(platform::Format("Ошибка чтения buf_param %d", b + 1));
            return;
        }
    }
    const std::vector<std::int32_t> values = decodeFzData(data);
    for (std::size_t i = 0; i < values.size(); ++i) fz_table[i].value = values[i];
    std::uint16_t vn = 0;
    if (!manio::readBlock(regmap::vnum, &vn, 1)) {
        memo("Ошибка чтения VNum");
        return;
    }
    const std::vector<std::string> lines = fzgFileLines(vn, nowText(), values);
    for (std::size_t i = 0; i < values.size(); ++i) fz_table[i].line = lines[i + 1];
    std::array<std::uint16_t, kNameWords> words{};
    if (!manio::readBlock(buf + 4, words.data(), kNameWords)) {
        memo("Ошибка чтения имени файла");
        return;
    }
    const std::string path = (platform::executableDir() / (unpackFzName(words) + "_.fzg")).string();
    std::string error;
    if (!platform::writeTextLines(path, lines, &error)) throw std::runtime_error(error);
    memo(path);
    memo("");
}

void TfmManufacture::DelFZ() {
    SetCheckedSilent(cbDFZ, false);
    if (!ConBroadcast()) memo("Ошибка подключения");
    std::uint16_t r = 0;
    if (!fzagCommand(kErase, 0, r)) return;
    if (r == kDone) {
        memo("FZAG стёрт");
        memo("");
    } else {
        memo("ошибка стирания FZAG");
    }
}
