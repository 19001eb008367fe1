/*
 * Runs a local whisper-server process and turns its HTTP answers into timed words. detect() finds
 * an executable and a model in one folder, start() launches them on a loopback port and polls
 * until the server is healthy, and transcribeWords() posts a WAV and passes the JSON to
 * parseInferenceWords(), which gathers the pieces of all segments before joining them. The
 * WhisperServer object owns both the process and the HTTP client; stop() aborts the requests and
 * kills the process, after which new requests are refused.
 */
#include "whisper_server.h"

#include "audio/recognition_language.h"

#include "common/async.h"
#include "common/child_process.h"
#include "common/port_probe.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

#ifdef Q_OS_WIN
const QString executableName = QStringLiteral("whisper-server.exe");
#else
const QString executableName = QStringLiteral("whisper-server");
#endif

constexpr auto exitPoll = std::chrono::milliseconds(50);
constexpr auto healthTimeout = std::chrono::seconds(2);
constexpr auto pollPause = std::chrono::milliseconds(250);
// The error text in transcribeWords() spells this limit out as 10 seconds, so the two have to
// change together.
constexpr auto headersTimeout = std::chrono::seconds(10);
constexpr auto portProbeTimeout = std::chrono::seconds(1);

using Json = nlohmann::ordered_json;

// Folder order outranks model order: an earlier folder holding only the fallback model wins over a
// later one holding the requested model. The executable and the model must lie in the same folder.
std::optional<WhisperSetup> findSetup(const QString& modelName, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString exe = folder + "/" + executableName;
        if (!QFileInfo(exe).isFile())
            continue;
        for (const QString& model : {modelName, defaultModelOf(modelName)}) {
            const QString modelPath = folder + "/ggml-" + model + ".bin";
            if (QFileInfo(modelPath).isFile())
                return WhisperSetup{exe, modelPath};
        }
    }
    return std::nullopt;
}

QUrl serverUrl(quint16 port, const QString& path) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

struct ReplyDeleter {
    // A coroutine may resume from inside the reply's own finished signal, where deleting the reply
    // directly would destroy the object that is still emitting.
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QHttpPart textPart(const char* name, const QByteArray& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value);
    return part;
}

// The caller owns the returned form and must keep it alive until the request has been sent.
QHttpMultiPart* inferenceForm(const QByteArray& wav, const QString& scriptContext, const QString& language) {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(textPart("response_format", "verbose_json"));
    form->append(textPart("token_timestamps", "true"));
    form->append(textPart("temperature", "0.0"));
    // Spares the server computing language probabilities we never read: about 40 % of the
    // answer time of a 3 s window. Servers that do not know the field ignore it.
    form->append(textPart("no_language_probabilities", "true"));
    // An empty language or script context leaves its field out altogether, rather than sending it
    // with an empty value.
    if (!language.isEmpty())
        form->append(textPart("language", language.toUtf8()));
    if (!scriptContext.isEmpty())
        form->append(textPart("script_context", scriptContext.toUtf8()));
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"chunk.wav\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    file.setBody(wav);
    form->append(file);
    return form;
}

[[noreturn]] void badAnswer(const char* what) {
    throw std::runtime_error(std::string("whisper-server answer: ") + what);
}

// A missing time counts as 0, but one of another type, null included, rejects the whole answer.
double secondsOf(const Json& word, const char* key) {
    const auto it = word.find(key);
    if (it == word.end())
        return 0;
    if (!it->is_number())
        badAnswer((std::string("\"") + key + "\" is not a number").c_str());
    return it->get<double>();
}

// The entries of one "words" list as they come, text untrimmed: the server's pieces.
void appendPieces(const Json& words, QList<TimedWord>& pieces) {
    for (const Json& entry : words) {
        if (!entry.is_object())
            continue;
        QString text;
        // An entry without "word" still becomes a piece with empty text, which makes joinPieces()
        // end the word before it.
        if (const auto it = entry.find("word"); it != entry.end()) {
            if (!it->is_string())
                badAnswer("\"word\" is not text");
            text = QString::fromStdString(it->get<std::string>());
        }
        const double start = secondsOf(entry, "start");
        const double end = secondsOf(entry, "end");
        // The value itself is not kept; only its type is checked, as for the other fields.
        if (const auto it = entry.find("probability"); it != entry.end() && !it->is_number())
            badAnswer("\"probability\" is not a number");
        pieces.append(TimedWord{text, start, end});
    }
}

// The server's entries are tokens, not words: a word that is not one token arrives in pieces,
// every piece after the first without leading white space (" tele", "prom", "pter"), and so do
// punctuation and markers (" [", "BL", "ANK", "_", "AUD", "IO", "]"). A piece that does not
// begin with white space continues the word before it, across segments too; a blank piece or
// one that ends in white space ends the word. The joined word spans its pieces' times.
// Markers and empty words are dropped whole, once joined.
QList<TimedWord> joinPieces(const QList<TimedWord>& pieces) {
    QList<TimedWord> joined;
    // True while the last joined word can still take a continuation. It starts false, so the very
    // first piece begins a word even without leading white space.
    bool open = false;
    for (const TimedWord& piece : pieces) {
        if (piece.word.trimmed().isEmpty()) {
            open = false;
            continue;
        }
        // front() and back() need at least one character, which the blank check above ensures.
        if (open && !piece.word.front().isSpace()) {
            joined.last().word += piece.word;
            // Only the end moves: pieces at 0.5–0.7, 0.7–0.9 and 0.9–1.2 become one word from 0.5
            // to 1.2.
            joined.last().end = piece.end;
        } else {
            joined.append(piece);
        }
        open = !piece.word.back().isSpace();
    }
    QList<TimedWord> words;
    for (TimedWord& word : joined) {
        word.word = word.word.trimmed();
        // Tested on the joined text, because a lone piece such as "ANK" does not show the bracket
        // its marker began with.
        if (!isWhisperSpecialToken(word.word))
            words.append(std::move(word));
    }
    return words;
}

} // namespace

QCoro::Task<std::optional<WhisperSetup>> WhisperSetup::detect(QString modelName) {
    const QStringList folders = candidateFolders();
    co_return co_await detect(std::move(modelName), folders);
}

QCoro::Task<std::optional<WhisperSetup>> WhisperSetup::detect(QString modelName, QStringList folders) {
    // The file checks run on a pool thread, so a slow disk does not hold up the event loop.
    std::optional<WhisperSetup> found = co_await QtConcurrent::run(findSetup, modelName, folders);
    co_return found;
}

QStringList WhisperSetup::candidateFolders() {
    QStringList folders;
    // The folder from the environment comes first and so takes precedence over the one beside the
    // application.
    if (qEnvironmentVariableIsSet("QL_WHISPER_DIR"))
        folders << qEnvironmentVariable("QL_WHISPER_DIR");
    folders << QCoreApplication::applicationDirPath() + "/whisper";
    return folders;
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free one. The probe stops listening when it goes out of scope,
    // which releases the port for the server.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int defaultWhisperThreads(int processors) {
    // Leaves two processors to the rest of the system, within 2 to 8 threads: 1 processor gives 2,
    // 8 give 6 and 16 give 8.
    return std::clamp(processors - 2, 2, 8);
}

WhisperServer::WhisperServer(quint16 port, int threads, QString language)
    : m_port(port), m_threads(threads), m_language(std::move(language)), m_process(new QProcess(this)),
      m_client(new QNetworkAccessManager(this)) {
    // A system-wide proxy must not get requests meant for this machine's loopback address.
    m_client->setProxy(QNetworkProxy::NoProxy);
    // The server's output is never read: sending it to the null device keeps the pipes from
    // filling up for the whole life of the process.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
}

WhisperServer::~WhisperServer() {
    // stop() kills without waiting, so the process may still count as running here even after a
    // stop.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Reaps the killed child; returns as soon as the kill has taken effect.
        m_process->waitForFinished(1000);
    }
}

QCoro::Task<std::unique_ptr<WhisperServer>> WhisperServer::start(WhisperSetup setup) {
    co_return co_await start(std::move(setup), StartOptions{});
}

QCoro::Task<std::unique_ptr<WhisperServer>> WhisperServer::start(WhisperSetup setup, StartOptions options) {
    // Another server left on the port (say, by a crashed earlier run) may share it with ours
    // and answer our requests, and any other program holding it makes ours exit.
    const bool served = co_await isLoopbackPortServed(options.port, portProbeTimeout);
    quint16 port = options.port;
    if (served && !options.exactPort) {
        // The chosen port goes to both the client object and the command line below; they must
        // agree, or the health checks would ask the wrong port.
        port = freeLoopbackPort();
        if (options.onLog)
            options.onLog(QStringLiteral("server"),
                          QStringLiteral("port %1 is already in use — starting on port %2")
                              .arg(options.port)
                              .arg(port));
    }
    // On a port that was served before ours started, a health answer proves nothing.
    const bool healthCounts = !served || !options.exactPort;

    const int threads = options.threads.value_or(defaultWhisperThreads(QThread::idealThreadCount()));
    // Owned from here on, so any exception below destroys the server object, and its destructor
    // ends the process.
    std::unique_ptr<WhisperServer> server(new WhisperServer(port, threads, setup.language));
    QProcess& process = *server->m_process;
    const QStringList arguments{QStringLiteral("--model"), setup.modelPath,
                                QStringLiteral("--host"),  QStringLiteral("127.0.0.1"),
                                QStringLiteral("--port"),  QString::number(port),
                                QStringLiteral("-t"),      QString::number(threads)};
    co_await startChildProcess(process, setup.exePath, arguments);

    // Built only when thrown, since the exit code is not known before the process has ended.
    const auto exitedImmediately = [&process, port] {
        return std::runtime_error(QStringLiteral("whisper-server exited immediately (code %1) — is port %2 "
                                                 "already bound by another instance?")
                                      .arg(process.exitCode())
                                      .arg(port)
                                      .toStdString());
    };
    // The deadline is tested only between rounds, so a round begun just before it still runs to
    // its end and may yet succeed.
    const QDeadlineTimer deadline(options.readyTimeout);
    while (!deadline.hasExpired()) {
        // Checked ahead of the health request, so that a process that could not take its port is
        // reported as such and not as a timeout.
        const bool exited = co_await waitForChildExit(process, exitPoll);
        if (exited)
            throw exitedImmediately();
        // When the required port was already served, no request is sent: the loop then only
        // watches for our process to exit, or runs into the deadline.
        if (healthCounts) {
            const bool healthy = co_await server->isHealthy();
            if (healthy) {
                // The answer may have come from another listener while ours was on its way out.
                const bool gone = co_await waitForChildExit(process, exitPoll);
                if (gone)
                    throw exitedImmediately();
                co_return server;
            }
            // Catches an exit during the health request at once, without sitting through the pause
            // first.
            if (process.state() == QProcess::NotRunning)
                throw std::runtime_error("whisper-server exited during startup");
        }
        co_await waitFor(pollPause);
    }
    // The destructor then waits for the killed process while the exception unwinds.
    process.kill();
    throw WhisperTimeoutError("whisper-server did not become ready");
}

QCoro::Task<bool> WhisperServer::isHealthy() {
    QNetworkRequest request(serverUrl(m_port, "/health"));
    // Keeps a listener that accepts the connection but stays silent from using up the whole start
    // time on one request.
    request.setTransferTimeout(std::chrono::milliseconds(healthTimeout).count());
    ReplyPtr reply(m_client->get(request));
    co_await qCoro(reply.get()).waitForFinished();
    // Without an answer the attribute is invalid and converts to 0, so a refused connection reads
    // as not healthy yet instead of raising an error.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QCoro::Task<> WhisperServer::stop() {
    // Set before the aborts, because an abort can resume a waiting caller, whose next request must
    // already be refused.
    m_closed = true;
    // The client is the parent of its replies, so this finds every open request. ReplyDeleter
    // defers deletion, so a caller resumed by an abort does not free a reply under this loop.
    for (QNetworkReply* reply : m_client->findChildren<QNetworkReply*>())
        reply->abort();
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
    co_return;
}

QCoro::Task<QList<TimedWord>> WhisperServer::transcribeWords(QByteArray wav, QString scriptContext) {
    if (m_closed)
        throw std::runtime_error("whisper-server client is closed");
    QHttpMultiPart* form = inferenceForm(wav, scriptContext, m_language);
    ReplyPtr reply(m_client->post(QNetworkRequest(serverUrl(m_port, "/inference")), form));
    // The form has to outlive the upload; as a child of the reply it is freed together with it.
    form->setParent(reply.get());

    // The time limit covers sending the request and receiving the status and headers; the
    // body may take as long as it needs.
    bool timedOut = false;
    QTimer headersTimer;
    headersTimer.setSingleShot(true);
    // The flag tells our own abort apart from other failures, since both end the wait below
    // without a status. The timer lives in this coroutine's frame, so it cannot fire once the flag
    // is gone.
    QObject::connect(&headersTimer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    // Arriving headers end the time limit; from then on a long body cannot trigger the abort.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &headersTimer, &QTimer::stop);
    headersTimer.start(headersTimeout);
    co_await qCoro(reply.get()).waitForFinished();
    headersTimer.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no headers came: a refused connection, the time limit, or an abort by
    // stop().
    if (!status.isValid()) {
        if (timedOut)
            throw std::runtime_error("whisper-server did not answer within 10 seconds");
        throw std::runtime_error("whisper-server request failed: " + reply->errorString().toStdString());
    }
    const QByteArray body = reply->readAll();
    // The body goes into the message, as it may hold the server's own explanation.
    if (status.toInt() != 200)
        throw std::runtime_error(QStringLiteral("whisper-server %1: %2")
                                     .arg(status.toInt())
                                     .arg(QString::fromUtf8(body))
                                     .toStdString());
    co_return parseInferenceWords(body);
}

QList<TimedWord> parseInferenceWords(const QByteArray& body) {
    Json answer;
    try {
        // The explicit end pointer bounds the parse by the body's size, not by a terminating zero.
        answer = Json::parse(body.constData(), body.constData() + body.size());
    } catch (const Json::parse_error& error) {
        throw std::runtime_error(std::string("whisper-server answer is not JSON: ") + error.what());
    }
    QList<TimedWord> pieces;
    // Valid JSON without a segment list counts as nothing heard, not as an error.
    if (!answer.is_object() || !answer.contains("segments") || !answer["segments"].is_array())
        return pieces;
    for (const Json& segment : answer["segments"]) {
        if (!segment.is_object())
            continue;
        const auto it = segment.find("words");
        // A segment may lack words or have null there and is skipped; any other type that is not a
        // list throws.
        if (it == segment.end() || it->is_null())
            continue;
        if (!it->is_array())
            badAnswer("\"words\" is not a list");
        // All segments share one list, so a word split across two of them can still be joined.
        appendPieces(*it, pieces);
    }
    return joinPieces(pieces);
}

// Works in two stages: an opening bracket settles it at once, while text without one must be upper
// case and match a known marker exactly. "[BLANK_AUDIO]" and "(laughs)" go by the first rule,
// "MUSIC" by the second; "Music" and "NASA" are kept.
bool isWhisperSpecialToken(const QString& text) {
    static const QSet<QString> markers{"BL",    "ANK",      "AUD",   "IO",    "BLANK",   "AUDIO",
                                       "MUS",   "IC",       "MUSIC", "SOUND", "SILENCE", "APPLAUSE",
                                       "NOISE", "LAUGHTER", "SIL",   "ENCE"};
    const QString leading = QString(text).remove(QRegularExpression(QStringLiteral("^\\s+")));
    if (leading.startsWith('[') || leading.startsWith('('))
        return true;
    const QString trimmed = text.trimmed();
    // Single characters are kept, so "I" and "A" survive although they equal their upper-case
    // form.
    if (trimmed.size() <= 1 || trimmed != trimmed.toUpper())
        return false;
    // Digits and punctuation also equal their upper-case form, so "2024" gets this far and is kept
    // here for want of a letter.
    if (!std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= 'A' && c <= 'Z'; }))
        return false;
    // Brackets and underscores are stripped before the lookup, so "_AUD" and "IO]" match as "AUD"
    // and "IO".
    QString core;
    for (QChar c : trimmed)
        if (!c.isSpace() && !QStringLiteral("[]()_").contains(c))
            core += c;
    return core.size() > 1 && markers.contains(core);
}
