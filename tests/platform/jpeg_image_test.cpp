// JPEG pictures through libjpeg: what is encoded decodes to the same picture, within the loss of
// the format; bytes that are no JPEG give no picture.
#include "platform/ui/jpeg_image.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>

namespace {

TEST(JpegImage, RoundTripKeepsSizeAndColours) {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x) img.setPixelColor(x, y, QColor(20, 40, 220));
    const QByteArray jpeg = platform::ui::encodeJpeg(img, 95);
    ASSERT_GT(jpeg.size(), 4);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    const QImage back = platform::ui::decodeJpeg(jpeg);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), img.size());
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
               std::abs(a.blue() - b.blue()) < 16;
    };
    EXPECT_TRUE(near(back.pixelColor(8, 8), QColor(200, 30, 40)));
    EXPECT_TRUE(near(back.pixelColor(56, 40), QColor(20, 40, 220)));
}

TEST(JpegImage, NoPictureFromOtherBytes) {
    EXPECT_TRUE(platform::ui::decodeJpeg(QByteArray("not a picture at all")).isNull());
    EXPECT_TRUE(platform::ui::decodeJpeg(QByteArray()).isNull());
    EXPECT_TRUE(platform::ui::encodeJpeg(QImage()).isEmpty());
    // A JPEG cut short still decodes no further than its data, without a crash.
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QByteArray jpeg = platform::ui::encodeJpeg(img);
    const QImage cut = platform::ui::decodeJpeg(jpeg.left(jpeg.size() / 2));
    EXPECT_TRUE(cut.isNull() || cut.size() == img.size());
}

}  // namespace
