#include "testwindows/fman64.h"

Tfman64* fman64 = nullptr;

Tfman64::Tfman64(QWidget* parent) : platform::Form("fman64", QString::fromUtf8("Manufacture 64"), parent) {}
