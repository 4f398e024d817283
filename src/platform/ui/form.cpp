#include "platform/ui/form.h"

namespace platform {

Form::Form(const char* name, const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    // Top-level windows with the usual frame buttons, not dialog frames.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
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
