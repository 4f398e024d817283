#include "link/tlog.h"

#include <filesystem>
#include <system_error>

#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

tlog* oplog = nullptr;
tlog* oplog2 = nullptr;

tlog::tlog(const std::string& filename, LogView* s, LogView* s2) : str(s), str2(s2) {
    if (filename.empty()) return;
    // The installations' files come from Windows: an existing log is found whatever its case.
    fname_ = platform::resolveCaseInsensitive(filename).string();

    std::error_code ec;
    if (!std::filesystem::exists(fname_, ec)) return;
    if (!platform::readTextLines(fname_, str1_)) {
        // What cannot be read is still never rewritten: new lines go after it.
        str1_.clear();
        return;
    }
    // A file edited elsewhere may end in the middle of a line: the append ends it before the
    // first new line.
    savedCount_ = str1_.size();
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
    // Lines are only ever appended, one write each: every copy of the program adds to the same
    // file without losing another's lines, and a crash loses at most the line being written.
    for (; savedCount_ < str1_.size(); ++savedCount_)
        if (!platform::appendTextLines(fname_, {str1_[savedCount_]})) return reportWriteError();
}

void tlog::reportWriteError() {
    fl_wer = true;
    platform::showMessage("Disk write error " + fname_);
}
