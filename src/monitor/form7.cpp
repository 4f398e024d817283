#include "monitor/form7.h"

#include <QHBoxLayout>
#include <QPushButton>

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : platform::Form("Form7", QString::fromUtf8("Монитор"), parent) {
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* layout = new QHBoxLayout(this);
    BTAmpSigNorm = new QPushButton(QStringLiteral("AmpSigNorm"), this);
    BTAmpSigNorm->setObjectName(QStringLiteral("BTAmpSigNorm"));
    BTAmpSigNorm->setCheckable(true);
    layout->addWidget(BTAmpSigNorm);
    layout->addStretch();
    resize(1000, 700);
}

void TForm7::Draw() {
    // Nothing is drawn until the window has its echo view.
}
