// The program-wide keyboard hook: every key pressed in any window of the program passes here
// before that window sees it.
#pragma once

#include <QObject>
#include <cstdint>

// The hook procedure: code 0 for a key going down, key the virtual key, lParam its key data.
// Non-zero swallows the key.
int KbHookProc(int code, int key, std::intptr_t lParam);

class KbHook : public QObject {
public:
    // Installs itself on `app` (the application object) for its lifetime.
    explicit KbHook(QObject* app);
    ~KbHook() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* app_;
};
