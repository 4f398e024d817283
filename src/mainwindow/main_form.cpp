#include "mainwindow/main_form.h"

TKavCfgMainForm::TKavCfgMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("KavCfgMainForm");
    setWindowTitle(QString::fromUtf8("КАВ КОНФИГУРАТОР ") + QString::fromLatin1(kProgramVersion));
    resize(800, 600);
}
