/*
 * Resolves the documents folder through Qt and builds the log path on it; nothing here creates
 * either folder on disk.
 */
#include "data_folder.h"

#include <QStandardPaths>

#include <stdexcept>

QString dataFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        throw std::runtime_error("The documents folder could not be located");
    return folder;
}

QString logsFolder() {
    return dataFolder() + QStringLiteral("/logs");
}
