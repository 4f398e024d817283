// The monitor's periodic journal: its timer and the labels that show the journal and the periodic
// snapshots running.
#include <QAbstractButton>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"

using platform::ui::named;

namespace {
// Runs a periodic timer that records device readings to text files, plus two menu actions that
// work over saved snapshot files. Each tick of TGur goes to one of two writers. If LoadSensorList
// found a sensor list, WriteTrendLogs appends one line per listed address to
// logs/trend_<address>.txt. Otherwise WriteJournal appends one line to d<nd0>.txt. The state they
// share is sensor_list, trendStarted_, the busy flag fl_gurbusy, dev_link and fot_file.
// mmFotTrendClick and mmDevsClick reuse fot_file to walk snapshot files, and mmDevsClick restores
// its folder afterwards.
constexpr std::size_t kMaxListedSensors = 250;
constexpr int kHartJournalMs = 5000;
// The journal's first interval, until the view options set their own.
constexpr int kJournalIntervalMs = 10000;
// Once dev_link->link_err passes this count, WriteJournal stops reading and starts tcon instead.
constexpr int kJournalLinkErrors = 50;
// Words 0 and 1 the distance in tenths of a millimetre, word 12 the height it is taken from.
constexpr std::uint16_t kJournalRegs = 19;
// A trend file from an earlier run is continued as if the whole list were written out again:
// its lines end in CR LF in the program's code page. Appending to a file whose last line has no
// end, or that was edited with other line ends, would run the first record into that line or
// mix the two forms, so such a file is written out whole once before the first record goes on.
void continueTrendFile(const std::filesystem::path& file) {
    // An unreadable or empty file is left alone, since there is no earlier line to join or
    // mismatch.
    std::string bytes;
    if (!platform::readFileBytes(file, bytes) || bytes.empty()) return;
    // Every CR must be followed by LF and every LF preceded by CR. For example, "a\nb\r\n" fails
    // at the bare LF, and "a\r\nb" fails because it does not end in CR LF.
    bool clean = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
    bool high = false;
    for (std::size_t i = 0; i < bytes.size() && clean; ++i) {
        const char c = bytes[i];
        high = high || static_cast<unsigned char>(c) >= 0x80;
        if (c == '\r') clean = i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (c == '\n') clean = i > 0 && bytes[i - 1] == '\r';
    }
    // A clean file is kept only if it has no high bytes, or its high bytes do not read as UTF-8;
    // otherwise it is rewritten.
    if (clean && !(high && platform::looksLikeUtf8(bytes))) return;
    std::vector<std::string> lines;
    if (platform::readTextLines(file, lines)) platform::writeTextLines(file, lines);
}

}  // namespace

// Only creates the timer and sets its interval; nothing here starts it. The labels belong to GB1
// when that box exists, else to the form, and placeBoxes runs once they exist.
void TForm7::createJournalControls() {
    TGur = new QTimer(this);
    TGur->setInterval(kJournalIntervalMs);
    QWidget* host = GB1 != nullptr ? static_cast<QWidget*>(GB1) : this;
    lbgur = named(new QLabel(QString::fromUtf8("Тренд"), host), "lbgur");
    lbgur->resize(60, 16);
    lbgur->hide();
    lbfot = named(new QLabel(QStringLiteral(" *.FOT"), host), "lbfot");
    lbfot->resize(60, 16);
    lbfot->hide();
    QObject::connect(TGur, &QTimer::timeout, this, [this] { TGurTimer(); });
    placeBoxes();
}

// Clearing trendStarted_ makes the next trend pass check each file again and write a header to new
// ones. If the file is missing, the list stays all zero and the timer takes the journal branch.
void TForm7::LoadSensorList() {
    sensor_list.fill(0);
    trendStarted_.fill(false);
    std::vector<std::string> lines;
    if (!platform::readTextLines(exesubdir("configs") + "/sensor_list.txt", lines)) return;
    const std::size_t n = std::min<std::size_t>(lines.size(), kMaxListedSensors);
    for (std::size_t i = 0; i < n; ++i) {
        bool ok = false;
        const int v = QString::fromStdString(lines[i]).trimmed().toInt(&ok);
        // Unparsable lines become 0 and are skipped later. Values wrap to 8 bits, so 300 is stored
        // as 44.
        sensor_list[i] = static_cast<std::uint8_t>(ok ? v : 0);
    }
}

// fl_gurbusy makes a tick that arrives while another is still running return at once.
void TForm7::TGurTimer() {
    if (fl_gurbusy != 0) return;
    fl_gurbusy = -1;
    if (sensor_list[0] != 0 && dev_link != nullptr) {
        if (dev_link->t_connect == 0) {
            // Only while not connected: each listed address is tried in turn until t_connect
            // reaches 2.
            for (std::size_t i = 0; i <= kMaxListedSensors && dev_link->t_connect != 2; ++i)
                if (sensor_list[i] != 0)
                    dev_link->sconnect(ncom_sel, sensor_list[i], tcol::SearchMode::Search, 0, 0);
        }
        if (dev_link->t_connect >= 2) WriteTrendLogs();
    } else if (dev_link != nullptr && dev_link->t_connect >= 1) {
        // With fl_fsk set, the interval is raised to at least 5000 ms and never lowered here.
        if (dev_link->fl_fsk > 0 && TGur->interval() < kHartJournalMs) TGur->setInterval(kHartJournalMs);
        const int r = WriteJournal();
        // Only the append failure (2) reaches the log; skipped or failed reads return 0.
        if (r != 0) dev_link->logline("Error writing journal " + std::to_string(r));
    }
    fl_gurbusy = 0;
}

int TForm7::WriteJournal() {
    if (dev_link == nullptr || dev_link->t_connect < 1) return 0;
    if (dev_link->link_err > kJournalLinkErrors) {
        if (tcon != nullptr) tcon->start();
        return 0;
    }
    // While fot_file->reg is 4, nothing is journalled and the label is hidden.
    if (fot_file != nullptr && fot_file->reg == 4) {
        lbgur->hide();
        return 0;
    }
    lbgur->show();
    std::array<std::uint16_t, kJournalRegs> w{};
    if (ReadRegs(0, kJournalRegs, w.data(), 20, -1) != 0) return 0;
    // The two words join high word first. For example, w[0]=0 and w[1]=12345 give 1234.5, and with
    // w[12]=3000 the level is 1765.5; a negative level is clamped to 0.
    const double dist = (w[0] * 65536.0 + w[1]) / 10.0;
    const double level = std::max(w[12] - dist, 0.0);
    const QDateTime now = QDateTime::currentDateTime();
    const std::string record = now.toString(QStringLiteral("dd.MM.yyyy\thh:mm:ss")).toStdString() + "\t|" +
                               platform::Format("%8.1f%s|%8.1f%s| KavCfg", level, "\t", dist, "\t");
    const std::filesystem::path file =
        std::filesystem::path(fot_file != nullptr ? fot_file->path : std::string(".")) /
        ("d" + std::to_string(dev_link->nd0) + ".txt");
    std::vector<std::string> lines;
    std::error_code ec;
    // The header goes only into a new file; if the existence check fails, the file is treated as
    // new.
    if (!std::filesystem::exists(file, ec)) lines.push_back("Date    Time  |Level (mm.)| Dist (mm.)| State");
    lines.push_back(record);
    return platform::appendTextLines(file, lines) ? 0 : 2;
}

void TForm7::WriteTrendLogs() {
    const std::string dir = exesubdir("logs");
    for (std::size_t i = 0; i <= kMaxListedSensors; ++i) {
        const int a = sensor_list[i];
        // Addresses outside 1..250, including the zeros from unreadable lines, are skipped.
        if (a < 1 || a > static_cast<int>(kMaxListedSensors)) continue;
        const std::filesystem::path file = dir + platform::Format("/trend_%d.txt", a);
        std::vector<std::string> lines;
        // Records are appended: rewriting the day's whole file at every tick grew without bound.
        std::error_code ec;
        // The file is checked, and then continued or given a header, only on the first pass per
        // address after LoadSensorList.
        if (!trendStarted_[static_cast<std::size_t>(a)]) {
            if (std::filesystem::exists(file, ec))
                continueTrendFile(file);
            else
                lines.push_back("Date    Time  | Dist (mm.)| Level (mm.)| Reset | Sum1  | State");
        }
        trendStarted_[static_cast<std::size_t>(a)] = true;
        double dist = 0.0, level = 0.0;
        int reset = 0, sum = 0;
        std::uint16_t w[2] = {0, 0};
        bool ok = ReadRegs(static_cast<std::uint16_t>(regmap::l_dist), 2, w, 2, a) == 0;
        if (ok) dist = (w[0] * 65536.0 + w[1]) / 10.0;
        // Reads stop at the first failure, so the values not yet read stay 0 and the line ends
        // "con err".
        ok = ok && ReadRegs(static_cast<std::uint16_t>(regmap::l_level), 2, w, 3, a) == 0;
        if (ok) level = (w[0] * 65536.0 + w[1]) / 10.0;
        ok = ok && ReadRegs(static_cast<std::uint16_t>(regmap::run_count), 1, w, 3, a) == 0;
        if (ok) reset = w[0];
        // A non-positive regmap::sum1 means there is no sum register, and Sum1 stays 0.
        if (ok && regmap::sum1 > 0) {
            ok = ReadRegs(static_cast<std::uint16_t>(regmap::sum1), 1, w, 3, a) == 0;
            if (ok) sum = w[0];
        }
        const QDateTime now = QDateTime::currentDateTime();
        lines.push_back(now.toString(QStringLiteral("dd.MM.yyyy\thh:mm:ss")).toStdString() + "\t| " +
                        platform::Format("%8.1f\t|%8.1f\t|%6d\t|%6d\t| ", dist, level, reset, sum) +
                        (ok ? "ok" : "con err"));
        // Failures are reported only when oplog exists; the address stays marked started either
        // way.
        if (std::string error; !platform::appendTextLines(file, lines, &error) && oplog)
            oplog->Add("Trend not written: " + error);
    }
}

// Progress goes straight onto the status bar: through the message queue each step would wait its
// turn and show long after the work it reports was done.
void TForm7::putProgress(const std::string& text) {
    SB1->setText(QString::fromStdString(text));
}

// Rebuilds trend.txt from scratch out of every snapshot reachable from firstIndex, overwriting any
// earlier one.
void TForm7::mmFotTrendClick() {
    if (fot_file == nullptr) return;
    std::vector<std::string> lines{"Date    Time  |Level (mm.)| Dist (mm.)| State"};
    fot_file->SearchFot();
    int ind = fot_file->firstIndex;
    // The walk ends on an index out of range or missing from FotList, or when NextFot returns the
    // same index.
    while (ind >= 0 && ind < fot_file->maxfot && fot_file->FotList.count(ind) != 0) {
        // Progress is shown at indices 0, 1000, 2000 and so on, and events are processed so the
        // window keeps drawing.
        if (ind % 1000 == 0) {
            putProgress(platform::Format("Trend... zap%d.fot", ind));
            platform::processMessages();
        }
        if (fot_file->LoadFromFile(ind) == 0) {
            // The level is the height parameter minus the snapshot's distance; snapshots that fail
            // to load add no line.
            const double level = fot_file->parWord(regmap::height) - fot_file->dalnost;
            lines.push_back(
                fot_file->FDateTime + "\t|" +
                platform::Format("%8.1f%s|%8.1f%s| KavCfg", level, "\t", fot_file->dalnost, "\t"));
        }
        fot_file->FIndex = ind;
        const int next = fot_file->NextFot();
        if (next == ind) break;
        ind = next;
    }
    const std::filesystem::path file = std::filesystem::path(fot_file->path) / "trend.txt";
    if (!platform::writeTextLines(file, lines)) platform::showMessage(msg(msgno::kFileWriteError));
}

// Collects one line per distinct device found in zap*.fot files under the current folder tree into
// Devices.txt, sorted.
void TForm7::mmDevsClick() {
    if (fot_file == nullptr) return;
    std::string folder = fot_file->path;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // Loading walks the snapshot object through every subfolder; the operator's folder comes
    // back afterwards, or later saves would land in the last subfolder visited.
    const std::string saved = fot_file->path;
    std::vector<std::string> list;
    const std::string output = folder + "/Devices.txt";
    DevList(folder, output, list);
    fot_file->SetPath(saved);
    fot_file->SearchFot();
    std::sort(list.begin(), list.end());
    platform::writeTextLines(output, list);
    platform::showMessage(folder);
}

// Recurses depth-first in sorted entry order, so the file order is repeatable; the path is shown
// as progress.
void TForm7::DevList(const std::string& path, const std::string& output, std::vector<std::string>& list) {
    putProgress(path);
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) entries.push_back(e);
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
        if (e.is_directory(ec)) {
            DevList(e.path().string(), output, list);
            continue;
        }
        std::string name = e.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const auto dot = name.find('.');
        // The name, lowercased, must contain "zap", and the text after its first dot must start
        // with "fot". Both "zap12.fot" and "zap12.fot.bak" pass; "a.zap.fot" does not.
        if (name.find("zap") == std::string::npos || dot == std::string::npos ||
            name.compare(dot + 1, 3, "fot") != 0)
            continue;
        if (fot_file->LoadFromFile(e.path().string()) != 0) continue;
        // Only reg 9 snapshots with a nonzero first per value and a vnum parameter are listed.
        if (fot_file->reg != 9 || fot_file->per.empty() || fot_file->per[0] == 0 ||
            !fot_file->hasPar(regmap::vnum))
            continue;
        std::string line =
            platform::Format("Zn%6d; Vn%6d; %s | ", fot_file->per[0], fot_file->parWord(regmap::vnum), path);
        if (fot_file->hasPar(regmap::tip)) line += getdevname(fot_file->parWord(regmap::tip));
        // Identical lines, such as the same device in the same folder, are listed once.
        if (std::find(list.begin(), list.end(), line) != list.end()) continue;
        list.push_back(line);
        // The output is rewritten after each new line, so it always holds everything found so far.
        platform::writeTextLines(output, list);
        platform::processMessages();
    }
}
