#include "mainwindow/form2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : platform::Form("Form2", QString::fromUtf8("Расширенный режим"), parent) {}
