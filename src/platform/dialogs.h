// Message boxes and questions. The program shows them centred on the screen; tests install a
// responder that answers by script and records what was asked, so no test blocks on a dialog.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class DialogKind { Information, Warning, Error, Question, YesNoCancel };
enum class DialogAnswer { Ok, Yes, No, Cancel };

struct DialogRequest {
    DialogKind kind = DialogKind::Information;
    std::string title;
    std::string text;
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest&)>;
using BeepHandler = std::function<void()>;

// The application installs the on-screen implementation; without one a dialog is written to
// standard error and answered Ok / No. Each returns the handler it replaces.
DialogHandler setDialogHandler(DialogHandler handler);
BeepHandler setBeepHandler(BeepHandler handler);

void showMessage(const std::string& text, const std::string& title = {},
                 DialogKind kind = DialogKind::Information);
bool askYesNo(const std::string& text, const std::string& title = {});
DialogAnswer askYesNoCancel(const std::string& text, const std::string& title = {});
void beep();

// Test responder: installs itself for its lifetime, answers from a script (Ok for plain
// messages, the scripted answer for questions, No when the script is used up) and records every
// request. The handlers it replaced come back when it goes.
class DialogResponder {
public:
    DialogResponder();
    ~DialogResponder();
    DialogResponder(const DialogResponder&) = delete;
    DialogResponder& operator=(const DialogResponder&) = delete;

    void answer(DialogAnswer a);  // queue the answer to the next question
    std::vector<DialogRequest> asked() const;
    std::vector<std::string> texts() const;
    int beeps() const;
    void clear();

private:
    DialogAnswer respond(const DialogRequest& r);
    DialogHandler previousDialog_;
    BeepHandler previousBeep_;
    mutable std::mutex mutex_;
    std::deque<DialogAnswer> script_;
    std::vector<DialogRequest> asked_;
    int beeps_ = 0;
};

}  // namespace platform
