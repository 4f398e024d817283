// JPEG pictures through libjpeg: an image encoded into a JPEG file's bytes and such bytes decoded
// back into an image.
#pragma once

#include <QByteArray>
#include <QImage>

namespace platform::ui {

// The image as JPEG bytes (RGB, quality 0..100); empty when it could not be encoded.
QByteArray encodeJpeg(const QImage& image, int quality = 90);
// The picture of JPEG bytes; a null image when they are no JPEG.
QImage decodeJpeg(const QByteArray& bytes);

}  // namespace platform::ui
