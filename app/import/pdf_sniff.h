#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Whether a web answer is a PDF document: by content type, by a ".pdf" path, or by its first bytes.
bool looksLikePdf(const QUrl& address, const QString& contentType, const QByteArray& bytes);

// The title of a PDF fetched from the address: its last path segment without ".pdf", or the host.
QString pdfTitleFromUrl(const QUrl& address);
