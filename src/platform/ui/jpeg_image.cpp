/*
 * Encodes a QImage into JPEG bytes and decodes such bytes back, both in memory through libjpeg.
 * Each function installs an error manager whose error_exit long-jumps back to that function's
 * setjmp point. There the codec object is destroyed and an empty result is returned, so a bad
 * image or bad input does not end the process.
 */
#include "platform/ui/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace platform::ui {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back here.
struct ErrorJump {
    // Kept first so that the jpeg_error_mgr pointer, which is all libjpeg hands back, can be cast
    // to the whole struct to reach jump.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

}  // namespace

QByteArray encodeJpeg(const QImage& image, int quality) {
    if (image.isNull()) return {};
    // Three bytes per pixel, matching input_components = 3 and JCS_RGB, so each scan line can be
    // passed to libjpeg as it is.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c{};
    ErrorJump err{};
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jumpOut;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Reached again with a nonzero value when jumpOut fires; the buffer that jpeg_mem_dest may
    // have allocated is released too.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(rgb.width());
    c.image_height = static_cast<JDIMENSION>(rgb.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The bytes are copied out of libjpeg's buffer before that buffer is freed.
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

QImage decodeJpeg(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    jpeg_decompress_struct d{};
    ErrorJump err{};
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jumpOut;
    QImage image;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return {};
    }
    // Forces RGB output, so each decoded row is three bytes per pixel and is read straight into
    // the RGB888 image's scan line.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    image =
        QImage(static_cast<int>(d.output_width), static_cast<int>(d.output_height), QImage::Format_RGB888);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(d.output_scanline));
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return image;
}

}  // namespace platform::ui
