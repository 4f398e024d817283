// The extended-spectrum recorder: one shot of the connected sensor's extended spectrum into a new
// snapshot file (DoFot, which the factory windows call without showing the window), and the
// window that records a series of such shots with a progress bar and a Cancel button.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

class TForm5 : public platform::Form {
public:
    explicit TForm5(QWidget* parent = nullptr);

    // One shot into ZAP<index>.FOT of the snapshot folder; index 0 takes the number after the
    // folder's highest. With fl_fotpar set the shot first captures the header (parameter block,
    // model, version, interference line) and clears the flag. False when no sensor is found or a
    // read fails ("Ошибка связи" in the log), and when the file could not be written.
    bool DoFot(int index);

    // Records the series: one shot, then the rest of the photo page's count, then closes.
    void FormActivate();
    void Button1Click();
    void tpbTimer();
    void Timer1Timer();
    // False while the progress animation runs (it is stopped then) or the recording runs.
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
    void showEvent(QShowEvent* event) override;
    // Every close (the close timer, Esc, the window manager) passes the close query here.
    void reject() override;

private:
    enum class Shot { Done, LinkFailed, NotWritten };
    Shot takeShot(int index);
    void startProgress();
    void showState(const std::string& text, bool failure);

    bool activating_ = false;
    int progressStepMs_ = 0;
};

extern TForm5* Form5;
