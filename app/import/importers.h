#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QWidget;

// What an import produces: the title, source and text of a new script.
struct ImportResult {
    QString title;
    QString source;
    QString text;
};

// An anticipated import failure; message() is the ready-to-show sentence.
class ImportException : public std::runtime_error {
public:
    explicit ImportException(const QString& message);
    QString message() const;
};

// The file-open dialog seam: tests set the next answer (file name + bytes, or none = cancelled).
struct PickedFile {
    QString fileName;
    QByteArray bytes;
};
void setNextPickedFileForTesting(std::optional<std::optional<PickedFile>> answer);

// Shows the dialog (txt, docx, pdf), reads the file off the UI thread, converts it; none when
// cancelled.
QCoro::Task<std::optional<ImportResult>> pickFile(QWidget* parent);

// The conversion behind pickFile, on a worker thread, resumed on the loop.
QCoro::Task<ImportResult> importFile(QString fileName, QByteArray bytes);

// The same conversion, synchronously on the calling thread.
ImportResult convertFile(const QString& fileName, const QByteArray& bytes);

// Text of a Word document; raises ImportException.
QString extractDocxText(const QByteArray& bytes);

// Text of a PDF document; raises ImportException.
QString extractPdfText(const QByteArray& bytes);

// The response of a web request, as the importer needs it.
struct FetchedResponse {
    int status = 0;
    QByteArray contentType; // the content-type header, empty when absent
    bool hasContentType = false;
    QByteArray body;
};

// Fetches the entered address over https and converts the page; raises ImportException.
// The manager (one of the caller's, or a private one when null) lets tests trust their own server.
QCoro::Task<ImportResult> importUrl(QString entered, QNetworkAccessManager* manager = nullptr,
                                    std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

ImportResult resultFromFetched(const QUrl& address, const QString& entered, const FetchedResponse& response);

// The first <title> of the raw HTML, trimmed and entity-decoded; none when there is no title element.
std::optional<QString> _titleFrom(const QString& html);

// The tidied readable text of a page.
QString extractReadableText(const QString& html);

// The body decoded by the charset of the content type.
QString decodeBody(const QByteArray& contentType, bool hasContentType, const QByteArray& body);
