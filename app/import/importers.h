#pragma once

#include "import_result.h"
#include "web_import.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

// The file-open dialog seam: tests set the next answer (file name + bytes, or none = cancelled).
struct PickedFile {
    QString fileName;
    QByteArray bytes;
};
void setNextPickedFileForTesting(std::optional<std::optional<PickedFile>> answer);

// Shows the dialog (txt, docx, pdf), reads the file off the UI thread, converts it; none when
// cancelled.
QCoro::Task<std::optional<ImportResult>> pickFile(QWidget* parent);

// The bytes of a file to import; raises ImportException when it is larger than an import reads.
QByteArray readImportFile(const QString& path);

// The conversion behind pickFile, on a worker thread, resumed on the loop.
QCoro::Task<ImportResult> importFile(QString fileName, QByteArray bytes);

// The same conversion on the calling thread. Plain text is used as it is, malformed UTF-8
// becoming U+FFFD. Bytes or a text beyond the import limits raise ImportException.
ImportResult convertFile(const QString& fileName, const QByteArray& bytes);

// The paragraphs of a Word document, tidied; raises ImportException, also for a password-protected
// document and a main part that inflates beyond the limit. Other bytes that are no ZIP archive,
// or a main part that is not well-formed UTF-8 XML, raise an ordinary error.
QString extractDocxText(const QByteArray& bytes);

// The text of all pages of a PDF document, tidied; raises ImportException.
QString extractPdfText(const QByteArray& bytes);
