// The extended-spectrum recorder: one shot of the connected sensor's extended spectrum into a new
// snapshot file (DoFot, which the factory windows call without showing the window), and the
// window that records a series of such shots with a progress bar and a Cancel button.
#pragma once

#include <functional>
#include <string>

#include "monitor/recorder_frame.h"

class TForm5 : public RecorderFrame {
public:
    explicit TForm5(QWidget* parent = nullptr);

    // One shot into ZAP<index>.FOT of the snapshot folder; index 0 takes the number after the
    // folder's highest. With fl_fotpar set the shot first captures the header (parameter block,
    // model, version, interference line) and clears the flag. False when no sensor is found or a
    // read fails ("Ошибка связи" in the log), and when the file could not be written.
    bool DoFot(int index);
    // As DoFot, but dropIf() decides before the shot begins and once its echo is read whether it
    // is filed: when it holds, nothing is written (a file already announced is logged as not
    // written), dropped is set and the result is false.
    bool DoFot(int index, const std::function<bool()>& dropIf, bool& dropped);

    // Records the series: one shot, then the rest of the photo page's count, then closes.
    void FormActivate() override;

private:
    enum class Shot { Done, LinkFailed, NotWritten, Dropped };
    Shot takeShot(int index, const std::function<bool()>& dropIf = {});
    void startProgress();

    int progressStepMs_ = 0;
};

extern platform::LazyWindow<TForm5> Form5;
