// The operation log: every line the program logs is shown in up to two display lists (the main
// window's log memo, and the memo of the factory or firmware window that is open) and kept whole
// in the log's own list; each line is appended to the log's text file (Windows-1251, CR LF) as it
// comes, so that copies of the program sharing the file keep each other's lines.
//
// A tlog is a UI-thread object: every call comes from the UI thread. The polling thread never
// calls it; the link hands its lines over to the UI thread first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/log_view.h"

class tlog : public LogView {
public:
    // filename empty: a log without a file. s: the first display list (may be null); s2: the second
    // one, usually attached later with setlines2. An existing file's lines are loaded first.
    tlog(const std::string& filename, LogView* s, LogView* s2);
    // Appends what the file still lacks, under the same rules as after a line.
    ~tlog() override;
    tlog(const tlog&) = delete;
    tlog& operator=(const tlog&) = delete;

    // To both display lists (the first one not while fl_mute), to the own list, then to the file.
    // Returns the line's index in the own list.
    int Add(const std::string& S) override;
    // These work on the first display list only; an index out of its range does nothing (Get
    // gives an empty text).
    void Delete(int Index) override;
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    int GetCount() const override;

    // Appends the lines of the own list that the file does not have yet. On the first failure
    // shows "Disk write error " and the file name once and sets fl_wer; from then on nothing is
    // written.
    void save();
    void setlines2(LogView* lines) { str2 = lines; }
    void freelines2() { str2 = nullptr; }
    // Takes the last line off each display list that holds more than one line; the own list and
    // the file keep it (a progress line that is about to be replaced by a newer one).
    void DelLust();

    bool fl_mute = false;     // new lines skip the first display list (a re-read after a script)
    bool fl_wer = false;      // the file could not be written; no further write is tried
    LogView* str = nullptr;   // first display list, not owned
    LogView* str2 = nullptr;  // second display list, not owned; null when none

    const std::vector<std::string>& str1() const { return str1_; }
    const std::string& fname() const { return fname_; }

private:
    void reportWriteError();

    std::vector<std::string> str1_;  // every line added, after what the file held at creation
    std::string fname_;              // empty: no file
    // The first savedCount_ lines of str1_ are in the file; the rest are appended by save().
    std::size_t savedCount_ = 0;
};

// The program's two logs on configs/log.txt and configs/log2.txt; the main window creates them at
// start and frees them at the end. Null while they do not exist.
extern tlog* oplog;
extern tlog* oplog2;
