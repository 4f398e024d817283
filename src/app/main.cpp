// The program body: the application, its windows, the message loop.
#include "mainwindow/program_windows.h"
#include "platform/ui/caret_rest.h"
#include "platform/ui/media_player.h"
#include "platform/ui/qt_platform.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    platform::Application::setApplicationName(QString::fromUtf8("Конфигуратор КАВ"));
    platform::installQtDialogs();
    platform::MediaPlayer player;
    platform::setSoundPlayer(&player);
    const platform::CaretRest caret;
    CreateAllWindows();
    const int code = platform::Application::exec();
    DestroyAllWindows();
    platform::setSoundPlayer(nullptr);
    return code;
}
