// The current output's calibration against the calibration board at address 254, and the
// set-current field of the start-up page.
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <filesystem>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace {

constexpr int kBoardAddress = 254;
constexpr std::uint16_t kCode4Min = 5001, kCode4Max = 5999, kCode18Min = 55001, kCode18Max = 59999;
// The board's codes stand for these currents (uA).
constexpr int kBoardLow = 3996, kBoardHigh = 18002;
constexpr std::uint16_t kLowPoint = 4000, kHighPoint = 18000;
constexpr int kLimitUa = 100;              // the output's largest allowed error at either point
constexpr std::uint16_t kDeadLoop = 1000;  // a loop that carries no current reads below this
constexpr int kSettleMs = 7000;            // the output settles and the board's reading with it
constexpr int kReadings = 10, kReadingPauseMs = 200;

bool connectBoard() {
    if (!dev_link) return false;
    manio::search(dev_link->ncom0, kBoardAddress, manio::kWhoProduction);
    return dev_link->t_connect >= 2;
}
int halvesUp(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}

}  // namespace

bool parseCurCode(const std::vector<std::string>& lines, int board, std::uint16_t& code4,
                  std::uint16_t& code18) {
    if (lines.size() < 2 || board < 1 || board > 2) return false;
    std::vector<std::string> items;
    std::string item;
    for (char c : lines[static_cast<std::size_t>(board - 1)] + " ") {
        if (c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (items.size() != 2) return false;
    const std::int32_t c4 = platform::StrToIntDef(items[0], 0), c18 = platform::StrToIntDef(items[1], 0);
    if (c4 < kCode4Min || c4 > kCode4Max || c18 < kCode18Min || c18 > kCode18Max) return false;
    code4 = static_cast<std::uint16_t>(c4);
    code18 = static_cast<std::uint16_t>(c18);
    return true;
}

int boardCodeToUa(double code, std::uint16_t code4, std::uint16_t code18) {
    const double e = static_cast<double>(kBoardHigh - kBoardLow) / (code18 - code4);
    const double f = kBoardLow - code4 * e;
    return halvesUp(code * e + f);
}

bool currentWithinLimits(int cur4, int cur18) {
    return std::abs(cur4 - kLowPoint) <= kLimitUa && std::abs(cur18 - kHighPoint) <= kLimitUa;
}

bool ReadCurCode(std::uint16_t& code4, std::uint16_t& code18) {
    std::uint16_t board = 0;
    if (!connectBoard() || !manio::read(regmap::znum, board)) {
        platform::showMessage("Ошибка подключения к плате калибровки.");
        return false;
    }
    if (board != 1 && board != 2) {
        platform::showMessage(platform::Format("znum=%d; недопустимый номер калибровочной платы", board));
        return false;
    }
    const std::string path = exesubdir("configs") + "/curcode.txt";
    std::vector<std::string> lines;
    if (std::filesystem::exists(path) && !platform::readTextLines(path, lines))
        platform::showMessage("ERROR: ..\\configs\\curcode.txt");
    if (!parseCurCode(lines, board, code4, code18)) {
        platform::showMessage(platform::Format("Error: check \"%s\"", path));
        return false;
    }
    return true;
}

bool TfmManufacture::GetTok() {
    std::uint16_t code4 = 0, code18 = 0;
    if (!ReadCurCode(code4, code18)) return false;
    memo("Снятие токов начато...");
    if (!ConBroadcast()) {
        memo("Не удалось связвться с датчиком");
        return false;
    }
    const std::pair<int*, std::pair<std::uint16_t, const char*>> neutral[] = {
        {&regmap::cur4, {kLowPoint, "Не удалось записать cur4"}},
        {&regmap::cur18, {kHighPoint, "Не удалось записать cur18"}},
        {&regmap::fl_calc_cur, {1, "Не удалось записать в fl_calc_cur (460) = 1"}},
        {&regmap::set_current, {kLowPoint, "Не удалось записать в set_current (488) = 4000"}}};
    for (const auto& [reg, what] : neutral) {
        if (!manio::write(*reg, what.first)) {
            memo(what.second);
            return false;
        }
    }
    if (!connectBoard()) {
        memo("Не удалось связвться со стендом");
        return false;
    }
    std::uint16_t k = 0;
    if (!manio::read(regmap::kod_b, k)) {
        memo("Не удалось считать kod_b (421)");
        ConBroadcast();
        return false;
    }
    if (k < kDeadLoop) {
        memo("Токовый выход неисправен");
        ConBroadcast();
        return false;
    }
    const auto meanCode = [&](int& mean) {
        int sum = 0;
        for (int i = 0; i < kReadings; ++i) {
            if (i > 0) manPause(kReadingPauseMs);
            if (!manio::read(regmap::kod_b, k)) {
                memo("Не удалось считать в kod_b (421)");
                return false;
            }
            sum += k;
        }
        mean = halvesUp(static_cast<double>(sum) / kReadings);
        return true;
    };
    manPause(kSettleMs);
    int kod4 = 0, kod18 = 0;
    if (!meanCode(kod4)) return false;
    if (!ConBroadcast()) {
        memo("Не удалось связвться с датчиком");
        return false;
    }
    if (!manio::write(regmap::set_current, kHighPoint)) {
        memo("Не удалось записать в set_current (488) = 18000");
        return false;
    }
    manPause(kSettleMs);
    if (!connectBoard()) {
        memo("Не удалось связаться со стендом");
        return false;
    }
    if (!meanCode(kod18)) return false;
    // Whatever answers after a failed reconnect is the board, which must not receive the
    // sensor's calibration.
    if (!ConBroadcast()) {
        memo("Не удалось связвться с датчиком");
        return false;
    }
    const int cur4 = boardCodeToUa(kod4, code4, code18), cur18 = boardCodeToUa(kod18, code4, code18);
    memo(platform::Format("CUR4 = %d;", cur4));
    memo(platform::Format("CUR18 = %d;", cur18));
    if (!currentWithinLimits(cur4, cur18)) {
        memo("ТОКОВЫЙ ВЫХОД НЕ ИСПРАВЕН");
        return false;
    }
    if (!manio::write(regmap::cur4, static_cast<std::uint16_t>(cur4))) {
        memo("Ошибка записи cur4");
        return false;
    }
    if (!manio::write(regmap::cur18, static_cast<std::uint16_t>(cur18))) {
        memo("Ошибка записи cur18");
        return false;
    }
    if (!Form7 || Form7->sbp() != 0) {
        memo("Ошибка сохранения");
        return false;
    }
    const std::string path = unitFolder() + "/cur.txt";
    std::string error;
    if (!platform::writeTextLines(path, {std::to_string(cur4), std::to_string(cur18)}, &error)) {
        memo("Error open file: " + path);
        return false;
    }
    memo("Done!");
    return true;
}

void TfmManufacture::setCurrent(std::uint16_t value) {
    if (manio::write(regmap::set_current, value)) {
        memo(platform::Format("Set current = %d", value));
    } else {
        memo("Communication error");
    }
}

void TfmManufacture::edsetcurEnter() {
    edsetcur->clear();
}

void TfmManufacture::edsetcurKeyPress(char16_t& key) {
    if ((key >= u'0' && key <= u'9') || key == platform::kBackspace) return;
    if (key != platform::kEnter) {
        key = 0;
        return;
    }
    key = 0;
    const std::string text = edsetcur->text().toStdString();
    const std::int32_t v = text.empty() ? 0 : platform::StrToIntDef(text, -1);
    // The register holds 16 bits: a larger current would be written as another one.
    if (v < 0 || v > 0xFFFF) {
        platform::showMessage("Value must belong to range 0..65535");
        return;
    }
    if (v == 0 && !rbi0->isChecked()) {
        rbi0->setChecked(true);
        rbi0Click();
        return;
    }
    setCurrent(static_cast<std::uint16_t>(v));
}
