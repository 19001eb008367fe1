#pragma once

#include <QImage>
#include <QString>

// The QR code of text (error correction level M) as a black-on-white image of one pixel per
// module with the standard four-module quiet zone; a null image when the text does not fit.
// Scale it without smoothing.
QImage qrCodeImage(const QString& text);
