/*
 * Signal recorder window: the echo recorder set up for signals, whose single record reports only
 * whether its file was written.
 */
#include "monitor/form6.h"

platform::LazyWindow<TForm6> Form6;
int sig_rec_ok = 0;

TForm6::TForm6(QWidget* parent)
    : EchoRecorderWindow("Form6", QString::fromUtf8("Сигнал"), {echorecord::Kind::Signal, 40, 40, 100, true},
                         sig_rec_ok, parent) {}

bool TForm6::RecordSignal() {
    return recordOnce() == echorecord::Outcome::Written;
}
