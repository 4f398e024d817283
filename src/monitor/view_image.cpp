/*
 * Keeps a premultiplied ARGB picture sized to the widget and shows it. picture() re-makes it at
 * the current size, keeping old contents, and fillPicture only records size and colour while the
 * widget is hidden. lastPicture, picture and paintEvent each first call makePendingFill, so a
 * recorded fill exists before the picture is read or shown.
 */
#include "monitor/view_image.h"

#include <QPainter>

TViewImage::TViewImage(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TViewImage::makePendingFill() const {
    if (!pendingColour_.isValid()) return;
    image_ = QImage(pendingSize_, QImage::Format_ARGB32_Premultiplied);
    image_.fill(pendingColour_);
    // Clearing the colour marks the fill as done, so later calls keep what is painted afterwards.
    pendingColour_ = QColor();
}

const QImage& TViewImage::lastPicture() const {
    makePendingFill();
    return image_;
}

void TViewImage::fillPicture(const QColor& colour) {
    if (!isVisible()) {
        image_ = QImage();
        pendingSize_ = QSize(std::max(width(), 0), std::max(height(), 0));
        pendingColour_ = colour;
        return;
    }
    picture().fill(colour);
}

QImage& TViewImage::picture() {
    makePendingFill();
    const QSize want(std::max(width(), 0), std::max(height(), 0));
    if (image_.size() != want) {
        // The backing store's own format: shown by a plain copy, without a conversion per frame.
        QImage fresh(want, QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::black);
        if (!image_.isNull() && !fresh.isNull()) {
            QPainter p(&fresh);
            p.drawImage(0, 0, image_);
        }
        image_ = fresh;
    }
    return image_;
}

void TViewImage::paintEvent(QPaintEvent*) {
    makePendingFill();
    QPainter p(this);
    // Only what the picture does not cover is filled: the picture is drawn over all the rest.
    const QRegion uncovered = QRegion(rect()) - QRegion(image_.rect());
    for (const QRect& r : uncovered) p.fillRect(r, Qt::black);
    if (!image_.isNull()) p.drawImage(0, 0, image_);
    if (frame_.isValid()) {
        const QRect r = rect();
        const int w = kFrameWidth;
        // Four bands of kFrameWidth along the edges; on a 100x50 widget the bottom band is
        // QRect(0, 47, 100, 3).
        for (const QRect& band : {QRect(0, 0, r.width(), w), QRect(0, r.height() - w, r.width(), w),
                                  QRect(0, 0, w, r.height()), QRect(r.width() - w, 0, w, r.height())})
            p.fillRect(band, frame_);
    }
}

void TViewImage::setFrameColour(const QColor& colour) {
    if (colour == frame_) return;
    frame_ = colour;
    update();
}
