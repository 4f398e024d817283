// The switch picture drawn into an image: levers by bit (leftmost the highest), knobs up where
// the wanted position has the bit, the levers whose read position differs red.
#include "testwindows/drawdip.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using testwin::dipGeometry;
using testwin::drawdip;

struct DipCase {
    int n, wanted, actual;
};

// The colour inside lever i away from its knob, and whether its knob sits up.
QColor leverColour(const QImage& img, const testwin::DipGeometry& g, int i, bool knobUp) {
    const int x = g.leverLeft(i) + 2;  // beside the knob
    const int y = knobUp ? g.knobTop(false) + g.knobHeight / 2 : g.knobTop(true) + g.knobHeight / 2;
    return img.pixelColor(x, y);
}

TEST(Drawdip, LeversKnobsAndDifferences) {
    const DipCase cases[] = {{8, 170, 170}, {8, 85, 84}, {3, 5, 7}, {3, 0, 0}, {2, 2, 0}};
    for (const DipCase& c : cases) {
        QImage img(300, 80, QImage::Format_RGB32);
        drawdip(img, c.n, c.wanted, c.actual);
        const testwin::DipGeometry g = dipGeometry(c.n, img.height());
        EXPECT_EQ(g.body, (c.n + 2) * 26);
        for (int i = 1; i <= c.n; ++i) {
            const int bit = 1 << (c.n - i);
            const bool up = (c.wanted & bit) != 0;
            const bool same = (c.wanted & bit) == (c.actual & bit);
            const int kx = g.knobLeft(i) + g.knobWidth / 2;
            // The knob: black at its place, the lever's colour where it is not.
            EXPECT_EQ(img.pixelColor(kx, g.knobTop(up) + g.knobHeight / 2), QColor(Qt::black))
                << c.n << "/" << c.wanted << " lever " << i;
            EXPECT_EQ(img.pixelColor(kx, g.knobTop(!up) + g.knobHeight / 2),
                      same ? QColor(Qt::white) : QColor(Qt::red))
                << c.n << "/" << c.wanted << " lever " << i;
            EXPECT_EQ(leverColour(img, g, i, up), same ? QColor(Qt::white) : QColor(Qt::red));
        }
        // Nothing beyond the body but the button face.
        EXPECT_EQ(img.pixelColor(g.body + 5, 40), QColor(0xF0, 0xF0, 0xF0));
        // The body's outline whole within the picture: its bottom and right edges are drawn.
        EXPECT_EQ(img.pixelColor(g.body / 2, img.height() - 1), QColor(Qt::black)) << c.n;
        EXPECT_EQ(img.pixelColor(g.body - 1, 40), QColor(Qt::black)) << c.n;
    }
}

TEST(Drawdip, GeometryOfTheParts) {
    const testwin::DipGeometry g = dipGeometry(3, 80);
    EXPECT_EQ(g.leverHeight, 64);
    EXPECT_EQ(g.knobHeight, 25);
    EXPECT_EQ(g.leverWidth, 17);
    EXPECT_EQ(g.knobWidth, 8);
    EXPECT_EQ(g.leverLeft(1), 52);
    EXPECT_EQ(g.knobLeft(1), 56);
    EXPECT_EQ(g.knobTop(true), 19);
    EXPECT_EQ(g.knobTop(false), 44);
}

}  // namespace
