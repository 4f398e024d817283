// Work that must wait until the current handler has returned to the event loop: a focus change
// that the key or mouse event still being handled would undo, a window closed from inside its own
// handler, an activation that follows a show. One way for all of it, on the UI thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace platform {

// Runs fn on context's thread once the event loop takes over again; dropped if context is
// destroyed before then.
template <typename Fn>
void runLater(QObject* context, Fn&& fn) {
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace platform
