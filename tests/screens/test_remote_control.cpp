/*
 * Drives the prompter's remote control end to end, over real HTTP, WebSocket and raw TCP
 * connections on loopback, and checks both what clients are told and what the prompter, its
 * settings, the log and the process's sockets show afterwards. Most tests build an application
 * state in a temporary home, switch the remote on through the settings, start the prompter and
 * wait until it is reading; a few use the state alone, or just a code or log function. Requests
 * run the event loop while they wait, so the simulated reader may move on during them. Codes and
 * tokens are read from the running state because switching the remote off and on replaces them.
 * Some tests also need python3, ss or Chromium from the machine.
 */
#include "audio/voice_tracker.h"
#include "common/diag_log.h"
#include "engine/align.h"
#include "prompter/prompter.h"
#include "remote/pairing_code.h"
#include "remote/remote_control.h"
#include "remote/remote_log.h"
#include "remote/remote_server.h"
#include "screens/frame_ticker.h"
#include "screens/prompter_screen.h"
#include "session/app_state.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

using testing::await;

namespace {

// Sixty one-line paragraphs of four words, each a sentence.
QString linesScript() {
    // arg() replaces each %1 in the pattern, so paragraph 7 reads "Alpha7 bravo7 charlie7 delta7."
    // and no two paragraphs are equal. Tests rely on this shape: word 4 * n is the first of
    // paragraph n, 240 words in all, and a line's text tells which paragraph it came from.
    QStringList paragraphs;
    for (int l = 0; l < 60; ++l)
        paragraphs.append(QStringLiteral("Alpha%1 bravo%1 charlie%1 delta%1.").arg(l));
    return paragraphs.join(u'\n');
}

// What a row of requestsNeedTheCode() presents: nothing, a spoiled API code, the API code itself,
// or the one-time token of the page's address. The API code and the token open different paths, so
// neither can stand in for the other.
enum class Code { none, wrong, right, pairing };

// A request that never finished leaves status 0 together with NoError, so a test that accepts an
// error in place of a status still fails on a plain timeout.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// With exceptions turned off, malformed text gives a discarded value, on which contains() is
// false; tests of helper processes use that to report stderr instead. The ordered type keeps the
// keys as they were sent, which the comparison of the state's field names depends on.
nlohmann::ordered_json parse(const QByteArray& body) {
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
}

// The lines of `ss -ltnp` that name this process: its listening TCP sockets.
QStringList ownListeningSockets() {
    // The -H flag drops the header line, -n keeps ports as numbers and -p adds the owning process,
    // without which the filter below would find nothing.
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnpH")});
    // A missing or hanging ss gives a list of one text rather than an empty list, so a test that
    // expects no listening socket fails instead of passing unnoticed.
    if (!ss.waitForFinished(10'000))
        return {QStringLiteral("ss did not finish")};
    // The trailing comma ends the number: process 123 must not match the line of process 1234.
    const QString pid = QStringLiteral("pid=%1,").arg(QCoreApplication::applicationPid());
    return QString::fromLocal8Bit(ss.readAllStandardOutput()).split(u'\n').filter(pid);
}

} // namespace

// QtTest runs the private slots as tests, with init() and cleanup() around each row; a slot ending
// in _data supplies the rows of the test it is named after. The network manager is the one thing
// here that lives on from test to test.
class TestRemoteControl : public QObject {
    Q_OBJECT

private:
    // One prompter with its own application state, as the window wires it for the remote.
    struct Prompter {
        // Declared before the screen because the screen is built on references into this state, so
        // the state has to outlive it.
        std::unique_ptr<AppState> state;
        std::unique_ptr<PrompterScreen> screen;

        // The screen goes first, then the event loop runs for 50 ms while the state still exists,
        // so work queued by the closing screen does not find its state gone. Leaving the order to
        // the members alone would keep it but would not run the loop in between.
        ~Prompter() {
            screen.reset();
            QTest::qWait(50);
        }
        // Dereferences the pointer unchecked, so it may be called only while the remote is on: a
        // state whose remote was never switched on has a null server.
        RemoteServer& server() const { return *state->remote().server(); }
    };

    // The stores are loaded without a path, so the temporary home has to stand before newState()
    // runs; init() sees to that.
    std::unique_ptr<testing::TemporaryHome> m_home;
    std::unique_ptr<testing::NoSpeechServer> m_noSpeechServer;
    QNetworkAccessManager m_network;

    // Loads both stores, adds the sixty-line script and opens it in the editor. startPrompting()
    // is later called without naming a script, and the title "Remote test" in the remote's state
    // shows that the one opened here is prompted.
    static std::unique_ptr<AppState> newState() {
        auto scripts = await(ScriptStore::load());
        auto settings = await(SettingsStore::load());
        auto state = std::make_unique<AppState>(std::move(scripts), std::move(settings));
        ScriptPtr script = await(state->scriptStore().add("pasted", linesScript(), "Remote test"));
        state->openEditor(script);
        return state;
    }

    // Changes the settings in memory and tells the listeners. The remote starts or stops within
    // notifyListeners(): callers look at the server and at the listening sockets straight
    // afterwards, without running the event loop. Setting the address here keeps these tests on
    // loopback; a test of other addresses has to write the settings itself.
    static void switchRemote(AppState& state, bool on) {
        Settings& settings = state.settingsStore().settings();
        settings.remoteControl = on;
        settings.remoteAddress = QStringLiteral("127.0.0.1");
        state.notifyListeners();
    }

    // A prompter reading without a voice (the simulated reader unless asked otherwise), with the
    // remote on when asked.
    std::unique_ptr<Prompter>
    openPrompter(bool remoteOn, Settings::WithoutVoice reader = Settings::WithoutVoice::simulatedReader) {
        // Reader and remote are set before startPrompting(), so the run begins with them. The
        // result is null if the voice is still starting after five seconds; QVERIFY returns
        // without a value and so cannot be used in this function, which is why callers check the
        // pointer themselves.
        auto prompter = std::make_unique<Prompter>();
        prompter->state = newState();
        prompter->state->settingsStore().settings().withoutVoice = reader;
        if (remoteOn)
            switchRemote(*prompter->state, true);
        prompter->state->startPrompting();
        prompter->screen = std::make_unique<PrompterScreen>(*prompter->state, *prompter->state->prompter());
        prompter->screen->resize(1000, 800);
        prompter->screen->show();
        // Commands sent while the voice is still starting would meet a prompter that is not
        // reading yet, so nobody gets the prompter before that is over.
        if (!QTest::qWaitFor([&] { return !prompter->screen->prompter().startingVoice(); }, 5000))
            return nullptr;
        return prompter;
    }

    static QUrl url(const RemoteServer& server, const QString& pathAndQuery) {
        // Takes the port from the running server, as the tests do not choose one.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery));
    }

    // The API code, for scripts and control desks.
    static QString codeOf(const AppState& state) { return state.remote().apiCode(); }

    // The one-time token of the page's address.
    static QString pairingTokenOf(const AppState& state) {
        // Read it again for each use: a pairing replaces the token, and with the remote off the
        // page's address is empty and so is this.
        return QUrlQuery(QUrl(state.remote().pageUrl())).queryItemValue(QStringLiteral("pair"));
    }

    // Sends one request and runs the event loop until it is finished, so timers, the reader and
    // other sockets go on meanwhile. The credential travels as a bearer header here; callers that
    // want it in the address put it into the URL and leave this one empty.
    Answer request(const QByteArray& method, const QUrl& address, const QString& bearer = {},
                   const QByteArray& body = {}) {
        QNetworkRequest request(address);
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toLatin1());
        // Shorter than the 15 seconds waited below, so a stalled transfer normally ends as a reply
        // with an error rather than as the empty Answer.
        request.setTransferTimeout(10'000);
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15'000))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->error()};
    }

    // A WebSocket client that keeps every message it receives.
    struct Client {
        // The handlers below capture this object's address, so a Client must stay where it was
        // built: tests keep it as a local or behind a unique_ptr, and must not move it or store it
        // by value in a vector.
        std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
        QStringList messages;
        bool closed = false;
        explicit Client(const QUrl& address) {
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                             [this](const QString& message) { messages.append(message); });
            QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { closed = true; });
            socket->open(address);
        }
        // QWebSocket reports this state once the handshake is accepted, not when the TCP
        // connection stands, so a client refused with 403 does not count as open.
        bool open() const { return socket->state() == QAbstractSocket::ConnectedState; }
        // Looks for the quoted key in the raw text. The ordinary state has no such field, so this
        // counts refusals, not the states published in between.
        int errors() const { return int(messages.filter(QStringLiteral("\"error\"")).size()); }
    };

    // The query parameter takes the API code or the session a pairing gave; the one-time pairing
    // token is refused here.
    static QUrl webSocketUrl(const RemoteServer& server, const QString& code) {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?code=%2").arg(server.port()).arg(code));
    }

    // A connection of our own that sends the WebSocket handshake with the code and then `after`,
    // in one write; returns once the server answered the handshake.
    static std::unique_ptr<QTcpSocket> rawWebSocket(const RemoteServer& server, const QString& code,
                                                    const QByteArray& after = {}) {
        // waitForConnected() does not run the event loop, but it needs no help from the server:
        // the system completes the TCP connection from the listening queue. Null means that even
        // this failed.
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        if (!socket->waitForConnected(5000))
            return nullptr;
        // The request and the extra bytes are queued as one block, so the server can find the
        // first frame, or rubbish, already behind the handshake it is reading. Nothing is read
        // here: callers run the event loop until the answer or the closing arrives.
        socket->write("GET /ws?code=" + code.toLatin1() +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
                      after);
        return socket;
    }

    // A client frame: masked unless asked otherwise.
    static QByteArray clientFrame(quint8 opcode, const QByteArray& payload, bool masked = true) {
        // Builds a single, final frame by hand, because QWebSocket would not send the broken ones
        // the tests need. The length goes into seven bits, so a payload may have at most 125
        // bytes; 126 and 127 would announce a longer length field. A masked close frame with
        // payload 03 e8 comes out as 88 82, the mask 11 22 33 44, then 12 ca.
        QByteArray frame;
        frame.append(char(0x80 | opcode));
        frame.append(char((masked ? 0x80 : 0) | payload.size()));
        const QByteArray mask = masked ? QByteArray("\x11\x22\x33\x44", 4) : QByteArray();
        frame += mask;
        // The mask repeats after four bytes: 03 xor 11 gives 12, e8 xor 22 gives ca. Unmasked, the
        // payload is copied as it is and no mask bytes stand before it.
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
        return frame;
    }

    // scripts/remote-attack, bounded in time by its own arguments.
    static std::unique_ptr<QProcess> attack(const QStringList& arguments) {
        // Returns as soon as the process is started; callers wait for its end with the event loop
        // running, as the server must go on answering. If a check fails first, destroying the
        // QProcess kills the script.
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("python3"),
                       QStringList{QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/remote-attack")} + arguments);
        return process;
    }

private Q_SLOTS:
    // Runs before each row of each test, so no script, setting or code is carried over from the
    // one before.
    void init() {
        m_home = std::make_unique<testing::TemporaryHome>();
        m_noSpeechServer = std::make_unique<testing::NoSpeechServer>();
    }
    // The pause lets work that still touches the stores finish while the home exists. Resetting
    // the home here, not by assignment in init(), means the old one is gone before the next is
    // made.
    void cleanup() {
        QTest::qWait(50);
        m_home.reset();
    }

    void pairingCodesAreLongAndFresh() {
        // 26 characters of an alphabet of 32, five bits each, make 130 bits.
        const QRegularExpression base32(QStringLiteral("^[A-Z2-7]{26}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString code = newPairingCode();
            QVERIFY2(base32.match(code).hasMatch(), qPrintable(code));
            // The set drops repeats, so its size stays at 200 only if no code came twice.
            seen.insert(code);
        }
        QCOMPARE(seen.size(), 200);
    }

    void codesCompareWhole_data() {
        // The expected code is "ABCDEFGH" throughout. The rows cover what a careless comparison
        // lets through: stopping at the shorter length would accept the prefix, the empty text or
        // the longer one, and wrapping around would accept the code twice.
        QTest::addColumn<QByteArray>("presented");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the code") << QByteArray("ABCDEFGH") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("a prefix") << QByteArray("ABCDEFG") << false;
        QTest::newRow("the code and more") << QByteArray("ABCDEFGHI") << false;
        QTest::newRow("the code twice") << QByteArray("ABCDEFGHABCDEFGH") << false;
        QTest::newRow("last character wrong") << QByteArray("ABCDEFGX") << false;
        QTest::newRow("lower case") << QByteArray("abcdefgh") << false;
    }
    void codesCompareWhole() {
        QFETCH(QByteArray, presented);
        QFETCH(bool, accepted);
        QCOMPARE(sameCode(presented, "ABCDEFGH"), accepted);
        // An empty expected code matches nothing, not even the empty text of the second row.
        // Otherwise a request without a code would be let in whenever no code was set.
        QVERIFY(!sameCode(presented, ""));
    }

    // Off, the default, listens nowhere; on listens; off again closes the port.
    void listensOnlyWhileTheSwitchIsOn() {
        // Asks the system for the sockets rather than trusting the remote's own word. This works
        // because nothing else in the test process listens, which the first comparison with an
        // empty list confirms.
        auto state = newState();
        QVERIFY(!state->remote().server());
        QCOMPARE(ownListeningSockets(), QStringList());
        switchRemote(*state, true);
        QVERIFY(state->remote().server());
        const quint16 port = state->remote().server()->port();
        const QStringList listening = ownListeningSockets();
        QCOMPARE(listening.size(), 1);
        // The space after the port ends it, so 4711 would not be found in 47110.
        QVERIFY2(listening[0].contains(QStringLiteral("127.0.0.1:%1 ").arg(port)), qPrintable(listening[0]));
        QVERIFY(state->remote().pageUrl().startsWith(QStringLiteral("http://127.0.0.1:%1/?pair=").arg(port)));
        QVERIFY(!state->remote().qrCode().isNull());
        switchRemote(*state, false);
        QVERIFY(state->remote().pageUrl().isEmpty());
        QCOMPARE(ownListeningSockets(), QStringList());
        QTcpSocket probe;
        // With the port closed the system refuses the connection at once; the two seconds are just
        // an upper limit.
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(2000));
    }

    void requestsNeedTheCode_data() {
        // Each row is one request and the status it must get. With inQuery the credential goes
        // into the address, otherwise into the bearer header, and the place matters: the page
        // takes its token from the address alone, the API its code from the header alone.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inQuery");
        QTest::addColumn<Code>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("page without code") << QByteArray("GET") << "/" << true << Code::none << 403;
        QTest::newRow("page with a wrong code") << QByteArray("GET") << "/" << true << Code::wrong << 403;
        QTest::newRow("page with the pairing token as a bearer")
            << QByteArray("GET") << "/" << false << Code::pairing << 403;
        QTest::newRow("page with the API code") << QByteArray("GET") << "/" << true << Code::right << 403;
        QTest::newRow("page") << QByteArray("GET") << "/" << true << Code::pairing << 200;
        QTest::newRow("state with the pairing token")
            << QByteArray("GET") << "/api/state" << false << Code::pairing << 403;
        QTest::newRow("WebSocket with the pairing token")
            << QByteArray("GET") << "/ws" << true << Code::pairing << 403;
        // Without a code an unknown path is refused exactly as a known one is, so the answer does
        // not tell which paths exist; the next row gets its 404 because it has shown the code.
        QTest::newRow("unknown path without code")
            << QByteArray("GET") << "/etc/passwd" << true << Code::none << 403;
        QTest::newRow("unknown path") << QByteArray("GET") << "/library" << true << Code::right << 404;
        QTest::newRow("state without code")
            << QByteArray("GET") << "/api/state" << false << Code::none << 403;
        QTest::newRow("state with a wrong code")
            << QByteArray("GET") << "/api/state" << false << Code::wrong << 403;
        QTest::newRow("state with the code in the address")
            << QByteArray("GET") << "/api/state" << true << Code::right << 403;
        QTest::newRow("state") << QByteArray("GET") << "/api/state" << false << Code::right << 200;
        QTest::newRow("command without code")
            << QByteArray("POST") << "/api/top" << false << Code::none << 403;
        QTest::newRow("command with a wrong code")
            << QByteArray("POST") << "/api/top" << false << Code::wrong << 403;
        QTest::newRow("command") << QByteArray("POST") << "/api/top" << false << Code::right << 200;
        QTest::newRow("command by GET") << QByteArray("GET") << "/api/top" << false << Code::right << 405;
        QTest::newRow("unknown command")
            << QByteArray("POST") << "/api/delete-script" << false << Code::right << 400;
    }
    void requestsNeedTheCode() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, inQuery);
        QFETCH(Code, code);
        QFETCH(int, status);
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString right = codeOf(*prompter->state);
        // The wrong code is the right one with its first character exchanged: A becomes B,
        // anything else becomes A. It keeps the length and the alphabet and is certain to differ,
        // so only the comparison itself can refuse it.
        const QString presented = code == Code::right     ? right
                                  : code == Code::pairing ? pairingTokenOf(*prompter->state)
                                  : code == Code::wrong
                                      ? QString(right).replace(0, 1, right[0] == u'A' ? u'B' : u'A')
                                      : QString();
        // The page's address names its token "pair"; the WebSocket's, its code "code".
        const QString name = path == "/" ? QStringLiteral("?pair=") : QStringLiteral("?code=");
        // With nothing to present the whole parameter is left out, so "without code" means an
        // absent code, not an empty one.
        const QString query = inQuery && !presented.isEmpty() ? name + presented : QString();
        const Answer answer =
            request(method, url(prompter->server(), path + query), inQuery ? QString() : presented);
        QCOMPARE(answer.status, status);
        // A refusal carries the status and nothing more, no hint of what was missing.
        if (status == 403)
            QCOMPARE(answer.body, QByteArray());
        if (path == "/" && status == 200) {
            QVERIFY(answer.body.contains("<title>Quillory remote</title>"));
            // Nothing from outside: no script, style sheet, image or font fetched from anywhere.
            QVERIFY(!answer.body.contains("src=") && !answer.body.contains("url(") &&
                    !answer.body.contains("@import"));
            // Every href that starts a data: address is also counted as an href, so equal counts
            // mean that none of them leads anywhere else.
            QCOMPARE(answer.body.count("href="), answer.body.count("href=\"data:"));
        }
        if (path == "/api/state" && status == 200) {
            const nlohmann::ordered_json state = parse(answer.body);
            QCOMPARE(state["title"], "Remote test");
            QCOMPARE(state["prompting"], true);
            QVERIFY(QString::fromStdString(state["lines"][0]).startsWith(QStringLiteral("Alpha0 bravo0")));
            // The state holds these fields and nothing else.
            QStringList keys;
            for (const auto& [key, value] : state.items())
                keys.append(QString::fromStdString(key));
            // Compares the names in order, so adding, removing or moving a field of the state
            // fails here and has to be a deliberate change.
            QCOMPARE(keys,
                     QStringList({"prompting", "title", "state", "fontSize", "spokenLine", "lines",
                                  "elapsedMs", "remainingMs", "wordsPerMinute", "progress", "steadyWpm"}));
        }
        if (status == 400)
            QVERIFY2(answer.body.startsWith(
                         "There is no command \"delete-script\"; the commands are: play-pause,"),
                     answer.body.constData());
    }

    // Many requests without the code or with wrong ones, to every path: all refused, none acted on,
    // none limited by the rate of the clients that have the code.
    void everyRequestWithoutTheCodeIsRefused() {
        // 100 rounds of four paths make 400 requests: even rounds carry a fresh random code in the
        // address, where the path takes one, and in the header; odd rounds carry none.
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString right = codeOf(*prompter->state);
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        for (int i = 0; i < 100; ++i) {
            const QString wrong = i % 2 ? QString() : newPairingCode();
            const QString query = wrong.isEmpty() ? QString() : QStringLiteral("?code=") + wrong;
            for (const QString& path : {QStringLiteral("/") + query, QStringLiteral("/ws") + query,
                                        QStringLiteral("/api/state"), QStringLiteral("/api/font-larger")}) {
                QNetworkRequest request(url(prompter->server(), path));
                if (!wrong.isEmpty())
                    request.setRawHeader("Authorization", "Bearer " + wrong.toLatin1());
                replies.emplace_back(path.startsWith(QStringLiteral("/api/font"))
                                         ? m_network.post(request, QByteArray())
                                         : m_network.get(request));
            }
        }
        // The network manager opens just a few connections to one host at a time and queues the
        // rest, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.begin(), replies.end(),
                                             [](const auto& reply) { return reply->isFinished(); }),
                                 30'000);
        int refused = 0;
        for (const auto& reply : replies)
            refused += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 403 &&
                       reply->readAll().isEmpty();
        qInfo("%d requests without the code or with a wrong one: %d answered 403 with an empty body",
              int(replies.size()), refused);
        QCOMPARE(refused, int(replies.size()));
        // 48 is the size a prompter starts with here, so none of the hundred font-larger commands
        // was carried out.
        QCOMPARE(prompter->screen->prompter().fontSize(), 48.0);
        // Requests without the code must not use up the allowance of clients that have it, or a
        // stranger could lock the phone out by asking often enough.
        QCOMPARE(prompter->server().refusedForRate(), 0);
        QVERIFY(sameCode(right.toLatin1(), right.toLatin1()));
    }

    // Connections and refusals reach the open diagnostic log; the code never does.
    void connectionsAndRefusalsAreLoggedWithoutTheCode() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        QTemporaryDir logs;
        // Started after the remote was switched on, so the remote has to find a log that is opened
        // while it is already running.
        std::unique_ptr<DiagLog> log = await(DiagLog::start(logs.path()));
        // Kept in a variable because the check at the end must look for the very token that was
        // sent.
        const QString pairingToken = pairingTokenOf(*prompter->state);
        // These two refusals must fall within one second: the first is written at once, the second
        // goes into the count that the expected lines below ask for.
        QCOMPARE(request("GET", url(prompter->server(), "/?pair=" + newPairingCode())).status, 403);
        QCOMPARE(request("GET", url(prompter->server(), "/api/state")).status, 403);
        QCOMPARE(request("GET", url(prompter->server(), "/?pair=" + pairingToken)).status, 200);
        {
            // The block ends the client's life before the log is closed, which is what produces
            // the line about the closed WebSocket.
            Client client(webSocketUrl(prompter->server(), code));
            QTRY_VERIFY(client.open());
        }
        // The count of further refusals is written when the interval is over, so closing the log
        // earlier would miss it; the 300 ms allow for a late timer.
        QTest::qWait(RemoteLog::summaryIntervalMs + 300);
        await(log->close(QStringLiteral("test")));
        const QString text = QString::fromUtf8(testing::readFile(log->path()));
        // The second refusal within a second is counted, and the count written when it is over.
        for (const QString& line : {QStringLiteral("[remote] refused 127.0.0.1 GET /: wrong code"),
                                    QStringLiteral("[remote] refused 127.0.0.1 once more within a second; "
                                                   "the last: GET /api/state: no code"),
                                    QStringLiteral("[remote] 127.0.0.1 GET /\n"),
                                    QStringLiteral("[remote] WebSocket opened by 127.0.0.1"),
                                    QStringLiteral("[remote] WebSocket closed by 127.0.0.1")})
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" in:\n") + text));
        QVERIFY(!text.contains(code));
        QVERIFY(!text.contains(pairingToken));
    }

    // Without a prompter the state says so and commands are answered 409, not carried out.
    void commandsWithoutAPrompterSaySo() {
        // The script is open in the editor but startPrompting() is not called, so the server runs
        // with nothing to command.
        auto state = newState();
        switchRemote(*state, true);
        const QString code = codeOf(*state);
        const Answer answer = request("POST", url(*state->remote().server(), "/api/play-pause"), code);
        QCOMPARE(answer.status, 409);
        const nlohmann::ordered_json json = parse(answer.body);
        QCOMPARE(json["state"], "not prompting");
        QCOMPARE(json["error"], "The prompter is not running.");
        // The name of a command is checked before the prompter is looked for, so an unknown one
        // gets 400 here too, not 409.
        QCOMPARE(request("POST", url(*state->remote().server(), "/api/unknown"), code).status, 400);
    }

    // The rate commands while the simulated reader reads cannot act: refused with a sentence over
    // HTTP and the WebSocket alike, and the stored rate stays as it was.
    void rateCommandsWithoutTheSteadyScrollSaySo() {
        // openPrompter() starts the simulated reader by default, the case in which there is no
        // rate to change.
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        const int rate = prompter->state->settingsStore().settings().steadyWpm;
        const std::string refusal =
            "Only the steady scroll has a rate to change, and this run reads without it.";
        Client client(webSocketUrl(prompter->server(), code));
        QTRY_VERIFY(client.open());
        for (const QString& command : {QStringLiteral("rate-up"), QStringLiteral("rate-down")}) {
            const Answer answer = request("POST", url(prompter->server(), "/api/" + command), code);
            QCOMPARE(answer.status, 409);
            const nlohmann::ordered_json json = parse(answer.body);
            // The refusal is the whole state with an "error" added, so a client can show the
            // sentence and still refresh its display from the same answer.
            QCOMPARE(json["prompting"], true);
            QCOMPARE(json["error"], refusal);
            // Over the WebSocket a command is the bare word, without a path or JSON around it.
            client.socket->sendTextMessage(command);
        }
        // One error for each of the two commands. States published as the reader moves arrive in
        // between and are not counted, and the HTTP refusals do not show up here.
        QTRY_COMPARE(client.errors(), 2);
        for (const QString& message : client.messages.filter(QStringLiteral("\"error\"")))
            QCOMPARE(parse(message.toUtf8())["error"], refusal);
        QCOMPARE(prompter->state->settingsStore().settings().steadyWpm, rate);
    }

    // A phone's page stays open while the remote is switched off and on, which makes its codes
    // new: the page, refused now, says the code changed and asks for the new QR code instead of
    // reconnecting for ever.
    void thePageAsksForTheNewCodeAfterTheRemoteRestarts() {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QSKIP("Chromium is not installed (apt-get install chromium)");
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        // Kept to compare after the restart: the open page knows only its old address, so on
        // another port it would find nobody to tell it that the code changed.
        const quint16 port = prompter->server().port();
        QProcess page;
        page.start(QStringLiteral("python3"),
                   {QStringLiteral(QUILLORY_SOURCE_DIR "/tests/screens/remote_page.py"),
                    prompter->state->remote().pageUrl()});
        // Declared after the process, so it runs before the process object is destroyed, and on
        // each early return of a failed check too. Otherwise a browser could outlive the test.
        const auto stopPage = qScopeGuard([&page] {
            page.terminate();
            page.waitForFinished(10'000);
        });
        // Waits for the first line or for the end of the script, whichever comes first, so a
        // script that cannot start its browser fails at once and with its own error text rather
        // than after a minute.
        QVERIFY(QTest::qWaitFor([&] { return page.canReadLine() || page.state() == QProcess::NotRunning; },
                                60'000));
        QVERIFY2(page.canReadLine(), page.readAllStandardError().constData());
        QCOMPARE(page.readLine().trimmed(), QByteArray("connected"));

        switchRemote(*prompter->state, false);
        // Leaves the remote off with the event loop running, so the page can notice that its
        // connection is gone before the server is back.
        QTest::qWait(300);
        switchRemote(*prompter->state, true);
        QCOMPARE(prompter->server().port(), port);
        // The line break tells the waiting script that the remote is on again; it then reports in
        // one JSON object what the page shows, and exits.
        page.write("\n");
        QVERIFY(QTest::qWaitFor([&] { return page.state() == QProcess::NotRunning; }, 40'000));
        const nlohmann::ordered_json shown = parse(page.readAllStandardOutput().trimmed());
        QCOMPARE(shown["state"], "not paired");
        QCOMPARE(shown["message"],
                 "Quillory's remote was switched off and on, so its code changed: scan the new QR code.");
    }

    void webSocketFollowsTheReader() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        // Opened first and examined at the very end, so the client with the wrong code has the
        // whole length of the test to get in or to receive something.
        Client refused(webSocketUrl(prompter->server(), QStringLiteral("WRONG")));
        Client client(webSocketUrl(prompter->server(), codeOf(*prompter->state)));
        QTRY_VERIFY(client.open());
        // The simulated reader moves the engine line after line; each move reaches the client.
        QTRY_VERIFY_WITH_TIMEOUT(prompter->screen->prompter().engine().position() >= 20, 10'000);
        QTRY_VERIFY(client.messages.size() >= 3);
        // spokenLine is an index into the lines sent in the same message. Three different texts
        // show that the lines really follow the reader; a count of messages alone could be met by
        // repeating one state. At word 20, with four words to a line, the reader has five lines
        // behind it.
        QSet<QString> spokenLines;
        for (const QString& message : std::as_const(client.messages)) {
            const nlohmann::ordered_json state = parse(message.toUtf8());
            QCOMPARE(state["prompting"], true);
            spokenLines.insert(QString::fromStdString(state["lines"][state["spokenLine"].get<int>()]));
        }
        QVERIFY2(spokenLines.size() >= 3, qPrintable(QStringList(spokenLines.values()).join(" | ")));
        // Stopped, the last message is the state as the prompter shows it now.
        prompter->screen->prompter().act(PrompterAction::togglePlay);
        // Changes are published at intervals, so the state after the stop may still be on its way;
        // three intervals are ample for it to arrive.
        QTest::qWait(3 * RemoteServer::publishIntervalMs);
        // Compares the texts byte for byte, so the message must be exactly what the prompter's
        // snapshot gives, down to the order of its fields.
        QCOMPARE(client.messages.last().toStdString(),
                 prompter->state->remote().target()->snapshot().toJson().dump());
        // Checked last on purpose: right after the start a client that is still connecting would
        // not be open either.
        QVERIFY(!refused.open());
        QVERIFY(refused.messages.isEmpty());
    }

    // Each command does on one prompter what its key does on an identical one.
    void commandsActAsTheirKeys_data() {
        // The steady column picks the reader. Only the two rate commands need the steady scroll,
        // as the simulated reader answers them with 409.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("steady");
        QTest::newRow("play-pause") << "play-pause" << int(Qt::Key_Space) << false;
        QTest::newRow("sentence-back") << "sentence-back" << int(Qt::Key_Left) << false;
        QTest::newRow("sentence-forward") << "sentence-forward" << int(Qt::Key_Right) << false;
        QTest::newRow("line-up") << "line-up" << int(Qt::Key_Up) << false;
        QTest::newRow("line-down") << "line-down" << int(Qt::Key_Down) << false;
        QTest::newRow("page-up") << "page-up" << int(Qt::Key_PageUp) << false;
        QTest::newRow("page-down") << "page-down" << int(Qt::Key_PageDown) << false;
        QTest::newRow("top") << "top" << int(Qt::Key_Home) << false;
        QTest::newRow("font-smaller") << "font-smaller" << int(Qt::Key_Minus) << false;
        QTest::newRow("font-larger") << "font-larger" << int(Qt::Key_Plus) << false;
        QTest::newRow("rate-down") << "rate-down" << int(Qt::Key_BracketLeft) << true;
        QTest::newRow("rate-up") << "rate-up" << int(Qt::Key_BracketRight) << true;
    }
    void commandsActAsTheirKeys() {
        QFETCH(QString, command);
        QFETCH(int, key);
        QFETCH(bool, steady);
        const auto reader =
            steady ? Settings::WithoutVoice::steadyScroll : Settings::WithoutVoice::simulatedReader;
        // Two prompters with separate states start alike; one gets the key and the other the
        // command, and afterwards they must agree. This leaves the right result to the key's own
        // code instead of writing it down here.
        auto byKey = openPrompter(false, reader);
        auto byCommand = openPrompter(true, reader);
        QVERIFY(byKey && byCommand);
        // Both a way into the script, the simulated reader stopped and the view still.
        for (auto* prompter : {byKey.get(), byCommand.get()}) {
            // Stopping comes first: a reader still moving would carry the two apart between the
            // key and the command.
            prompter->screen->prompter().act(PrompterAction::togglePlay);
            QVERIFY(!prompter->screen->prompter().tracker().playing());
            // Word 102 counted from 0, the third of paragraph 25. From the middle of the script
            // there is room to move back and forward by a sentence, a line or a page, so no row is
            // stopped by an end.
            prompter->screen->prompter().run().jumpTo(4 * 25 + 2);
            prompter->screen->prompter().act(PrompterAction::lineDown);
            QTRY_COMPARE(prompter->screen->prompter().scrollOffset(),
                         prompter->screen->prompter().targetOffset());
        }
        // Checks the common starting point, so a difference found later comes from the key or the
        // command and not from the preparation.
        QCOMPARE(byKey->screen->prompter().scrollOffset(), byCommand->screen->prompter().scrollOffset());
        QCOMPARE(byKey->screen->prompter().engine().position(),
                 byCommand->screen->prompter().engine().position());
        const qint64 before = byKey->screen->prompter().engine().position();

        // The key right after the command's answer: when they restart the simulated reader, both
        // readers are then still before their first step.
        const Answer answer =
            request("POST", url(byCommand->server(), "/api/" + command), codeOf(*byCommand->state));
        QTest::keyClick(byKey->screen.get(), Qt::Key(key));
        QCOMPARE(answer.status, 200);
        QCOMPARE(byCommand->screen->prompter().tracker().playing(),
                 byKey->screen->prompter().tracker().playing());
        const Engine& expected = byKey->screen->prompter().engine();
        const Engine& actual = byCommand->screen->prompter().engine();
        QCOMPARE(actual.position(), expected.position());
        QCOMPARE(actual.paused(), expected.paused());
        QCOMPARE(byCommand->screen->prompter().fontSize(), byKey->screen->prompter().fontSize());
        const int keyRate = byKey->state->settingsStore().settings().steadyWpm;
        QCOMPARE(byCommand->state->settingsStore().settings().steadyWpm, keyRate);
        // The rows are no-ops neither: every key changes something from here.
        QVERIFY(expected.position() != before || byKey->screen->prompter().tracker().playing() ||
                byKey->screen->prompter().fontSize() != 48 || keyRate != Settings().steadyWpm);
        // The answer is the state after the command.
        QCOMPARE(parse(answer.body)["fontSize"], byCommand->screen->prompter().fontSize());
        // The rate is null in the state unless the steady scroll reads, so a client can tell from
        // the state alone whether its rate buttons would work.
        QCOMPARE(parse(answer.body)["steadyWpm"].is_null(), !steady);
    }

    // A flood of commands from another process is refused beyond the rate; the prompter reads on
    // and keeps drawing its frames.
    void floodsAreRefusedAndThePrompterReadsOn() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        // The ticker belongs to the screen, so its frame signal counts what the screen really
        // draws and not how often the event loop turns.
        auto* ticker = prompter->screen->findChild<FrameTicker*>();
        QVERIFY(ticker);
        int frames = 0;
        connect(ticker, &FrameTicker::frame, this, [&frames] { ++frames; });
        const QString code = codeOf(*prompter->state);

        QElapsedTimer clock;
        clock.start();
        frames = 0;
        QTest::qWait(1000);
        // restart() returns the milliseconds so far and sets the clock back to zero, so the second
        // measurement starts from here. 60 frames in 1000 ms would give 60.0 a second.
        const double quietRate = frames * 1000.0 / double(clock.restart());

        const qint64 positionBefore = prompter->screen->prompter().engine().position();
        // The server's counter runs on for as long as the server does, so the flood's share is the
        // difference between two readings.
        const int refusedBefore = prompter->server().refusedForRate();
        QProcess flood;
        flood.start(QStringLiteral("python3"),
                    {QStringLiteral(QUILLORY_SOURCE_DIR "/tests/screens/remote_flood.py"),
                     QString::number(prompter->server().port()), code, QStringLiteral("1000"),
                     QStringLiteral("font-larger")});
        frames = 0;
        QTest::qWait(1000);
        const double floodRate = frames * 1000.0 / double(clock.elapsed());
        // The event loop goes on while the script finishes, as the script is waiting for answers
        // from the server in this process.
        QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QProcess::NotRunning, 10'000);
        const nlohmann::ordered_json outcome = parse(flood.readAllStandardOutput());
        QVERIFY2(outcome.contains("refused"), qPrintable(QString::fromStdString(outcome.dump())));
        // Taken after the script has ended, so the refusals are complete. They must reach the
        // number at which the server cuts the connection, yet stay well below 1000, which shows
        // that the rest was not even read.
        const int refused = prompter->server().refusedForRate() - refusedBefore;
        // The client hears of it at most once a second, not once a message (the cut-off may drop even
        // that).
        QVERIFY(outcome["refused"].get<int>() <= 3);
        qInfo("flood of 1000 commands sent in %.3f s: %d refused; frames %.1f/s before, %.1f/s during the "
              "flood",
              outcome["seconds"].get<double>(), refused, quietRate, floodRate);
        // Refused up to the cut-off, and then no more read.
        QVERIFY2(refused >= RemoteServer::refusalsBeforeCutOff &&
                     refused < 1000 - 2 * RemoteServer::messagesPerSecond,
                 qPrintable(QString::number(refused)));
        QVERIFY(outcome["closed"].get<bool>());
        QCOMPARE(prompter->server().connectionCount(), 0);
        // The commands accepted before the limit are enough to reach the largest font, so the
        // flood did act, within its allowance. The leading colons name the application's Prompter,
        // as the test class has a struct of that name.
        QCOMPARE(prompter->screen->prompter().fontSize(), ::Prompter::maxFontSize);
        QVERIFY(floodRate > 0);
        // The reader read on through the flood.
        QTRY_VERIFY(prompter->screen->prompter().engine().position() > positionBefore);

        // Requests over HTTP, from the same client address, beyond the rate: refused.
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        // The code is right in all one hundred requests, so the rate alone can refuse them, with
        // 429 and not 403. HTTP requests from one address share an allowance, though they come
        // over several connections.
        for (int i = 0; i < 100; ++i) {
            QNetworkRequest state(url(prompter->server(), "/api/state"));
            state.setRawHeader("Authorization", "Bearer " + code.toLatin1());
            replies.emplace_back(m_network.get(state));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.begin(), replies.end(),
                                             [](const auto& reply) { return reply->isFinished(); }),
                                 20'000);
        const auto tooMany = std::count_if(replies.begin(), replies.end(), [](const auto& reply) {
            return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 429;
        });
        QVERIFY2(tooMany >= 50, qPrintable(QString::number(tooMany)));
        // A little over a second lets the allowance fill again; the last request shows that the
        // refusal passes and does not shut the address out.
        QTest::qWait(1100);
        QCOMPARE(request("GET", url(prompter->server(), "/api/state"), code).status, 200);
    }

    void oversizedMessagesAreRefused() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        Client client(webSocketUrl(prompter->server(), code));
        QTRY_VERIFY(client.open());
        // Ten million characters and more in one message. The server must close with the code for
        // too much data rather than collect the message and then call it an unknown command.
        client.socket->sendTextMessage(QString(10 * 1024 * 1024, u'x'));
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 10'000);
        QCOMPARE(client.socket->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);

        const Answer body =
            request("POST", url(prompter->server(), "/api/top"), code, QByteArray(10 << 20, 'x'));
        // Both outcomes are right: the server may answer and close while the body is still being
        // sent, and then the client sees a broken connection in place of the 413.
        QVERIFY2(body.status == 413 || body.error != QNetworkReply::NoError,
                 qPrintable(QString::number(body.status)));
        QNetworkRequest huge(url(prompter->server(), "/api/state"));
        huge.setRawHeader("Authorization", "Bearer " + code.toLatin1());
        // The padding alone is as long as the limit for the whole header, so together with the
        // request line and the other headers it is certain to be over.
        huge.setRawHeader("X-Padding", QByteArray(RemoteServer::maxHeaderBytes, 'x'));
        std::unique_ptr<QNetworkReply> reply(m_network.get(huge));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 431);

        // The server and the prompter go on.
        QCOMPARE(request("GET", url(prompter->server(), "/api/state"), code).status, 200);
        const qint64 position = prompter->screen->prompter().engine().position();
        QTRY_VERIFY(prompter->screen->prompter().engine().position() > position);
    }

    void clientLimitHolds() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QUrl address = webSocketUrl(prompter->server(), codeOf(*prompter->state));
        // One after another: a burst from one address would meet the cap on connections that have
        // not shown a code yet, which is not what this test is about.
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 50; ++i) {
            clients.push_back(std::make_unique<Client>(address));
            // Waits until this client is decided, open or turned away, before the next one begins,
            // so no more than one connection at a time is still without a code.
            const Client& client = *clients.back();
            QTRY_VERIFY_WITH_TIMEOUT(
                client.open() || client.socket->state() == QAbstractSocket::UnconnectedState, 5000);
            // Within the rate of requests with the code.
            QTest::qWait(1000 / RemoteServer::messagesPerSecond + 5);
        }
        // Counts the clients still open after all fifty have tried, so an old client thrown out to
        // make room for a newer one would show as well.
        const auto open =
            std::count_if(clients.begin(), clients.end(), [](const auto& client) { return client->open(); });
        qInfo("50 clients: %d connected", int(open));
        QCOMPARE(int(open), RemoteServer::maxClients);
        // The server's own count must agree with the clients', or a refused connection would still
        // be holding a place.
        QCOMPARE(prompter->server().connectionCount(), RemoteServer::maxClients);
        // One leaves: a new one gets in.
        clients.front()->socket->close();
        // Waits for the server to notice the closing; a client arriving before that would rightly
        // be refused and the test would fail by chance.
        QTRY_COMPARE(prompter->server().connectionCount(), RemoteServer::maxClients - 1);
        Client late(address);
        QTRY_VERIFY(late.open());
    }

    void turningOffClosesEveryClient() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QUrl address = webSocketUrl(prompter->server(), codeOf(*prompter->state));
        const quint16 port = prompter->server().port();
        Client first(address);
        Client second(address);
        QTRY_VERIFY(first.open() && second.open());
        // And one that has sent nothing yet.
        QTcpSocket idle;
        // Connects and sends nothing, so the count of three below shows that the server counts a
        // connection from its start, before there is a request or a code.
        idle.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(prompter->server().connectionCount(), 3);
        switchRemote(*prompter->state, false);
        QTRY_VERIFY(first.closed && second.closed);
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(2000));
        // On again: a new code, the old one refused.
        switchRemote(*prompter->state, true);
        // Uses the address built before the restart, with the old code. It starts before the fresh
        // client, so by the time that one is open the stale one has had at least as long to get
        // in.
        Client stale(address);
        Client fresh(webSocketUrl(prompter->server(), codeOf(*prompter->state)));
        QTRY_VERIFY(fresh.open());
        QVERIFY(!stale.open());
    }

    // Idle connections from another process and address, each opened again as soon as the server
    // closes it, while a client with the code asks for the page, the state and a WebSocket with a
    // command: every one of its requests is answered.
    void idleConnectionsDoNotKeepAClientWithTheCodeOut_data() {
        QTest::addColumn<int>("sockets");
        QTest::addColumn<QString>("source");
        QTest::newRow("16 from another address") << 16 << "127.0.0.2";
        QTest::newRow("64 from another address") << 64 << "127.0.0.2";
        // The attack from the client's own address needs a client in a process of its own, whose
        // request is on its way as soon as it connects: scripts/remote-attack plays it.
    }
    void idleConnectionsDoNotKeepAClientWithTheCodeOut() {
        QFETCH(int, sockets);
        QFETCH(QString, source);
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        constexpr int attackSeconds = 6;
        const auto idle =
            attack({QStringLiteral("--url"), url(prompter->server(), "/").toString(),
                    QStringLiteral("--hold-idle"), QString::number(sockets), QStringLiteral("--seconds"),
                    QString::number(attackSeconds), QStringLiteral("--source"), source});
        // The measuring starts once the idle connections are in place. The server lets just so
        // many of them wait from one address, so with 64 sockets the count may never reach 64, and
        // the smaller of the two numbers is awaited.
        QTRY_VERIFY(prompter->server().connectionCount() >=
                    std::min(sockets, RemoteServer::maxWaitingPerAddress));

        int asked = 0;
        int answered = 0;
        QStringList failures;
        QElapsedTimer clock;
        clock.start();
        // Stops asking two seconds before the helper does, so with six seconds the four seconds of
        // questions normally fall within the time the idle connections are held.
        while (clock.elapsed() < (attackSeconds - 2) * 1000) {
            const Answer page =
                request("GET", url(prompter->server(), "/?pair=" + pairingTokenOf(*prompter->state)));
            const Answer state = request("GET", url(prompter->server(), "/api/state"), code);
            Client client(webSocketUrl(prompter->server(), code));
            // A refusal ends the wait early through closed, and the second look at open() then
            // tells the two outcomes apart.
            const bool opened =
                QTest::qWaitFor([&] { return client.open() || client.closed; }, 5000) && client.open();
            // asked grows by three a round, 0, 3, 6, 9, so its parity alternates and the font goes
            // up and down in turn. The size therefore does not run into its limit, where a command
            // would change nothing.
            if (opened)
                client.socket->sendTextMessage(asked % 2 ? QStringLiteral("font-smaller")
                                                         : QStringLiteral("font-larger"));
            // The first message is the state sent on opening, so it takes a second one to show
            // that the connection is served after the command was sent.
            const bool commanded =
                opened && QTest::qWaitFor([&] { return client.messages.size() >= 2; }, 2000);
            asked += 3;
            // The three results add up as 0 or 1 each: a page and a state that came and a command
            // that did not make 2 of 3.
            answered += (page.status == 200) + (state.status == 200) + commanded;
            if (page.status != 200 || state.status != 200 || !commanded)
                failures.append(
                    QStringLiteral("page %1, state %2, WebSocket %3")
                        .arg(page.status)
                        .arg(state.status)
                        .arg(commanded ? QStringLiteral("answered") : client.socket->errorString()));
            QTest::qWait(150);
        }
        QTRY_COMPARE_WITH_TIMEOUT(idle->state(), QProcess::NotRunning, 10'000);
        const nlohmann::ordered_json held = parse(idle->readAllStandardOutput());
        // Output that is not the helper's JSON has no such field, and the check then shows the
        // helper's error text instead of failing on a number further down.
        QVERIFY2(held.contains("reopened"), idle->readAllStandardError().constData());
        qInfo("%d idle connections from %s for %d s (opened again %d times): the client with the code got "
              "%d of %d answers",
              sockets, qPrintable(source), attackSeconds, held["reopened"].get<int>(), answered, asked);
        QVERIFY2(answered == asked, qPrintable(failures.join(u'\n')));
    }

    // A connection that has not sent its whole request within the deadline is closed, however
    // slowly it goes on sending.
    void slowRequestsAreCutAtTheDeadline() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, prompter->server().port());
        QVERIFY(slow.waitForConnected(5000));
        QElapsedTimer clock;
        clock.start();
        // The request line alone: without the empty line that ends the headers, the request is
        // never complete.
        slow.write("GET /api/state HTTP/1.1\r\n");
        // A byte every 200 ms keeps the connection busy, so a limit counted from the last byte
        // would never strike; the deadline has to count the whole request. The ten seconds keep
        // the test from hanging if nothing is cut.
        while (slow.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10'000) {
            slow.write("X");
            QTest::qWait(200);
        }
        QCOMPARE(slow.state(), QAbstractSocket::UnconnectedState);
        // The extra second covers the 200 ms step in which the loop looks and a late timer.
        QVERIFY2(clock.elapsed() < RemoteServer::requestTimeoutMs + 1000,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(prompter->server().connectionCount(), 0);
    }

    // A WebSocket that ended in the packet of its handshake once stayed among the clients for good;
    // sixteen of them answered every later client 503.
    void aWebSocketClosedWithItsHandshakeLeavesNoSlot_data() {
        QTest::addColumn<QByteArray>("after");
        // The payload 03 e8 is 1000, a normal closing. The four rows end the connection in
        // different ways: properly, by a frame that breaks the protocol, by bytes that mean
        // nothing, and by a connection that just stops.
        QTest::newRow("close frame") << clientFrame(0x8, QByteArray("\x03\xe8", 2));
        QTest::newRow("invalid frame") << QByteArray("\xff\xff", 2);
        QTest::newRow("garbage") << QByteArray("\x13\x37 not a frame at all", 20);
        QTest::newRow("nothing, then the connection ends") << QByteArray();
    }
    void aWebSocketClosedWithItsHandshakeLeavesNoSlot() {
        QFETCH(QByteArray, after);
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        // As many rounds as there are places for clients: if each left its place taken, the client
        // at the end would find none.
        for (int i = 0; i < RemoteServer::maxClients; ++i) {
            const auto socket = rawWebSocket(prompter->server(), code, after);
            QVERIFY(socket);
            // Waits for the answer before going on, so each round is a WebSocket the server did
            // accept, and not one dropped before its handshake.
            QTRY_VERIFY(socket->bytesAvailable() > 0);
            QVERIFY(socket->readAll().startsWith("HTTP/1.1 101 "));
            if (after.isEmpty())
                socket->abort();
        }
        // Places are given back as the server notices each closing, hence the wait for zero.
        QTRY_COMPARE(prompter->server().connectionCount(), 0);
        QTest::qWait(1000); // the rate of requests with the code fills again
        Client client(webSocketUrl(prompter->server(), code));
        QTRY_VERIFY(client.open());
    }

    // RFC 6455: a client's frames are masked, or the server closes the connection (1002) without
    // acting on them; pings are messages like any other for the rate.
    void unmaskedFramesCloseTheConnection() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        // The payload is a valid command under the right code, so the missing mask is the one
        // thing wrong with it.
        const auto socket = rawWebSocket(prompter->server(), codeOf(*prompter->state),
                                         clientFrame(0x1, "font-larger", false));
        QVERIFY(socket);
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 5000);
        const QByteArray received = socket->readAll();
        // The 101 answer, the state, then a close frame with 1002.
        QVERIFY2(received.endsWith(QByteArray("\x88\x02\x03\xea", 4)), received.toHex().constData());
        // The command in the unmasked frame was not carried out: the font still has the size it
        // started with.
        QCOMPARE(prompter->screen->prompter().fontSize(), 48.0);
        QTRY_COMPARE(prompter->server().connectionCount(), 0);
    }

    void pingsCountAgainstTheRate() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        Client client(webSocketUrl(prompter->server(), codeOf(*prompter->state)));
        QTRY_VERIFY(client.open());
        int pongs = 0;
        // Counts the answers that reach this client, to be held against the rate below.
        connect(client.socket.get(), &QWebSocket::pong, this, [&pongs] { ++pongs; });
        const int refusedBefore = prompter->server().refusedForRate();
        for (int i = 0; i < 1000 && client.open(); ++i)
            client.socket->ping("p");
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 10'000);
        qInfo("1000 pings: %d answered, %d refused, then cut off", pongs,
              prompter->server().refusedForRate() - refusedBefore);
        // Each answered ping costs one message of the allowance. The two extra ones leave room for
        // what fills up again while the burst is being read.
        QVERIFY2(pongs <= RemoteServer::messagesPerSecond + 2, qPrintable(QString::number(pongs)));
        // The refused pings must also count towards the cut-off, or a client could keep the server
        // busy with pings for as long as it liked.
        QVERIFY(prompter->server().refusedForRate() - refusedBefore >= RemoteServer::refusalsBeforeCutOff);
    }

    // A settings address that is not this machine's loopback or one of its private addresses:
    // nothing listens, the settings screen and the log say why, and the setting stays as it was.
    void onlyLoopbackAndPrivateAddressesOfThisMachineAreListenedOn_data() {
        // Names are refused even if they lead to loopback, and so are the addresses that stand for
        // every interface, as listening there would take in networks nobody chose.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("listens");
        QTest::newRow("a name") << "localhost" << false;
        QTest::newRow("not an address") << "not-an-ip" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("every IPv4 interface") << "0.0.0.0" << false;
        QTest::newRow("every interface") << "::" << false;
        QTest::newRow("a public address") << "8.8.8.8" << false;
        QTest::newRow("a private address of another machine") << "192.168.254.253" << false;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("another loopback address") << "127.0.0.2" << true;
    }
    void onlyLoopbackAndPrivateAddressesOfThisMachineAreListenedOn() {
        QFETCH(QString, address);
        QFETCH(bool, listens);
        // The row needs an address this machine does not have, and that depends on the network it
        // is in. A text that is not an address gives a null QHostAddress.
        if (!listens && RemoteControl::localAddresses().contains(QHostAddress(address)))
            QSKIP("this machine has that address");
        auto state = newState();
        QTemporaryDir logs;
        std::unique_ptr<DiagLog> log = await(DiagLog::start(logs.path()));
        Settings& settings = state->settingsStore().settings();
        settings.remoteAddress = address;
        settings.remoteControl = true;
        state->notifyListeners();
        const QStringList listening = ownListeningSockets();
        // The address is compared with the text as it was typed, empty or not, so neither a
        // default nor a corrected address may take its place; the saved file is held to the same
        // rule below.
        QCOMPARE(settings.remoteAddress, std::optional<QString>(address));
        await(state->settingsStore().save());
        const nlohmann::ordered_json stored = parse(testing::readFile(state->settingsStore().file()));
        QCOMPARE(QString::fromStdString(stored["remoteAddress"]), address);
        // Closed before it is read, so the lines are complete in the file; this has to happen
        // before the early return of the rows that listen.
        await(log->close(QStringLiteral("test")));
        const QString logged = QString::fromUtf8(testing::readFile(log->path()));
        if (listens) {
            QCOMPARE(listening.size(), 1);
            QVERIFY2(listening[0].contains(address + u':'), qPrintable(listening[0]));
            QVERIFY(state->remote().problem().isEmpty());
            return;
        }
        QCOMPARE(listening, QStringList());
        QVERIFY(!state->remote().server());
        QVERIFY(state->remote().pageUrl().isEmpty());
        const QString problem = state->remote().problem();
        QVERIFY2(problem.startsWith(
                     QStringLiteral("The remote control is not listening: the address in the settings")),
                 qPrintable(problem));
        // A line break in the sentence would split it over two lines of the log, and the second
        // would stand there without its [remote] mark.
        QVERIFY(!problem.contains(u'\n'));
        QVERIFY2(logged.contains(QStringLiteral("[remote] ") + problem), qPrintable(logged));
    }

    void peerTextIsEscapedForTheLog_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "GET /library"
                               << "GET /library";
        QTest::newRow("a line break and a forged line")
            << "/\n2026-01-01T00:00:00 [remote] WebSocket opened by 192.0.2.77"
            << "/\\x0a2026-01-01T00:00:00 [remote] WebSocket opened by 192.0.2.77";
        // The length 5 is needed: without it the text would end at the NUL and the row would not
        // test it.
        QTest::newRow("carriage return and NUL") << QString::fromLatin1("/a\r\0b", 5) << "/a\\x0d\\x00b";
        QTest::newRow("terminal escape") << "/\x1b[31mred"
                                         << "/\\x1b[31mred";
        QTest::newRow("delete and a C1 control") << QStringLiteral("/\x7f\u0085") << "/\\x7f\\x85";
        QTest::newRow("line separator") << QStringLiteral("/a\u2028b") << "/a\\u{2028}b";
        QTest::newRow("right-to-left override") << QStringLiteral("/\u202Etxt.exe") << "/\\u{202e}txt.exe";
        // Half a surrogate pair is not a character and has no valid UTF-8 form, so it is written
        // as a number; the emoji in a later row is a whole pair and passes unchanged.
        QTest::newRow("a lone surrogate") << QString(QChar(0xD800)) << "\\u{d800}";
        // A backslash sent by the peer is doubled, so its own "\x0a" can be told from a line break
        // that was escaped.
        QTest::newRow("a backslash") << "/a\\x0a"
                                     << "/a\\\\x0a";
        QTest::newRow("letters of any script")
            << QStringLiteral("/café/日本/😀") << QStringLiteral("/café/日本/😀");
        // 300 characters are cut to 200 and an ellipsis, so a long path cannot fill the log with
        // one request.
        QTest::newRow("long") << QString(300, u'a') << QString(200, u'a') + u'…';
    }
    void peerTextIsEscapedForTheLog() {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(RemoteLog::escaped(text), logged);
    }

    // With diagnostics on, paths sent without the code reach the log escaped, in lines of the
    // program's own; a flood of refusals adds a line a second, and the remote's lines stop at a
    // bound.
    void refusedRequestsCannotWriteTheLog() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        QTemporaryDir logs;
        std::unique_ptr<DiagLog> log = await(DiagLog::start(logs.path()));
        const QString forged = QStringLiteral("2026-01-01T00:00:00 [remote] WebSocket opened by 192.0.2.77");
        // The path holds a line break, a text that looks like a line of the log, a NUL and a
        // terminal escape, all percent-encoded. The server decodes the path before it logs it, so
        // escaping has to come after the decoding.
        QCOMPARE(
            request("GET", url(prompter->server(), "/%0A" + QUrl::toPercentEncoding(forged) + "%00%1b[31m"))
                .status,
            403);
        const auto flood =
            attack({QStringLiteral("--url"), url(prompter->server(), "/").toString(),
                    QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("refused-flood")});
        QTRY_COMPARE_WITH_TIMEOUT(flood->state(), QProcess::NotRunning, 20'000);
        const QString outcome = QString::fromUtf8(flood->readAllStandardOutput()).trimmed();
        // The last count of refusals is written after its interval, so the log has to stay open
        // that long after the flood.
        QTest::qWait(RemoteLog::summaryIntervalMs + 300);
        await(log->close(QStringLiteral("test")));
        const QByteArray bytes = testing::readFile(log->path());
        const QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
        const QStringList refusals = lines.filter(QStringLiteral("[remote] refused"));
        qInfo("%s: %d lines of refusals, %d bytes of log in all", qPrintable(outcome), int(refusals.size()),
              int(bytes.size()));
        QVERIFY2(outcome.startsWith(QStringLiteral("refused-flood: held:")), qPrintable(outcome));
        // One line for the first request and about one a second through a flood of three seconds
        // and its end; eight leaves room for timing, while a line for each refusal would go far
        // beyond it.
        QVERIFY2(refusals.size() <= 8, qPrintable(refusals.join(u'\n')));
        QVERIFY(lines.filter(QStringLiteral("WebSocket opened by 192.0.2.77")).size() == 1);
        for (const QString& line : lines) {
            // If the line break had got through, the forged text would have started a line of its
            // own, and this finds such a line by its beginning. The check after it covers the
            // other control characters.
            QVERIFY2(!line.startsWith(QStringLiteral("2026-01-01")), qPrintable(line));
            QVERIFY2(std::none_of(line.begin(), line.end(),
                                  [](QChar c) { return c.category() == QChar::Other_Control; }),
                     qPrintable(line));
        }
        // The whole path must stand in one line, escaped and followed by the reason, so nothing is
        // lost for whoever reads the log.
        QVERIFY(lines
                    .filter(QStringLiteral("GET /\\x0a2026-01-01T00:00:00 [remote] WebSocket opened by "
                                           "192.0.2.77\\x00\\x1b[31m: no code"))
                    .size() == 1);
    }

    // However many lines the remote has, no more than the bound reach the log while it is on.
    void theRemoteWritesNoMoreThanItsBound() {
        qsizetype bytes = 0;
        QStringList lines;
        {
            // The log writes through the function given to it, which makes it testable without a
            // file. The block ends it before the totals are examined, so whatever it writes on
            // being destroyed is counted too.
            RemoteLog log([&](const QString& text) {
                bytes += text.toUtf8().size();
                lines.append(text);
            });
            const QString line = QStringLiteral("127.0.0.1 POST /api/font-larger");
            // The line has 31 characters, so this many lines come to about twice the bound even
            // before anything is added to them.
            for (int i = 0; i < 2 * RemoteLog::maxBytes / line.size(); ++i)
                log.event(line);
            QVERIFY(log.written() <= RemoteLog::maxBytes);
        }
        QVERIFY2(bytes <= RemoteLog::maxBytes, qPrintable(QString::number(bytes)));
        // The notice is the last line and the total is still within the bound, so room for it has
        // to be kept back before the limit is reached.
        QVERIFY(
            lines.last().startsWith(QStringLiteral("the remote's lines are left out from here until it is "
                                                   "turned off")));
    }

    // The page's address opens the page until a page trades its token for a session; then it
    // opens nothing, and the address shown (and its QR code) is a new one. The session works
    // until the switch goes off; the API code is never in the address.
    void thePairingLinkWorksOnce() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        RemoteControl& remote = prompter->state->remote();
        // Address and QR code are kept from before the pairing, as both must be replaced together:
        // a new address with the old picture would send the next phone to a spent token.
        const QString firstUrl = remote.pageUrl();
        const QImage firstQr = remote.qrCode();
        const QString token = pairingTokenOf(*prompter->state);
        QVERIFY(!firstUrl.contains(remote.apiCode()));
        QSignalSpy changed(&remote, &RemoteControl::pageUrlChanged);

        // Asked for twice, because loading the page does not use up the token; the POST to /pair
        // does.
        QCOMPARE(request("GET", url(prompter->server(), "/?pair=" + token)).status, 200);
        QCOMPARE(request("GET", url(prompter->server(), "/?pair=" + token)).status, 200);
        // The token goes in the bearer header here, although the page itself takes it from the
        // address.
        const Answer paired = request("POST", url(prompter->server(), "/pair"), token);
        QCOMPARE(paired.status, 200);
        const QString session = QString::fromStdString(parse(paired.body)["session"]);
        QCOMPARE(session.size(), 26);
        // Exactly one change: the two page loads before must not have replaced the address, and
        // the pairing must do so once.
        QCOMPARE(changed.size(), 1);
        QVERIFY(remote.pageUrl() != firstUrl);
        QVERIFY(remote.qrCode() != firstQr);

        // The token is spent for both of its uses, the trade and the page itself.
        QCOMPARE(request("POST", url(prompter->server(), "/pair"), token).status, 403);
        QCOMPARE(request("GET", url(prompter->server(), "/?pair=" + token)).status, 403);
        // The session opens what the API code opens, in the header for HTTP and in the address for
        // the WebSocket.
        QCOMPARE(request("GET", url(prompter->server(), "/api/state"), session).status, 200);
        Client client(webSocketUrl(prompter->server(), session));
        QTRY_VERIFY(client.open());
        // A second phone pairs with the new address; the first goes on.
        const QString next = pairingTokenOf(*prompter->state);
        QCOMPARE(request("POST", url(prompter->server(), "/pair"), next).status, 200);
        // Pairing the second phone must not end the first one's session, neither for new requests
        // nor for the WebSocket it has open.
        QCOMPARE(request("POST", url(prompter->server(), "/api/top"), session).status, 200);
        QVERIFY(client.open());

        switchRemote(*prompter->state, false);
        // Switching on again starts without the earlier sessions, so a phone paired before has to
        // scan the new code.
        switchRemote(*prompter->state, true);
        QCOMPARE(request("GET", url(prompter->server(), "/api/state"), session).status, 403);
    }

    // QL_REMOTE_ADDRESS_FILE: the page's address on the first line, the API code alone on the
    // second, readable by its owner only, and the address there follows a pairing.
    void theAddressFileIsPrivateAndFollowsThePairing() {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("remote-address"));
        // Set before the state is made and the remote is switched on, so the remote finds it in
        // time. The guard below takes it away again even if a check fails, as the environment is
        // shared by the tests that follow.
        qputenv("QL_REMOTE_ADDRESS_FILE", file.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("QL_REMOTE_ADDRESS_FILE"); });
        auto state = newState();
        switchRemote(*state, true);

        // Reads the file afresh on each call, so the repeated checks see it change. The text ends
        // in a line break, and split() therefore gives an empty third element, the QString()
        // expected below.
        const auto lines = [&] { return QString::fromUtf8(testing::readFile(file)).split(u'\n'); };
        QTRY_COMPARE(lines(), QStringList({state->remote().pageUrl(), state->remote().apiCode(), QString()}));
        // Qt reports the rights of the current user besides those of the owner, and these are
        // masked out. What remains must be the owner's reading and writing alone, with nothing for
        // the group or others.
        QCOMPARE(QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // Taken before the trade, because afterwards the page's address already holds the next
        // token.
        const QString token = pairingTokenOf(*state);
        QCOMPARE(request("POST", url(*state->remote().server(), "/pair"), token).status, 200);
        QTRY_COMPARE(lines().value(0), state->remote().pageUrl());
        QVERIFY(!lines().value(0).contains(token));
    }
};

// Q_OBJECT stands in a source file and not in a header, so the generated .moc file has to be
// included below, after the class it refers to.
QTEST_MAIN(TestRemoteControl)
#include "test_remote_control.moc"
