#include "monitor/form6.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : platform::Form("Form6", QString::fromUtf8("Сигнал"), parent) {}
