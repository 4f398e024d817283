/*
 * Draws the housing picture with QPainter, encodes it to JPEG once, and decodes and scales it on
 * demand; both functions cache their result in function statics.
 */
#include "testwindows/module_picture.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

#include "platform/ui/jpeg_image.h"

namespace testwin {

namespace {

constexpr int kWidth = 400, kHeight = 300;

QImage drawHousing() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(kWidth / 2.0, kHeight / 2.0);
    // Lobes of radius 52 sit 70 from the centre and reach 122 out, inside the 200 by 150
    // half-extent of the 400 by 300 canvas.
    const double lobe = 52, reach = 70;
    // The four lobes and the body between them, as one outline.
    QPainterPath housing;
    housing.addEllipse(c, 62, 62);
    const QPointF right(reach, 0), back(0, -reach), left(-reach, 0), front(0, reach);
    for (const QPointF& d : {right, back, left, front}) {
        QPainterPath l;
        l.addEllipse(c + d, lobe, lobe);
        // Uniting the paths makes one outline, so overlapping shapes draw no inner edges.
        housing = housing.united(l);
    }
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(200, 205, 215));
    p.drawPath(housing);
    // The central antenna.
    p.setBrush(QColor(150, 155, 170));
    p.drawEllipse(c, 22, 22);
    // The module numbers.
    QFont f;
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(20, 20, 120));
    const struct {
        const char* number;
        QPointF at;
    } modules[] = {{"2", right}, {"3", back}, {"4", left}, {"5", front}};
    for (const auto& m : modules) {
        // Labels sit 1.15 times the lobe offset from the centre, 80.5 px, in a 40 px box.
        const QPointF at = c + m.at * 1.15;
        p.drawText(QRectF(at.x() - 20, at.y() - 20, 40, 40), Qt::AlignCenter, QString::fromLatin1(m.number));
    }
    // Beside module 2: the Bluetooth mark and an arrow pointing at it.
    const QPointF bt(c.x() + reach + lobe + 38, c.y() - 40);
    p.setPen(QPen(QColor(0, 90, 200), 3));
    p.setBrush(Qt::NoBrush);
    const QPolygonF rune({bt + QPointF(-8, -10), bt + QPointF(8, 6), bt + QPointF(0, 14),
                          bt + QPointF(0, -14), bt + QPointF(8, -6), bt + QPointF(-8, 10)});
    p.drawPolyline(rune);
    // The arrow runs from (362, 190) to (326, 160), just right of module 2's lobe.
    const QPointF tail(c.x() + reach + lobe + 40, c.y() + 40), head(c.x() + reach + lobe + 4, c.y() + 10);
    p.setPen(QPen(QColor(200, 30, 30), 4));
    p.drawLine(tail, head);
    // Each arrowhead stroke is 14 px long, 0.5 rad either side of the shaft, drawn back from the
    // head.
    const double a = std::atan2(head.y() - tail.y(), head.x() - tail.x());
    for (double side : {-0.5, 0.5})
        p.drawLine(head, head - QPointF(std::cos(a + side) * 14, std::sin(a + side) * 14));
    return img;
}

}  // namespace

const QByteArray& modulePictureJpeg() {
    static const QByteArray jpeg = platform::ui::encodeJpeg(drawHousing());
    return jpeg;
}

QPixmap modulePicture(const QSize& size) {
    // Decoded once: the 3D windows made at start-up all show it.
    static const QImage img = platform::ui::decodeJpeg(modulePictureJpeg());
    // A failed decode yields an empty pixmap on every call.
    if (img.isNull()) return {};
    // Fits within size while keeping the 4:3 shape, so 200 by 200 gives 200 by 150.
    return QPixmap::fromImage(img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace testwin
