/*
 * Password dialog: OK empties the field and accepts, Cancel rejects, and each show resets the
 * result and focuses the field.
 */
#include "mainwindow/form2.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

platform::LazyWindow<TForm2> Form2;

TForm2::TForm2(QWidget* parent) : platform::Form("Form2", QString::fromUtf8("Расширенный режим"), parent) {
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(QString::fromUtf8("Введите пароль"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Edit1, 1, 0, 1, 2);
    grid->addWidget(Button1, 2, 0);
    grid->addWidget(Button2, 2, 1);
    // The field is cleared before accept, so the entry is gone once the dialog returns.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm2::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    FormActivate();
}

void TForm2::FormActivate() {
    // Result 0 is the rejected code, so a close without OK does not read as accepted.
    setResult(0);
    Edit1->setFocus();
}

void TForm2::Button1Click() {
    Edit1->clear();
}
