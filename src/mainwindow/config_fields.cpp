/*
 * Routes a line edit's key presses and focus losses to handlers on the main form. attach installs
 * a FieldEvents filter on a field, and eventFilter sorts that field's events. keyPress turns a key
 * into one character, lets the handler change or drop it, then applies the result. bindFields
 * wires a list of bindings, wrapping each member-function pointer of the form in a handler. The
 * captions of status bits 0 to 11 also live here.
 */
#include "mainwindow/config_fields.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "mainwindow/main_form.h"

namespace {
constexpr char16_t kEnter = 13;
constexpr char16_t kBackspace = 8;
}  // namespace

void FieldEvents::attach(QLineEdit* field, KeyHandler onKey, ExitHandler onExit) {
    // The filter is created with the field as its QObject parent, so Qt deletes it together with
    // the field.
    field->installEventFilter(new FieldEvents(field, std::move(onKey), std::move(onExit)));
}

FieldEvents::FieldEvents(QLineEdit* field, KeyHandler onKey, ExitHandler onExit)
    : QObject(field), field_(field), onKey_(std::move(onKey)), onExit_(std::move(onExit)) {}

bool FieldEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return false;
    if (event->type() == QEvent::KeyPress && onKey_) return keyPress(event);
    if (event->type() == QEvent::FocusOut && onExit_ && !inExit_) {
        // Switching to another window or opening a menu is no exit from the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        // inExit_ blocks a second exit call while onExit_ is still running, for a FocusOut raised
        // while the handler itself moves focus.
        inExit_ = true;
        onExit_();
        inExit_ = false;
    }
    return false;
}

bool FieldEvents::keyPress(QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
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
            // Ctrl combinations such as Ctrl+C reach the field untouched and never pass through
            // the key handler.
            if (key->modifiers() & Qt::ControlModifier) return false;
            ch = key->text().at(0).unicode();
            break;
    }
    const char16_t typed = ch;
    onKey_(ch);
    // If the handler leaves 'a' as it is, false lets the field insert it. If it sets ch to 0, the
    // key is swallowed. If it turns ',' into '.', then '.' is inserted here and the original key
    // is consumed. Enter is always consumed once the handler has run.
    if (ch == 0 || typed == kEnter) return true;
    if (ch == typed) return false;
    // The filter put another character in place of the typed one.
    field_->insert(QString(QChar(ch)));
    return true;
}

const char* const kStatusBitCaptions[kNamedStatusBits] = {
    "0: Неустановившийся режим",
    "1: Неисправность измерителя",
    "2: Мала амплитуда отражённого сигнала",
    "3: Отсутствие кратковременной стабильности",
    "4: Отсутствие долговременной стабильности",
    "5: Отсутствие общей стабильности показаний",
    "6: Отклонение датчика от вертикальной оси",
    "7: Недостаточное напряжение питания",
    "8: Недостоверное измерение отклонения от вертикали",
    "9: Недостоверное измерение температуры",
    "10: Температура в датчике за пределами диапазона",
    "11: Потеря сигнала",
};

void bindFields(TKavCfgMainForm* form, std::initializer_list<FieldBinding> bindings) {
    for (const FieldBinding& b : bindings) {
        FieldEvents::ExitHandler onExit;
        if (b.exit) onExit = [form, exit = b.exit] { (form->*exit)(); };
        FieldEvents::attach(
            b.field, [form, key = b.key](char16_t& k) { (form->*key)(k); }, onExit);
    }
}
