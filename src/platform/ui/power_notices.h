// Power notices: the system is about to suspend, and it has resumed. On Linux logind announces
// both with its PrepareForSleep signal on the system bus (true before the suspend, false after
// the resume); they reach one window as the power-broadcast message, as on the program's home
// system.
#pragma once

#include <QObject>

#include "platform/messages.h"

namespace platform {

constexpr std::uint32_t WM_POWERBROADCAST = 0x0218;
constexpr WParam PBT_APMSUSPEND = 4;
constexpr WParam PBT_APMRESUMEAUTOMATIC = 18;

class PowerNotices : public QObject {
    Q_OBJECT
public:
    // Posts the notices to `window` for as long as the object lives.
    PowerNotices(WindowHandle window, QObject* parent = nullptr);
    // False where there is no system bus or no logind: no notice will come.
    bool watching() const { return watching_; }

public slots:
    void prepareForSleep(bool sleeping);

private:
    WindowHandle window_;
    bool watching_ = false;
};

}  // namespace platform
