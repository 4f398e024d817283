// Message boxes and questions. The program shows them centred on the screen; tests install a
// responder that answers by script and records what was asked, so no test blocks on a dialog.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// YesNoCancelAll adds "No to All" and "Yes to All" to Yes, No and Cancel.
enum class DialogKind { Information, Warning, Error, Question, YesNoCancel, YesNoCancelAll };
enum class DialogAnswer { Ok, Yes, No, Cancel, NoToAll, YesToAll };

struct DialogRequest {
    DialogKind kind = DialogKind::Information;
    std::string title;
    std::string text;
    // A message the user can only dismiss: its one button is Cancel rather than OK.
    bool cancelOnly = false;
    // A question under the warning sign: one of its answers overwrites something.
    bool warning = false;
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest&)>;
using BeepHandler = std::function<void()>;

// The open-file dialog: the folder it opens in and its filter in the program's form, pairs of a
// description and its patterns, all separated by '|' ("cnf|*.cnf", "Программа(*.bin)|*.bin;*.hex").
struct OpenFileRequest {
    std::string initialDir;
    std::string filter;
    std::string title;
};
// The file chosen, empty when none was.
using OpenFileHandler = std::function<std::string(const OpenFileRequest&)>;

// The application installs the on-screen implementation; without one a dialog is written to
// standard error and answered Ok / No. Each returns the handler it replaces.
DialogHandler setDialogHandler(DialogHandler handler);
BeepHandler setBeepHandler(BeepHandler handler);
OpenFileHandler setOpenFileHandler(OpenFileHandler handler);

void showMessage(const std::string& text, const std::string& title = {},
                 DialogKind kind = DialogKind::Information);
bool askYesNo(const std::string& text, const std::string& title = {});
DialogAnswer askYesNoCancel(const std::string& text, const std::string& title = {});
DialogAnswer askYesNoCancelAll(const std::string& text, const std::string& title = {});
void showCancelMessage(const std::string& text, DialogKind kind, const std::string& title = {});
DialogAnswer askYesNoCancelWarning(const std::string& text, const std::string& title = {});
void beep();
// Without an installed handler nothing can be chosen: empty.
std::string chooseOpenFile(const OpenFileRequest& request);
// The program's filter as a Qt file dialog takes it: "desc (pat1 pat2);;desc2 (pat3)".
std::string qtFileFilter(const std::string& filter);

// The folder-selection dialog: the folder it starts in. The user may type a folder that does not
// exist; it is created after a yes/no question.
struct FolderRequest {
    std::string initialDir;
    std::string title;
};
// The folder chosen as typed, empty when the dialog was cancelled.
using FolderHandler = std::function<std::string(const FolderRequest&)>;
FolderHandler setFolderHandler(FolderHandler handler);
// The existing folder chosen, as its canonical path; empty when the dialog was cancelled, the
// creation of a missing folder refused or failed. Without an installed handler: empty.
std::string chooseFolder(const FolderRequest& request);

// Test responder: installs itself for its lifetime, answers from a script (Ok for plain
// messages, the scripted answer for questions, No when the script is used up; the scripted file
// for an open-file dialog, none when used up) and records every request. The handlers it
// replaced come back when it goes.
class DialogResponder {
public:
    DialogResponder();
    ~DialogResponder();
    DialogResponder(const DialogResponder&) = delete;
    DialogResponder& operator=(const DialogResponder&) = delete;

    void answer(DialogAnswer a);                // queue the answer to the next question
    void answerFile(const std::string& file);   // queue the file the next open dialog chooses
    void answerFolder(const std::string& dir);  // queue the folder the next folder dialog chooses
    std::vector<FolderRequest> folderRequests() const;
    std::vector<DialogRequest> asked() const;
    std::vector<OpenFileRequest> fileRequests() const;
    std::vector<std::string> texts() const;
    int beeps() const;
    void clear();

private:
    DialogAnswer respond(const DialogRequest& r);
    std::string respondFile(const OpenFileRequest& r);
    std::string respondFolder(const FolderRequest& r);
    DialogHandler previousDialog_;
    BeepHandler previousBeep_;
    OpenFileHandler previousOpenFile_;
    FolderHandler previousFolder_;
    mutable std::mutex mutex_;
    std::deque<DialogAnswer> script_;
    std::vector<DialogRequest> asked_;
    std::deque<std::string> files_;
    std::vector<OpenFileRequest> fileRequests_;
    std::deque<std::string> folders_;
    std::vector<FolderRequest> folderRequests_;
    int beeps_ = 0;
};

}  // namespace platform
