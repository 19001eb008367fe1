/*
 * Finds what a crash leaves behind: log files by their name pattern, and dialogs by object name
 * among the application's top-level windows.
 */
#include "crash_test_support.h"

#include <QApplication>
#include <QDir>

QStringList crashLogsIn(const QString& folder) {
    QStringList logs;
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("ql-crash-*")}, QDir::Files, QDir::Name))
        logs.append(folder + '/' + name);
    // A folder that does not exist gives an empty list.
    return logs;
}

QDialog* visibleDialog(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() && dialog->objectName() == objectName)
            return dialog;
    return nullptr;
}
