#include "mainwindow/form4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : platform::Form("Form4", QString::fromUtf8("О программе"), parent) {}
