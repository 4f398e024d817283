// The about window.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

// About window: a label filled on each show and an OK button that closes it as accepted.
class TForm4 : public platform::Form {
public:
    explicit TForm4(QWidget* parent = nullptr);

    void FormActivate();
    void okClick();

    QLabel* Label1 = nullptr;
    QPushButton* ok = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern platform::LazyWindow<TForm4> Form4;
