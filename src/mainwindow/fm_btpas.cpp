#include "mainwindow/fm_btpas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tfmbtpas* fmbtpas = nullptr;

Tfmbtpas::Tfmbtpas(QWidget* parent) : platform::Form("fmbtpas", QString::fromUtf8("Попытка: "), parent) {
    auto* layout = new QHBoxLayout(this);
    Label1 = new QLabel(QString::fromUtf8("Пароль: 1..9999"), this);
    Edpas = new QLineEdit(this);
    Edpas->setObjectName(QStringLiteral("Edpas"));
    Btok = new QPushButton(QStringLiteral("OK"), this);
    Btok->setObjectName(QStringLiteral("Btok"));
    layout->addWidget(Label1);
    layout->addWidget(Edpas);
    layout->addWidget(Btok);
}
