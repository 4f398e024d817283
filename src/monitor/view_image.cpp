#include "monitor/view_image.h"

#include <QPainter>

TViewImage::TViewImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage& TViewImage::picture() {
    const QSize want(std::max(width(), 0), std::max(height(), 0));
    if (image_.size() != want) {
        QImage fresh(want, QImage::Format_RGB32);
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
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!image_.isNull()) p.drawImage(0, 0, image_);
}
