// The program body: the application, its windows, the message loop.
#include <QThreadPool>

#include "mainwindow/program_windows.h"
#include "mainwindow/remote_control.h"
#include "platform/end_signals.h"
#include "platform/messages.h"
#include "platform/ui/caret_rest.h"
#include "platform/ui/media_player.h"
#include "platform/ui/qt_platform.h"

int main(int argc, char** argv) {
    // A logout, a closed or interrupted terminal and a service manager end the program as its
    // close does, never in the middle of a write. The handlers come first: making the application
    // and the sound player takes a while, and a signal meanwhile would end the process outright.
    // What comes before the windows are there is taken once the message loop runs.
    platform::EndSignals endSignals;
    platform::Application app(argc, argv);
    platform::Application::setApplicationName(QString::fromUtf8("Конфигуратор КАВ"));
    // Qt's raster engine spreads a tall fill over the global thread pool, one thread a core, and
    // each thread then idles half a minute holding its stack and a malloc arena of its own. The
    // program's own work uses no pool and its windows' fills are small: one helper is enough.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    platform::installQtDialogs();
    platform::MediaPlayer player;
    platform::setSoundPlayer(&player);
    const platform::CaretRest caret;
    CreateAllWindows();
    // Named once the main window is there: a signal handed over before would find no window to
    // close and be lost.
    endSignals.deliverTo(remotectrl::endOnSignal);
    const int code = platform::runMessageLoop();
    DestroyAllWindows();
    platform::setSoundPlayer(nullptr);
    return code;
}
