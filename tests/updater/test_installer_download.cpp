/*
 * Runs downloadVerified and WindowsMsiPerformer against a local HTTPS server that gives one
 * prepared answer whatever path is asked for. The download tests put that answer in place with
 * serve, which also builds the matching manifest entry, then run the download to its end and
 * compare the message, the saved bytes and the files left in a temporary folder. The folder and
 * the request count start fresh for every data row, while the server runs for the whole class.
 * Most performer tests pass callbacks that record the process start and the exit instead of doing
 * them, so the launcher script is examined as text and its arguments as a list.
 */
#include "common/windows_folder.h"
#include "https_test_server.h"
#include "test_support.h"
#include "updater/http_client.h"
#include "updater/installer_download.h"
#include "updater/windows_msi_performer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Lets timeLimits_data use TestAnswer as a column type. The macro specialises a Qt template, so it
// has to stand outside the anonymous namespace below.
Q_DECLARE_METATYPE(TestAnswer)

using namespace std::chrono_literals;

namespace {

// Compared in full with the exception's message, so a new wording in the updater has to be
// repeated here.
const QString noChecksum =
    QStringLiteral("The update manifest has no checksum — refusing to install an unverified "
                   "download. Use the website download instead.");
const QString badChecksum =
    QStringLiteral("Downloaded installer failed its checksum — it was not installed. If "
                   "this update was just published, try again in a minute.");

// The pattern repeats every 251 bytes, a prime, so it does not line up with blocks of a power of
// two: a block of 4096 bytes that is lost, doubled or misplaced shifts the pattern by 80 and
// changes the digest. For example, byte 36 is 252 % 251 = 1.
QByteArray installerBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// Gives 64 lower-case hexadecimal digits, the form in which the entries of these tests carry their
// checksum.
QString digestOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Whether every byte is ASCII: what any script host reads the same in every code page.
bool isAscii(const QByteArray& bytes) {
    // The cast matters where char is signed: byte 0xC3 would be -61 there and pass as smaller than
    // 0x80.
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return uchar(byte) < 0x80; });
}

} // namespace

// QTest runs every private slot as a test, apart from its own hooks such as init and the slots
// ending in _data, which fill the table for the test they are named after. Helpers therefore stay
// above the slots section.
class TestInstallerDownload : public QObject {
    Q_OBJECT

    const QByteArray m_installer = installerBytes(600 * 1024);
    // What the server answers to every path.
    TestAnswer m_answer;
    // Counts what reaches the server's handler, so a test can tell a refusal made before the
    // request from one made after the answer.
    int m_requests = 0;
    // The handler reads m_answer when a request comes in, so a test may change the answer up to
    // that moment. Members are destroyed in reverse order: the server has to stay declared below
    // m_answer and m_requests, which its handler uses.
    HttpsTestServer m_server{[this](const QByteArray&) {
        ++m_requests;
        return m_answer;
    }};
    // Replacing the object deletes the previous folder with its contents, so no file of one row is
    // seen by the next.
    std::unique_ptr<QTemporaryDir> m_temp;

    // The server's own configuration makes its certificate acceptable. A plain HttpClient lacks
    // it, which anUntrustedSourceIsRefused uses.
    std::shared_ptr<HttpClient> client() const {
        return std::make_shared<HttpClient>(m_server.clientConfiguration());
    }

    // The installer's entry served under the path, with its true digest and size.
    PlatformRelease serve(const QByteArray& path, TestAnswer answer = {}) {
        // An empty body with status 200 stands for the whole installer, so a test that wants a
        // truly empty body cannot get it through here. Other statuses keep the body they were
        // given.
        if (answer.body.isEmpty() && answer.status == 200)
            answer.body = m_installer;
        m_answer = answer;
        // Digest and size describe m_installer even when the answer carries something else. That
        // difference is what makes a shortened body a size mismatch.
        return {m_server.url(QString::fromLatin1(path)).toString(), digestOf(m_installer),
                m_installer.size()};
    }

    // Blocks until the download ends and returns the path of the saved file. An UpdateException
    // passes through to the caller, which failure relies on.
    QString download(const PlatformRelease& entry, ProgressCallback onProgress = {},
                     DownloadLimits limits = {}) {
        return testing::await(
            downloadVerified(entry, m_temp->path(), client(), std::move(onProgress), limits));
    }

    // The message of the download's UpdateException; empty when it succeeded.
    QString failure(const PlatformRelease& entry, DownloadLimits limits = {}) {
        // A download that unexpectedly succeeds gives an empty string, which then differs from the
        // message the test expects. Exceptions of other types are not caught and end the test as
        // errors.
        try {
            download(entry, {}, limits);
        } catch (const UpdateException& error) {
            return error.message();
        }
        return {};
    }

    // Lists regular files, without hidden ones. Links to devices and broken links do not count as
    // files here, so the disk write test uses a wider filter of its own.
    QStringList tempFiles() const { return QDir(m_temp->path()).entryList(QDir::Files); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    // Runs before every data row, not just once for a test, so m_requests starts at zero in each.
    void init() {
        m_temp = std::make_unique<QTemporaryDir>();
        m_requests = 0;
    }

    // Each row has a single reason to be refused: the one without a checksum has an https URL, and
    // the two with a wrong scheme have a valid checksum.
    void refusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("checksum");
        QTest::addColumn<QString>("message");
        QTest::newRow("no checksum") << "https://127.0.0.1:9/q.msi" << false << noChecksum;
        QTest::newRow("http") << "http://127.0.0.1:9/q.msi" << true << "Update URL is not HTTPS.";
        QTest::newRow("file") << "file:///tmp/q.msi" << true << "Update URL is not HTTPS.";
    }
    void refusedBeforeAnyRequest() {
        QFETCH(QString, url);
        QFETCH(bool, checksum);
        QFETCH(QString, message);
        // Starts without digest and size; the digest is added below just for the rows that should
        // get past the checksum check.
        PlatformRelease entry{url, std::nullopt, std::nullopt};
        if (checksum)
            entry.sha256 = digestOf(m_installer);
        QCOMPARE(failure(entry), message);
        QCOMPARE(m_requests, 0);
    }

    // The first row has a slash and a second .msi name in its query, so taking the text after the
    // URL's last slash would give b.msi. The encoded rows decode to ../../evil.msi and to a name
    // with a quotation mark and an ampersand, and both fall back to the fixed name.
    void savesTheVerifiedInstallerUnderTheUrlsName_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("path with a query")
            << QByteArray("/dl/Quillory-0.1.8.msi?token=a/b.msi") << "Quillory-0.1.8.msi";
        QTest::newRow("no path") << QByteArray() << "Quillory-update.msi";
        QTest::newRow("climbing out") << QByteArray("/..%2F..%2Fevil.msi") << "Quillory-update.msi";
        QTest::newRow("quotation mark") << QByteArray("/a%22%20%26%20calc.msi") << "Quillory-update.msi";
    }
    void savesTheVerifiedInstallerUnderTheUrlsName() {
        QFETCH(QByteArray, path);
        QFETCH(QString, name);
        PlatformRelease entry = serve(path.isEmpty() ? QByteArray("/") : path);
        // Replaces the URL by one without any path, not even a slash. The slash passed to serve
        // above just fills the entry in the meantime.
        if (path.isEmpty())
            entry.url = m_server.url({}).toString();
        const QString saved = download(entry);
        QCOMPARE(saved, QDir(m_temp->path()).filePath(name));
        QCOMPARE(testing::readFile(saved), m_installer);
        // Exactly one file may remain, so a partial file left under another name fails the test
        // too.
        QCOMPARE(tempFiles(), QStringList{name});
    }

    void anOldFileOfTheSameNameIsReplaced() {
        // The old file is twice as long, 1228800 bytes against 614400. If the download wrote over
        // it without truncating, the tail of x characters would remain and the comparison would
        // fail.
        QVERIFY(testing::writeFile(m_temp->filePath(u"q.msi"_qs), QByteArray(2 * m_installer.size(), 'x')));
        QCOMPARE(testing::readFile(download(serve("/q.msi"))), m_installer);
    }

    void failedDownloadsLeaveNoFile_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << 404 << 0 << false << "Download failed (HTTP 404)";
        // The body has 614399 bytes where the entry says 614400. Its digest is wrong as well, so
        // the row also fixes that the size is reported rather than the checksum.
        QTest::newRow("one byte short")
            << 200 << 1 << false
            << QStringLiteral(
                   "Download size mismatch (got %1, expected %2). If this update was just published, "
                   "the upload may still have been in progress — try again in a minute.")
                   .arg(600 * 1024 - 1)
                   .arg(600 * 1024);
        // Here the body is complete and the size agrees, which leaves the digest as the sole
        // reason to fail.
        QTest::newRow("wrong digest") << 200 << 0 << true << badChecksum;
    }
    void failedDownloadsLeaveNoFile() {
        QFETCH(int, status);
        QFETCH(int, cut);
        QFETCH(bool, wrongDigest);
        QFETCH(QString, message);
        // With a cut of 0 the body is the whole installer. The text for other statuses must not
        // end up on the disk as an installer.
        TestAnswer answer{
            status, {}, status == 200 ? m_installer.chopped(cut) : QByteArray("not here"), false};
        PlatformRelease entry = serve("/q.msi", answer);
        if (wrongDigest)
            entry.sha256 = digestOf("something else");
        QCOMPARE(failure(entry), message);
        QCOMPARE(tempFiles(), QStringList());
    }

    // Keeps two cases apart: a server that gives no answer at all, and a body that starts and then
    // stops partway. Each has its own message.
    void timeLimits_data() {
        QTest::addColumn<TestAnswer>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no answer") << TestAnswer{200, {}, {}, true} << "No connection to the update server";
        QTest::newRow("body stalls") << TestAnswer{200, {}, installerBytes(600 * 1024), false, 4096}
                                     << "Download interrupted: no data arrived for 1 seconds";
    }
    void timeLimits() {
        QFETCH(TestAnswer, answer);
        QFETCH(QString, message);
        // Short limits keep the test quick. The "1 seconds" in the expected text follows from
        // them, so the two have to change together.
        QCOMPARE(failure(serve("/q.msi", answer), {1s, 1s}), message);
        QCOMPARE(tempFiles(), QStringList());
    }

    // A fraction needs a total, which comes from the answer's declared length or from the
    // manifest's size; either is enough. With neither, nothing can be reported until the end.
    void progress_data() {
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<bool>("manifestBytes");
        QTest::addColumn<bool>("reportsWhileCopying");
        QTest::newRow("declared length") << true << false << true;
        QTest::newRow("manifest size") << false << true << true;
        QTest::newRow("no size known") << false << false << false;
    }
    void progress() {
        QFETCH(bool, declareLength);
        QFETCH(bool, manifestBytes);
        QFETCH(bool, reportsWhileCopying);
        TestAnswer answer;
        answer.declareLength = declareLength;
        PlatformRelease entry = serve("/q.msi", answer);
        if (!manifestBytes)
            entry.bytes.reset();
        QList<double> reports;
        download(entry, [&reports](double fraction) { reports.append(fraction); });
        QVERIFY(!reports.isEmpty());
        // Every successful download ends with a report of exactly 1.0, whether or not the size was
        // known.
        QCOMPARE(reports.last(), 1.0);
        if (!reportsWhileCopying) {
            // Without a total that final report is the only one. The checks below would fail on
            // it, since its first fraction is already 1.
            QCOMPARE(reports.size(), 1);
            return;
        }
        // More than two reports show that progress follows the copying, instead of jumping from a
        // start value to the end.
        QVERIFY2(reports.size() > 2, qPrintable(QString::number(reports.size())));
        QVERIFY(reports.first() > 0 && reports.first() < 1);
        // Equal neighbours are allowed, a step back is not, and no fraction may pass 1.
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i] >= reports[i - 1] && reports[i] <= 1.0);
    }

    // The installer comes over https from a server the system trusts, or not at all.
    void anUntrustedSourceIsRefused_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("redirectToHttp");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        // The TLS handshake fails before any request is sent, hence 0 requests. In the other row
        // the server is trusted and answers once, and its 302 is reported as a failure instead of
        // being followed.
        QTest::newRow("untrusted certificate") << false << false << 0 << "No connection to the update server";
        QTest::newRow("redirect from https to http") << true << true << 1 << "Download failed (HTTP 302)";
    }
    void anUntrustedSourceIsRefused() {
        QFETCH(bool, trusted);
        QFETCH(bool, redirectToHttp);
        QFETCH(int, requests);
        QFETCH(QString, message);
        // Stands at the redirect's target without TLS. A client that followed the redirect would
        // connect here. Listening without a given port lets the system pick a free one, which goes
        // into the Location header.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        TestAnswer answer;
        if (redirectToHttp)
            answer = {302,
                      {{"Location", "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/q.msi"}},
                      "moved",
                      false};
        const PlatformRelease entry = serve("/q.msi", answer);
        // The default client knows nothing of the test server's certificate. The failure helper
        // always uses client(), so this test awaits the download itself.
        const auto httpClient = trusted ? client() : std::make_shared<HttpClient>();
        try {
            testing::await(downloadVerified(entry, m_temp->path(), httpClient, {}, {2s, 2s}));
            QFAIL("the download was taken");
        } catch (const UpdateException& error) {
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(m_requests, requests);
        QVERIFY(!plain.hasPendingConnections());
        QCOMPARE(tempFiles(), QStringList());
    }

    // A disk that fills up during the download: the partial file goes and the reason is told.
    void aFailedDiskWriteInterruptsTheDownload() {
        const QString file = m_temp->filePath(u"q.msi"_qs);
        // On Linux, /dev/full accepts being opened but fails each write as a full disk would. The
        // link has the name the download will save under, so the writes go to the device.
        QVERIFY(QFile::link(u"/dev/full"_qs, file));
        QCOMPARE(failure(serve("/q.msi")), u"Download interrupted: No space left on device");
        // The link itself must be gone, not just its target unread. The System filter below is
        // needed because a link to a device is not listed as a regular file.
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(QDir(m_temp->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Regression: the file name came straight from the manifest's URL, so a crafted name could
    // write outside the temporary folder or put script code into the launcher.
    void aCraftedNameStaysAPlainFileName_data() {
        // The URLs are merely parsed, so the host does not have to exist. Names are judged in
        // decoded form: %2F, %5C and %3A become slash, backslash and colon, and any of them leads
        // to the fallback.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        const QString fallback = QStringLiteral("Quillory-update.msi");
        QTest::newRow("plain") << "https://e/releases/Quillory-0.1.8.msi"
                               << "Quillory-0.1.8.msi";
        // The suffix is recognised in any case of letters, and the name keeps the case it had.
        QTest::newRow("underscore, upper-case suffix") << "https://e/quillory_0.1.8-x64.MSI"
                                                       << "quillory_0.1.8-x64.MSI";
        QTest::newRow("query and fragment") << "https://e/q.msi?a=b.exe#c"
                                            << "q.msi";
        QTest::newRow("no path") << "https://e" << fallback;
        QTest::newRow("folder") << "https://e/releases/" << fallback;
        QTest::newRow("not an installer") << "https://e/setup.exe" << fallback;
        QTest::newRow("quotation mark") << "https://e/a%22b.msi" << fallback;
        QTest::newRow("encoded slash") << "https://e/..%2F..%2Fevil.msi" << fallback;
        QTest::newRow("backslash") << "https://e/..%5Cevil.msi" << fallback;
        // Refused although it has no separator and could not leave the folder by itself.
        QTest::newRow("two dots") << "https://e/a..msi" << fallback;
        QTest::newRow("colon") << "https://e/C%3Aevil.msi" << fallback;
        QTest::newRow("alternate stream") << "https://e/q.msi%3A%24DATA" << fallback;
        QTest::newRow("control character") << "https://e/a%0D%0Ab.msi" << fallback;
        QTest::newRow("space") << "https://e/Quillory%20Setup.msi" << fallback;
        QTest::newRow("letters beyond ASCII") << "https://e/%C3%A9t%C3%A9.msi" << fallback;
        // Windows reserves CON as a device name even when a suffix follows it.
        QTest::newRow("device name") << "https://e/con.msi" << fallback;
        QTest::newRow("only the suffix") << "https://e/.msi" << fallback;
    }
    void aCraftedNameStaysAPlainFileName() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(::installerFileName(QUrl(url)), name);
    }

    // Fixes the whole script, so any change to it has to be made here as well. It waits at most
    // 240 times 250 ms, about a minute, for the process in paths(3), then runs the installer
    // either way. The program in paths(2) is started again only when the installer returns 0.
    // Timer counts seconds since midnight: from 86399.9 to 0.1 gives -86399.8, and adding 86400
    // makes it 0.2.
    void launcherScriptText() {
        QCOMPARE(launcherScript(), u"Sub Pause(ms)\r\n"
                                   "  On Error Resume Next\r\n"
                                   "  WScript.Sleep ms\r\n"
                                   "  slept = (Err.Number = 0)\r\n"
                                   "  On Error GoTo 0\r\n"
                                   "  If slept Then Exit Sub\r\n"
                                   "  start = Timer\r\n"
                                   "  Do\r\n"
                                   "    elapsed = Timer - start\r\n"
                                   "    If elapsed < 0 Then elapsed = elapsed + 86400\r\n"
                                   "  Loop While elapsed < ms / 1000\r\n"
                                   "End Sub\r\n"
                                   "Set sh = CreateObject(\"Wscript.Shell\")\r\n"
                                   "Set paths = WScript.Arguments\r\n"
                                   "Set wmi = GetObject(\"winmgmts:\")\r\n"
                                   "waits = 0\r\n"
                                   "Do While waits < 240 And wmi.ExecQuery(\"Select ProcessId From "
                                   "Win32_Process Where ProcessId = \" & "
                                   "paths(3)).Count > 0\r\n"
                                   "  Pause 250\r\n"
                                   "  waits = waits + 1\r\n"
                                   "Loop\r\n"
                                   "rc = sh.Run(\"\"\"\" & paths(0) & \"\"\" /i \"\"\" & paths(1) & \"\"\" "
                                   "/passive /norestart\", 0, "
                                   "True)\r\n"
                                   "If rc = 0 Then sh.Run \"\"\"\" & paths(2) & \"\"\"\", 1, False\r\n"_qs);
    }

    // Regression: wscript, and msiexec in the script, were started by their bare names, which
    // Windows looks up in the application's folder and the current folder before System32.
    void performDownloadsLaunchesAndExits_data() {
        QTest::addColumn<QString>("windows");
        // Two folders show that the paths are built from the folder passed in, not from a fixed
        // C:\Windows.
        QTest::newRow("usual folder") << "C:\\Windows";
        QTest::newRow("another drive, a space") << "E:\\Win Dows";
    }
    void performDownloadsLaunchesAndExits() {
        QFETCH(QString, windows);
        QList<QStringList> started;
        QList<int> exits;
        // The two callbacks take the place of starting a process and quitting, so the test
        // outlives what would end the program.
        WindowsMsiPerformer performer({client(), m_temp->path(),
                                       [&started](const QString& program, const QStringList& arguments) {
                                           // Putting the program before its arguments lets one
                                           // comparison cover both, and the outer list also shows
                                           // that there was a single start.
                                           started.append(QStringList{program} + arguments);
                                       },
                                       [&exits](int code) { exits.append(code); }, windows});
        QCOMPARE(performer.actionLabel(), u"Download and install");
        QVERIFY(performer.installsInApp());
        testing::await(performer.perform(serve("/dl/Quillory-0.1.8.msi")));

        const QString script = QDir::toNativeSeparators(m_temp->filePath(u"ql-update-launch.vbs"_qs));
        // The order is a contract with the script. After wscript and the script's own path come
        // paths(0) to paths(3): msiexec, the installer, this program and its process id.
        QCOMPARE(started, QList<QStringList>{QStringList(
                              {windows + u"\\System32\\wscript.exe"_qs, script,
                               windows + u"\\System32\\msiexec.exe"_qs,
                               QDir::toNativeSeparators(m_temp->filePath(u"Quillory-0.1.8.msi"_qs)),
                               QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                               QString::number(QCoreApplication::applicationPid())})});
        QCOMPARE(testing::readFile(script), launcherScript().toUtf8());
        // One exit with code 0. The script waits for this process to end, so without the exit it
        // would sit out its full minute.
        QCOMPARE(exits, QList<int>{0});
    }

    // Regression: the launcher script named the paths in its text, written in UTF-16 with a
    // byte-order mark so that a user name such as "José" survived Windows Script Host's ANSI
    // code page; a script host that reads no UTF-16 (Wine's) failed on the first line, while the
    // program reported the installer launched and quit. Before that, in UTF-8, the path broke.
    // The script is ASCII now, the same whatever the paths, and they travel whole as arguments;
    // one with a quotation mark cannot add code to it either.
    void theLauncherScriptIsAsciiAndTakesThePathsWhole_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("letters beyond ASCII") << u"José Ñúñez 山田"_qs;
        // Inside a quoted VBScript string this name would close the string and add a call. As an
        // argument it stays a plain name.
        QTest::newRow("script code") << u"a\" & CreateObject(\"x\") & \""_qs;
    }
    void theLauncherScriptIsAsciiAndTakesThePathsWhole() {
        QFETCH(QString, folder);
        const QString path = m_temp->filePath(folder);
        QVERIFY(QDir().mkpath(path));
        QStringList arguments;
        WindowsMsiPerformer performer(
            {client(), path, [&arguments](const QString&, const QStringList& given) { arguments = given; },
             [](int) {}, u"C:\\Windows"_qs});
        testing::await(performer.perform(serve("/q.msi")));
        const QByteArray script = testing::readFile(path + u"/ql-update-launch.vbs"_qs);
        // On failure the first 16 bytes are shown in hexadecimal, where a byte-order mark would be
        // visible.
        QVERIFY2(isAscii(script), script.left(16).toHex().constData());
        QCOMPARE(script, launcherScript().toUtf8());
        // Index 2 is the installer, after the script and msiexec. With too few arguments value
        // gives an empty string, so the comparison fails instead of crashing.
        QCOMPARE(arguments.value(2), QDir::toNativeSeparators(path + u"/q.msi"_qs));
    }

    // Regression: the launcher ran the installer at once, while the program was still ending;
    // the installer found quillory.exe in use, left its replacement for the next start of
    // Windows and answered 3010, so the old version stayed and was not started again (seen
    // under Wine). The launcher now waits for this process to end before the installer runs.
    void theLauncherWaitsForTheProgramToEnd() {
        QStringList arguments;
        WindowsMsiPerformer performer(
            {client(), m_temp->path(),
             [&arguments](const QString&, const QStringList& given) { arguments = given; }, [](int) {},
             u"C:\\Windows"_qs});
        testing::await(performer.perform(serve("/q.msi")));
        // Argument 4 is paths(3) for the script, because argument 0 is the script file, which
        // WScript.Arguments leaves out.
        QCOMPARE(arguments.value(4), QString::number(QCoreApplication::applicationPid()));
        const QString script = launcherScript();
        const qsizetype wait = script.indexOf(u"ProcessId = \" & paths(3)"_qs);
        QVERIFY(wait >= 0);
        // The first /i belongs to the msiexec command line, so the process query has to come
        // before the installer is run.
        QVERIFY(wait < script.indexOf(u"/i"_qs));
    }

    // Regression: Wine's script host has no WScript.Sleep; the launcher's first wait raised an
    // error that ended the script, so the installer never ran. Every wait of the script goes
    // through Pause, which waits on the clock when Sleep fails, checked before it counts as slept.
    void theLauncherWaitsWhereTheScriptHostCannotSleep() {
        const QString script = launcherScript();
        const qsizetype pause = script.indexOf(u"Sub Pause(ms)\r\n"_qs);
        const qsizetype end = script.indexOf(u"End Sub\r\n"_qs);
        QVERIFY(pause >= 0 && end > pause);
        // Cuts out Pause without its End Sub, so the positions below cannot match text from the
        // rest of the script.
        const QString body = script.mid(pause, end - pause);
        const qsizetype sleep = body.indexOf(u"WScript.Sleep ms"_qs);
        // The order carries the meaning: errors are suppressed before Sleep is tried, the result
        // is read while they still are, and normal handling returns before the clock loop, so that
        // a fault there is not hidden.
        QVERIFY(body.indexOf(u"On Error Resume Next"_qs) < sleep);
        QVERIFY(sleep < body.indexOf(u"Err.Number = 0"_qs));
        QVERIFY(body.indexOf(u"Err.Number = 0"_qs) < body.indexOf(u"On Error GoTo 0"_qs));
        QVERIFY(body.indexOf(u"On Error GoTo 0"_qs) < body.indexOf(u"Timer"_qs));
        // Without this correction a wait that crosses midnight would see a negative elapsed time
        // and go on for almost a day.
        QVERIFY(body.contains(u"+ 86400"_qs));
        // Outside Pause the script sleeps nowhere: an error there would end it.
        QCOMPARE(script.count(u"WScript.Sleep"_qs), 1);
        QCOMPARE(script.count(u"Pause 250\r\n"_qs), 1);
    }

    // An empty message marks a row whose reason comes from the system and varies, so just its
    // beginning is checked.
    void aScriptThatCannotStartIsReportedAndTheAppStays_data() {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("message");
        // No wscript here: the real detached start fails.
        QTest::newRow("no wscript") << "/nowhere" << QString();
        QTest::newRow("no Windows folder")
            << QString()
            << "Could not start the installer: the system did not say where Windows is installed.";
    }
    void aScriptThatCannotStartIsReportedAndTheAppStays() {
        QFETCH(QString, windows);
        QFETCH(QString, message);
        // The row without a folder needs a system that names none. Where windowsFolder() finds
        // one, the expected message cannot arise.
        if (windows.isEmpty() && windowsFolder())
            QSKIP("the system names its Windows folder");
        QList<int> exits;
        // No start callback is given, so the performer uses its real way to start a process, while
        // the exit is still just recorded.
        WindowsMsiPerformer performer(
            {client(), m_temp->path(), {}, [&exits](int code) { exits.append(code); }, windows});
        try {
            testing::await(performer.perform(serve("/q.msi")));
            QFAIL("the installer started");
        } catch (const UpdateException& error) {
            QVERIFY2(error.message().startsWith(u"Could not start the installer: "),
                     qPrintable(error.message()));
            // The fixed beginning has 31 characters, so this asks for at least two more: a reason
            // has to follow the colon.
            QVERIFY(error.message().size() > 32);
            if (!message.isEmpty())
                QCOMPARE(error.message(), message);
        }
        // The program must keep running, or the user would lose both it and the message.
        QVERIFY(exits.isEmpty());
    }
};

// A QCoreApplication is enough for the network and the process details used here, so the test
// needs no display. The moc file is included because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestInstallerDownload)
#include "test_installer_download.moc"
