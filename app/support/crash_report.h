#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// The crash prompt, shown by the window that registers it; the crash reporter only decides when
// to ask. Without a registered prompt, or while its window is not on screen, nothing is asked.
class CrashPromptHook : public QObject {
    Q_OBJECT
public:
    // Asks whether to send the crash log to support and, on yes, lets the user send it. opening is
    // the question's first sentence, which says whether the program kept running.
    using Prompt = std::function<QCoro::Task<>(QString error, QString crashLog, QString opening)>;

    // Registered by owner, for as long as it lives: canPrompt tells whether its window is on screen
    // now, and it calls notifyShown when the window is shown. A second registration replaces the
    // first.
    void install(QObject* owner, std::function<bool()> canPrompt, Prompt prompt);
    void notifyShown() { Q_EMIT shown(); }

    bool canPrompt() const { return m_owner && m_canPrompt(); }
    QCoro::Task<> prompt(QString error, QString crashLog, QString opening) const;

Q_SIGNALS:
    void shown();

private:
    QPointer<QObject> m_owner;
    std::function<bool()> m_canPrompt;
    Prompt m_prompt;
};

// Catches every error that nothing else handled, keeps the program running, writes a crash log
// ("ql-crash-<time>.log" in the logs folder, with what unhandled::context() says the user was
// doing) and offers, once per kind of error and run, to send it to support. Also writes a crash log for a
// crash the program cannot survive, which the next start offers to send. Process-wide.
class CrashReporter {
public:
    using Context = QList<std::pair<QString, QString>>;

    // The source word of errors that escaped Qt's event dispatch (see Application::notify).
    static const QString toolkitSource;

    // Puts the hooks in place; a second call does nothing.
    static void install();

    static CrashPromptHook& promptHook();

    // Handles one uncaught error; never throws.
    static QCoro::Task<> unhandledError(std::exception_ptr error, QString stack, QString source);

    // The error's type, ":" and the first stack line that names one of the program's own files.
    static QString signatureFor(const std::exception_ptr& error, const QString& stack);

    // Writes one crash log into folder (created with its parents) and returns its path.
    static QCoro::Task<QString> writeCrashLog(QString folder, QString error, QString stack, Context context,
                                              std::optional<QString> diagLog, QString source);

    // A crash prompt is scheduled or on screen.
    static bool promptShowing();

    // A run's state afresh, as after a restart.
    static void resetForTesting();

private:
    static Context _safeContext();
    // opening: the prompt's first sentence, which says whether the program kept running.
    static QCoro::Task<> _promptOnce(QString error, QString crashLog, QString opening);
    static QCoro::Task<> _offerFatalCrashLog(QString folder, QString crashLog);
    static void _refreshFatalContext();
};

#ifndef NDEBUG
// Debug builds only, to try the reporter by hand: with QL_DEBUG_RAISE=<count> in the environment,
// raises that many identical errors in tasks that nobody awaits, as a bug would.
void raiseDebugErrorsOnRequest();
#endif

// The "---- tail of …" part of a crash log for the diagnostic log at path, or the line saying
// there is none. Throws std::runtime_error when the log cannot be read.
QByteArray diagLogTail(const std::optional<QString>& path);
