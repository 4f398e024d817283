/*
 * Stops the cursor blinking after a stretch without input by setting the application's flash time
 * to zero, and puts back the saved period at the next input. A single-shot timer decides when the
 * rest begins; it is restarted by every key, mouse press or double click, wheel, input method or
 * touch event that the application-wide filter sees. The destructor restores the period when the
 * object is destroyed while resting.
 */
#include "platform/ui/caret_rest.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace platform {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
            return true;
        default:
            return false;
    }
}

}  // namespace

CaretRest::CaretRest(int restMs, QObject* parent)
    : QObject(parent), flashMs_(QGuiApplication::styleHints()->cursorFlashTime()) {
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(restMs);
    connect(&restTimer_, &QTimer::timeout, this, &CaretRest::rest);
    // A cursor that does not blink anyway needs no rest.
    if (flashMs_ <= 0) return;
    qApp->installEventFilter(this);
    restTimer_.start();
}

CaretRest::~CaretRest() {
    if (resting_) QGuiApplication::styleHints()->setCursorFlashTime(flashMs_);
}

bool CaretRest::blinking() const {
    return !resting_ && flashMs_ > 0;
}

void CaretRest::rest() {
    resting_ = true;
    // Line edits follow the setting at once: their blink timer stops, the cursor stays shown.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type())) {
        if (resting_) {
            resting_ = false;
            QGuiApplication::styleHints()->setCursorFlashTime(flashMs_);
        }
        restTimer_.start();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace platform
