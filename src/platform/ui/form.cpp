#include "platform/ui/form.h"

#include <QCoreApplication>

namespace platform {

void disconnectHandlers(QObject* window) {
    QObject::disconnect(window, nullptr, window, nullptr);
    for (QObject* child : window->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, window, nullptr);
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::disconnect(app, nullptr, window, nullptr);
}

Form::Form(const char* name, const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    // Top-level windows with the usual frame buttons, not dialog frames.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

Form::~Form() {
    disconnectHandlers(this);
}

void Form::Show() {
    show();
    raise();
}

void Form::BringToFront() {
    raise();
    activateWindow();
}

}  // namespace platform
