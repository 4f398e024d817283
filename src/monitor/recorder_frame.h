// The frame of the recorder windows (extended spectrum, signal, tracking, 7-bit spectrum): a
// title, a progress bar animated while a record runs, "Отмена", and a timer that closes the
// window after the last record. Showing the window (modally) runs its FormActivate once it is up.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

class RecorderFrame : public platform::Form {
public:
    // The recording of one showing; it ends by starting Timer1.
    virtual void FormActivate() = 0;
    void Button1Click();
    void tpbTimer();
    void Timer1Timer();
    // False while the progress animation runs (it is stopped then) or a recording runs.
    bool FormCloseQuery();

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* tpb = nullptr;

    // Snapshots the last showing recorded. A caller that cannot watch the window (a script runs
    // it unseen) learns from it whether the series was completed.
    int recorded = 0;

protected:
    // progressName the progress bar's object name; progressStep the animation's step in percent;
    // closeMs the close timer's interval.
    RecorderFrame(const char* name, const QString& caption, const QString& progressName, int progressStep,
                  int closeMs, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    // Every close (the close timer, Esc, the window manager) passes the close query here.
    void reject() override;
    void showState(const std::string& text, bool failure);

    bool activating_ = false;

private:
    int progressStep_;
};
