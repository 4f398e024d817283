#include "mainwindow/fm_search.h"

TfmSearch* fmSearch = nullptr;

TfmSearch::TfmSearch(QWidget* parent)
    : platform::Form("fmSearch", QString::fromUtf8("Опрос сети датчиков"), parent) {}
