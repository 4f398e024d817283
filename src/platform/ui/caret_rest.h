// The text cursor at rest: it stops blinking once the user has left the program alone for a few
// seconds and stays shown, as the Windows caret does after its caret time-out; the next key or
// mouse press makes it blink again. An idle program is then not woken twice a second to blink it.
#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// Without input for this long the cursor stops blinking: the time-out of the Windows caret.
constexpr int kCaretRestMs = 5000;

class CaretRest : public QObject {
public:
    // Watches the application's input; the blinking period is the one in force now.
    explicit CaretRest(int restMs = kCaretRestMs, QObject* parent = nullptr);
    ~CaretRest() override;
    // The cursor blinks (false once it rests).
    bool blinking() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    int flashMs_ = 0;
    bool resting_ = false;
    QTimer restTimer_;
};

}  // namespace platform
