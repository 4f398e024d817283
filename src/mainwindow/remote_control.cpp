// The remote-control file kav.cmd beside the program: a line with "close" in it ends the
// configuring copy.
#include "mainwindow/remote_control.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "link/tlog.h"
#include "mainwindow/cmdline.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/end_signals.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/run_later.h"

namespace fs = std::filesystem;

namespace remotectrl {

std::function<bool(const fs::path&, std::string&)> removeFile = [](const fs::path& p, std::string& error) {
    std::error_code ec;
    if (fs::remove(p, ec)) return true;
    error = ec ? ec.message() : "not removed";
    return false;
};

std::function<bool(QFileSystemWatcher&, const QString&)> watchFolder =
    [](QFileSystemWatcher& watcher, const QString& folder) { return watcher.addPath(folder); };

}  // namespace remotectrl

namespace {

// When this copy started: a close file older than that may be one an earlier copy could not
// delete.
const fs::file_time_type programStart = fs::file_time_type::clock::now();
// The stale close file last reported, so it is logged once and not every second.
fs::file_time_type reportedStale{};
// What kav.cmd was when it was last found to be something other than a file (a pipe, a link to a
// device), so that each such finding is said once and not every second.
fs::file_type reportedSpecial = fs::file_type::none;

std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

bool hasCloseLine(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        if (platform::LowerCase(line).find("close") != std::string::npos) return true;
    return false;
}

}  // namespace

void TKavCfgMainForm::TRemotectrlTimer() {
    // Only the configuring copy obeys the file: a viewer that took it would end itself and leave
    // the configuring copy running.
    if (fl_viewmode) return;
    const fs::path path = platform::resolveCaseInsensitive(platform::executableDir() / "kav.cmd");
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    // A pipe is never opened (it would wait for a writer), a device never read (it may not end).
    const fs::file_type type = fs::status(path, ec).type();
    const bool special = type == fs::file_type::fifo || type == fs::file_type::character ||
                         type == fs::file_type::block || type == fs::file_type::socket;
    if (special) {
        if (type != reportedSpecial && oplog)
            oplog->Add(nowText() + " kav.cmd is not a regular file, skipped");
        reportedSpecial = type;
        return;
    }
    reportedSpecial = fs::file_type::none;
    std::vector<std::string> lines;
    if (!platform::readTextLines(path, lines)) {
        if (oplog) oplog->Add(nowText() + " Error open kav.cmd");
        return;
    }
    if (!hasCloseLine(lines)) return;
    const auto written = fs::last_write_time(path, ec);
    std::string error;
    if (!remotectrl::removeFile(path, error)) {
        // A close file that stays would end every later start as well; only one written while
        // this copy runs ends it.
        if (!ec && written < programStart) {
            if (written != reportedStale && oplog)
                oplog->Add(nowText() + " kav.cmd cannot be deleted (" + error + "), its close is ignored");
            reportedStale = written;
            return;
        }
        if (oplog) oplog->Add(nowText() + " kav.cmd cannot be deleted: " + error);
    }
    releaseInstanceSlot();
    endProgram();
}

void TKavCfgMainForm::startRemoteControl() {
    stopRemoteControl();
    remoteWatch_ = new QFileSystemWatcher(this);
    connect(remoteWatch_, &QFileSystemWatcher::directoryChanged, this, &TKavCfgMainForm::remoteFolderChanged);
    connect(remoteWatch_, &QFileSystemWatcher::fileChanged, this, &TKavCfgMainForm::remoteFolderChanged);
    if (!remotectrl::watchFolder(*remoteWatch_, QString::fromStdString(platform::executableDir().string()))) {
        // No change notification for this folder (the watch limit reached, a file system that gives
        // none): the file is looked at every second instead.
        delete remoteWatch_;
        remoteWatch_ = nullptr;
        TRemotectrl->start();
        return;
    }
    // A kav.cmd that is there already is acted on as soon as the message loop runs.
    platform::runLater(this, [this] { remoteFolderChanged(); });
}

void TKavCfgMainForm::stopRemoteControl() {
    TRemotectrl->stop();
    delete remoteWatch_;
    remoteWatch_ = nullptr;
}

std::vector<std::string> TKavCfgMainForm::remoteWatchedPaths() const {
    std::vector<std::string> paths;
    if (!remoteWatch_) return paths;
    for (const QString& p : remoteWatch_->directories() + remoteWatch_->files())
        paths.push_back(p.toStdString());
    return paths;
}

void TKavCfgMainForm::remoteFolderChanged() {
    if (!remoteWatch_) return;
    if (remoteWatch_->directories().isEmpty()) {
        // The folder went (its watch with it) or was replaced: the one-second check takes over.
        stopRemoteControl();
        TRemotectrl->start();
        TRemotectrlTimer();
        return;
    }
    // The folder's watch reports files that come, go or are renamed, not writes into one that is
    // there already: kav.cmd is watched itself, anew each time, since a file renamed over it is
    // another file. It is watched before it is read, so a write after the reading still counts.
    const fs::path path = platform::resolveCaseInsensitive(platform::executableDir() / "kav.cmd");
    const QString name = QString::fromStdString(path.string());
    if (const QStringList watched = remoteWatch_->files(); !watched.isEmpty())
        remoteWatch_->removePaths(watched);
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) remoteWatch_->addPath(name);
    TRemotectrlTimer();
}

void remotectrl::endOnSignal(int signal) {
    // The program already ending takes no second close.
    if (!KavCfgMainForm || platform::quitRequested()) return;
    if (oplog) oplog->Add(nowText() + " " + platform::endSignalName(signal) + " received: the program ends");
    releaseInstanceSlot();
    KavCfgMainForm->endProgram();
}
