#include "monitor/fm_comment.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

TfmComment* fmComment = nullptr;

TfmComment::TfmComment(QWidget* parent)
    : platform::Form("fmComment", QString::fromUtf8("Комментарий"), parent) {
    auto* layout = new QVBoxLayout(this);
    edComment = new QLineEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    CBComment = new QCheckBox(QString::fromUtf8("Вставлять комментарий в фотографии"), this);
    CBComment->setObjectName(QStringLiteral("CBComment"));
    layout->addWidget(edComment);
    layout->addWidget(CBComment);
}
