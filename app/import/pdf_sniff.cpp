/*
 * Recognises a PDF by any one of three signs and takes its title from the address alone.
 */
#include "pdf_sniff.h"

bool looksLikePdf(const QUrl& address, const QString& contentType, const QByteArray& bytes) {
    return contentType.toLower().contains(u"application/pdf") || address.path().toLower().endsWith(u".pdf") ||
           bytes.startsWith("%PDF");
}

QString pdfTitleFromUrl(const QUrl& address) {
    // Split while still encoded, so an escaped slash (%2F) stays inside the last segment.
    const QString path = address.path(QUrl::FullyEncoded);
    QString segment = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
    if (segment.endsWith(u".pdf", Qt::CaseInsensitive))
        segment.chop(4);
    segment = segment.trimmed();
    return segment.isEmpty() ? address.host() : segment;
}
