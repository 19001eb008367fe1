/*
 * Tests the handling of a whisper-server process: finding an executable with a model, choosing a
 * thread count, starting the process, sending it audio, reading timed words back and stopping it.
 * Most tests start a fake executable that takes its behaviour from JSON text in place of a model,
 * and that leaves its arguments, process id and request as files in its folder. A test then
 * compares both what the server object returned and what the fake recorded. Where a slot has a
 * partner ending in _data, the partner supplies its rows.
 */
#include "audio/wav.h"
#include "audio/whisper_server.h"
#include "start_failure.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// A folder holding the fake server as "whisper-server" and a model file that tells it how
// to behave.
class FakeServer {
public:
    // The copy needs the executable bit because it is started as a real process. The behaviour
    // text goes into the model file, so the fake receives it through the ordinary --model argument
    // and needs no extra option that would change the command line under test.
    explicit FakeServer(const QByteArray& behaviour) {
        QFile::copy(QStringLiteral(FAKE_WHISPER_SERVER), exePath());
        QFile::setPermissions(exePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        testing::writeFile(modelPath(), behaviour);
    }
    QString exePath() const { return m_dir.path() + "/whisper-server"; }
    QString modelPath() const { return m_dir.path() + "/ggml-base.en.bin"; }
    // Fills in only the two paths; a test that wants another language sets it on the returned
    // setup before the start.
    WhisperSetup setup() const { return {exePath(), modelPath()}; }
    // Reads what the fake left in its folder: argv.json, request.bin or pid. Tests rely on a file
    // that was never written reading as empty, which for pid turns into 0.
    QByteArray recorded(const QString& name) const { return testing::readFile(m_dir.path() + "/" + name); }

private:
    // Owns the folder, which is deleted together with this object, so the records can be read only
    // while the FakeServer is alive.
    QTemporaryDir m_dir;
};

// detect() names files in folders that it does not create, so it relies on writeFile making them.
// A failing QVERIFY returns from this helper only; the calling test is marked as failed but runs
// on.
void touch(const QString& path) {
    QVERIFY(testing::writeFile(path, "x"));
}

} // namespace

class TestWhisperServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void specialTokens_data();
    void specialTokens();
    void defaultThreads();
    void detect_data();
    void detect();
    void candidateFolders();
    void startsWithTheAppsCommandLineAndSendsTheContractsForm();
    void languageTravelsWithEveryRequest();
    void startFailures_data();
    void startFailures();
    void pollsHealthUntilReady();
    void servedPortIsLeftAlone_data();
    void servedPortIsLeftAlone();
    void neverHandsBackAServerWhoseProcessIsGone();
    void missingExecutableFailsFast();
    void neverReadyIsKilledAtTheDeadline();
    void inferenceAnswers_data();
    void inferenceAnswers();
    void stoppedServerRefusesRequests();
};

// The rows fix the border between markers and speech. An opening bracket is enough on its own,
// also after spaces and in lower case. Without any bracket or underscore only capitals can count,
// so "APPLAUSE" is a marker and "Music" is not, but capitals alone do not decide it, as "OK" and
// "NASA" show.
void TestWhisperServer::specialTokens_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("special");
    QTest::newRow("bracketed marker") << "[BLANK_AUDIO]" << true;
    QTest::newRow("parenthesised lower case") << "(music)" << true;
    QTest::newRow("bracket after spaces") << "  [ inaudible" << true;
    // A marker can arrive cut into pieces, so "AUD", "IO]" and "_AUDIO" have to be recognised
    // without the opening bracket.
    QTest::newRow("split marker fragment") << "AUD" << true;
    QTest::newRow("fragment with closing bracket") << "IO]" << true;
    QTest::newRow("fragment with underscore") << "_AUDIO" << true;
    QTest::newRow("whole marker word") << "APPLAUSE" << true;
    QTest::newRow("one-letter I") << "I" << false;
    QTest::newRow("one-letter a") << " a " << false;
    QTest::newRow("upper-case speech OK") << "OK" << false;
    QTest::newRow("upper-case speech NASA") << "NASA" << false;
    QTest::newRow("mixed case marker name") << "Music" << false;
    QTest::newRow("digits only") << "42" << false;
    QTest::newRow("ordinary word") << "country" << false;
    // Without the underscore and the bracket only "A" is left, and a single letter counts as
    // speech, just like the plain "I" above.
    QTest::newRow("one letter after removal") << "A_]" << false;
}

void TestWhisperServer::specialTokens() {
    QFETCH(QString, text);
    QFETCH(bool, special);
    QCOMPARE(isWhisperSpecialToken(text), special);
}

// The four values fit the processor count minus two, kept between 2 and 8: 7 gives 5, 1 is lifted
// to 2, and 16 - 2 = 14 is cut to 8.
void TestWhisperServer::defaultThreads() {
    QCOMPARE(defaultWhisperThreads(1), 2);
    QCOMPARE(defaultWhisperThreads(4), 2);
    QCOMPARE(defaultWhisperThreads(7), 5);
    QCOMPARE(defaultWhisperThreads(16), 8);
}

// Each row names the files of two candidate folders ("first" and "second") and the expected
// result as "folder/file" of the model, or empty for none.
void TestWhisperServer::detect_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");
    const QString exe = "whisper-server";
    QTest::newRow("requested model") << QStringList{"first/" + exe, "first/ggml-tiny.en.bin",
                                                    "first/ggml-base.en.bin"}
                                     << "tiny.en"
                                     << "first/ggml-tiny.en.bin";
    // The second folder holds the very model asked for, yet the fallback in the first one wins:
    // the order of the folders counts for more than an exact match.
    QTest::newRow("falls back to base.en in the same folder")
        << QStringList{"first/" + exe, "first/ggml-base.en.bin", "second/" + exe, "second/ggml-tiny.en.bin"}
        << "tiny.en"
        << "first/ggml-base.en.bin";
    QTest::newRow("folder without executable is passed over")
        << QStringList{"first/ggml-base.en.bin", "second/" + exe, "second/ggml-base.en.bin"} << "base.en"
        << "second/ggml-base.en.bin";
    QTest::newRow("executable without models is passed over")
        << QStringList{"first/" + exe, "second/" + exe, "second/ggml-base.en.bin"} << "base.en"
        << "second/ggml-base.en.bin";
    // ggml-small.bin is neither the requested model nor a base model to fall back to, so a folder
    // with an executable can still yield nothing.
    QTest::newRow("other models only") << QStringList{"first/" + exe, "first/ggml-small.bin"} << "tiny.en"
                                       << "";
    // Without files neither folder is created, so this row also covers candidate paths that do not
    // exist.
    QTest::newRow("nothing installed") << QStringList{} << "base.en"
                                       << "";
    // A multilingual model never falls back to an English-only one, nor the other way round.
    QTest::newRow("multilingual model")
        << QStringList{"first/" + exe, "first/ggml-base.en.bin", "first/ggml-base.bin"} << "base"
        << "first/ggml-base.bin";
    QTest::newRow("multilingual tiny falls back to multilingual base")
        << QStringList{"first/" + exe, "first/ggml-tiny.en.bin", "first/ggml-base.bin"} << "tiny"
        << "first/ggml-base.bin";
    QTest::newRow("English-only models do not stand in for the multilingual one")
        << QStringList{"first/" + exe, "first/ggml-base.en.bin", "first/ggml-tiny.en.bin"} << "base"
        << "";
    QTest::newRow("the multilingual model does not stand in for English")
        << QStringList{"first/" + exe, "first/ggml-base.bin"} << "tiny.en"
        << "";
}

void TestWhisperServer::detect() {
    QFETCH(QStringList, files);
    QFETCH(QString, model);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const QString& file : files)
        touch(root.path() + "/" + file);
    const auto found =
        testing::await(WhisperSetup::detect(model, {root.path() + "/first", root.path() + "/second"}));
    // An empty expected path means that no setup may be found, and the return keeps the checks
    // below from reading through an empty result.
    if (expected.isEmpty()) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QCOMPARE(found->modelPath, root.path() + "/" + expected);
    // The executable has to come from the folder of the chosen model, so that a setup never pairs
    // the program of one candidate folder with the model of another.
    QCOMPARE(found->exePath, QFileInfo(found->modelPath).path() + "/whisper-server");
}

void TestWhisperServer::candidateFolders() {
    const QString beside = QCoreApplication::applicationDirPath() + "/whisper";
    const QByteArray saved = qgetenv("QL_WHISPER_DIR");
    qunsetenv("QL_WHISPER_DIR");
    QCOMPARE(WhisperSetup::candidateFolders(), QStringList{beside});
    // A variable set to an empty text is told apart from an unset one: it still adds an entry, an
    // empty one, in front of the folder beside the program.
    qputenv("QL_WHISPER_DIR", "");
    QCOMPARE(WhisperSetup::candidateFolders(), (QStringList{"", beside}));
    qputenv("QL_WHISPER_DIR", "/opt/whisper");
    QCOMPARE(WhisperSetup::candidateFolders(), (QStringList{"/opt/whisper", beside}));
    qputenv("QL_WHISPER_DIR", saved);
}

void TestWhisperServer::startsWithTheAppsCommandLineAndSendsTheContractsForm() {
    FakeServer fake(R"({"inference": {"body": "{\"segments\": [{\"words\": []}]}"}})");
    const quint16 port = testing::freeLoopbackPort();
    auto server = testing::await(WhisperServer::start(fake.setup(), {.port = port, .threads = 3}));
    QCOMPARE(server->port(), port);
    QCOMPARE(server->threads(), 3);
    const QJsonArray argv = QJsonDocument::fromJson(fake.recorded("argv.json")).array();
    // The whole list is compared in order, so an added or moved argument fails here.
    // servedPortIsLeftAlone depends on the same order when it reads the port at index 5.
    QCOMPARE(argv.toVariantList(), (QVariantList{"--model", fake.modelPath(), "--host", "127.0.0.1", "--port",
                                                 QString::number(port), "-t", "3"}));

    const QByteArray pcm("\x01\x02\x03\x04", 4);
    // The canned answer has one segment without words, so an empty list is correct; the interest
    // here is in the request that was recorded.
    QVERIFY(testing::await(server->transcribeWords(buildWav(pcm))).isEmpty());
    const QByteArray request = fake.recorded("request.bin");
    QVERIFY(request.startsWith("multipart/form-data; boundary="));
    // Each text runs from the field name over its closing quote and the blank line to the end of
    // the value. Name and value must therefore stand directly together, with no further part
    // header between them.
    for (const char* field :
         {"response_format\"\r\n\r\nverbose_json\r\n", "token_timestamps\"\r\n\r\ntrue\r\n",
          "temperature\"\r\n\r\n0.0\r\n", "no_language_probabilities\"\r\n\r\ntrue\r\n"})
        QVERIFY2(request.contains(field), field);
    QVERIFY(request.contains("name=\"file\"; filename=\"chunk.wav\""));
    QVERIFY(request.contains("application/octet-stream"));
    QVERIFY(request.contains(buildWav(pcm)));
    // Optional fields are left out when they are not used: this call passed no context, and the
    // setup kept its default language.
    QVERIFY(!request.contains("script_context"));
    QVERIFY(!request.contains("name=\"language\""));

    // The script context is one more text field; the others stay as they are.
    QVERIFY(
        testing::await(server->transcribeWords(buildWav(pcm), "thy youth’s proud\nteleprompter")).isEmpty());
    // The context must arrive as UTF-8, with its curly apostrophe and its line break intact, since
    // the search text below contains both.
    const QByteArray withContext = fake.recorded("request.bin");
    for (const char* field :
         {"response_format\"\r\n\r\nverbose_json\r\n", "token_timestamps\"\r\n\r\ntrue\r\n",
          "temperature\"\r\n\r\n0.0\r\n", "no_language_probabilities\"\r\n\r\ntrue\r\n",
          "name=\"file\"; filename=\"chunk.wav\"",
          "script_context\"\r\n\r\nthy youth’s proud\nteleprompter\r\n"})
        QVERIFY2(withContext.contains(field), field);
    QVERIFY(withContext.contains(buildWav(pcm)));
    // Waits for the process to stop while its folder still exists. fake is declared before server,
    // so it is also destroyed after it.
    testing::await(server->stop());
}

// A language other than English is named in every request, in the whisper.cpp server's own
// field; the rest of the form stays as it is.
void TestWhisperServer::languageTravelsWithEveryRequest() {
    FakeServer fake(R"({"inference": {"body": "{\"segments\": [{\"words\": []}]}"}})");
    WhisperSetup setup = fake.setup();
    setup.language = QStringLiteral("de");
    auto server = testing::await(WhisperServer::start(setup, {.port = testing::freeLoopbackPort()}));
    const QByteArray pcm("\x01\x02\x03\x04", 4);
    // One request goes without a context and one with it, because the language field must not
    // depend on the other optional field.
    for (const QString& context : {QString(), QStringLiteral("für die prüfung")}) {
        QVERIFY(testing::await(server->transcribeWords(buildWav(pcm), context)).isEmpty());
        const QByteArray request = fake.recorded("request.bin");
        for (const char* field : {"language\"\r\n\r\nde\r\n", "response_format\"\r\n\r\nverbose_json\r\n",
                                  "no_language_probabilities\"\r\n\r\ntrue\r\n"})
            QVERIFY2(request.contains(field), field);
        // An empty context has to leave the field out, not send it with an empty value; a context
        // that is given must arrive with its umlauts encoded as UTF-8.
        QCOMPARE(request.contains(("script_context\"\r\n\r\n" + context + "\r\n").toUtf8()),
                 !context.isEmpty());
    }
    testing::await(server->stop());
}

// The %1 stays open in the expected message because the port is chosen only while the test runs.
// Two different codes show that the reported code is the one the process really ended with.
void TestWhisperServer::startFailures_data() {
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<QString>("message");
    QTest::newRow("exits at once")
        << QByteArray(R"({"exit": 1})")
        << "whisper-server exited immediately (code 1) — is port %1 already bound by "
           "another instance?";
    QTest::newRow("exits with another code")
        << QByteArray(R"({"exit": 3})")
        << "whisper-server exited immediately (code 3) — is port %1 already "
           "bound by another instance?";
}

void TestWhisperServer::startFailures() {
    QFETCH(QByteArray, behaviour);
    QFETCH(QString, message);
    FakeServer fake(behaviour);
    // A fake that exits at once can still outlast the first 50 ms wait on a busy machine and be
    // reported as "exited during startup"; try again a few times before calling it a failure.
    QString failure;
    quint16 port = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Every attempt takes a fresh port. The variable lives outside the loop because the
        // expected message must name the port of the last attempt.
        port = testing::freeLoopbackPort();
        failure = startFailure(WhisperServer::start(fake.setup(), {.port = port}));
        // Any other text ends the loop, whether it is the expected one or not. If all five
        // attempts end with the startup message, the comparison below fails on it.
        if (failure != QStringLiteral("whisper-server exited during startup"))
            break;
    }
    QCOMPARE(failure, message.arg(port));
}

void TestWhisperServer::pollsHealthUntilReady() {
    // The statuses are given out in turn: three times 503, each followed by a pause of 250 ms, and
    // then 200. The start therefore cannot complete before 3 × 250 = 750 ms.
    FakeServer fake(R"({"health": [503, 503, 503, 200]})");
    QElapsedTimer clock;
    clock.start();
    auto server = testing::await(WhisperServer::start(fake.setup(), {.port = testing::freeLoopbackPort()}));
    QVERIFY(server);
    QVERIFY2(clock.elapsed() >= 3 * 250, "three 503 answers mean three pauses");
}

// Something already accepts connections on the port asked for: a listener that never answers,
// or another speech server. By default ours starts on a free port beside it and says so; with
// exactPort it starts on that port all the same, and its exit (here after a slow start, long
// after the other server's first health answer) is the start error.
void TestWhisperServer::servedPortIsLeftAlone_data() {
    QTest::addColumn<bool>("otherIsSpeechServer");
    QTest::addColumn<bool>("exactPort");
    QTest::newRow("silent listener, free port beside it") << false << false;
    QTest::newRow("speech server, free port beside it") << true << false;
    QTest::newRow("speech server, exact port") << true << true;
}

void TestWhisperServer::servedPortIsLeftAlone() {
    QFETCH(bool, otherIsSpeechServer);
    QFETCH(bool, exactPort);
    // The listener and the other server are declared at the top of the test so that the port stays
    // occupied until the end.
    QTcpServer listener;
    FakeServer other("{}");
    std::unique_ptr<WhisperServer> otherServer;
    quint16 taken = 0;
    if (otherIsSpeechServer) {
        otherServer =
            testing::await(WhisperServer::start(other.setup(), {.port = testing::freeLoopbackPort()}));
        taken = otherServer->port();
    } else {
        // No port is given, so the system picks a free one, which serverPort() then reports.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        taken = listener.serverPort();
    }

    FakeServer ours(exactPort ? R"({"exit": 1, "delay": 0.6})" : "{}");
    QStringList log;
    WhisperServer::StartOptions options{.port = taken, .exactPort = exactPort};
    // The callback appends to log by reference, so log is declared before the options and the
    // server that hold or call it.
    options.onLog = [&log](const QString& tag, const QString& text) { log << tag + ": " + text; };
    if (exactPort) {
        QCOMPARE(startFailure(WhisperServer::start(ours.setup(), options)),
                 QStringLiteral("whisper-server exited immediately (code 1) — is port %1 already bound by "
                                "another instance?")
                     .arg(taken));
        // With exactPort there is no move to another port, so there is nothing to announce either.
        QVERIFY(log.isEmpty());
        return;
    }
    auto server = testing::await(WhisperServer::start(ours.setup(), options));
    QVERIFY(server->port() != taken);
    const QJsonArray argv = QJsonDocument::fromJson(ours.recorded("argv.json")).array();
    // Index 5 holds the value after --port. Reading it from the record proves that the process
    // itself was given the new port, and not only that the object reports it.
    QCOMPARE(argv.at(5).toString(), QString::number(server->port()));
    QCOMPARE(log, QStringList{QStringLiteral("server: port %1 is already in use — starting on port %2")
                                  .arg(taken)
                                  .arg(server->port())});
    // The request has to reach our process and not the one that had the port first. With the
    // silent listener the other fake was never started, so its record is empty in any case.
    testing::await(server->transcribeWords(buildWav({})));
    QVERIFY(!ours.recorded("request.bin").isEmpty());
    QVERIFY(other.recorded("request.bin").isEmpty());
    testing::await(server->stop());
}

// The health answer came while our server was already gone (another program answered on its
// port): it must not count as ready.
void TestWhisperServer::neverHandsBackAServerWhoseProcessIsGone() {
    // Being ready takes two things, a good health answer and a process that is still running. When
    // the second is missing, the exit code, 4 here, must show up in the error.
    FakeServer fake(R"({"exit_before_health": 4})");
    const quint16 port = testing::freeLoopbackPort();
    QCOMPARE(startFailure(WhisperServer::start(fake.setup(), {.port = port})),
             QStringLiteral("whisper-server exited immediately (code 4) — is port %1 already bound by "
                            "another instance?")
                 .arg(port));
}

void TestWhisperServer::missingExecutableFailsFast() {
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    // The folder is empty, so launching the program fails. That has to end the start at once,
    // instead of polling for a health answer that cannot come, hence the limit of two seconds.
    const QString message = startFailure(WhisperServer::start(
        {dir.path() + "/whisper-server", dir.path() + "/ggml-base.en.bin"}, {.port = 9}));
    QVERIFY2(message.contains("could not be started"), qPrintable(message));
    QVERIFY(clock.elapsed() < 2000);
}

void TestWhisperServer::neverReadyIsKilledAtTheDeadline() {
    // Unlike the list in pollsHealthUntilReady, this one never reaches a 200, so only the ready
    // timeout of one second can end the start.
    FakeServer fake(R"({"health": [503]})");
    QElapsedTimer clock;
    clock.start();
    try {
        testing::await(
            WhisperServer::start(fake.setup(), {.port = testing::freeLoopbackPort(), .readyTimeout = 1s}));
        QFAIL("a server that never becomes ready must fail");
    } catch (const WhisperTimeoutError& error) {
        QCOMPARE(QString(error.what()), "whisper-server did not become ready");
    }
    QVERIFY(clock.elapsed() >= 1000);
    // On a busy machine the interpreter may not have started within the second, so the fake
    // was killed before it could record its process id.
    const pid_t pid = fake.recorded("pid").toInt();
    // Without a record the pid is 0, and kill(0, 0) would ask about the test's own process group,
    // which exists. Signal 0 sends nothing and only checks whether the process is there; the check
    // is repeated because the process may take a moment to disappear.
    if (pid > 0)
        QTRY_VERIFY(::kill(pid, 0) != 0);
}

// Answers of the real server (captured, and one made here in its shape with words in pieces)
// and hand-written ones for the edge cases.
void TestWhisperServer::inferenceAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // "word start end" joined by "; ", or "error: <text>"
    // The captured answers are read from the source tree, so these rows need it to be present at
    // the compiled-in path when the test runs.
    const auto answer = [](const char* name) {
        return testing::readFile(QStringLiteral(QUILLORY_SOURCE_DIR "/tests/data/whisper-server/") + name);
    };
    QTest::newRow("captured: no segments") << 200 << answer("empty-model.json") << "";
    QTest::newRow("captured: one word") << 200 << answer("random-weights-1.json") << "entity 0.55 11.21";
    QTest::newRow("captured: one word after a space")
        << 200 << answer("random-weights-2.json") << "nightmares 0.96 1.33";
    QTest::newRow("word pieces joined, markers dropped whole")
        << 200 << answer("made-here-word-pieces.json")
        << "teleprompter, 0.3 0.86; pause. 0.86 1.28; The 1.5 1.62; Marquis 1.62 1.96; de 1.96 2.06; "
           "Lafayette 2.06 2.5; arrived 2.5 2.86; in 2.86 2.94; Yorktown. 2.94 3.42; well-known 5.34 5.81";
    // Words that are null or missing, a bare number among the segments and a stray text among the
    // words are passed over without an error, and the good words around them are kept.
    QTest::newRow("words of all segments in order")
        << 200
        << QByteArray(
               R"({"segments": [{"words": [{"word": " Ask", "start": 0.5, "end": 0.8, "probability": 0.9},
                                                 {"word": " not", "start": 0.8, "end": 1.25, "probability": 0.7}]},
                                       {"words": null}, {"text": "no words"}, 7,
                                       {"words": [{"word": " what", "start": 1.5, "end": 2}, "stray"]}]})")
        << "Ask 0.5 0.8; not 0.8 1.25; what 1.5 2";
    // A leading space starts a new word and its absence continues the last one, so " Lafay" and
    // "ette" join over the segment border and span 0.1 to 0.5. "came" and "again" have no leading
    // space either, but the blank entry and the trailing space of " home " have already ended the
    // word before them.
    QTest::newRow("a piece continues the word across segments; blanks and trailing spaces end words")
        << 200 << QByteArray(R"({"segments": [{"words": [{"word": " Lafay", "start": 0.1, "end": 0.3}]},
                                               {"words": [{"word": "ette", "start": 0.3, "end": 0.5},
                                                          {"word": " ", "start": 0.5, "end": 0.5},
                                                          {"word": "came", "start": 0.6, "end": 0.8},
                                                          {"word": " home ", "start": 0.9, "end": 1.1},
                                                          {"word": "again", "start": 1.2, "end": 1.4}]}]})")
        << "Lafayette 0.1 0.5; came 0.6 0.8; home 0.9 1.1; again 1.2 1.4";
    // The two pieces of the bracketed marker are dropped together, while the single letter "I"
    // survives as speech. The raw string needs its own delimiter J because "(music)" followed by a
    // quote would end a plain one.
    QTest::newRow("markers and empty words dropped")
        << 200 << QByteArray(R"J({"segments": [{"words": [{"word": "[BLANK", "start": 0, "end": 0.1},
                                                  {"word": "_AUDIO]", "start": 0.1, "end": 0.2},
                                                  {"word": " (music)", "start": 0.2, "end": 0.3},
                                                  {"word": "  ", "start": 0.3, "end": 0.4},
                                                  {"start": 0.4, "end": 0.5},
                                                  {"word": "I", "start": 0.5, "end": 0.6}]}]})J")
        << "I 0.5 0.6";
    QTest::newRow("missing start and end count as zero")
        << 200
        << QByteArray(R"({"segments": [{"words": [{"word": "fellow", "end": 1}, {"word": " citizens"}]}]})")
        << "fellow 0 1; citizens 0 0";
    // An answer without a usable list of segments counts as no words, not as an error, whether the
    // key is missing, has the wrong type or the top level is no object.
    QTest::newRow("no segments") << 200 << QByteArray(R"({"text": "hello"})") << "";
    QTest::newRow("segments not a list") << 200 << QByteArray(R"({"segments": {}})") << "";
    QTest::newRow("top level not an object") << 200 << QByteArray(R"([1, 2])") << "";
    QTest::newRow("server error with body")
        << 500 << QByteArray("model crashed") << "error: whisper-server 500: model crashed";
    QTest::newRow("invalid JSON") << 200 << QByteArray("{\"segments\": [") << "error: not JSON";
    // A wrong type is an error where a missing value is not: without "start" a word begins at 0,
    // as the "fellow" row shows, but "0.5" as text is refused.
    QTest::newRow("start is text") << 200
                                   << QByteArray(
                                          R"({"segments": [{"words": [{"word": "a", "start": "0.5"}]}]})")
                                   << "error: \"start\" is not a number";
    QTest::newRow("word is a number")
        << 200 << QByteArray(R"({"segments": [{"words": [{"word": 5}]}]})") << "error: \"word\" is not text";
    QTest::newRow("probability is text")
        << 200 << QByteArray(R"({"segments": [{"words": [{"word": "a", "probability": "high"}]}]})")
        << "error: \"probability\" is not a number";
    // Compare the row with null words above: null is passed over like a missing list, while an
    // object in its place is reported.
    QTest::newRow("words is an object")
        << 200 << QByteArray(R"({"segments": [{"words": {}}]})") << "error: \"words\" is not a list";
}

void TestWhisperServer::inferenceAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // The body travels as a JSON string inside the behaviour. QJsonDocument does the escaping, so
    // even a cut-off body like that of the "invalid JSON" row reaches the fake unchanged.
    const QByteArray behaviour =
        QJsonDocument(QJsonObject{{"inference", QJsonObject{{"status", status}, {"body", QString(body)}}}})
            .toJson();
    FakeServer fake(behaviour);
    auto server = testing::await(WhisperServer::start(fake.setup(), {.port = testing::freeLoopbackPort()}));
    QString result;
    try {
        const QList<TimedWord> words = testing::await(server->transcribeWords(buildWav(QByteArray(3200, 0))));
        QStringList parts;
        // arg() prints a double in its short form, so an end of 2.0 appears as "2" and the rows
        // can be written without padding zeros.
        for (const TimedWord& word : words)
            parts << QStringLiteral("%1 %2 %3").arg(word.word).arg(word.start).arg(word.end);
        result = parts.join("; ");
    } catch (const std::exception& error) {
        result = "error: " + QString::fromUtf8(error.what());
    }
    // An error is matched by part of its text, as the message may say more around it. The seven
    // characters skipped are the "error: " prefix, which was already checked on its own.
    if (expected.startsWith("error: "))
        QVERIFY2(result.startsWith("error: ") && result.contains(expected.mid(7)), qPrintable(result));
    else
        QCOMPARE(result, expected);
}

void TestWhisperServer::stoppedServerRefusesRequests() {
    FakeServer fake("{}");
    auto server = testing::await(WhisperServer::start(fake.setup(), {.port = testing::freeLoopbackPort()}));
    testing::await(server->stop());
    // After stop() has completed, a request has to fail with an exception and must not wait for a
    // process that is gone.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing::await(server->transcribeWords(buildWav({}))));
    const pid_t pid = fake.recorded("pid").toInt();
    // The start succeeded here, so the pid is used without the guard that the deadline test needs.
    QTRY_VERIFY(::kill(pid, 0) != 0);
}

// Gives the tests a QCoreApplication, which applicationDirPath() and the asynchronous calls depend
// on, without needing a display.
QTEST_GUILESS_MAIN(TestWhisperServer)
#include "test_whisper_server.moc"
