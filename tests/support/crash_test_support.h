#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

// Shared by the crash-reporter tests and the child program they crash.

// The crash logs in folder, oldest name first.
QStringList crashLogsIn(const QString& folder);

// The visible dialog with that object name, or none.
QDialog* visibleDialog(const QString& objectName);
