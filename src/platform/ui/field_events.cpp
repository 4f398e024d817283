#include "platform/ui/field_events.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/form.h"

namespace platform {

void FieldEvents::attach(QWidget* field, KeyHandler onKey, ExitHandler onExit, Leave leave) {
    field->installEventFilter(new FieldEvents(field, std::move(onKey), std::move(onExit), leave));
}

FieldEvents::FieldEvents(QWidget* field, KeyHandler onKey, ExitHandler onExit, Leave leave)
    : QObject(field), field_(field), onKey_(std::move(onKey)), onExit_(std::move(onExit)), leave_(leave) {}

bool FieldEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return false;
    if (event->type() == QEvent::KeyPress && onKey_) return keyPress(event);
    if (event->type() == QEvent::FocusOut && onExit_ && !inExit_) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool windowLeft = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (windowLeft && leave_ == Leave::WithinWindow) return false;
        inExit_ = true;
        onExit_();
        inExit_ = false;
    }
    return false;
}

bool FieldEvents::keyPress(QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The window's key: the field ignores it and it goes on to the window, whose own Escape it then
    // is. A filter that drops every key it does not know would swallow it.
    if (key->key() == Qt::Key_Escape) {
        const auto* form = dynamic_cast<const Form*>(field_->window());
        if (form && form->escapeFromFields()) return false;
    }
    char16_t ch = 0;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ch = kEnter;
            break;
        case Qt::Key_Backspace:
            ch = kBackspace;
            break;
        default:
            // Keys without a character (Tab, arrows, function keys) never reach a key filter.
            if (key->text().size() != 1 || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                return false;
            if (key->modifiers() & Qt::ControlModifier) return false;
            ch = key->text().at(0).unicode();
            break;
    }
    const char16_t typed = ch;
    onKey_(ch);
    if (ch == 0 || typed == kEnter) return true;
    if (ch == typed) return false;
    // The filter put another character in place of the typed one.
    if (auto* edit = qobject_cast<QLineEdit*>(field_)) edit->insert(QString(QChar(ch)));
    return true;
}

}  // namespace platform
