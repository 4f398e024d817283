// The switch picture the operator sets a board's switches by: a body of n levers, the leftmost
// for the highest bit, each lever's knob up (ON) where the wanted position has its bit set, and
// the levers whose read position differs painted red.
#pragma once

#include <QImage>

namespace testwin {

void drawdip(QImage& image, int n, int wanted, int actual);
// The picture cleared to the button face.
void cleardip(QImage& image);

// The picture's geometry for an image height H.
struct DipGeometry {
    int cell, body, leverTop, leverHeight, knobHeight, leverWidth, knobWidth;
    int leverLeft(int i) const { return (i + 1) * cell; }
    int knobLeft(int i) const { return (leverWidth - knobWidth) / 2 + (i + 1) * cell; }
    int knobTop(bool on) const { return (leverHeight - knobHeight) / 2 + (on ? 0 : knobHeight); }
};
DipGeometry dipGeometry(int n, int height);

}  // namespace testwin
