#include "link/tlog.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

tlog* oplog = nullptr;
tlog* oplog2 = nullptr;

namespace {

// Bytes a list of lines takes in the file: Windows-1251 and CR LF after each line.
std::uintmax_t encodedSize(std::vector<std::string>::const_iterator first,
                           std::vector<std::string>::const_iterator last) {
    std::uintmax_t size = 0;
    for (; first != last; ++first) size += platform::utf8ToCp1251(*first).size() + 2;
    return size;
}

// True when the file's bytes are exactly what writing these lines would give, so that new lines
// can simply be appended. A file edited on Linux (UTF-8, LF, no end on the last line) is not.
bool isWrittenForm(const std::string& bytes, const std::vector<std::string>& lines) {
    std::string canonical;
    canonical.reserve(bytes.size());
    for (const auto& line : lines) {
        canonical += platform::utf8ToCp1251(line);
        canonical += "\r\n";
    }
    return canonical == bytes;
}

}  // namespace

tlog::tlog(const std::string& filename, LogView* s, LogView* s2) : str(s), str2(s2) {
    if (filename.empty()) return;
    // The installations' files come from Windows: an existing log is found whatever its case.
    fname_ = platform::resolveCaseInsensitive(filename).string();

    std::error_code ec;
    if (!std::filesystem::exists(fname_, ec)) {
        savedBytes_ = 0;  // appending the first line creates the file
        return;
    }
    std::string bytes;
    if (!platform::readTextLines(fname_, str1_) || !platform::readFileBytes(fname_, bytes)) {
        str1_.clear();
        unreadable_ = true;
        return;
    }
    if (isWrittenForm(bytes, str1_)) {
        savedCount_ = str1_.size();
        savedBytes_ = bytes.size();
    }
}

tlog::~tlog() {
    save();
}

int tlog::Add(const std::string& S) {
    if (!fl_mute && str) str->Add(S);
    if (str2) str2->Add(S);
    str1_.push_back(S);
    save();
    return static_cast<int>(str1_.size()) - 1;
}

void tlog::Delete(int Index) {
    if (Index >= 0 && Index < GetCount()) str->Delete(Index);
}

std::string tlog::Get(int Index) const {
    return Index >= 0 && Index < GetCount() ? str->Get(Index) : std::string();
}

void tlog::Put(int Index, const std::string& S) {
    if (Index >= 0 && Index < GetCount()) str->Put(Index, S);
}

int tlog::GetCount() const {
    return str ? str->GetCount() : 0;
}

void tlog::DelLust() {
    for (LogView* view : {str, str2})
        if (view && view->GetCount() > 1) view->Delete(view->GetCount() - 1);
}

void tlog::save() {
    if (fname_.empty() || fl_wer) return;
    if (unreadable_) {
        if (str1_.size() > savedCount_) reportWriteError();
        return;
    }
    const bool intact = fileHoldsSavedLines();
    if (intact && savedCount_ == str1_.size()) return;

    // Appending keeps a line's cost independent of the log's length; a file that no longer holds
    // what was written (changed by someone else, or never in this form) is rewritten whole.
    const auto first = str1_.cbegin() + static_cast<std::ptrdiff_t>(intact ? savedCount_ : 0);
    const bool ok = intact ? platform::appendTextLines(fname_, std::vector<std::string>(first, str1_.cend()))
                           : platform::writeTextLines(fname_, str1_);
    if (!ok) {
        reportWriteError();
        return;
    }
    savedBytes_ = (intact ? *savedBytes_ : 0) + encodedSize(first, str1_.cend());
    savedCount_ = str1_.size();
}

bool tlog::fileHoldsSavedLines() const {
    if (!savedBytes_) return false;
    struct stat st {};
    if (::stat(fname_.c_str(), &st) != 0) return errno == ENOENT && *savedBytes_ == 0;
    return S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) == *savedBytes_;
}

void tlog::reportWriteError() {
    fl_wer = true;
    platform::showMessage("Disk write error " + fname_);
}
