/*
 * Hands the release's page to the desktop's URL handler without reporting progress, after refusing
 * an address that is not https or names no host.
 */
#include "download_page_performer.h"

#include <QDesktopServices>
#include <QUrl>

QString DownloadPagePerformer::actionLabel() const {
    return QStringLiteral("Open download page");
}

QCoro::Task<> DownloadPagePerformer::perform(PlatformRelease platformRelease, ProgressCallback) {
    const QUrl page(platformRelease.url);
    if (page.scheme().toLower() != u"https" || page.host().isEmpty())
        throw UpdateException(QStringLiteral("Update URL is not HTTPS."));
    QDesktopServices::openUrl(page);
    co_return;
}
