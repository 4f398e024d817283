// Key and exit events of a configuration field, handed to the window's handlers in the form
// they expect: a key filter that sees each typed character (Enter as 13, Backspace as 8) and may
// replace it or drop it (0), and an exit handler that runs when the operator leaves the field.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

class QLineEdit;
class TKavCfgMainForm;

class FieldEvents : public QObject {
public:
    using KeyHandler = std::function<void(char16_t& key)>;
    using ExitHandler = std::function<void()>;

    // Installs itself on the field; owned by the field.
    static void attach(QLineEdit* field, KeyHandler onKey, ExitHandler onExit = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FieldEvents(QLineEdit* field, KeyHandler onKey, ExitHandler onExit);
    bool keyPress(QEvent* event);

    QLineEdit* field_;
    KeyHandler onKey_;
    ExitHandler onExit_;
    bool inExit_ = false;
};

// The refusal of a number outside a field's range, with the catalogue's range message:
// "Значение должно лежать в диапазоне от lo до hi".
void rangeMessage(std::int64_t lo, std::int64_t hi);

// The rows of the status masks: the texts of the status bits 0 to 11 (the higher bits have none).
constexpr int kNamedStatusBits = 12;
extern const char* const kStatusBitCaptions[kNamedStatusBits];

// A field of the configuration tab with its key filter and exit handler among the window's
// handlers (no exit handler: nullptr).
struct FieldBinding {
    QLineEdit* field;
    void (TKavCfgMainForm::*key)(char16_t&);
    void (TKavCfgMainForm::*exit)();
};
void bindFields(TKavCfgMainForm* form, std::initializer_list<FieldBinding> bindings);

// Building the tab's controls: texts are UTF-8, object names the program's own.
namespace configui {
inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}
template <typename W>
W* named(W* w, const std::string& name) {
    w->setObjectName(QString::fromStdString(name));
    return w;
}
}  // namespace configui
