/*
 * Routes every dialog, beep, open-file and folder request through one of four replaceable handlers
 * kept in one process-wide table guarded by a single mutex. Each call copies its handler under the
 * lock and calls the copy after releasing it, so a handler may block on the user or install other
 * handlers without holding the table's lock. With no dialog handler, ask writes the text to
 * standard error and gives a fixed answer. DialogResponder installs its own handlers in its
 * constructor, keeps queued answers and recorded requests under its own mutex, and puts back the
 * replaced handlers in its destructor.
 */
#include "platform/dialogs.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace platform {

namespace {

// One slot per kind of request; an empty std::function in a slot means nothing is installed for
// it.
struct Handlers {
    std::mutex mutex;
    DialogHandler dialog;
    BeepHandler beep;
    OpenFileHandler openFile;
    FolderHandler folder;
};

// A function-local static is built on first use, so a handler set from another static's
// initializer still finds the table constructed.
Handlers& handlers() {
    static Handlers h;
    return h;
}

// The single path for every message and question.
DialogAnswer ask(const DialogRequest& r) {
    DialogHandler h;
    {
        auto& hs = handlers();
        std::lock_guard lock(hs.mutex);
        h = hs.dialog;
    }
    if (h) return h(r);
    // No screen: the text still reaches whoever started the program.
    std::cerr << (r.title.empty() ? "" : r.title + ": ") << r.text << std::endl;
    // Questions default to No, so nothing that needs consent happens without a screen; plain
    // messages count as acknowledged with Ok.
    return r.kind == DialogKind::Question || r.kind == DialogKind::YesNoCancel ||
                   r.kind == DialogKind::YesNoCancelAll
               ? DialogAnswer::No
               : DialogAnswer::Ok;
}

}  // namespace

// The swap leaves the old handler in the parameter, which is returned so the caller can restore it
// later; passing an empty function uninstalls.
DialogHandler setDialogHandler(DialogHandler handler) {
    auto& hs = handlers();
    std::lock_guard lock(hs.mutex);
    std::swap(hs.dialog, handler);
    return handler;
}

BeepHandler setBeepHandler(BeepHandler handler) {
    auto& hs = handlers();
    std::lock_guard lock(hs.mutex);
    std::swap(hs.beep, handler);
    return handler;
}

OpenFileHandler setOpenFileHandler(OpenFileHandler handler) {
    auto& hs = handlers();
    std::lock_guard lock(hs.mutex);
    std::swap(hs.openFile, handler);
    return handler;
}

FolderHandler setFolderHandler(FolderHandler handler) {
    auto& hs = handlers();
    std::lock_guard lock(hs.mutex);
    std::swap(hs.folder, handler);
    return handler;
}

std::string chooseFolder(const FolderRequest& request) {
    namespace fs = std::filesystem;
    FolderHandler h;
    {
        auto& hs = handlers();
        std::lock_guard lock(hs.mutex);
        h = hs.folder;
    }
    if (!h) return {};
    const std::string typed = h(request);
    // An empty answer means the dialog was cancelled.
    if (typed.empty()) return {};
    std::error_code ec;
    // With an error_code the filesystem calls report failure instead of throwing; an error makes
    // is_directory false and leads into this branch.
    if (!fs::is_directory(typed, ec)) {
        // Something that exists but is not a folder, such as a file, is refused without asking.
        if (fs::exists(typed, ec)) return {};
        // With no dialog handler this question is answered No, so nothing gets created.
        if (!askYesNo("Каталог \"" + typed + "\" не существует. Создать его?")) return {};
        fs::create_directories(typed, ec);
        // Both a creation error and a path that still is not a folder afterwards count as failure.
        if (ec || !fs::is_directory(typed, ec)) return {};
    }
    // Relative parts and links are resolved: typing "a/../b" from /home/u gives "/home/u/b".
    const fs::path canonical = fs::canonical(typed, ec);
    return ec ? std::string() : canonical.string();
}

void showMessage(const std::string& text, const std::string& title, DialogKind kind) {
    ask(DialogRequest{kind, title, text});
}

bool askYesNo(const std::string& text, const std::string& title) {
    return ask(DialogRequest{DialogKind::Question, title, text}) == DialogAnswer::Yes;
}

DialogAnswer askYesNoCancel(const std::string& text, const std::string& title) {
    return ask(DialogRequest{DialogKind::YesNoCancel, title, text});
}

DialogAnswer askYesNoCancelAll(const std::string& text, const std::string& title) {
    return ask(DialogRequest{DialogKind::YesNoCancelAll, title, text});
}

// cancelOnly only marks the request; what the handler answers is ignored.
void showCancelMessage(const std::string& text, DialogKind kind, const std::string& title) {
    DialogRequest r{kind, title, text};
    r.cancelOnly = true;
    ask(r);
}

DialogAnswer askYesNoCancelWarning(const std::string& text, const std::string& title) {
    DialogRequest r{DialogKind::YesNoCancel, title, text};
    r.warning = true;
    return ask(r);
}

void beep() {
    BeepHandler h;
    {
        auto& hs = handlers();
        std::lock_guard lock(hs.mutex);
        h = hs.beep;
    }
    if (h) h();
}

std::string chooseOpenFile(const OpenFileRequest& request) {
    OpenFileHandler h;
    {
        auto& hs = handlers();
        std::lock_guard lock(hs.mutex);
        h = hs.openFile;
    }
    return h ? h(request) : std::string();
}

// Splits at every '|' and pairs description with patterns: "Text|*.txt;*.log|All|*" becomes "Text
// (*.txt *.log);;All (*)". A trailing description without patterns is dropped, and an empty filter
// gives an empty result.
std::string qtFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::string out;
    // i + 1 < size keeps only complete pairs.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        if (!out.empty()) out += ";;";
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

// The lambdas capture this, so the handlers point at this object until the destructor replaces
// them; copying is deleted for that reason.
DialogResponder::DialogResponder() {
    previousDialog_ = setDialogHandler([this](const DialogRequest& r) { return respond(r); });
    previousOpenFile_ = setOpenFileHandler([this](const OpenFileRequest& r) { return respondFile(r); });
    previousFolder_ = setFolderHandler([this](const FolderRequest& r) { return respondFolder(r); });
    previousBeep_ = setBeepHandler([this] {
        std::lock_guard lock(mutex_);
        ++beeps_;
    });
}

DialogResponder::~DialogResponder() {
    setDialogHandler(std::move(previousDialog_));
    setBeepHandler(std::move(previousBeep_));
    setOpenFileHandler(std::move(previousOpenFile_));
    setFolderHandler(std::move(previousFolder_));
}

void DialogResponder::answerFolder(const std::string& dir) {
    std::lock_guard lock(mutex_);
    folders_.push_back(dir);
}

std::vector<FolderRequest> DialogResponder::folderRequests() const {
    std::lock_guard lock(mutex_);
    return folderRequests_;
}

// The request is recorded before the queue is checked, so unanswered requests are counted too; an
// empty queue answers as a cancelled dialog.
std::string DialogResponder::respondFolder(const FolderRequest& r) {
    std::lock_guard lock(mutex_);
    folderRequests_.push_back(r);
    if (folders_.empty()) return {};
    std::string dir = folders_.front();
    folders_.pop_front();
    return dir;
}

void DialogResponder::answer(DialogAnswer a) {
    std::lock_guard lock(mutex_);
    script_.push_back(a);
}

void DialogResponder::answerFile(const std::string& file) {
    std::lock_guard lock(mutex_);
    files_.push_back(file);
}

std::vector<OpenFileRequest> DialogResponder::fileRequests() const {
    std::lock_guard lock(mutex_);
    return fileRequests_;
}

std::vector<DialogRequest> DialogResponder::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

std::vector<std::string> DialogResponder::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : asked_) out.push_back(r.text);
    return out;
}

int DialogResponder::beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

// Empties the queues and records but leaves the handlers installed.
void DialogResponder::clear() {
    std::lock_guard lock(mutex_);
    asked_.clear();
    script_.clear();
    files_.clear();
    fileRequests_.clear();
    folders_.clear();
    folderRequests_.clear();
    beeps_ = 0;
}

// Plain messages do not use up the script: after answer(Yes), a showMessage and then askYesNo,
// askYesNo still gets Yes.
DialogAnswer DialogResponder::respond(const DialogRequest& r) {
    std::lock_guard lock(mutex_);
    asked_.push_back(r);
    if (r.kind != DialogKind::Question && r.kind != DialogKind::YesNoCancel &&
        r.kind != DialogKind::YesNoCancelAll)
        return DialogAnswer::Ok;
    if (script_.empty()) return DialogAnswer::No;
    const DialogAnswer a = script_.front();
    script_.pop_front();
    return a;
}

std::string DialogResponder::respondFile(const OpenFileRequest& r) {
    std::lock_guard lock(mutex_);
    fileRequests_.push_back(r);
    if (files_.empty()) return {};
    std::string file = files_.front();
    files_.pop_front();
    return file;
}

}  // namespace platform
