/*
 * Creates the lazily built tracking window, handing its echo recorder base the sled_rec_ok result
 * flag.
 */
#include "monitor/form8.h"

platform::LazyWindow<TForm8> Form8;
int sled_rec_ok = 0;

TForm8::TForm8(QWidget* parent)
    : EchoRecorderWindow("Form8", QString::fromUtf8("Слежение"),
                         {echorecord::Kind::Tracking, 30, 30, 100, false}, sled_rec_ok, parent) {}
