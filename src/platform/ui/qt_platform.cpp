/*
 * Connects the platform layer's dialog, beep, open-file and folder hooks to Qt widgets. It also
 * wraps QApplication so that exceptions escaping an event handler are reported instead of ending
 * the program. Message boxes are built by showBox, which maps a request's kind to an icon and
 * buttons, and maps the clicked button back to a DialogAnswer. installQtDialogs routes every box
 * to the UI thread.
 */
#include "platform/ui/qt_platform.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <iostream>

#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace platform {

namespace {

DialogAnswer showBox(const DialogRequest& r) {
    QMessageBox box;
    // An empty request title falls back to the application's name.
    box.setWindowTitle(
        QString::fromStdString(r.title.empty() ? QApplication::applicationName().toStdString() : r.title));
    box.setText(QString::fromStdString(r.text));
    switch (r.kind) {
        case DialogKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case DialogKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case DialogKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case DialogKind::Question:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case DialogKind::YesNoCancel:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case DialogKind::YesNoCancelAll:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                   QMessageBox::NoToAll | QMessageBox::YesToAll);
            break;
    }
    // Applied after the switch, so cancelOnly replaces whatever buttons the kind chose, and
    // warning replaces its icon.
    if (r.cancelOnly) box.setStandardButtons(QMessageBox::Cancel);
    if (r.warning) box.setIcon(QMessageBox::Warning);
    // Sized before it is placed, so that width() and height() below are the box's real size.
    // Example: an available area from (0,0) to (1919,1039) has its centre at (959,519), so a 400
    // by 150 box moves to (759,444).
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return DialogAnswer::Yes;
        case QMessageBox::No:
            return DialogAnswer::No;
        case QMessageBox::Cancel:
            return DialogAnswer::Cancel;
        case QMessageBox::NoToAll:
            return DialogAnswer::NoToAll;
        case QMessageBox::YesToAll:
            return DialogAnswer::YesToAll;
        // Any other button, such as the Ok shown by kinds without buttons of their own, answers
        // Ok.
        default:
            return DialogAnswer::Ok;
    }
}

}  // namespace

void installQtDialogs() {
    setDialogHandler([](const DialogRequest& r) {
        auto* app = QCoreApplication::instance();
        // Without an application object there is no UI to show a box in, so the request is
        // answered Ok.
        if (!app) return DialogAnswer::Ok;
        // On the UI thread the box is shown directly: a blocking queued call to its own thread
        // would wait on itself forever.
        if (QThread::currentThread() == app->thread()) return showBox(r);
        // A box from another thread is shown by the UI thread; the caller waits for the answer.
        DialogAnswer answer = DialogAnswer::Ok;
        QMetaObject::invokeMethod(
            app, [&] { answer = showBox(r); }, Qt::BlockingQueuedConnection);
        return answer;
    });
    setBeepHandler([] { QApplication::beep(); });
    setOpenFileHandler([](const OpenFileRequest& r) {
        return QFileDialog::getOpenFileName(nullptr, QString::fromStdString(r.title),
                                            QString::fromStdString(r.initialDir),
                                            QString::fromStdString(qtFileFilter(r.filter)))
            .toStdString();
    });
    // A folder that does not exist yet may be typed: the platform asks before it creates it.
    setFolderHandler([](const FolderRequest& r) {
        QFileDialog dialog(nullptr, QString::fromStdString(r.title), QString::fromStdString(r.initialDir));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Cancelling or closing the dialog, or accepting with nothing selected, answers an empty
        // string.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
        return dialog.selectedFiles().front().toStdString();
    });
}

QColor toQColor(std::uint32_t vclColor) {
    const Rgb c = platform::vclColor(vclColor);
    return QColor(c.r, c.g, c.b);
}

// QApplication keeps argc by reference, so both arguments must stay valid for as long as the
// application exists.
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const std::string where = receiver ? receiver->objectName().toStdString() : std::string();
        std::cerr << "Unhandled error in " << (where.empty() ? "event handler" : where) << ": " << e.what()
                  << std::endl;
        showMessage(std::string("Ошибка: ") + e.what(), {}, DialogKind::Error);
    } catch (...) {
        std::cerr << "Unhandled unknown error in event handler" << std::endl;
        showMessage("Ошибка", {}, DialogKind::Error);
    }
    // Reached only after an exception; the event is reported as not handled.
    return false;
}

}  // namespace platform
