#include "monitor/form8.h"

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent) : platform::Form("Form8", QString::fromUtf8("Слежение"), parent) {}
