#include "lmaline/source_gen.h"

TSourceGen* SourceGen = nullptr;

TSourceGen::TSourceGen(QWidget* parent)
    : platform::Form("SourceGen", QString::fromUtf8("Создание исходников"), parent) {}
