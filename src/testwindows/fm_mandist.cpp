#include "testwindows/fm_mandist.h"

Tfmmandist* fmmandist = nullptr;

Tfmmandist::Tfmmandist(QWidget* parent)
    : platform::Form("fmmandist", QString::fromUtf8("Тестирование плат"), parent) {}
