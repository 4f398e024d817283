// The settings files: configs/Kav.cfg (35 positional lines, then keyword lines), the optional
// DCB flag description configs/uart_flags.txt and the Bluetooth password configs/btpas.txt.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/link_bridge.h"
#include "mainwindow/main_form.h"
#include "mainwindow/settings_lines.h"
#include "mainwindow/settings_text.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "service/prog.h"

namespace fs = std::filesystem;
using platform::StrToIntDef;

namespace {

constexpr int kUartFlagLines = 16;  // 15 described bits and at least one line after them
// Baud codes (baud / 1200) of the COM dialog's speed list, in its order.
constexpr int kBaudCodes[] = {1, 2, 4, 8, 16, 32, 48, 96};
constexpr int kDefaultBaudCode = 8;
constexpr int kHartBaudCode = 1, kBluetoothBaudCode = 96;
constexpr std::uint16_t kDtrBit = 0x10, kXonBit = 0x80, kRtsMask = 0x3000;
constexpr int kRtsShift = 12;
constexpr int kBtpasLimit = 10000;
// When the settings file is missing the search stops at this address.
constexpr int kMissingFileMaxNum = 40;

// The DCB flag bits 0..14 in the order uart_flags.txt describes them.
constexpr const char* kUartFlagNames[] = {
    "binary : ",       "parity : ",       "TxCts : ",          "TxDtr : ",
    "DtrContolL : ",   "DtrContolH : ",   "Drt sensitivity: ", "TxContinueOnXoff : ",
    "OutX : ",         "InX : ",          "ErrorChar : ",      "fNull : ",
    "fRtsControlL : ", "fRtsControlH : ", "fAbortOnError : ",
};

std::string configFile(const char* name) {
    return platform::resolveCaseInsensitive(exesubdir("configs") + "/" + name).string();
}

// A keyword line: the keyword at the start of the line and nothing after it but a number. Only
// lines of that form count, so a folder named ".../fsk_tests" is not the keyword "fsk".
bool keywordLine(const std::string& line, std::string_view key, bool ignoreCase, std::optional<int>& value) {
    const std::string text = platform::Trim(line);
    if (text.size() < key.size()) return false;
    const std::string head = text.substr(0, key.size());
    if (ignoreCase ? !platform::SameText(head, key) : head != key) return false;
    const std::string rest = platform::Trim(text.substr(key.size()));
    value.reset();
    if (rest.empty()) return true;
    std::int32_t n = 0;
    if (!platform::TryStrToInt(rest, n)) return false;
    value = n;
    return true;
}

bool bareKeyword(const std::string& line, std::string_view key) {
    std::optional<int> value;
    return keywordLine(line, key, false, value) && !value;
}

// Reads a settings file beside Kav.cfg. A missing file is no problem; one that is there but is
// no regular file, or cannot be read, fills problem.
bool readSettingsLines(const std::string& file, std::vector<std::string>& lines, std::string& problem) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    std::string error;
    if (platform::readTextLines(file, lines, &error)) return true;
    problem = "skipped: " + error;
    return false;
}

}  // namespace

void TKavCfgMainForm::settingsNotice(const std::string& file, int line, const std::string& what) {
    std::string text = file;
    if (line > 0) text += ", line " + std::to_string(line);
    text += ": " + what;
    if (oplog) oplog->Add(text);
}

void TKavCfgMainForm::readbtpas() {
    std::vector<std::string> lines;
    std::string problem;
    const std::string file = configFile("btpas.txt");
    if (!readSettingsLines(file, lines, problem)) {
        if (!problem.empty()) settingsNotice(file, 0, problem);
        return;
    }
    if (lines.empty()) return;
    const int value = StrToIntDef(platform::Trim(lines[0]), 50000);
    // A password is 0..9999; anything else leaves the one we have.
    if (value >= 0 && value < kBtpasLimit) btpas = static_cast<std::uint16_t>(value);
}

int TKavCfgMainForm::readuartflags() {
    std::vector<std::string> lines;
    std::string problem;
    const std::string file = configFile("uart_flags.txt");
    if (!readSettingsLines(file, lines, problem)) {
        if (!problem.empty()) settingsNotice(file, 0, problem);
        return -1;
    }
    if (lines.size() < kUartFlagLines) return -1;
    int flags = 0;
    for (int bit = 0; bit < static_cast<int>(std::size(kUartFlagNames)); ++bit) {
        const std::string name = platform::LowerCase(kUartFlagNames[bit]);
        const std::string line = platform::LowerCase(lines[bit]);
        if (line.compare(0, name.size(), name) != 0) continue;
        if (line.size() <= name.size()) return -1;
        if (line[name.size()] == '1') flags |= 1 << bit;
    }
    if (fmCom.get()) fmCom->btfromfile->setVisible(true);
    return flags;
}

void TKavCfgMainForm::syncbaudcombo() {
    if (!fmCom.get()) return;
    for (int i = 0; i < static_cast<int>(std::size(kBaudCodes)); ++i)
        if (kBaudCodes[i] == com_par.fl_spd) fmCom->cbBaud->setCurrentIndex(i);
}

void TKavCfgMainForm::savecfg() {
    // Setting the controls from the file must not write the file back half read.
    if (reading_cfg_) return;
    std::vector<std::string> lines = settings_lines::write(*this);
    if (mm485->isChecked()) {
        lines.push_back("rs485");
    } else if (mmhart->isChecked()) {
        lines.push_back("fsk");
    } else if (mmbt->isChecked()) {
        lines.push_back("bluetooth");
    }
    lines.push_back("baud " + std::to_string(com_par.fl_spd));
    lines.push_back("dtr " + std::to_string(com_par.flags & kDtrBit));
    // The RTS control mode (0..3), so that the reader restores exactly these bits.
    lines.push_back("rts " + std::to_string((com_par.flags & kRtsMask) >> kRtsShift));
    lines.push_back("xon " + std::to_string(com_par.flags & kXonBit));
    lines.push_back(cbHiSpd->isChecked() ? "HiSpd 1" : "HiSpd 0");

    const std::string file = configFile("Kav.cfg");
    std::string error;
    if (!platform::writeTextLines(file, lines, &error)) {
        platform::showMessage(msg(msgno::kFileWriteError) + " " + file + (error.empty() ? "" : "\n" + error),
                              {}, platform::DialogKind::Error);
    }
}

// What a missing (or unreadable) settings file leaves: RS-485, the COM dialog at 9600 Bd, even
// parity and two stop bits, a short search, the logs folder for photos. The link stays.
static void applyMissingFileDefaults(TKavCfgMainForm& f) {
    f.mm485->setChecked(true);
    if (fmCom.get()) {
        fmCom->cbBaud->setCurrentIndex(3);
        fmCom->cbanycom->setChecked(fl_anycom);
        fmCom->cbrereadcfg->setChecked(fl_rereadcfg);
        fmCom->cbParity->setCurrentIndex(2);
        fmCom->cbStopbit->setCurrentIndex(1);
    }
    if (dev_link) dev_link->MaxNum = static_cast<std::uint8_t>(kMissingFileMaxNum);
    const QString logs = QString::fromStdString(exesubdir("logs"));
    f.DirEd->InitialDir = logs;
    f.DirEd->setText(logs);
    f.ODOpenFot.InitialDir = logs;
    dir_fot = logs.toStdString();
}

void TKavCfgMainForm::readKavCfg() {
    const std::string file = configFile("kav.cfg");
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        applyMissingFileDefaults(*this);
        return;
    }
    std::vector<std::string> lines;
    std::string error;
    if (!platform::readTextLines(file, lines, &error)) {
        // The start-up goes on with the defaults; the command line still runs.
        settingsNotice(file, 0, "cannot be read, defaults used: " + error);
        applyMissingFileDefaults(*this);
        return;
    }
    reading_cfg_ = true;
    if (!lines.empty()) {
        uart_flags = readuartflags();
        for (const auto& line : lines) {
            applyKeywordLine(line);
            // A valid uart_flags.txt outweighs the xon, dtr and rts lines.
            if (uart_flags >= 0) com_par.flags = static_cast<std::uint16_t>(uart_flags & 0xFFFF);
        }
    }
    readPositionalLines(lines, file);
    reading_cfg_ = false;
}

void TKavCfgMainForm::applyKeywordLine(const std::string& line) {
    std::optional<int> value;
    if (keywordLine(line, "hispd", true, value) && value && (*value == 0 || *value == 1))
        cbHiSpd->setChecked(*value == 1);
    if (keywordLine(line, "xon", false, value) && value.value_or(0) > 0) com_par.flags |= kXonBit;
    if (keywordLine(line, "dtr", false, value) && value.value_or(0) > 0) com_par.flags |= kDtrBit;
    if (keywordLine(line, "rts", false, value) && value.value_or(0) > 0) {
        // 1..3 is the mode the writer stores; any other positive value (older files stored the
        // 0x2000 bit) means the toggle mode the port dialog sets.
        const int mode = *value <= 3 ? *value : 3;
        com_par.flags |= static_cast<std::uint16_t>(mode << kRtsShift);
    }
    struct Interface {
        const char* keyword;
        std::uint8_t contype;
        QAction* item;
        std::uint16_t baudCode;
    };
    const Interface interfaces[] = {
        {"rs485", 0, mm485, kDefaultBaudCode},
        {"fsk", 1, mmhart, kHartBaudCode},
        {"bluetooth", 2, mmbt, kBluetoothBaudCode},
    };
    for (const auto& i : interfaces) {
        if (!bareKeyword(line, i.keyword)) continue;
        com_contype = i.contype;
        i.item->setChecked(true);
        com_par.fl_spd = i.baudCode;
        if (fmCom.get()) fmCom->cbBaud->setEnabled(i.contype != 1);
        if (dev_link) {
            dev_link->fl_fsk = i.contype == 1 ? 1 : 0;
            dev_link->fl_bt = i.contype == 2 ? 1 : 0;
        }
    }
    if (keywordLine(line, "baud", false, value))
        com_par.fl_spd = static_cast<std::uint16_t>(value.value_or(8));
    if (std::find(std::begin(kBaudCodes), std::end(kBaudCodes), com_par.fl_spd) == std::end(kBaudCodes))
        com_par.fl_spd = kDefaultBaudCode;
}
