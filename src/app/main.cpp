// The program entry: the application, its windows, the message loop.
#include "mainwindow/main_form.h"
#include "platform/ui/qt_platform.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    platform::Application::setApplicationName(QString::fromUtf8("Конфигуратор КАВ"));
    platform::installQtDialogs();
    TKavCfgMainForm form;
    form.show();
    return app.exec();
}
