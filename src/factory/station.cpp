/*
 * Implements the station: the scaled pause and time stamp, and Station's routing of run lines,
 * report files, snapshots and unit folders. log writes to the operation log when there is one,
 * else to the memo, and replaceLast deletes from that same target before logging again. rep_add
 * reads an existing report whole and writes it back with the new lines appended. Folder paths go
 * from modelFolder through Get_Dir to unitDir; unitFolder also makes the folder on disk.
 */
#include "factory/station.h"

#include <QDateTime>
#include <filesystem>
#include <stdexcept>

#include "factory/man_tables.h"
#include "link/devtypes.h"
#include "link/tlog.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/log_view.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

// With pump the message pump runs even for a scaled 0, so a STOP click is seen; without it a
// scaled 0 skips the wait.
void manPause(int ms, bool pump) {
    const int scaled = platform::scaledMs(ms);
    if (pump) {
        platform::pauseWithMessages(scaled);
    } else if (scaled > 0) {
        platform::preciseWaitMs(scaled);
    }
}

std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

namespace factory {

namespace {
// A station without a monitor: nothing is saved and nothing captured.
class NoMonitor final : public MonitorFace {
public:
    // 1 means the save to flash is never reported as done.
    int sbp() override { return 1; }
    bool DoFot(int) override { return false; }
    bool fl_FotView() const override { return false; }
    void SearchFiltr(int, std::uint8_t, bool) override {}
    TFotFile* snapshot() override { return nullptr; }
};
}  // namespace

// dropIf is stopped(), so a STOP raised while the echo comes in drops the shot; a false result
// without a drop is Failed, as with NoMonitor's default overload.
Station::Shot Station::takeShot(int index) {
    bool dropped = false;
    if (monitor().DoFot(
            index, [this] { return stopped(); }, dropped))
        return Shot::Filed;
    return dropped ? Shot::Dropped : Shot::Failed;
}

MonitorFace& Station::monitor() {
    static NoMonitor none;
    return monitor_ ? *monitor_ : none;
}

// With neither an operation log nor a memo the line goes nowhere.
void Station::log(const std::string& line) {
    if (oplog) {
        oplog->Add(line);
    } else if (memo_) {
        memo_->Add(line);
    }
}

void Station::memo(const std::string& line) {
    if (memo_) memo_->Add(line);
}

void Station::replaceLast(const std::string& line) {
    if (oplog) {
        oplog->DelLust();
    } else if (memo_ && memo_->GetCount() > 0) {
        memo_->Delete(memo_->GetCount() - 1);
    }
    log(line);
}

void Station::replaceMemoLast(const std::string& line) {
    if (!memo_) return;
    if (memo_->GetCount() > 0) memo_->Delete(memo_->GetCount() - 1);
    memo_->Add(line);
}

// A window's own indicator takes over completely; the memo is not touched then.
void Station::logwait(bool on) {
    if (waitIndicator_) {
        waitIndicator_(on);
        return;
    }
    if (on) {
        memo("Waiting...");
        return;
    }
    if (!memo_) return;
    // Only a last line holding "Waiting..." is removed, so a line added after it leaves it in the
    // memo.
    const int last = memo_->GetCount() - 1;
    if (last >= 0 && memo_->Get(last).find("Waiting...") != std::string::npos) memo_->Delete(last);
}

void Station::rep_add(const std::string& path, const std::vector<std::string>& added, int nr,
                      const std::string& name) {
    // An empty path writes nothing.
    if (path.empty()) return;
    std::error_code ec;
    const fs::path folder = platform::resolveCaseInsensitive(path);
    if (!fs::is_directory(folder)) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) throw std::runtime_error("Coud not create " + path);
    }
    // With name "report", nr 0 gives <folder>/report.txt and nr 3 gives <folder>/report3.txt.
    const std::string file = nr == 0 ? platform::Format("%s/%s.txt", folder.string(), name)
                                     : platform::Format("%s/%s%d.txt", folder.string(), name, nr);
    const fs::path found = platform::resolveCaseInsensitive(file);
    std::vector<std::string> lines;
    // A report that is there but cannot be read is a file error pending: written whole with the
    // new line alone it would lose every line before it, so nothing is written.
    if (fs::exists(found, ec) && !platform::readTextLines(found, lines))
        throw std::runtime_error("Access denied " + file);
    lines.insert(lines.end(), added.begin(), added.end());
    std::string error;
    if (!platform::writeTextLines(found, lines, &error)) throw std::runtime_error("Access denied " + file);
}

void Station::step(const std::string& label) const {
    if (showStep) showStep(label);
}

void Station::progress(int percent) const {
    if (showProgress) showProgress(percent);
}

// Empty for a code that is not valid or whose row lies past modelFolders.
std::string Station::modelFolder(int devType) const {
    // A code outside the table has no folder.
    const int row = validModelCode(devType) ? getdevindexbycode(devType) : -1;
    return row >= 0 && row < static_cast<int>(modelFolders.size())
               ? modelFolders[static_cast<std::size_t>(row)]
               : std::string();
}

std::string Station::Get_Dir(const std::string& root, const std::string& dir, std::uint16_t VN, int Action,
                             int range, int DevType, int U, int R, int) const {
    return unitDir(root, dir, VN, Action, range, modelFolder(DevType), U, R, experiment && experiment());
}

std::string Station::unitFolder() const {
    // Action 4 gives <man_dir>/<model folder>/<man_vnum>.
    const std::string dir = Get_Dir(run.man_dir, "", run.man_vnum, 4, 0, run.man_tip, 0, 0);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw std::runtime_error("Coud not create " + dir);
    return dir;
}

std::string unitDir(const std::string& root, const std::string& dir, std::uint16_t VN, int Action, int range,
                    const std::string& type, int U, int R, bool experiment) {
    std::string base = root;
    if (base.empty() || base.back() != '/') base += '/';
    // Example: root "/data", dir "okno", VN 12, Action 2, range 2, type "M" give
    // "/data/M/12/okno2"; Action 1 in an experiment with U 5, R 3 gives "/data/okno/u5/r3".
    const std::string suffix = range == 2 && (dir == "okno" || dir == "patr" || dir == "oslo") ? "2" : "";
    switch (Action) {
        case 1:
            if (experiment) return platform::Format("%s%s/u%d/r%d", base, dir, U, R);
            return platform::Format("%s%s/%d/%s%s/u%d/r%d", base, type, VN, dir, suffix, U, R);
        case 2:
        case 10:
        case 14:
            return platform::Format("%s%s/%d/%s%s", base, type, VN, dir, suffix);
        case 4:
        case 22:
            return platform::Format("%s%s/%d", base, type, VN);
        case 17:
            return base + type;
        // An Action not listed gives the root with its trailing slash.
        default:
            return base;
    }
}

}  // namespace factory
