#include "testwindows/drawdip.h"

#include <QPainter>

#include "platform/ui/qt_platform.h"

namespace testwin {

namespace {
constexpr std::uint32_t kBtnFace = 0x00F0F0F0;
constexpr int kCell = 26;
}  // namespace

DipGeometry dipGeometry(int n, int height) {
    DipGeometry g{};
    g.cell = kCell;
    g.body = (n + 2) * kCell;
    g.leverHeight = static_cast<int>(0.8 * height);
    g.knobHeight = static_cast<int>(0.4 * g.leverHeight);
    g.leverWidth = 2 * kCell / 3;
    g.knobWidth = g.leverWidth / 2;
    g.leverTop = (height - g.leverHeight) / 2 + 1;
    return g;
}

void cleardip(QImage& image) {
    image.fill(platform::toQColor(kBtnFace));
}

void drawdip(QImage& image, int n, int wanted, int actual) {
    cleardip(image);
    const int h = image.height();
    const DipGeometry g = dipGeometry(n, h);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    // The body's outline inside the image, its bottom and right edges on the last row and column
    // of the body (an outline of the full height would draw its bottom edge below the image).
    p.drawRect(0, 0, g.body - 1, h - 1);
    p.drawText(QRect(4, 4, g.cell, g.cell), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("ON"));
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(QPen(Qt::black, 2));
    for (int i = 1; i <= n; ++i) {
        const int bit = 1 << (n - i);
        const bool same = (wanted & bit) == (actual & bit);
        p.setBrush(same ? Qt::white : Qt::red);
        p.drawRect(g.leverLeft(i), g.leverTop, g.leverWidth, g.leverHeight);
        p.setBrush(Qt::black);
        p.drawRect(g.knobLeft(i), g.knobTop((wanted & bit) != 0), g.knobWidth, g.knobHeight);
    }
}

}  // namespace testwin
