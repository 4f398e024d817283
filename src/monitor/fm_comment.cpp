#include "monitor/fm_comment.h"

TfmComment* fmComment = nullptr;

TfmComment::TfmComment(QWidget* parent)
    : platform::Form("fmComment", QString::fromUtf8("Комментарий"), parent) {}
