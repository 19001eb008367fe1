#pragma once

#include "audio/timed_word.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QProcess;

// A located speech-server installation, and the language its requests name.
struct WhisperSetup {
    QString exePath;
    QString modelPath;
    // Sent in the field "language" of every request ("de"); empty sends none, as for English.
    QString language = {};

    // The first candidate folder that holds the server executable and the model file of
    // modelName, or failing that the default model of its kind ("base.en" for the English-only
    // models, "base" for the multilingual ones). None when no folder qualifies.
    static QCoro::Task<std::optional<WhisperSetup>> detect(QString modelName);
    static QCoro::Task<std::optional<WhisperSetup>> detect(QString modelName, QStringList folders);

    // "QL_WHISPER_DIR" when it is set (even empty), then "whisper" beside the running program.
    static QStringList candidateFolders();
};

// The server never answered /health with 200 within its readiness deadline.
class WhisperTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One running speech server on 127.0.0.1 and the HTTP client that talks to it. It exists only
// once it is ready; stop() ends it, after which every request fails.
class WhisperServer : public QObject {
    Q_OBJECT
public:
    struct StartOptions {
        quint16 port = 8177;
        std::optional<int> threads = std::nullopt;
        std::chrono::milliseconds readyTimeout = std::chrono::seconds(45);
        // Start on `port` or fail: no move to a free port when something already serves it.
        bool exactPort = false;
        // Told (tag "server") when the server starts on another port than the one asked for.
        std::function<void(const QString& tag, const QString& text)> onLog = nullptr;
    };

    // Starts the server and polls /health until it is ready. When something already accepts
    // connections on the port, the server starts on a free loopback port instead, or with
    // exactPort starts there all the same and only its exit is awaited: the answers on that
    // port may not be its own. Ready means /health said 200 while our own process still runs.
    // Throws std::runtime_error when the program cannot be started or exits first,
    // WhisperTimeoutError past the deadline.
    static QCoro::Task<std::unique_ptr<WhisperServer>> start(WhisperSetup setup, StartOptions options);
    static QCoro::Task<std::unique_ptr<WhisperServer>> start(WhisperSetup setup);
    ~WhisperServer() override;

    quint16 port() const { return m_port; }
    int threads() const { return m_threads; }

    // Closes the client and kills the process without waiting for it.
    QCoro::Task<> stop();

    // Sends one WAV to /inference and returns the recognized words in order. Throws
    // std::runtime_error on any transport error, a status other than 200 ("whisper-server " +
    // status + ": " + body), a body that is not JSON or values of the wrong type. A script
    // context, when given, travels as the text field "script_context": the script's words
    // around the reader's position, which a server may use to recognise them better. The
    // setup's language, when set, travels in every request.
    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray wav, QString scriptContext = {});

private:
    WhisperServer(quint16 port, int threads, QString language);
    QCoro::Task<bool> isHealthy();

    quint16 m_port;
    int m_threads;
    QString m_language;
    QProcess* m_process;
    QNetworkAccessManager* m_client;
    bool m_closed = false;
};

// A TCP port on 127.0.0.1 that nothing listens on at the time of the call.
quint16 freeLoopbackPort();

// Thread count for a machine with this many processors: two fewer, within 2 to 8.
int defaultWhisperThreads(int processors);

// The /inference answer's words: segments[].words[] with "word", "start", "end" and
// "probability". The entries are the recognizer's tokens; pieces of one word (every piece after
// the first without leading white space) are joined into the word, then markers and empty
// words are dropped. Throws std::runtime_error on invalid JSON or a value of the wrong type.
QList<TimedWord> parseInferenceWords(const QByteArray& body);

// True for recognizer output that is not speech: bracketed or parenthesised markers such as
// [BLANK_AUDIO] or (music), and the upper-case pieces of such markers split over tokens.
bool isWhisperSpecialToken(const QString& text);
