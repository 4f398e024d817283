// The build script, the loader image conversion and the batch list.
#include "lmaline/source_build_tools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temporaries.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace srcbuild {

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> cmpBatLines(const std::vector<std::string>& gmake, const std::string& buildCopy,
                                     bool oneSensor) {
    std::vector<std::string> lines;
    if (oneSensor)
        for (std::size_t i = 1; i < gmake.size(); ++i) lines.push_back(gmake[i]);
    lines.push_back("cd " + shellQuote(buildCopy));
    const std::string make = gmake.empty() ? std::string() : gmake[0];
    lines.push_back(make + " -f " + shellQuote(buildCopy + "/" + kMakFile) + " " + kMakeTarget);
    return lines;
}

bool writeCmpBat(const std::vector<std::string>& gmake, const std::string& buildCopy, bool oneSensor) {
    std::string bytes;
    for (const std::string& l : cmpBatLines(gmake, buildCopy, oneSensor)) bytes += l + "\n";
    return platform::writeFileAtomic(fs::path(buildCopy) / kCmpScript, bytes);
}

std::uint8_t BitRev(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
    return r;
}

std::string convertLdr(const std::string& ldr) {
    const std::uint32_t total = static_cast<std::uint32_t>(ldr.size()) + 4;
    std::string out;
    out.reserve(ldr.size() + 4);
    for (std::size_t i = 0; i < ldr.size(); ++i) {
        if (i == kLdrHeadBytes) {
            // The high 16-bit word first, each word low byte first.
            for (int shift : {16, 24, 0, 8})
                out += static_cast<char>(BitRev(static_cast<std::uint8_t>((total >> shift) & 255)));
        }
        out += static_cast<char>(BitRev(static_cast<std::uint8_t>(ldr[i])));
    }
    return out;
}

int LDRConvert(const std::string& buildCopy, const Log& log) {
    const fs::path hard = platform::resolveCaseInsensitive(fs::path(buildCopy) / kHardFolder);
    const fs::path ldrPath = platform::resolveCaseInsensitive(hard / "KAV_21489.ldr");
    const fs::path outPath = platform::resolveCaseInsensitive(hard / "KAV_21489_.bin");
    std::string ldr;
    if (!platform::readFileBytes(ldrPath, ldr)) {
        log("Не удалось открыть файл: " + ldrPath.string());
        // An older converted image must not pass for this build's.
        std::error_code ec;
        fs::remove(outPath, ec);
        return 1;
    }
    if (!platform::writeFileAtomic(outPath, convertLdr(ldr))) {
        log("Не удалось создать файл: " + outPath.string());
        std::error_code ec;
        fs::remove(outPath, ec);
        return 2;
    }
    return 0;
}

namespace {

// A temporary whose writer is gone, or is this process: its copies run one at a time on the UI
// thread, so none of its own is being written while a folder is copied.
bool stale(long writer) {
    return writer == ::getpid() || !platform::processExists(writer);
}

}  // namespace

bool isWriterTemporary(const std::string& fileName) {
    return platform::temporaryWriter(fileName) != 0;
}

void removeWriterTemporaries(const fs::path& folder, Temporaries which) {
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const long writer = platform::temporaryWriter(it->path().filename().string());
        if (writer != 0 && (which == Temporaries::All || stale(writer))) doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) fs::remove(p, ec);
}

void removeStaleTemporariesOf(const fs::path& file) {
    const std::string prefix = "." + file.filename().string() + ".tmp";
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name's last ".tmp" is the one after the file's name: a temporary of this file.
        if (!name.starts_with(prefix) || name.rfind(".tmp") != prefix.size() - 4) continue;
        const long writer = platform::temporaryWriter(name);
        if (writer != 0 && stale(writer)) doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) fs::remove(p, ec);
}

std::vector<std::string> vnZnLines(const std::string& modelName, const std::string& dateTime,
                                   const std::string& customer, const std::string& invoice,
                                   const std::vector<std::pair<int, std::string>>& zns) {
    std::vector<std::string> lines{modelName + " " + dateTime,
                                   "Заказчик: " + (customer == "Заказчик" ? std::string() : customer),
                                   "Счёт № " + (invoice == "Счёт" ? std::string() : invoice),
                                   "Количество: " + std::to_string(zns.size()) + ";"};
    for (const auto& [z, n] : zns) lines.push_back("ZN " + std::to_string(z) + " : VN " + n + ";");
    return lines;
}

}  // namespace srcbuild

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>

#include "platform/process.h"

namespace srcbuild {

namespace {
constexpr std::uint32_t kBuildEnded = platform::WM_USER + 0x117;
// How a lock's text names a process.
constexpr const char* kProcessWord = "процесс ";

std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdString();
}
}  // namespace

Builds::Builds(std::function<void(const BuildRun&)> onEnd) : onEnd_(std::move(onEnd)) {
    handle_ = platform::registerWindow(this);
}

Builds::~Builds() {
    platform::unregisterWindow(handle_);
}

bool Builds::start(const std::string& vn, const std::string& copy, std::string* error,
                   std::string* runningBuild) {
    const std::string script = (fs::path(copy) / kCmpScript).string();
    const fs::path mark = fs::path(copy) / kCmpRunning;
    // One build of a copy at a time: a second would write into the folder the first writes, and
    // whichever ended last would leave its images.
    auto lock = std::make_unique<platform::FileLock>();
    const std::string lockPath = (fs::path(copy) / kCmpLock).string();
    std::string holder;
    if (!lock->tryLock(lockPath, &holder, error)) {
        if (holder.empty() && error && error->empty()) holder = lockPath;
        if (!holder.empty()) {
            holder = copyHolder(lockPath, holder);
            if (error) *error = "копию уже собирает " + holder;
            if (runningBuild) *runningBuild = holder;
        }
        return false;
    }
    // Watched before it is read: a change between the two is seen. A watch that cannot be set
    // leaves the build unable to vouch for what it read (initWatch then counts it as changed).
    const fs::path init = platform::resolveCaseInsensitive(fs::path(copy) / "init.cpp");
    auto initWatch = std::make_shared<platform::FileChangeWatch>();
    initWatch->start(init.string());
    const std::string initHash = fileHash(init);
    // The record of the build before goes first: whatever this one leaves is not that build's.
    std::error_code ec;
    fs::remove(platform::resolveCaseInsensitive(fs::path(copy) / kHardFolder) / kBuildRecord, ec);
    // Marked before it starts: a build the program does not see end (the program ended first, or
    // was killed) leaves the mark, and its images are never taken for a finished build's.
    const bool markedBefore = buildUnfinished(copy);
    if (!platform::writeTextLines(
            mark, {"A build started here has not ended well: its images are not taken."}, error))
        return false;
    // The build holds the lock with the program: should the program be killed, it is still held
    // for as long as the build runs.
    const long pid = platform::startProcess({"/bin/sh", script}, copy, (fs::path(copy) / kCmpLog).string(),
                                            handle_, kBuildEnded, runs_.size(), error, lock->fd());
    if (pid == platform::kProcessNotStarted) {
        // Nothing started: the copy is as it was.
        if (!markedBefore) fs::remove(mark, ec);
        return false;
    }
    lock->setText(vn.empty() ? copy
                             : "VNum = " + vn + " (" + kProcessWord + std::to_string(pid) + ", программа " +
                                   std::to_string(::getpid()) + ", " + nowText() + ")");
    runs_.push_back({vn, copy, true, 0, pid, false, initHash, std::move(initWatch), false});
    locks_.push_back(std::move(lock));
    return true;
}

const BuildRun* Builds::lastSince(const std::string& vn, std::size_t first) const {
    for (std::size_t i = runs_.size(); i > first; --i)
        if (runs_[i - 1].vn == vn) return &runs_[i - 1];
    return nullptr;
}

int Builds::running() const {
    return static_cast<int>(runningSensors().size());
}

std::vector<std::string> Builds::endSince(std::size_t first) {
    std::vector<std::string> ended;
    for (std::size_t i = first; i < runs_.size(); ++i) {
        if (!runs_[i].running || runs_[i].stopped || !platform::endProcessGroup(runs_[i].pid)) continue;
        runs_[i].stopped = true;
        ended.push_back(runs_[i].vn);
    }
    return ended;
}

std::vector<std::string> Builds::leftRunning() const {
    std::vector<std::string> out;
    for (const BuildRun& r : runs_)
        if (r.running && !r.stopped && platform::childRunning(r.pid)) out.push_back(r.vn);
    return out;
}

std::vector<std::string> Builds::runningSensors() const {
    std::vector<std::string> out;
    for (const BuildRun& r : runs_)
        if (r.running) out.push_back(r.vn);
    return out;
}

void Builds::handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) {
    if (msg != kBuildEnded || wParam >= runs_.size()) return;
    BuildRun& run = runs_[wParam];
    run.status = static_cast<int>(lParam);
    // Its whole process group has ended (startProcess): nothing of it reads init.cpp any more.
    run.initChanged = !run.initWatch || run.initWatch->changed();
    run.initWatch.reset();
    // The mark goes only with a good end, and only when no other build still writes into the copy.
    const bool othersRun = std::any_of(runs_.begin(), runs_.end(), [&](const BuildRun& r) {
        return &r != &run && r.running && r.copy == run.copy;
    });
    // Recorded before the mark goes, so that a copy without the mark always has its record.
    if (run.status == 0 && !othersRun && !run.stopped && imagesPresent(run.copy) &&
        recordBuild(run.copy, run.initChanged ? kInitChanged : run.initHash)) {
        std::error_code ec;
        fs::remove(fs::path(run.copy) / kCmpRunning, ec);
    }
    run.running = false;
    // The copy is free once the end has been dealt with.
    if (wParam < locks_.size() && locks_[wParam]) locks_[wParam]->release();
    if (onEnd_) onEnd_(run);
}

std::vector<std::string> lastLines(const std::string& path, std::size_t count) {
    std::vector<std::string> lines;
    if (!platform::readTextLines(path, lines)) return {};
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

bool buildUnfinished(const std::string& copy) {
    std::error_code ec;
    return fs::exists(fs::path(copy) / kCmpRunning, ec);
}

bool imagesPresent(const std::string& copy) {
    const fs::path hard = platform::resolveCaseInsensitive(fs::path(copy) / kHardFolder);
    std::error_code ec;
    return fs::is_regular_file(platform::resolveCaseInsensitive(hard / "KAV_21489.bin"), ec) &&
           fs::is_regular_file(platform::resolveCaseInsensitive(hard / "KAV_21489.ldr"), ec);
}

bool buildHeld(const std::string& copy, std::string* holder) {
    const std::string lockPath = (fs::path(copy) / kCmpLock).string();
    const bool held = platform::fileLocked(lockPath, holder);
    if (held && holder) *holder = holder->empty() ? lockPath : copyHolder(lockPath, *holder);
    return held;
}

namespace {

// The build process a lock's text names ("… (процесс N, …"), 0 when it names none.
long lockProcess(const std::string& lockText) {
    const std::string key = std::string("(") + kProcessWord;
    const std::size_t at = lockText.find(key);
    if (at == std::string::npos) return 0;
    return std::strtol(lockText.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

std::string copyHolder(const std::string& lockPath, const std::string& lockText) {
    const long build = lockProcess(lockText);
    const std::vector<platform::FileHolder> holders = platform::fileHolders(lockPath);
    if (build == 0 || holders.empty()) return lockText;
    std::string left;
    for (const platform::FileHolder& h : holders) {
        if (h.pid == build) return lockText;  // the build itself runs
        left += (left.empty() ? "" : ", ") + std::string(kProcessWord) + std::to_string(h.pid) + " (" +
                h.name + ")";
    }
    return left + ", оставшийся от сборки " + lockText;
}

std::string heldCopyLine(const std::string& vn, const std::string& notDone, const std::string& holder) {
    return "VNum = " + vn + "; " + notDone + ": копию уже собирает " + holder;
}

std::string fileHash(const fs::path& path) {
    std::string bytes;
    if (!platform::readFileBytes(path, bytes)) return {};
    return QCryptographicHash::hash(
               QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

namespace {

// The files a build record holds, relative to the build copy.
struct RecordedFile {
    const char* name;
    bool inHard;
};
constexpr RecordedFile kRecorded[] = {{"KAV_21489.bin", true}, {"KAV_21489.ldr", true}};

fs::path recordedPath(const std::string& copy, const RecordedFile& f) {
    const fs::path base =
        f.inHard ? platform::resolveCaseInsensitive(fs::path(copy) / kHardFolder) : fs::path(copy);
    return platform::resolveCaseInsensitive(base / f.name);
}

}  // namespace

bool recordBuild(const std::string& copy, const std::string& initHash) {
    if (initHash.empty()) return false;
    std::vector<std::string> lines{"init.cpp " + initHash};
    for (const RecordedFile& f : kRecorded) {
        const std::string h = fileHash(recordedPath(copy, f));
        if (h.empty()) return false;
        lines.push_back(std::string(f.name) + " " + h);
    }
    return platform::writeTextLines(
        platform::resolveCaseInsensitive(fs::path(copy) / kHardFolder) / kBuildRecord, lines);
}

bool builtFromCurrentInit(const std::string& copy, std::string* why) {
    const fs::path hard = platform::resolveCaseInsensitive(fs::path(copy) / kHardFolder);
    std::vector<std::string> lines;
    if (!platform::readTextLines(platform::resolveCaseInsensitive(hard / kBuildRecord), lines)) {
        if (why) *why = "нет записи сборки " + (hard / kBuildRecord).string();
        return false;
    }
    auto recorded = [&](const std::string& name) {
        for (const std::string& l : lines)
            if (l.rfind(name + " ", 0) == 0) return l.substr(name.size() + 1);
        return std::string();
    };
    const std::string init = recorded("init.cpp");
    if (init == kInitChanged) {
        if (why) *why = "init.cpp менялся во время сборки";
        return false;
    }
    if (init.empty() || init != fileHash(platform::resolveCaseInsensitive(fs::path(copy) / "init.cpp"))) {
        if (why) *why = "init.cpp не тот, из которого собраны образы";
        return false;
    }
    for (const RecordedFile& f : kRecorded) {
        const std::string h = recorded(f.name);
        if (h.empty() || h != fileHash(recordedPath(copy, f))) {
            if (why) *why = std::string(f.name) + " записан не этой сборкой";
            return false;
        }
    }
    return true;
}

}  // namespace srcbuild
