/*
 * Runs the report sender, the support address lookup, the log search and the mail link against a
 * local HTTPS server, and checks both what goes over the wire and what comes back. A test puts its
 * reply in m_answer, builds a configuration with backend(), awaits the call and then takes the raw
 * request from the server. The free functions at the top cut that request into headers and
 * multipart parts. The server is started once and shared, so tests that expect no traffic compare
 * the request count before and after.
 */
#include "https_test_server.h"
#include "support/support_log.h"
#include "support/support_report.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;
using testing::await;

// Lets a TestAnswer be stored as a column value in the data tables below and fetched again by
// QFETCH.
Q_DECLARE_METATYPE(TestAnswer)

namespace {

// Expected both when the server stays silent and when nothing listens on the port.
const QString noConnection = u"No connection to the support server — check your internet and try again."_qs;

// One part of a multipart body: its header lines and its content.
struct Part {
    QList<QByteArray> headers;
    QByteArray content;
};

// Searches only above the first blank line, so text in the body cannot pass for a header. Names
// match in any case, the first match wins, and trimming removes the carriage return left by
// splitting at line feeds. A header that is absent gives an empty array.
QByteArray headerOf(const QByteArray& request, const QByteArray& name) {
    for (const QByteArray& line : request.left(request.indexOf("\r\n\r\n")).split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

QList<Part> partsOf(const QByteArray& request) {
    const QByteArray type = headerOf(request, "content-type");
    // The 9 is the length of "boundary=". Quotes around the value are dropped, and the two dashes
    // are added because each delimiter line in the body starts with them.
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace('"', "");
    const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
    QList<Part> parts;
    qsizetype at = body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size() + 2; // past the boundary's line end
        // The search includes the line break before the delimiter, because that break belongs to
        // the delimiter and not to the content. Content that ends in its own line feed therefore
        // keeps it.
        const qsizetype next = body.indexOf("\r\n" + boundary, start);
        // After the closing delimiter no further one follows, so the loop ends here without adding
        // a part.
        if (next < 0)
            break;
        const QByteArray raw = body.mid(start, next - start);
        // The blank line divides a part. For "A: 1\r\n\r\nAda" the split is at 4, which gives the
        // header "A: 1" and, from position 8, the content "Ada".
        const qsizetype split = raw.indexOf("\r\n\r\n");
        parts.append({raw.left(split).split('\n'), raw.mid(split + 4)});
        // Skips the line break, so that the position is again at the dashes of a delimiter, as on
        // the first pass.
        at = next + 2;
    }
    for (Part& part : parts)
        for (QByteArray& header : part.headers)
            header = header.trimmed();
    return parts;
}

QByteArray dispositionName(const Part& part) {
    for (const QByteArray& header : part.headers)
        if (header.toLower().startsWith("content-disposition:")) {
            // The backslash keeps the raw string from ending at the group's closing bracket, and
            // the expression still reads it as a plain quote. The leftmost match counts, so in
            // name="log"; filename="x.log" the result is log.
            const QRegularExpression name(R"(name="([^"]*)\")");
            return name.match(QString::fromUtf8(header)).captured(1).toUtf8();
        }
    return {};
}

} // namespace

class SupportReportTest : public QObject {
    Q_OBJECT

    TestAnswer m_answer;
    // The lambda reads m_answer when it is called, not when it is built, so a test can change the
    // reply without restarting the server.
    HttpsTestServer m_server{[this](const QByteArray&) { return m_answer; }};

    SupportBackend backend() const {
        SupportBackend backend;
        backend.functionsBaseUrl = m_server.url("/functions/v1").toString();
        backend.publishableKey = "sb_publishable_test-key";
        backend.fallbackSupportEmail = "fallback@example.com";
        // Host and port of the local server stand where a hosted domain would, which makes the
        // address lookup treat this server as a hosted backend.
        backend.domainSuffix = "127.0.0.1:" + QString::number(m_server.url("/").port());
        backend.ssl = m_server.clientConfiguration();
        // Short limits, since the rows in which the server never answers have to wait until they
        // run out.
        backend.responseLimit = 1500ms;
        backend.lookupLimit = 1500ms;
        return backend;
    }

private Q_SLOTS:
    // The Qt test runner calls this before the other slots and skips them if it fails, so they can
    // rely on a running server and its port.
    void initTestCase() { QVERIFY(m_server.start()); }

    void sendsFieldsInOrderWithTheLogAndTheKey() {
        testing::TemporaryHome home;
        const QString log = home.documents() + "/logs/ql-crash-2025-03-04T09-05-07_123.log";
        // The dash takes three bytes in UTF-8, so a length counted in characters would not match
        // the Content-Length checked below.
        const QByteArray logBytes = "Quillory crash report\nbuild: 0.1.7 (production)\n\xe2\x80\x94 end\n";
        QVERIFY(testing::writeFile(log, logBytes));
        m_answer = {200, {}, "{}", false};
        SupportReportSender sender(backend());
        await(sender.send("Ada", "ada@example.com", "It stopped\nscrolling", log));

        const QByteArray request = m_server.lastRequest();
        QVERIFY2(request.startsWith("POST /functions/v1/support-report HTTP/1.1\r\n"),
                 request.left(80).constData());
        QCOMPARE(headerOf(request, "authorization"), QByteArray("Bearer sb_publishable_test-key"));
        const QList<Part> parts = partsOf(request);
        QCOMPARE(parts.size(), 4);
        QList<QByteArray> names;
        for (const Part& part : parts)
            names.append(dispositionName(part));
        QCOMPARE(names, (QList<QByteArray>{"name", "email", "comments", "log"}));
        QCOMPARE(parts[0].content, QByteArray("Ada"));
        QCOMPARE(parts[1].content, QByteArray("ada@example.com"));
        QCOMPARE(parts[2].content, QByteArray("It stopped\nscrolling"));
        QVERIFY(parts[3].headers.contains("Content-Disposition: form-data; name=\"log\"; "
                                          "filename=\"ql-crash-2025-03-04T09-05-07_123.log\""));
        QVERIFY(parts[3].headers.contains("Content-Type: application/octet-stream"));
        QVERIFY(parts[3].headers.contains("Content-Length: " + QByteArray::number(logBytes.size())));
        QCOMPARE(parts[3].content, logBytes);

        // The same sender is used a second time. Empty name and comments still travel as parts of
        // their own, and only the log part is missing, hence three.
        await(sender.send("", "ada@example.com", "", std::nullopt));
        QCOMPARE(partsOf(m_server.lastRequest()).size(), 3);
    }

    void answers_data() {
        QTest::addColumn<TestAnswer>("answer");
        QTest::addColumn<QString>("message"); // empty: accepted
        // The body is deliberately not JSON: status 200 alone has to be enough for acceptance.
        QTest::newRow("200") << TestAnswer{200, {}, "not json", false} << QString();
        QTest::newRow("500 with a JSON error") << TestAnswer{500,
                                                             {{"Content-Type", "application/json"}},
                                                             R"({"error":"Report too large."})",
                                                             false}
                                               << "Report too large.";
        QTest::newRow("502 with HTML")
            << TestAnswer{502,
                          {{"Content-Type", "text/html"}},
                          "<html><body>Bad gateway</body></html>",
                          false}
            << "Support server error (502) — try again, or use your mail app instead.";
        // An error value that is an object cannot be shown as a sentence, so the general message
        // with the status code is expected.
        QTest::newRow("400 with a JSON error that is not text")
            << TestAnswer{400, {}, R"({"error":{"code":7}})", false}
            << "Support server error (400) — try again, or use your mail app instead.";
        QTest::newRow("never answers") << TestAnswer{200, {}, {}, true} << noConnection;
    }

    void answers() {
        QFETCH(TestAnswer, answer);
        QFETCH(QString, message);
        m_answer = answer;
        SupportReportSender sender(backend());
        try {
            await(sender.send("", "ada@example.com", "", std::nullopt));
            // Reached only when the send returned normally, which is right just for the row with
            // an empty message. The other rows must arrive in the catch block, where the wording
            // is compared.
            QVERIFY2(message.isEmpty(), "the report was accepted");
        } catch (const SupportReportException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void noServerMeansNoConnection() {
        SupportBackend unreachable = backend();
        unreachable.functionsBaseUrl =
            u"https://127.0.0.1:%1/functions/v1"_qs.arg(testing::freeLoopbackPort());
        SupportReportSender sender(unreachable);
        // Establishes that the send throws at all. The block after it compares only the wording
        // and would pass silently if nothing were thrown.
        QVERIFY_THROWS_EXCEPTION(SupportReportException, await(sender.send("", "a@b.io", "", std::nullopt)));
        try {
            await(sender.send("", "a@b.io", "", std::nullopt));
        } catch (const SupportReportException& e) {
            QCOMPARE(e.message(), noConnection);
        }
    }

    void invalidAddressIsRefusedBeforeSending() {
        const int before = m_server.requestCount();
        SupportReportSender sender(backend());
        try {
            await(sender.send("", "not-an-address", "", std::nullopt));
            // Returning normally has to fail explicitly here, otherwise only the request count
            // would be checked.
            QFAIL("an invalid address was sent");
        } catch (const SupportReportException& e) {
            QCOMPARE(e.message(), QString("Enter a valid email address so support can reply."));
        }
        QCOMPARE(m_server.requestCount(), before);
    }

    void emailPattern_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "ada@example.com" << true;
        QTest::newRow("points before the at sign") << "ada.love.lace@mail.example.org" << true;
        QTest::newRow("two characters after the last point") << "a@b.io" << true;
        QTest::newRow("one character after the last point") << "ada@example.c" << false;
        QTest::newRow("a space") << "ada love@example.com" << false;
        QTest::newRow("two at signs") << "ada@home@example.com" << false;
        QTest::newRow("no point after the at sign") << "ada.lovelace@localhost" << false;
        QTest::newRow("empty") << "" << false;
    }

    void emailPattern() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(SupportReportSender::emailPattern().match(address).hasMatch(), valid);
    }

    void supabaseBaseUrl_data() {
        QTest::addColumn<QString>("functions");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("base"); // empty: none
        QTest::newRow("hosted") << "https://abcd.supabase.co/functions/v1"
                                << ".supabase.co"
                                << "https://abcd.supabase.co";
        QTest::newRow("elsewhere") << "https://support.example.com/functions/v1"
                                   << ".supabase.co" << QString();
        QTest::newRow("no suffix configured")
            << "https://abcd.supabase.co/functions/v1" << QString() << QString();
    }

    void supabaseBaseUrl() {
        QFETCH(QString, functions);
        QFETCH(QString, suffix);
        QFETCH(QString, base);
        SupportBackend configured;
        configured.functionsBaseUrl = functions;
        configured.domainSuffix = suffix;
        // The leading colons reach the free function, which this slot of the same name hides. A
        // missing result becomes an empty string, so it compares equal to the rows without a base.
        QCOMPARE(::supabaseBaseUrl(configured).value_or(QString()), base);
    }

    void supportAddressLookup_data() {
        QTest::addColumn<TestAnswer>("answer");
        QTest::addColumn<QString>("address");
        QTest::newRow("the backend's address")
            << TestAnswer{200, {}, R"([{"value":"help@quillory.app"}])", false} << "help@quillory.app";
        QTest::newRow("empty array") << TestAnswer{200, {}, "[]", false} << "fallback@example.com";
        QTest::newRow("value without at sign")
            << TestAnswer{200, {}, R"([{"value":"none"}])", false} << "fallback@example.com";
        // Put into a mailto link, the text after the question mark would add a second recipient,
        // so the whole value has to be turned down.
        QTest::newRow("more than one address")
            << TestAnswer{200, {}, R"([{"value":"help@quillory.app?cc=someone@example.net"}])", false}
            << "fallback@example.com";
        QTest::newRow("not an array")
            << TestAnswer{200, {}, R"({"value":"help@quillory.app"})", false} << "fallback@example.com";
        QTest::newRow("500") << TestAnswer{500, {}, R"([{"value":"help@quillory.app"}])", false}
                             << "fallback@example.com";
        QTest::newRow("never answers") << TestAnswer{200, {}, {}, true} << "fallback@example.com";
    }

    void supportAddressLookup() {
        QFETCH(TestAnswer, answer);
        QFETCH(QString, address);
        m_answer = answer;
        QCOMPARE(await(fetchSupportEmail(backend())), std::optional<QString>(address));
        // Checked for every row, so the rows that end in the fallback address are known to have
        // asked the server first.
        const QByteArray request = m_server.lastRequest();
        QVERIFY2(request.startsWith("GET /rest/v1/app_config?key=eq.support_email&select=value HTTP/1.1\r\n"),
                 request.left(90).constData());
        QCOMPARE(headerOf(request, "apikey"), QByteArray("sb_publishable_test-key"));
        QCOMPARE(headerOf(request, "authorization"), QByteArray("Bearer sb_publishable_test-key"));
    }

    void supportAddressWithoutHostedBackend() {
        SupportBackend elsewhere = backend();
        // The local server's address does not end in this suffix, so there is no base to ask. The
        // fallback comes back directly, or nothing once it is cleared, and the request count stays
        // the same.
        elsewhere.domainSuffix = ".supabase.co";
        const int before = m_server.requestCount();
        QCOMPARE(await(fetchSupportEmail(elsewhere)), std::optional<QString>("fallback@example.com"));
        elsewhere.fallbackSupportEmail.clear();
        QCOMPARE(await(fetchSupportEmail(elsewhere)), std::nullopt);
        QCOMPARE(m_server.requestCount(), before);
    }

    void latestDiagLogByModificationTime() {
        testing::TemporaryHome home;
        QCOMPARE(await(latestDiagLog()), std::nullopt); // no logs folder
        const QString logs = home.documents() + "/logs";
        const QStringList names{"ql-diag-2025-01-03T10-00-00_000.log", "ql-diag-2025-01-01T10-00-00_000.log",
                                "ql-diag-2025-01-02T10-00-00_000.log", "ql-crash-2030-01-01T10-00-00_000.log",
                                "notes.txt"};
        // A day back, so that the folder made after the loop is newer than all the files.
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // Pairs with the names by position. The log named for 1 January is 10 minutes old and must
        // win over those aged 30 and 20, although its name sorts first. The crash log and the
        // notes are newer still, but are not diagnostic logs.
        const QList<int> ageMinutes{30, 10, 20, 1, 0};
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(testing::writeFile(logs + '/' + names[i], "x\n"));
            QFile file(logs + '/' + names[i]);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(base.addSecs(-60 * ageMinutes[i]), QFileDevice::FileModificationTime));
        }
        // Has the right prefix and the newest time, yet must not be returned because it is a
        // folder.
        QVERIFY(QDir(logs).mkdir("ql-diag-folder"));
        QCOMPARE(await(latestDiagLog()),
                 std::optional<QString>(logs + "/ql-diag-2025-01-01T10-00-00_000.log"));
    }

    void preparedMailMessage() {
        const QString file = "/home/ada/Documents/logs/ql-crash-2025-03-04T09-05-07_123.log";
        const QUrl url = supportMailUrl("help@quillory.app", file);
        QCOMPARE(url.scheme(), QString("mailto"));
        QCOMPARE(url.path(), QString("help@quillory.app"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QString("Quillory diagnostic log"));
        QCOMPARE(
            query.queryItemValue("body", QUrl::FullyDecoded),
            "Hi,\n\nAttached is a diagnostic log from Quillory (recorded with Ctrl-D in the prompter).\n\n"
            "The log file was just selected in the file-manager window — drag it into this email as an "
            "attachment.\n\nFile: " +
                file + "\n\nWhat happened:\n");
        // Compares the encoded form, because decoding would hide the difference: spaces have to be
        // %20, as a mail program may show a plus sign literally.
        QVERIFY2(url.toEncoded().startsWith(
                     "mailto:help@quillory.app?subject=Quillory%20diagnostic%20log&body=Hi%2C%0A"),
                 url.toEncoded().constData());
    }
};

// Nothing here opens a window, so an application object without a GUI is enough. It is still
// needed for the event loop that await runs.
QTEST_GUILESS_MAIN(SupportReportTest)
#include "test_support_report.moc"
