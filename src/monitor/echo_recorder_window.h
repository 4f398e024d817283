// The window shared by the signal, tracking and 7-bit spectrum recorders, on the recorders'
// frame. Opening it (modally) runs its record or series at once.
#pragma once

#include <string>

#include "monitor/echo_record.h"
#include "monitor/recorder_frame.h"

class EchoRecorderWindow : public RecorderFrame {
public:
    struct Settings {
        echorecord::Kind kind;
        int progressMs;        // tpb while a record runs
        int seriesProgressMs;  // tpb during the rest of a series
        int closeMs;           // Timer1
        bool series;
    };

    void FormActivate() override;

    // One record; sets the window's result flag.
    echorecord::Outcome recordOnce();

protected:
    EchoRecorderWindow(const char* name, const QString& caption, const Settings& settings, int& resultFlag,
                       QWidget* parent);

private:
    int scale() const;
    std::string startText() const;
    std::string progressText(int i, int n) const;
    void failed(echorecord::Outcome outcome);

    Settings settings_;
    int& resultFlag_;
};
