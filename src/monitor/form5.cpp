#include "monitor/form5.h"

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : platform::Form("Form5", QString::fromUtf8("расширенный спектр"), parent) {}
