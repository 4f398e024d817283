// The program-wide keyboard hook: every key pressed in any window of the program passes here
// before that window sees it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class QKeyEvent;

// Key data as the hook sees it: repeat count 1 in bits 0-15, the scan code in bits 16-23, the
// extended-key flag in bit 24, Alt held in bit 29, an auto-repeat in bit 30, a release in bit 31.
namespace kbdata {
constexpr std::intptr_t kAlt = std::intptr_t{1} << 29;
constexpr std::intptr_t kRepeat = std::intptr_t{1} << 30;
constexpr std::intptr_t kRelease = std::intptr_t{1} << 31;
// A first key-down of the physical key with the scan code and extended flag given.
constexpr std::intptr_t down(int scan, bool extended, bool alt) {
    return 1 | (std::intptr_t{scan} << 16) | (extended ? std::intptr_t{1} << 24 : 0) | (alt ? kAlt : 0);
}
}  // namespace kbdata

// The physical key of a Qt key event: its virtual key and its key data. The native scan code
// decides where the platform gives one, so the keys act under any keyboard layout; the Qt key
// otherwise. Keys the hook has no row for come out with virtual key 0.
struct KbKey {
    int vk = 0;
    std::intptr_t lParam = 0;
};
KbKey KbKeyOf(const QKeyEvent& event, bool release = false);

// A row of the hook's table matches a first key-down of its key with exactly its Alt state.
bool KbRowMatches(int rowVk, int rowScan, bool rowExtended, bool rowAlt, int vk, std::intptr_t lParam);

// The hook procedure: code 0 for a key going down, key the virtual key, lParam its key data,
// target the widget the key goes to (none: no field takes it). Non-zero swallows the key.
int KbHookProc(int code, int key, std::intptr_t lParam, const QWidget* target = nullptr);

class KbHook : public QObject {
public:
    // Installs itself on `app` (the application object) for its lifetime.
    explicit KbHook(QObject* app);
    ~KbHook() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* app_;
    const QEvent* lastEvent_ = nullptr;
    QPointer<QWidget> lastWidget_;
};

// True while the Alt+A sequence of the minimum-amplitude-line editor runs.
extern bool fl_autonext;
