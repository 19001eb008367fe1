/*
 * Imports pages over real HTTPS from a local test server and checks the title, source and text
 * that come back, or the sentence shown on failure. A request reaches route, which looks in
 * servedPages first and then among fixed paths. Tests that need their own answer therefore insert
 * it there before they import. The later tests also call the body decoding, title search and PDF
 * recognition directly, without the server.
 */
#include "common/body_decoding.h"
#include "https_test_server.h"
#include "import/import_limits.h"
#include "import/importers.h"
#include "import/pdf_sniff.h"
#include "language_samples.h"
#include "test_support.h"

#include <QHash>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// These sentences are compared whole with the message of an ImportException, so a change of
// wording in the importer has to be repeated here.
const QString fetchFailed =
    u"Could not fetch that page. If it is paywalled or blocked, copy the text and paste it instead."_qs;
const QString noReadableText = u"No readable text found on that page. Copy the text and paste it instead."_qs;
const QString notAnAddress = u"Enter a full URL starting with https://"_qs;
const QString unreadablePage =
    u"Could not read the text of that page. Copy the text and paste it instead."_qs;

// Gives "word1 word2 " and so on, exactly count words, which lets a test sit right on the 40-word
// limit.
QByteArray words(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "word" + QByteArray::number(i) + ' ';
    return text;
}

QByteArray article() {
    // The title carries a line break, outer blanks and a reference to be cleaned up, and the nav
    // element holds text that must not reach the result.
    return "<html><head><title>\n  Tom &amp; Jerry  </title></head><body><nav>Home News</nav><div class=post>"
           "<p>Tom and Jerry chase each other through the house, and nobody ever wins.</p>"
           "<p>" +
           words(40) + "</p></div></body></html>";
}

// The header names UTF-8 unless a test passes another type; tests about charsets have to pass
// their own.
TestAnswer html(const QByteArray& body, const QByteArray& type = "text/html; charset=utf-8") {
    return {200, {{"Content-Type", type}}, body, false};
}

TestAnswer pdf(const QString& fixture, const QByteArray& type) {
    return {200, {{"Content-Type", type}}, testing::readFile(testing::fixture(fixture)), false};
}

// Answers that a test puts up by their path.
QHash<QByteArray, TestAnswer>& servedPages() {
    static QHash<QByteArray, TestAnswer> pages;
    return pages;
}

QByteArray utf16le(const QString& text) {
    // Starts with the little-endian byte-order mark, then writes the low byte of each unit first:
    // "·", U+00B7, becomes B7 00.
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// The text in windows-1252: Latin-1, with the typographic marks where Latin-1 has control codes.
QByteArray windows1252(const QString& text) {
    static const QHash<QChar, char> marks{{u'‚', '\x82'}, {u'„', '\x84'}, {u'…', '\x85'}, {u'‘', '\x91'},
                                          {u'’', '\x92'}, {u'“', '\x93'}, {u'”', '\x94'}, {u'–', '\x96'},
                                          {u'—', '\x97'}, {u'œ', '\x9c'}};
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(marks.contains(c) ? marks.value(c) : char(c.toLatin1()));
    return bytes;
}

TestAnswer route(const QByteArray& path) {
    // Looked up before the fixed paths, so an inserted answer wins over a built-in one of the same
    // path.
    if (servedPages().contains(path))
        return servedPages().value(path);
    if (path == "/article")
        return html(article());
    if (path == "/notitle")
        return html("<body><p>" + words(45) + "</p></body>");
    // The header has no charset and é is sent as the UTF-8 bytes C3 A9, so the meta element is
    // what makes the word come out right.
    if (path == "/latin")
        return html("<html><head><meta charset=utf-8></head><body><p>caf\xc3\xa9 " + words(45) +
                        "</p></body></html>",
                    "text/html");
    // "/words/" is seven characters long, so "/words/39" yields 39 words.
    if (path.startsWith("/words/"))
        return html("<body><p>" + words(path.mid(7).toInt()) + "</p></body>");
    // This answer and the next carry a complete article, which leaves the status code as the sole
    // reason to refuse them.
    if (path == "/missing")
        return {404, {{"Content-Type", "text/html"}}, article(), false};
    if (path == "/created")
        return {201, {{"Content-Type", "text/html"}}, article(), false};
    // Counts down to the article: /r/5 redirects to /r/4 and so on, reaching /r/0 after five
    // redirects. The Location is relative, so the client must resolve it against the current
    // address.
    if (path.startsWith("/r/")) {
        const int left = path.mid(3).toInt();
        return left == 0 ? html(article())
                         : TestAnswer{302, {{"Location", "/r/" + QByteArray::number(left - 1)}}, {}, false};
    }
    if (path == "/stall")
        return {200, {}, {}, true};
    if (path == "/doc")
        return pdf(u"pdf/pdfminer_simple1.pdf"_qs, "application/pdf");
    // The path is compared as it arrives in the request, with its escape still in place.
    if (path == "/files/Talk%20Notes.PDF")
        return pdf(u"pdf/pdfminer_simple1.pdf"_qs, "application/octet-stream");
    // Neither the content type nor the path says PDF here, which leaves the first bytes of the
    // body to tell.
    if (path == "/blob" || path == "/folder/")
        return pdf(u"pdf/pdfminer_simple1.pdf"_qs, "application/octet-stream");
    if (path == "/scan")
        return pdf(u"pdf/scanned_jbig2.pdf"_qs, "application/pdf");
    // One byte over the limit, so a check that is off by one lets it through.
    if (path == "/huge")
        return html(QByteArray(maxImportBytes + 1, ' '));
    if (path == "/inflating") {
        // A small deflated body that inflates to 100 MB of blanks; qCompress adds a length first.
        static const QByteArray deflated = qCompress(QByteArray(100 << 20, ' '), 9).mid(4);
        // What is left after dropping qCompress's four length bytes is a zlib stream, the format
        // HTTP means by deflate. The body is static, so its 100 MB are compressed once per run.
        return {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "deflate"}}, deflated, false};
    }
    // The header promises deflate but the body is plain HTML, so decompression has to fail.
    if (path == "/broken-deflate")
        return {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "deflate"}}, article(), false};
    // The path ends in .pdf while the type and the body are HTML, which sets the signals against
    // each other.
    if (path == "/fake.pdf")
        return html(article(), "text/html");
    // An unknown path gets a 404, so a mistyped path in a test shows up as an error page.
    return {404, {}, {}, false};
}

} // namespace

// One server lives as long as the test object and is started once. The helpers import and failure
// wrap importUrl with that server's client configuration; a test then awaits the result or
// compares the message.
class TestWebImport : public QObject {
    Q_OBJECT

    HttpsTestServer m_server{route};

    // Callers await the task within the same expression, which keeps a temporary address string
    // alive until the import is done.
    QCoro::Task<ImportResult> import(const QString& entered, std::chrono::milliseconds limit = 5s) {
        return importUrl(entered, limit, m_server.clientConfiguration());
    }

    // Returns the message of an ImportException. Another kind of exception is not caught here and
    // fails the test, so a failure of the wrong kind cannot pass as an expected one.
    QString failure(const QString& entered, std::chrono::milliseconds limit = 5s) {
        try {
            testing::await(import(entered, limit));
        } catch (const ImportException& failure) {
            return failure.message();
        }
        // An import that succeeds gives an empty string, which differs from each expected message
        // and so fails the comparison.
        return {};
    }

private Q_SLOTS:
    // Qt Test runs this before the other tests and skips them if it fails, so they can count on a
    // running server.
    void initTestCase() { QVERIFY(m_server.start()); }

    void importsAPage() {
        const QString entered = m_server.url(u"/article"_qs).toString();
        const ImportResult result = testing::await(import(entered));
        QCOMPARE(result.title, u"Tom & Jerry"_qs);
        QCOMPARE(result.source, entered);
        QVERIFY(result.text.startsWith(
            u"Tom and Jerry chase each other through the house, and nobody ever wins."_qs));
        // The navigation text is in the page that was sent, so its absence shows that the article
        // was picked out.
        QVERIFY(!result.text.contains(u"Home News"_qs));
        QVERIFY(m_server.lastUserAgent().startsWith("Quillory/0.1 (+https://"));
        QVERIFY(m_server.lastUserAgent().endsWith(")"));
    }

    void httpGoesOutOverHttpsAndTheSourceStaysAsEntered() {
        const QString entered =
            u"  "_qs + m_server.url(u"/article"_qs).toString().replace(u"https:"_qs, u"HTTP:"_qs);
        const ImportResult result = testing::await(import(entered));
        QCOMPARE(result.source, entered);
        QCOMPARE(result.title, u"Tom & Jerry"_qs);
    }

    void results_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("textStart");
        // The highest number of redirects that is followed; /r/6 in failures_data is the first to
        // be refused.
        QTest::newRow("five redirects") << "/r/5"
                                        << "Tom & Jerry"
                                        << "Tom and Jerry";
        // The server's port is part of the address but not of the expected title.
        QTest::newRow("no title element: the host") << "/notitle"
                                                    << "127.0.0.1"
                                                    << "word1 word2";
        // The lowest count that is accepted; failures_data has 39 words as its counterpart.
        QTest::newRow("40 words") << "/words/40"
                                  << "127.0.0.1"
                                  << "word1 word2";
        QTest::newRow("no charset: the page's own declaration") << "/latin"
                                                                << "127.0.0.1"
                                                                << "café word1";
        QTest::newRow("PDF by content type") << "/doc"
                                             << "doc"
                                             << "Hello";
        // The title comes from the last part of the path, with %20 decoded and the extension
        // dropped even in capitals.
        QTest::newRow("PDF by path, escapes decoded") << "/files/Talk%20Notes.PDF"
                                                      << "Talk Notes"
                                                      << "Hello";
        QTest::newRow("PDF by its first bytes") << "/blob"
                                                << "blob"
                                                << "Hello";
        // The path ends in a slash, so there is no file name to take a title from.
        QTest::newRow("PDF under a folder address: the host") << "/folder/"
                                                              << "127.0.0.1"
                                                              << "Hello";
    }
    void results() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, textStart);
        const ImportResult result = testing::await(import(m_server.url(path).toString()));
        QCOMPARE(result.title, title);
        // On failure this prints the first 80 characters of the text, enough to see a wrong
        // decoding or a wrong block.
        QVERIFY2(result.text.startsWith(textStart), qPrintable(result.text.left(80)));
    }

    void failures_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "/missing"
                             << "The page returned an error (404). Copy the text and paste it instead.";
        QTest::newRow("another 2xx")
            << "/created"
            << "The page returned an error (201). Copy the text and paste it instead.";
        QTest::newRow("six redirects") << "/r/6" << fetchFailed;
        QTest::newRow("a server that stalls") << "/stall" << fetchFailed;
        QTest::newRow("a body that does not decompress") << "/broken-deflate" << fetchFailed;
        QTest::newRow("39 words") << "/words/39" << noReadableText;
        // The extension outweighs the HTML content type, so the import ends with the PDF message
        // although the body is a readable article.
        QTest::newRow(".pdf path with HTML inside") << "/fake.pdf"
                                                    << "Could not read that PDF file";
        QTest::newRow("scanned PDF")
            << "/scan"
            << "No readable text found in that PDF (scanned image PDFs are not supported)";
        QTest::newRow("no scheme") << "example.com/page" << notAnAddress;
        QTest::newRow("other scheme") << "ftp://example.com/a" << notAnAddress;
        QTest::newRow("empty") << "   " << notAnAddress;
        // A port without a listener makes the connection fail at once, without waiting for the
        // time limit.
        QTest::newRow("refused connection")
            << u"https://127.0.0.1:%1/"_qs.arg(testing::freeLoopbackPort()) << fetchFailed;
    }
    void failures() {
        QFETCH(QString, entered);
        QFETCH(QString, message);
        // Rows that start with a slash are paths on the test server; the others go in exactly as a
        // person would type them.
        const QString address = entered.startsWith(u'/') ? m_server.url(entered).toString() : entered;
        // The short limit keeps the stalling row quick. It holds for the other rows too, so their
        // answers have to arrive within half a second.
        QCOMPARE(failure(address, 500ms), message);
    }

    // A body beyond the import limit is refused as it arrives, counted after decompression, so
    // neither a huge page nor a small one that inflates without end fills the memory.
    void refusesAPageTooLarge_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("64 MB and one byte") << "/huge";
        QTest::newRow("inflating to 100 MB") << "/inflating";
    }
    void refusesAPageTooLarge() {
        QFETCH(QString, path);
        // The long limit matters: if time ran out during the transfer, the message would be the
        // one for a failed fetch and the size check would go untested.
        QCOMPARE(failure(m_server.url(path).toString(), 60s),
                 u"That page is too large to import (over 64 MB). Copy the text and paste it instead."_qs);
    }

    void doesNotTrustAnUnknownCertificate() {
        try {
            // Calls importUrl without the server's client configuration, unlike the helper import,
            // so the connection has to be refused at the certificate.
            testing::await(importUrl(m_server.url(u"/article"_qs).toString(), 5s));
            QFAIL("the test certificate was trusted without being configured");
        } catch (const ImportException& failure) {
            QCOMPARE(failure.message(), fetchFailed);
        }
    }

    // A page that is not what its server says is the page's fault, not the program's: it used
    // to raise an ordinary error, which took the crash reporter's path.
    void aPageThatIsNotItsDeclaredCharsetGivesASentence_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        // The bytes C3 and A9 lie above 7F, the end of ASCII.
        QTest::newRow("not ASCII") << QByteArray("text/html; charset=US-ASCII")
                                   << "<p>caf\xc3\xa9 " + words(45);
        // In UTF-8 the byte E9 starts a sequence of three bytes, but a blank follows it, so the
        // text is malformed. The quoted charset has to be understood for this to be noticed.
        QTest::newRow("not UTF-8") << QByteArray("text/html; charset=\"utf-8\"") << "<p>caf\xe9 " + words(45);
        // The body is a good article, so the failure comes from the header value alone, which has
        // no slash between type and subtype.
        QTest::newRow("unreadable content type") << QByteArray("html") << article();
    }
    void aPageThatIsNotItsDeclaredCharsetGivesASentence() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        // Row names contain blanks and punctuation. The escaped form is both the key in the map
        // and the path in the request, so the two match.
        const QByteArray path = "/served/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        servedPages().insert(path, html(body, type));
        QCOMPARE(failure(m_server.url(QString::fromLatin1(path)).toString()), unreadablePage);
    }

    // A server's charset wins; without one the page's byte-order mark, then its own declaration,
    // as a browser reads it; Latin-1 only when nothing says otherwise. UTF-8 pages served
    // without a charset used to come out garbled ("Maria Lopez Â· 14 December 2026").
    void decodesAsTheServerOrThePageSays_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("byline");
        // The dot is the UTF-8 pair C2 B7. Read as Latin-1 the two bytes become "Â·", so the first
        // line of the text shows which decoding was used.
        const QByteArray byline = "Maria Lopez \xc2\xb7 14 December 2026";
        const QString intact = u"Maria Lopez · 14 December 2026"_qs;
        const QString garbled = u"Maria Lopez Â· 14 December 2026"_qs;
        // Puts the given markup in the head and the byline first in the body; the 45 words after
        // it lift the page over the 40-word limit.
        const auto page = [&byline](const QByteArray& head) {
            return "<html><head>" + head + "<title>Story</title></head><body><p>" + byline + "</p><p>" +
                   words(45) + "</p></body></html>";
        };
        const QByteArray metaUtf8 = "<meta charset=\"utf-8\">";
        // The garbled text is the wanted result here: the server's charset is obeyed even when the
        // page contradicts it and is right.
        QTest::newRow("header charset wins over the page's")
            << QByteArray("text/html; charset=ISO-8859-1") << page(metaUtf8) << garbled;
        QTest::newRow("header UTF-8 over a page saying Latin-1")
            << QByteArray("text/html; charset=utf-8") << page("<meta charset=\"iso-8859-1\">") << intact;
        // The mark and the meta element disagree, so an intact byline proves that the mark is
        // consulted first.
        QTest::newRow("no charset: UTF-8 byte-order mark")
            << QByteArray("text/html") << "\xef\xbb\xbf" + page("<meta charset=\"iso-8859-1\">") << intact;
        QTest::newRow("no charset: UTF-16 byte-order mark")
            << QByteArray("text/html") << utf16le(QString::fromUtf8(page({}))) << intact;
        QTest::newRow("no charset: <meta charset>") << QByteArray("text/html") << page(metaUtf8) << intact;
        QTest::newRow("no charset: <META CHARSET=UTF8>, no quotes")
            << QByteArray("text/html") << page("<META CHARSET=UTF8>") << intact;
        QTest::newRow("no charset: http-equiv")
            << QByteArray("text/html")
            << page("<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>") << intact;
        // An empty type tells the test function to send no Content-Type header, rather than a
        // header with an empty value.
        QTest::newRow("no content type at all: <meta charset>") << QByteArray() << page(metaUtf8) << intact;
        QTest::newRow("no charset, no declaration: Latin-1")
            << QByteArray("text/html") << page({}) << garbled;
        // windows-1252 and Latin-1 agree on the bytes C2 and B7, so this declaration gives the
        // same garbled byline.
        QTest::newRow("no charset, a declaration of Latin-1")
            << QByteArray("text/html") << page("<meta charset=\"windows-1252\">") << garbled;
        // The replacement puts the meta element inside both paragraphs, after the head has ended,
        // so the page falls back to Latin-1.
        QTest::newRow("a meta element in the body declares nothing")
            << QByteArray("text/html") << page({}).replace("<p>", "<p><meta charset=utf-8>") << garbled;
    }
    void decodesAsTheServerOrThePageSays() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, byline);
        const QByteArray path = "/served/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        TestAnswer answer = html(body, type);
        // html() has already added a Content-Type header with an empty value, which has to be
        // taken out again.
        if (type.isEmpty())
            answer.headers.clear();
        servedPages().insert(path, answer);
        const ImportResult result =
            testing::await(import(m_server.url(QString::fromLatin1(path)).toString()));
        QVERIFY2(result.text.startsWith(byline), qPrintable(result.text.left(80)));
        QCOMPARE(result.title, u"Story"_qs);
    }

    // These rows cover decodeBody, which is given the header value and the bytes alone. The same
    // bytes, C3 A9, come out as "é" in UTF-8 and as "Ã©" in Latin-1.
    void decodesByCharset_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("hasType");
        QTest::addColumn<QString>("text");
        const QString latin1 = u"cafÃ©"_qs;
        QTest::newRow("utf-8") << QByteArray("text/html; charset=UTF-8") << true << "café";
        QTest::newRow("utf8 alias, quoted") << QByteArray("text/html;charset=\"utf8\"") << true << "café";
        QTest::newRow("latin1") << QByteArray("text/html; charset=latin1") << true << latin1;
        // A charset the function does not handle falls back to Latin-1 instead of failing.
        QTest::newRow("unknown charset") << QByteArray("text/html; charset=windows-1252") << true << latin1;
        QTest::newRow("no charset") << QByteArray("text/html") << true << latin1;
        QTest::newRow("no header") << QByteArray() << false << latin1;
        // JSON without a charset is read as UTF-8, and the capitals show that the type is compared
        // without regard to case.
        QTest::newRow("json without charset") << QByteArray("Application/JSON") << true << "café";
    }
    void decodesByCharset() {
        QFETCH(QByteArray, type);
        QFETCH(bool, hasType);
        QFETCH(QString, text);
        // A missing header is passed as nullopt, which keeps it distinct from a header that is
        // present but empty.
        QCOMPARE(decodeBody(hasType ? std::optional(type) : std::nullopt, "caf\xc3\xa9"), text);
    }

    // An empty title and no title are different results: the first is an empty string, the second
    // is nullopt, as is a title that is never closed. Outer blanks are trimmed, but a line break
    // inside the title stays.
    void findsTheTitle_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::newRow("entities, blanks trimmed")
            << "<title> A &amp; B &#233; </title>" << std::optional(u"A & B é"_qs);
        QTest::newRow("attributes, capitals, inner line break")
            << "<TITLE lang=en>one\n  two</Title><title>second</title>" << std::optional(u"one\n  two"_qs);
        QTest::newRow("empty title") << "<title></title>" << std::optional(QString());
        QTest::newRow("no title") << "<h1>x</h1>" << std::optional<QString>();
        QTest::newRow("never closed") << "<title>x" << std::optional<QString>();
    }
    void findsTheTitle() {
        QFETCH(QString, html);
        QFETCH(std::optional<QString>, title);
        QCOMPARE(_titleFrom(html), title);
    }

    // A page in German, French or Spanish comes in as written, in UTF-8 or in the single-byte
    // charset of older pages; one labelled Latin-1 holds windows-1252's quotation marks, as
    // browsers read it.
    void keepsTheWordsOfEveryLanguage_data() {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<int>("sample");
        for (const QByteArray charset : {"utf-8", "windows-1252", "ISO-8859-1"}) {
            // The row holds the index of the sample, and its name combines charset and language so
            // that the path built from it is unique.
            for (int i = 0; i < languageSamples().size(); ++i)
                QTest::addRow("%s %s", charset.constData(), languageSamples()[i].name) << charset << i;
        }
    }
    void keepsTheWordsOfEveryLanguage() {
        QFETCH(QByteArray, charset);
        QFETCH(int, sample);
        const LanguageSample& written = languageSamples()[sample];
        QString page = u"<html><head><title>Sample</title></head><body><article>"_qs;
        for (const QString& paragraph : written.paragraphs)
            page += u"<p>"_qs + paragraph + u"</p>"_qs;
        // Enough words after them for the page to count as an article.
        page += u"<p>"_qs + QString::fromLatin1(words(45)) + u"</p></article></body></html>"_qs;
        // The body labelled ISO-8859-1 is encoded as windows-1252 as well, so its quotation marks
        // arrive as bytes 80 to 9F, which strict Latin-1 would read as control codes.
        const QByteArray body = charset == "utf-8" ? page.toUtf8() : windows1252(page);
        const QByteArray path = "/language/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        servedPages().insert(path, html(body, "text/html; charset=" + charset));
        const ImportResult result =
            testing::await(import(m_server.url(QString::fromLatin1(path)).toString()));
        // The filler paragraph follows the sample, so the comparison covers just the length of the
        // sample's own text.
        QCOMPARE(result.text.left(written.text().size()), written.text());
    }

    void recognisesPdf() {
        const QUrl page(u"https://a.example/page"_qs);
        // The first three checks give one PDF signal each: the content type with capitals and a
        // parameter, the extension against an HTML type, and the opening bytes.
        QVERIFY(looksLikePdf(page, u"Application/PDF; x=y"_qs, {}));
        QVERIFY(looksLikePdf(QUrl(u"https://a.example/x.PDF"_qs), u"text/html"_qs, {}));
        QVERIFY(looksLikePdf(page, {}, "%PDF-1.4"));
        // Three bytes are too few for the "%PDF" marker, and a body cut that short must not count
        // as a PDF.
        QVERIFY(!looksLikePdf(page, u"text/html"_qs, "%PD"));
        // %20 decodes to a blank, and the one at the start is trimmed from the title.
        QCOMPARE(pdfTitleFromUrl(QUrl(u"https://a.example/a/%20My%20Talk.pdf"_qs)), u"My Talk"_qs);
        QCOMPARE(pdfTitleFromUrl(QUrl(u"https://a.example"_qs)), u"a.example"_qs);
        // Removing the extension leaves an empty name, so the host serves as the title, as for an
        // address without a path.
        QCOMPARE(pdfTitleFromUrl(QUrl(u"https://a.example/.pdf"_qs)), u"a.example"_qs);
    }
};

QTEST_GUILESS_MAIN(TestWebImport)
#include "test_web_import.moc"
