#pragma once

#include "import_result.h"
#include "web_import.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

// Reads the file at path off the UI thread and converts it; its name without folders is the
// source. Raises ImportException, also when the file cannot be read.
QCoro::Task<ImportResult> importFileAt(QString path);

// The bytes of a file to import; raises ImportException when it cannot be read or is larger
// than an import reads.
QByteArray readImportFile(const QString& path);

// The conversion of a file's bytes, on a worker thread, resumed on the loop.
QCoro::Task<ImportResult> importFile(QString fileName, QByteArray bytes);

// The same conversion on the calling thread. Plain text is used as it is, malformed UTF-8
// becoming U+FFFD. Bytes or a text beyond the import limits raise ImportException.
ImportResult convertFile(const QString& fileName, const QByteArray& bytes);

// The paragraphs of a Word document, tidied; raises ImportException, also for bytes that are no
// Word document, a damaged one, a password-protected one, an old .doc and a main part that
// inflates beyond the limit.
QString extractDocxText(const QByteArray& bytes);

// The text of all pages of a PDF document, tidied; raises ImportException.
QString extractPdfText(const QByteArray& bytes);
