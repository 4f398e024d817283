// The window shared by the signal, tracking and 7-bit spectrum recorders: a title, a progress
// bar animated while a record runs, "Отмена", and a timer that closes the window after the last
// record. Opening it (modally) runs its record or series at once.
#pragma once

#include <string>

#include "monitor/echo_record.h"
#include "platform/ui/form.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

class EchoRecorderWindow : public platform::Form {
public:
    struct Settings {
        echorecord::Kind kind;
        int progressMs;        // tpb while a record runs
        int seriesProgressMs;  // tpb during the rest of a series
        int closeMs;           // Timer1
        bool series;
    };

    void FormActivate();
    void Button1Click();
    void tpbTimer();
    void Timer1Timer();
    // False while the progress animation runs (it is stopped then) or a record runs.
    bool FormCloseQuery();

    // One record; sets the window's result flag.
    echorecord::Outcome recordOnce();

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* tpb = nullptr;

    // Snapshots the last opening wrote.
    int recorded = 0;

protected:
    EchoRecorderWindow(const char* name, const QString& caption, const Settings& settings, int& resultFlag,
                       QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    int scale() const;
    std::string startText() const;
    std::string progressText(int i, int n) const;
    void showState(const std::string& text, bool failure);
    void failed(echorecord::Outcome outcome);

    Settings settings_;
    int& resultFlag_;
    bool activating_ = false;
};
