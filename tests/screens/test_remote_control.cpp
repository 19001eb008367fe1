#include "audio/voice_tracker.h"
#include "common/diag_log.h"
#include "engine/align.h"
#include "prompter/prompter.h"
#include "remote/pairing_code.h"
#include "remote/remote_control.h"
#include "remote/remote_server.h"
#include "screens/frame_ticker.h"
#include "screens/prompter_screen.h"
#include "session/app_state.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

using testing::await;

namespace {

// Sixty one-line paragraphs of four words, each a sentence.
QString linesScript() {
    QStringList paragraphs;
    for (int l = 0; l < 60; ++l)
        paragraphs.append(QStringLiteral("Alpha%1 bravo%1 charlie%1 delta%1.").arg(l));
    return paragraphs.join(u'\n');
}

enum class Code { none, wrong, right };

struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

nlohmann::ordered_json parse(const QByteArray& body) {
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
}

// The lines of `ss -ltnp` that name this process: its listening TCP sockets.
QStringList ownListeningSockets() {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnpH")});
    if (!ss.waitForFinished(10'000))
        return {QStringLiteral("ss did not finish")};
    const QString pid = QStringLiteral("pid=%1,").arg(QCoreApplication::applicationPid());
    return QString::fromLocal8Bit(ss.readAllStandardOutput()).split(u'\n').filter(pid);
}

} // namespace

class TestRemoteControl : public QObject {
    Q_OBJECT

private:
    // One prompter with its own application state, as the window wires it for the remote.
    struct Prompter {
        std::unique_ptr<AppState> state;
        std::unique_ptr<PrompterScreen> screen;

        ~Prompter() {
            screen.reset();
            QTest::qWait(50);
        }
        RemoteServer& server() const { return *state->remote().server(); }
    };

    std::unique_ptr<testing::TemporaryHome> m_home;
    std::unique_ptr<testing::NoSpeechServer> m_noSpeechServer;
    QNetworkAccessManager m_network;

    static std::unique_ptr<AppState> newState() {
        auto scripts = await(ScriptStore::load());
        auto settings = await(SettingsStore::load());
        auto state = std::make_unique<AppState>(std::move(scripts), std::move(settings));
        ScriptPtr script = await(state->scriptStore().add("pasted", linesScript(), "Remote test"));
        state->openEditor(script);
        return state;
    }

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
        auto prompter = std::make_unique<Prompter>();
        prompter->state = newState();
        prompter->state->settingsStore().settings().withoutVoice = reader;
        if (remoteOn)
            switchRemote(*prompter->state, true);
        prompter->state->startPrompting();
        prompter->screen = std::make_unique<PrompterScreen>(*prompter->state, *prompter->state->prompter());
        prompter->screen->resize(1000, 800);
        prompter->screen->show();
        if (!QTest::qWaitFor([&] { return !prompter->screen->prompter().startingVoice(); }, 5000))
            return nullptr;
        return prompter;
    }

    static QUrl url(const RemoteServer& server, const QString& pathAndQuery) {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery));
    }

    static QString codeOf(const AppState& state) {
        return QUrlQuery(QUrl(state.remote().pageUrl())).queryItemValue(QStringLiteral("code"));
    }

    Answer request(const QByteArray& method, const QUrl& address, const QString& bearer = {},
                   const QByteArray& body = {}) {
        QNetworkRequest request(address);
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toLatin1());
        request.setTransferTimeout(10'000);
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15'000))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->error()};
    }

    // A WebSocket client that keeps every message it receives.
    struct Client {
        std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
        QStringList messages;
        bool closed = false;
        explicit Client(const QUrl& address) {
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                             [this](const QString& message) { messages.append(message); });
            QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { closed = true; });
            socket->open(address);
        }
        bool open() const { return socket->state() == QAbstractSocket::ConnectedState; }
        int errors() const { return int(messages.filter(QStringLiteral("\"error\"")).size()); }
    };

    static QUrl webSocketUrl(const RemoteServer& server, const QString& code) {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?code=%2").arg(server.port()).arg(code));
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<testing::TemporaryHome>();
        m_noSpeechServer = std::make_unique<testing::NoSpeechServer>();
    }
    void cleanup() {
        QTest::qWait(50);
        m_home.reset();
    }

    void pairingCodesAreLongAndFresh() {
        const QRegularExpression base32(QStringLiteral("^[A-Z2-7]{26}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString code = newPairingCode();
            QVERIFY2(base32.match(code).hasMatch(), qPrintable(code));
            seen.insert(code);
        }
        QCOMPARE(seen.size(), 200);
    }

    void codesCompareWhole_data() {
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
        QVERIFY(!sameCode(presented, ""));
    }

    // Off, the default, listens nowhere; on listens; off again closes the port.
    void listensOnlyWhileTheSwitchIsOn() {
        auto state = newState();
        QVERIFY(!state->remote().server());
        QCOMPARE(ownListeningSockets(), QStringList());
        switchRemote(*state, true);
        QVERIFY(state->remote().server());
        const quint16 port = state->remote().server()->port();
        const QStringList listening = ownListeningSockets();
        QCOMPARE(listening.size(), 1);
        QVERIFY2(listening[0].contains(QStringLiteral("127.0.0.1:%1 ").arg(port)), qPrintable(listening[0]));
        QVERIFY(state->remote().pageUrl().startsWith(QStringLiteral("http://127.0.0.1:%1/?code=").arg(port)));
        QVERIFY(!state->remote().qrCode().isNull());
        switchRemote(*state, false);
        QVERIFY(state->remote().pageUrl().isEmpty());
        QCOMPARE(ownListeningSockets(), QStringList());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(2000));
    }

    void requestsNeedTheCode_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inQuery");
        QTest::addColumn<Code>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("page without code") << QByteArray("GET") << "/" << true << Code::none << 403;
        QTest::newRow("page with a wrong code") << QByteArray("GET") << "/" << true << Code::wrong << 403;
        QTest::newRow("page with the code as a bearer")
            << QByteArray("GET") << "/" << false << Code::right << 403;
        QTest::newRow("page") << QByteArray("GET") << "/" << true << Code::right << 200;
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
        const QString presented = code == Code::right ? right
                                  : code == Code::wrong
                                      ? QString(right).replace(0, 1, right[0] == u'A' ? u'B' : u'A')
                                      : QString();
        const QString query =
            inQuery && !presented.isEmpty() ? QStringLiteral("?code=") + presented : QString();
        const Answer answer =
            request(method, url(prompter->server(), path + query), inQuery ? QString() : presented);
        QCOMPARE(answer.status, status);
        if (status == 403)
            QCOMPARE(answer.body, QByteArray());
        if (path == "/" && status == 200) {
            QVERIFY(answer.body.contains("<title>Quillory remote</title>"));
            // Nothing from outside: no script, style sheet, image or font fetched from anywhere.
            QVERIFY(!answer.body.contains("src=") && !answer.body.contains("url(") &&
                    !answer.body.contains("@import"));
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
        QCOMPARE(prompter->screen->prompter().fontSize(), 48.0);
        QCOMPARE(prompter->server().refusedForRate(), 0);
        QVERIFY(sameCode(right.toLatin1(), right.toLatin1()));
    }

    // Connections and refusals reach the open diagnostic log; the code never does.
    void connectionsAndRefusalsAreLoggedWithoutTheCode() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        QTemporaryDir logs;
        std::unique_ptr<DiagLog> log = await(DiagLog::start(logs.path()));
        QCOMPARE(request("GET", url(prompter->server(), "/?code=" + newPairingCode())).status, 403);
        QCOMPARE(request("GET", url(prompter->server(), "/api/state")).status, 403);
        QCOMPARE(request("GET", url(prompter->server(), "/?code=" + code)).status, 200);
        {
            Client client(webSocketUrl(prompter->server(), code));
            QTRY_VERIFY(client.open());
        }
        QTest::qWait(200);
        await(log->close(QStringLiteral("test")));
        const QString text = QString::fromUtf8(testing::readFile(log->path()));
        for (const QString& line : {QStringLiteral("[remote] refused 127.0.0.1 GET /: wrong code"),
                                    QStringLiteral("[remote] refused 127.0.0.1 GET /api/state: no code"),
                                    QStringLiteral("[remote] 127.0.0.1 GET /\n"),
                                    QStringLiteral("[remote] WebSocket opened by 127.0.0.1"),
                                    QStringLiteral("[remote] WebSocket closed by 127.0.0.1")})
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" in:\n") + text));
        QVERIFY(!text.contains(code));
    }

    // Without a prompter the state says so and commands are answered 409, not carried out.
    void commandsWithoutAPrompterSaySo() {
        auto state = newState();
        switchRemote(*state, true);
        const QString code = codeOf(*state);
        const Answer answer = request("POST", url(*state->remote().server(), "/api/play-pause"), code);
        QCOMPARE(answer.status, 409);
        const nlohmann::ordered_json json = parse(answer.body);
        QCOMPARE(json["state"], "not prompting");
        QCOMPARE(json["error"], "The prompter is not running.");
        QCOMPARE(request("POST", url(*state->remote().server(), "/api/unknown"), code).status, 400);
    }

    void webSocketFollowsTheReader() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        Client refused(webSocketUrl(prompter->server(), QStringLiteral("WRONG")));
        Client client(webSocketUrl(prompter->server(), codeOf(*prompter->state)));
        QTRY_VERIFY(client.open());
        // The simulated reader moves the engine line after line; each move reaches the client.
        QTRY_VERIFY_WITH_TIMEOUT(prompter->screen->prompter().engine().position() >= 20, 10'000);
        QTRY_VERIFY(client.messages.size() >= 3);
        QSet<QString> spokenLines;
        for (const QString& message : std::as_const(client.messages)) {
            const nlohmann::ordered_json state = parse(message.toUtf8());
            QCOMPARE(state["prompting"], true);
            spokenLines.insert(QString::fromStdString(state["lines"][state["spokenLine"].get<int>()]));
        }
        QVERIFY2(spokenLines.size() >= 3, qPrintable(QStringList(spokenLines.values()).join(" | ")));
        // Stopped, the last message is the state as the prompter shows it now.
        prompter->screen->prompter().act(PrompterAction::togglePlay);
        QTest::qWait(3 * RemoteServer::publishIntervalMs);
        QCOMPARE(client.messages.last().toStdString(),
                 prompter->state->remote().target()->snapshot().toJson().dump());
        QVERIFY(!refused.open());
        QVERIFY(refused.messages.isEmpty());
    }

    // Each command does on one prompter what its key does on an identical one.
    void commandsActAsTheirKeys_data() {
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
        auto byKey = openPrompter(false, reader);
        auto byCommand = openPrompter(true, reader);
        QVERIFY(byKey && byCommand);
        // Both a way into the script, the simulated reader stopped and the view still.
        for (auto* prompter : {byKey.get(), byCommand.get()}) {
            prompter->screen->prompter().act(PrompterAction::togglePlay);
            QVERIFY(!prompter->screen->prompter().tracker().playing());
            prompter->screen->prompter().run().jumpTo(4 * 25 + 2);
            prompter->screen->prompter().act(PrompterAction::lineDown);
            QTRY_COMPARE(prompter->screen->prompter().scrollOffset(),
                         prompter->screen->prompter().targetOffset());
        }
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
        QCOMPARE(parse(answer.body)["steadyWpm"].is_null(), !steady);
    }

    // A flood of commands from another process is refused beyond the rate; the prompter reads on
    // and keeps drawing its frames.
    void floodsAreRefusedAndThePrompterReadsOn() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        auto* ticker = prompter->screen->findChild<FrameTicker*>();
        QVERIFY(ticker);
        int frames = 0;
        connect(ticker, &FrameTicker::frame, this, [&frames] { ++frames; });
        const QString code = codeOf(*prompter->state);

        QElapsedTimer clock;
        clock.start();
        frames = 0;
        QTest::qWait(1000);
        const double quietRate = frames * 1000.0 / double(clock.restart());

        const qint64 positionBefore = prompter->screen->prompter().engine().position();
        const int refusedBefore = prompter->server().refusedForRate();
        QProcess flood;
        flood.start(QStringLiteral("python3"),
                    {QStringLiteral(QUILLORY_SOURCE_DIR "/tests/screens/remote_flood.py"),
                     QString::number(prompter->server().port()), code, QStringLiteral("1000"),
                     QStringLiteral("font-larger")});
        frames = 0;
        QTest::qWait(1000);
        const double floodRate = frames * 1000.0 / double(clock.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QProcess::NotRunning, 10'000);
        const nlohmann::ordered_json outcome = parse(flood.readAllStandardOutput());
        QVERIFY2(outcome.contains("refused"), qPrintable(QString::fromStdString(outcome.dump())));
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
        QCOMPARE(prompter->screen->prompter().fontSize(), ::Prompter::maxFontSize);
        QVERIFY(floodRate > 0);
        // The reader read on through the flood.
        QTRY_VERIFY(prompter->screen->prompter().engine().position() > positionBefore);

        // Requests over HTTP, from the same client address, beyond the rate: refused.
        std::vector<std::unique_ptr<QNetworkReply>> replies;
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
        QTest::qWait(1100);
        QCOMPARE(request("GET", url(prompter->server(), "/api/state"), code).status, 200);
    }

    void oversizedMessagesAreRefused() {
        auto prompter = openPrompter(true);
        QVERIFY(prompter);
        const QString code = codeOf(*prompter->state);
        Client client(webSocketUrl(prompter->server(), code));
        QTRY_VERIFY(client.open());
        client.socket->sendTextMessage(QString(10 * 1024 * 1024, u'x'));
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 10'000);
        QCOMPARE(client.socket->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);

        const Answer body =
            request("POST", url(prompter->server(), "/api/top"), code, QByteArray(10 << 20, 'x'));
        QVERIFY2(body.status == 413 || body.error != QNetworkReply::NoError,
                 qPrintable(QString::number(body.status)));
        QNetworkRequest huge(url(prompter->server(), "/api/state"));
        huge.setRawHeader("Authorization", "Bearer " + code.toLatin1());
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
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 50; ++i)
            clients.push_back(std::make_unique<Client>(address));
        const auto settled = [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& client) {
                return client->open() || client->socket->state() == QAbstractSocket::UnconnectedState;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 15'000);
        const auto open =
            std::count_if(clients.begin(), clients.end(), [](const auto& client) { return client->open(); });
        qInfo("50 clients: %d connected", int(open));
        QCOMPARE(int(open), RemoteServer::maxClients);
        QCOMPARE(prompter->server().connectionCount(), RemoteServer::maxClients);
        // One leaves: a new one gets in.
        clients.front()->socket->close();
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
        switchRemote(*prompter->state, false);
        QTRY_VERIFY(first.closed && second.closed);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(2000));
        // On again: a new code, the old one refused.
        switchRemote(*prompter->state, true);
        Client stale(address);
        Client fresh(webSocketUrl(prompter->server(), codeOf(*prompter->state)));
        QTRY_VERIFY(fresh.open());
        QVERIFY(!stale.open());
    }
};

QTEST_MAIN(TestRemoteControl)
#include "test_remote_control.moc"
