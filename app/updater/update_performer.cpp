/*
 * Ties the running platform to its manifest name and its way of installing, both fixed at compile
 * time. The two functions test the same macro so that name and performer match; whatever is not
 * Windows counts as "linux".
 */
#include "update_performer.h"

#include "download_page_performer.h"
#include "windows_msi_performer.h"

UpdateException::UpdateException(const QString& message) : std::runtime_error(message.toStdString()) {}

QString UpdateException::message() const {
    return QString::fromStdString(what());
}

QString platformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

std::shared_ptr<UpdatePerformer> performerForPlatform() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsMsiPerformer>();
#else
    return std::make_shared<DownloadPagePerformer>();
#endif
}
