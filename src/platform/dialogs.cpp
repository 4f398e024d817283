#include "platform/dialogs.h"

#include <iostream>

namespace platform {

namespace {

struct Handlers {
    std::mutex mutex;
    DialogHandler dialog;
    BeepHandler beep;
};

Handlers& handlers() {
    static Handlers h;
    return h;
}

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
    return r.kind == DialogKind::Question || r.kind == DialogKind::YesNoCancel ? DialogAnswer::No
                                                                               : DialogAnswer::Ok;
}

}  // namespace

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

void showMessage(const std::string& text, const std::string& title, DialogKind kind) {
    ask(DialogRequest{kind, title, text});
}

bool askYesNo(const std::string& text, const std::string& title) {
    return ask(DialogRequest{DialogKind::Question, title, text}) == DialogAnswer::Yes;
}

DialogAnswer askYesNoCancel(const std::string& text, const std::string& title) {
    return ask(DialogRequest{DialogKind::YesNoCancel, title, text});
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

DialogResponder::DialogResponder() {
    previousDialog_ = setDialogHandler([this](const DialogRequest& r) { return respond(r); });
    previousBeep_ = setBeepHandler([this] {
        std::lock_guard lock(mutex_);
        ++beeps_;
    });
}

DialogResponder::~DialogResponder() {
    setDialogHandler(std::move(previousDialog_));
    setBeepHandler(std::move(previousBeep_));
}

void DialogResponder::answer(DialogAnswer a) {
    std::lock_guard lock(mutex_);
    script_.push_back(a);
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

void DialogResponder::clear() {
    std::lock_guard lock(mutex_);
    asked_.clear();
    script_.clear();
    beeps_ = 0;
}

DialogAnswer DialogResponder::respond(const DialogRequest& r) {
    std::lock_guard lock(mutex_);
    asked_.push_back(r);
    if (r.kind != DialogKind::Question && r.kind != DialogKind::YesNoCancel) return DialogAnswer::Ok;
    if (script_.empty()) return DialogAnswer::No;
    const DialogAnswer a = script_.front();
    script_.pop_front();
    return a;
}

}  // namespace platform
