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
    const QImage& lastPicture() const;
    // The picture at the widget's current size, all of it this colour. While the widget is hidden
    // the picture is only noted and made when it is next painted or asked for, so that a view
    // cleaned while its window is hidden holds no picture in memory.
    void fillPicture(const QColor& colour);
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
    // Makes the picture a fill noted while hidden stands for.
    void makePendingFill() const;

    mutable QImage image_;
    QColor frame_;
    // A fill noted while hidden: its size and colour (invalid: none).
    mutable QSize pendingSize_;
    mutable QColor pendingColour_;
};
