// The program entry: the application, its windows, the message loop.
#include <QApplication>

#include "mainwindow/main_form.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8("Конфигуратор КАВ"));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Конфигуратор КАВ"));
    TKavCfgMainForm form;
    form.show();
    return app.exec();
}
