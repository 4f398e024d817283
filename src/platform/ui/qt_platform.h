// The on-screen side of the platform layer: message boxes centred on the screen, the beep,
// colour values, and an application object that keeps exceptions out of the event loop.
#pragma once

#include <QApplication>
#include <QColor>
#include <cstdint>

namespace platform {

// Shows platform dialogs as QMessageBox on the UI thread, centred on the screen, and the
// open-file dialog as QFileDialog; beeps with QApplication::beep.
void installQtDialogs();

// A colour value of the form 0x00BBGGRR.
QColor toQColor(std::uint32_t vclColor);

// An exception that reaches the event loop is caught here, logged to standard error with the
// receiver it was meant for, and shown to the user; the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
