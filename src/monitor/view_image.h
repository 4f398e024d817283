// The monitor's drawing image: a widget that owns a picture of its own size and shows it. The
// view paints into the picture and asks for a repaint; repaints coalesce in the event loop, so
// painting never runs inside a paint event.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class TViewImage : public QWidget {
public:
    explicit TViewImage(QWidget* parent = nullptr);

    // The picture, made or re-made at the widget's current size (contents kept where they fit).
    QImage& picture();
    const QImage& lastPicture() const { return image_; }
    // Shows what was painted into the picture.
    void showPicture() { update(); }
    // A frame of this colour drawn round the picture (the picture itself stays as painted); an
    // invalid colour draws none.
    void setFrameColour(const QColor& colour);
    const QColor& frameColour() const { return frame_; }
    static constexpr int kFrameWidth = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QColor frame_;
};
