#pragma once

#include "update_performer.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class HttpClient;

struct DownloadLimits {
    // Until the answer's headers arrive.
    std::chrono::milliseconds answer = std::chrono::seconds(30);
    // Between two pieces of the body.
    std::chrono::milliseconds stall = std::chrono::seconds(30);
};

// The name the installer is saved under: the last segment of the URL's path when it is a plain
// file name ending in ".msi" (letters, digits, ".", "-", "_"), else "Quillory-update.msi". A
// name from the manifest never carries a path, a drive, a quotation mark or a device name.
QString installerFileName(const QUrl& url);

// Downloads the entry's installer into tempDir and checks it against the manifest's size and
// SHA-256 digest; completes with the file's path. A file that fails a check is deleted.
// Throws UpdateException.
QCoro::Task<QString> downloadVerified(PlatformRelease platformRelease, QString tempDir,
                                      std::shared_ptr<HttpClient> client, ProgressCallback onProgress = {},
                                      DownloadLimits limits = {});
