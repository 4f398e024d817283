// The snapshot comment window.
#pragma once

#include "platform/ui/form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmComment : public platform::Form {
public:
    explicit TfmComment(QWidget* parent = nullptr);

    void FormActivate();
    void btOKClick();
    // Enter in the text presses OK; Enter on the switch toggles it and moves on to OK.
    void edCommentKeyPress(QChar& key);
    void CBCommentKeyPress(QChar& key);
    void edCommentChange();

    // The comment text, and whether the recorders put it into the snapshots they take.
    QLineEdit* edComment = nullptr;
    QCheckBox* CBComment = nullptr;
    QPushButton* btOK = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern platform::LazyWindow<TfmComment> fmComment;
