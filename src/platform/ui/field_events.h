// How a window's input fields reach its handlers: the character codes the handlers see, a key
// filter and exit handler per field, and the naming of controls as they are built.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>

class QWidget;

namespace platform {

// The codes of the keys without a printable character that key handlers are given.
using KeyChar = char16_t;
constexpr KeyChar kBackspace = 8;
constexpr KeyChar kEnter = 13;
constexpr KeyChar kEscape = 27;

// The digit keys '0'..'9'; the digits of other scripts are no number to the program.
constexpr bool isDigit(KeyChar key) {
    return key >= u'0' && key <= u'9';
}

// The keys that stand for the decimal mark in a numeric field: ',', '.', '/', and 'б' and 'ю',
// the ',' and '.' keys of a Russian layout, so that the mark is typed without a layout switch.
constexpr bool isDecimalKey(KeyChar key) {
    return key == u',' || key == u'.' || key == u'/' || key == u'б' || key == u'ю';
}

// The decimal filter of the numeric fields: a decimal key becomes `mark` when the field's `text`
// holds no `mark` yet and is dropped (0) when it does. False, the key untouched, for any other
// key.
inline bool decimalKey(KeyChar& key, const QString& text, KeyChar mark) {
    if (!isDecimalKey(key)) return false;
    key = text.contains(QChar(mark)) ? KeyChar(0) : mark;
    return true;
}

// Key and exit events of a field, handed to the window's handlers in the form they expect: a key
// filter that sees each typed character (Enter as kEnter, Backspace as kBackspace, Esc as
// kEscape) and may replace it (in a line edit) or drop it (0), and an exit handler that runs when
// the operator leaves the field. Enter never reaches the field itself. In a window that takes
// Escape from its fields (Form::setEscapeFromFields), Escape goes on to the window unfiltered.
class FieldEvents : public QObject {
public:
    using KeyHandler = std::function<void(KeyChar& key)>;
    using ExitHandler = std::function<void()>;
    // When the field counts as left: on a move to another control only (switching windows or
    // opening a menu is no exit), or at any loss of the focus, its window's included.
    enum class Leave { WithinWindow, AnyFocusLoss };

    // Installs itself on the field; owned by the field.
    static void attach(QWidget* field, KeyHandler onKey, ExitHandler onExit = {},
                       Leave leave = Leave::WithinWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FieldEvents(QWidget* field, KeyHandler onKey, ExitHandler onExit, Leave leave);
    bool keyPress(QEvent* event);

    QWidget* field_;
    KeyHandler onKey_;
    ExitHandler onExit_;
    Leave leave_;
    bool inExit_ = false;
};

// A field with its key filter and exit handler among a window's member functions (no exit
// handler: nullptr).
template <class Form>
struct FieldBinding {
    QWidget* field;
    void (Form::*key)(KeyChar&);
    void (Form::*exit)();
};

template <class Form>
void bindFields(Form* form, std::initializer_list<FieldBinding<std::type_identity_t<Form>>> bindings) {
    for (const auto& b : bindings) {
        FieldEvents::ExitHandler onExit;
        if (b.exit) onExit = [form, exit = b.exit] { (form->*exit)(); };
        FieldEvents::attach(
            b.field, [form, key = b.key](KeyChar& k) { (form->*key)(k); }, onExit);
    }
}

}  // namespace platform

// A control given its object name as it is built: the name tests and scripts find it by. Kept out
// of namespace platform so that a call named(window, ...) with a platform::Form never finds it by
// argument-dependent lookup in place of a window's own named() finder.
namespace platform::ui {
template <typename W>
W* named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}
template <typename W>
W* named(W* w, const char* name) {
    return named(w, QString::fromUtf8(name));
}
template <typename W>
W* named(W* w, const std::string& name) {
    return named(w, QString::fromStdString(name));
}
}  // namespace platform::ui
