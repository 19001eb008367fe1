#include "body_decoding.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

const QSet<QString> utf8Names{u"utf-8"_qs, u"utf8"_qs, u"csutf8"_qs, u"unicode-1-1-utf-8"_qs,
                              u"unicode-2-0-utf-8"_qs};
const QSet<QString> asciiNames{
    u"us-ascii"_qs,         u"ascii"_qs,     u"iso-ir-6"_qs, u"ansi_x3.4-1968"_qs, u"ansi_x3.4-1986"_qs,
    u"iso_646.irv:1991"_qs, u"iso646-us"_qs, u"us"_qs,       u"ibm367"_qs,         u"cp367"_qs,
    u"csascii"_qs};

// How much of a page is searched for its own character-set declaration: declarations belong in
// the head, which is far shorter than this.
constexpr qsizetype declarationScanBytes = 64 * 1024;

QString decodeStrictly(QStringDecoder::Encoding encoding, const QByteArray& body) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw BodyDecodingError("text that is not valid in the character set it claims");
    return text;
}

// As browsers read a page: a malformed sequence becomes U+FFFD, a byte-order mark goes.
QString decodeLeniently(QStringDecoder::Encoding encoding, const QByteArray& body) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(body);
}

// Latin-1 with printable characters in place of its control codes 0x80–0x9F, as browsers read
// every page labelled Latin-1 or not labelled at all: curly quotes, dashes, the euro sign.
QString decodeWindows1252(const QByteArray& body) {
    static constexpr char16_t controlRange[32] = {
        u'€', 0x81, u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š', u'‹', u'Œ', 0x8D, u'Ž', 0x8F,
        0x90, u'‘', u'’', u'“', u'”', u'•', u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', 0x9D, u'ž', u'Ÿ'};
    QString text = QString::fromLatin1(body);
    for (QChar& c : text) {
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
            c = QChar(controlRange[c.unicode() - 0x80]);
    }
    return text;
}

QString decodeAscii(const QByteArray& body) {
    for (const char byte : body)
        if (static_cast<unsigned char>(byte) > 0x7F)
            throw BodyDecodingError("text that is not valid in the character set it claims");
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
        throw BodyDecodingError("a content type that cannot be read");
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

QString decodeBody(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    const MediaType media = parseMediaType(contentType.value_or("application/octet-stream"));
    if (media.charset) {
        if (utf8Names.contains(*media.charset))
            return decodeStrictly(QStringDecoder::Utf8, body);
        if (asciiNames.contains(*media.charset))
            return decodeAscii(body);
        return decodeWindows1252(body);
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
    return decodeWindows1252(body);
}
