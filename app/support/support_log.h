#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// Finding the log to share, and handing it to the user's mail application and file manager.

// The newest diagnostic log ("ql-diag-…") in the logs folder by modification time, or none.
QCoro::Task<std::optional<QString>> latestDiagLog();
QCoro::Task<std::optional<QString>> latestDiagLog(QString logsFolder);

// The prepared message that asks the user to attach file, addressed to address.
QUrl supportMailUrl(const QString& address, const QString& file);

// Opens the prepared message in the default mail application.
QCoro::Task<> openSupportEmail(QString address, QString file);

// Opens a file-manager window with file selected (on Linux, where no file manager answers,
// the file's folder). Throws std::runtime_error when no file manager can be started.
QCoro::Task<> revealInFileManager(QString file);
