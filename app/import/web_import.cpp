#include "web_import.h"

#include "common/body_decoding.h"
#include "common/whitespace.h"
#include "common/worker.h"
#include "import_limits.h"
#include "importers.h"
#include "pdf_sniff.h"
#include "readability.h"
#include "text_tidy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace {

constexpr auto userAgent = "Quillory/0.1 (+https://quillory.app/about)";

ImportException fetchFailed() {
    return ImportException(QObject::tr(
        "Could not fetch that page. If it is paywalled or blocked, copy the text and paste it instead."));
}

// Whether the server answered with a status; Qt reports 4xx and 5xx answers as errors too.
bool gotAnswer(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    // A success status with an error is a body that broke off, e.g. one that would not decompress.
    if (status.toInt() >= 200 && status.toInt() < 300)
        return reply.error() == QNetworkReply::NoError;
    switch (reply.error()) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

QCoro::Task<FetchedResponse> fetch(QUrl address, std::chrono::milliseconds timeLimit, QSslConfiguration ssl) {
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setRawHeader("user-agent", userAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setSslConfiguration(ssl);
    // Qt's ratio check would fail a page that merely compresses well; the count below bounds it.
    request.setDecompressedSafetyCheckThreshold(-1);
    FetchedResponse response;
    bool tooLarge = false;
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QTimer::singleShot(timeLimit, reply.get(), &QNetworkReply::abort);
    // The body is taken as it arrives (after any decompression) and counted, so neither a huge
    // page nor a small compressed one that inflates without end can fill the memory.
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), [&response, &tooLarge, &reply] {
        response.body += reply->readAll();
        if (response.body.size() > maxImportBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    auto finishing = qCoro(reply.get()).waitForFinished();
    co_await std::move(finishing);
    if (tooLarge)
        throw ImportException(
            QObject::tr("That page is too large to import (over %1 MB). Copy the text and paste it instead.")
                .arg(maxImportBytes / (1024 * 1024)));
    if (!gotAnswer(*reply))
        throw fetchFailed();
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->hasRawHeader("content-type"))
        response.contentType = reply->rawHeader("content-type");
    response.body += reply->readAll();
    co_return response;
}

ImportException unreadablePage() {
    return ImportException(
        QObject::tr("Could not read the text of that page. Copy the text and paste it instead."));
}

QString pageText(const FetchedResponse& response) {
    try {
        return decodeBody(response.contentType, response.body);
    } catch (const BodyDecodingError&) {
        throw unreadablePage();
    }
}

} // namespace

QCoro::Task<ImportResult> importUrl(QString entered, std::chrono::milliseconds timeLimit,
                                    QSslConfiguration ssl) {
    QUrl address(entered.trimmed());
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw ImportException(QObject::tr("Enter a full URL starting with https://"));
    address.setScheme(u"https"_qs);
    // Every awaited task is bound to a name first: g++ 12 destroys temporaries of a co_await
    // expression twice.
    auto fetching = fetch(address, timeLimit, ssl);
    const FetchedResponse response = co_await std::move(fetching);
    if (response.status != 200)
        throw ImportException(
            QObject::tr("The page returned an error (%1). Copy the text and paste it instead.")
                .arg(response.status));
    auto converting =
        onWorker([address, entered, response] { return resultFromFetched(address, entered, response); });
    ImportResult result = co_await std::move(converting);
    co_return result;
}

ImportResult resultFromFetched(const QUrl& address, const QString& entered, const FetchedResponse& response) {
    const QString type = QString::fromLatin1(response.contentType.value_or(QByteArray()));
    if (looksLikePdf(address, type, response.body))
        return {pdfTitleFromUrl(address), entered, extractPdfText(response.body)};
    const QString html = pageText(response);
    const QString text = extractReadableText(html);
    checkScriptLength(text.size());
    if (splitAtWhitespace(text).size() < 40)
        throw ImportException(
            QObject::tr("No readable text found on that page. Copy the text and paste it instead."));
    return {_titleFrom(html).value_or(address.host()), entered, text};
}

std::optional<QString> _titleFrom(const QString& html) {
    // The first "<title", its closing ">", then the first "</title>": what a lazy
    // <title[^>]*>(.*?)</title> search finds, without rescanning the page from every later "<title".
    const qsizetype open = html.indexOf(u"<title", 0, Qt::CaseInsensitive);
    if (open < 0)
        return std::nullopt;
    const qsizetype contentStart = html.indexOf(u'>', open) + 1;
    if (contentStart == 0)
        return std::nullopt;
    const qsizetype close = html.indexOf(u"</title>", contentStart, Qt::CaseInsensitive);
    if (close < 0)
        return std::nullopt;
    return decodeHtmlEntities(html.mid(contentStart, close - contentStart).trimmed());
}

QString extractReadableText(const QString& html) {
    return tidyPunctuationSpacing(readabilityExtract(html));
}
