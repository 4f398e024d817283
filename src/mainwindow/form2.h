// The extended-mode password window. It asks, but nothing ever evaluates the entry.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TForm2 : public platform::Form {
public:
    explicit TForm2(QWidget* parent = nullptr);

    void FormActivate();
    void Button1Click();

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern platform::LazyWindow<TForm2> Form2;
