/*
 * Turns logind's PrepareForSleep signal into the power-broadcast message posted to one window.
 */
#include "platform/ui/power_notices.h"

#include <QDBusConnection>

namespace platform {

PowerNotices::PowerNotices(WindowHandle window, QObject* parent) : QObject(parent), window_(window) {
    QDBusConnection bus = QDBusConnection::systemBus();
    watching_ =
        bus.isConnected() &&
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

void PowerNotices::prepareForSleep(bool sleeping) {
    // true posts PBT_APMSUSPEND (4) and false posts PBT_APMRESUMEAUTOMATIC (18); the last argument
    // is always 0.
    postMessage(window_, WM_POWERBROADCAST, sleeping ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC, 0);
}

}  // namespace platform
