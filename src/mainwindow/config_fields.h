// Key and exit events of a configuration field, handed to the window's handlers in the form
// they expect: a key filter that sees each typed character (Enter as 13, Backspace as 8) and may
// replace it or drop it (0), and an exit handler that runs when the operator leaves the field.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

class QLineEdit;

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
