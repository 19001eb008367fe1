/*
 * Turns a text into a QR code picture: libqrencode works out the modules, and each dark one
 * becomes one black pixel on a white square.
 */
#include "qr_code.h"

#include <qrencode.h>

#include <memory>

namespace {

constexpr int quietZone = 4;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage qrCodeImage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the symbol's size.
    const std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M));
    if (!code)
        return {};
    const int modules = code->width;
    // A symbol of 21 modules gives 29 by 29 pixels.
    QImage image(modules + 2 * quietZone, modules + 2 * quietZone, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < modules; ++y) {
        uchar* row = image.scanLine(y + quietZone);
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each byte tells a dark module.
            if (code->data[y * modules + x] & 1)
                row[x + quietZone] = 0;
        }
    }
    return image;
}
