/*
 * A common base for the program's windows: a framed top-level dialog that keeps Return inside text
 * fields and can be raised and activated, plus a helper that cuts signal connections aimed at a
 * window. The destructor runs that helper, so that signals from the window, its children and the
 * application no longer reach its slots during destruction.
 */
#include "platform/ui/form.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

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

namespace {

// A control the operator types text into: Return there ends the typing, not the window's work.
bool isTextField(const QWidget* w) {
    if (!w) return false;
    // A non-editable combo box takes no typing, so Return there goes on to the dialog.
    if (const auto* box = qobject_cast<const QComboBox*>(w)) return box->isEditable();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

}  // namespace

void Form::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Accepting the event keeps QDialog from taking Return as a press of its default button.
    if (enter && isTextField(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form::BringToFront() {
    raise();
    activateWindow();
}

}  // namespace platform
