// The diagnostics window: the sensor's status bits and values, polled while it shows.
#pragma once

#include "platform/ui/form.h"

struct trez;

class QLabel;
class QLineEdit;
class QPushButton;

class TFmDiag : public platform::Form {
public:
    explicit TFmDiag(QWidget* parent = nullptr);

    // Starts polling the current sensor; 0 when it started.
    int StartDiag();
    // Deletes every queued request of the link, ends the polling, lets the monitor start; 0.
    int StopDiag();
    void cleandiag();

    QPushButton* sbEmul = nullptr;
    QLineEdit* edl = nullptr;
    QLineEdit* edH = nullptr;
    QLabel* lbl = nullptr;
    QLabel* LBH = nullptr;
};

extern TFmDiag* FmDiag;
// The result of the diagnostics window's blocking read while one is pending, else null. A
// configuration read drops it, so that the window does not free the result of an earlier read.
extern trez* rez_diag;
