#include "web_import.h"

#include "common/whitespace.h"
#include "common/worker.h"
#include "import_limits.h"
#include "importers.h"
#include "pdf_sniff.h"
#include "readability.h"
#include "text_tidy.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace {

constexpr auto userAgent = "Quillory/0.1 (+https://quillory.app/about)";

const QSet<QString> utf8Names{u"utf-8"_qs, u"utf8"_qs, u"csutf8"_qs, u"unicode-1-1-utf-8"_qs,
                              u"unicode-2-0-utf-8"_qs};
const QSet<QString> asciiNames{
    u"us-ascii"_qs,         u"ascii"_qs,     u"iso-ir-6"_qs, u"ansi_x3.4-1968"_qs, u"ansi_x3.4-1986"_qs,
    u"iso_646.irv:1991"_qs, u"iso646-us"_qs, u"us"_qs,       u"ibm367"_qs,         u"cp367"_qs,
    u"csascii"_qs};

// How much of a page is searched for its own character-set declaration: declarations belong in
// the head, which is far shorter than this.
constexpr qsizetype declarationScanBytes = 64 * 1024;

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

QString decodeStrictly(QStringDecoder::Encoding encoding, const QByteArray& body) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw unreadablePage();
    return text;
}

// As browsers read a page: a malformed sequence becomes U+FFFD, a byte-order mark goes.
QString decodeLeniently(QStringDecoder::Encoding encoding, const QByteArray& body) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(body);
}

QString decodeAscii(const QByteArray& body) {
    for (const char byte : body)
        if (static_cast<unsigned char>(byte) > 0x7F)
            throw unreadablePage();
    return QString::fromLatin1(body);
}

// The value of the charset parameter in a text such as "text/html; charset=utf-8", in lower
// case; none when there is none.
std::optional<QString> charsetParameter(const QString& text) {
    static const QRegularExpression charset(uR"re(charset\s*=\s*["']?([^\s;"']+))re"_qs,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower();
}

// The character set a page declares in its head, in a <meta charset> element or a <meta
// http-equiv="Content-Type"> element's content, in lower case; none when it declares none.
std::optional<QString> declaredCharset(const QByteArray& body) {
    QString head = QString::fromLatin1(body.left(declarationScanBytes));
    static const QRegularExpression headEnd(uR"(</head|<body)"_qs, QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch end = headEnd.match(head); end.hasMatch())
        head.truncate(end.capturedStart());
    static const QRegularExpression meta(uR"(<meta\s[^>]*>)"_qs, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        uR"re(([a-z-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"_qs,
        QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpressionMatch& element : meta.globalMatch(head)) {
        QHash<QString, QString> attributes;
        for (const QRegularExpressionMatch& pair : attribute.globalMatch(element.captured())) {
            const QString name = pair.captured(1).toLower();
            if (!attributes.contains(name))
                attributes.insert(name, pair.captured(2) + pair.captured(3) + pair.captured(4));
        }
        if (attributes.contains(u"charset"_qs))
            return attributes.value(u"charset"_qs).trimmed().toLower();
        if (attributes.value(u"http-equiv"_qs).trimmed().compare(u"content-type", Qt::CaseInsensitive) == 0)
            if (std::optional<QString> charset = charsetParameter(attributes.value(u"content"_qs)))
                return charset;
    }
    return std::nullopt;
}

struct MediaType {
    QString type;
    QString subtype;
    std::optional<QString> charset;
};

MediaType parseMediaType(const QByteArray& header) {
    const QStringList parts = QString::fromLatin1(header).split(u';');
    const QString essence = parts.first().trimmed().toLower();
    const qsizetype slash = essence.indexOf(u'/');
    if (slash <= 0 || slash == essence.size() - 1)
        throw unreadablePage();
    MediaType media{essence.left(slash), essence.mid(slash + 1), std::nullopt};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf(u'=');
        if (equals < 0 || parts[i].left(equals).trimmed().toLower() != u"charset")
            continue;
        QString value = parts[i].mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        media.charset = value.toLower();
    }
    return media;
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
    const QString html = decodeBody(response.contentType, response.body);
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

QString decodeBody(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    const MediaType media = parseMediaType(contentType.value_or("application/octet-stream"));
    if (media.charset) {
        if (utf8Names.contains(*media.charset))
            return decodeStrictly(QStringDecoder::Utf8, body);
        if (asciiNames.contains(*media.charset))
            return decodeAscii(body);
        return QString::fromLatin1(body);
    }
    if (media.type == u"application" && media.subtype == u"json")
        return decodeStrictly(QStringDecoder::Utf8, body);
    // Without a charset from the server, the page's own word counts, as in a browser: a
    // byte-order mark, then a declaration in its head.
    if (body.startsWith("\xEF\xBB\xBF"))
        return decodeLeniently(QStringDecoder::Utf8, body);
    if (body.startsWith("\xFF\xFE"))
        return decodeLeniently(QStringDecoder::Utf16LE, body);
    if (body.startsWith("\xFE\xFF"))
        return decodeLeniently(QStringDecoder::Utf16BE, body);
    // A page cannot declare UTF-16 in a head that was read as single bytes: browsers take UTF-8.
    const std::optional<QString> declared = declaredCharset(body);
    if (declared && (utf8Names.contains(*declared) || declared->startsWith(u"utf-16")))
        return decodeLeniently(QStringDecoder::Utf8, body);
    return QString::fromLatin1(body);
}
