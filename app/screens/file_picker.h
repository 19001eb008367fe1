#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The file-open dialog seam: a test answers once in place of the user. The answer is given the
// folder the dialog would open in and returns the chosen file's path, or none (cancelled).
using FileDialogAnswer = std::function<std::optional<QString>(const QString& folder)>;
void setNextFileDialogAnswerForTesting(FileDialogAnswer answer);

// Shows the file-open dialog (txt, docx, pdf) in folder; the chosen file's path, or none when
// cancelled.
QCoro::Task<std::optional<QString>> pickFile(QWidget* parent, QString folder);
