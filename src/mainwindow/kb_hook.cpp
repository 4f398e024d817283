#include "mainwindow/kb_hook.h"

#include <QKeyEvent>

int KbHookProc(int, int, std::intptr_t) {
    // No key is taken over yet: the hot keys of the editor, the monitor and the factory windows
    // are dispatched here once those windows have them.
    return 0;
}

KbHook::KbHook(QObject* app) : QObject(nullptr), app_(app) {
    if (app_) app_->installEventFilter(this);
}

KbHook::~KbHook() {
    if (app_) app_->removeEventFilter(this);
}

bool KbHook::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the application filter once per widget it is offered to; only the first
    // delivery, to the window's focus widget, counts as the key press the hook sees.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const std::intptr_t data = key->isAutoRepeat() ? 0x40000000 : 0;
        if (KbHookProc(0, key->key(), data) != 0) return true;
    }
    return QObject::eventFilter(watched, event);
}
