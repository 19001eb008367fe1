#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>

#include <functional>

class QHostAddress;

// What the phone remote writes to the diagnostic log while it is on. Text that a peer sent goes
// in escaped, so that it can neither begin a line of its own nor carry control characters;
// refusals are summed up, one line per address and second with a count; and no more than
// maxBytes are written in all, so that a flood cannot fill the disk through the log.
class RemoteLog {
public:
    static constexpr qsizetype maxBytes = 1024 * 1024;
    static constexpr int summaryIntervalMs = 1000;
    // Where the lines go: the diagnostic log with the tag "remote" when not given.
    using Sink = std::function<void(const QString& text)>;

    explicit RemoteLog(Sink sink = {});
    ~RemoteLog();

    void event(const QString& text);
    // A refusal of the peer: written at once when the peer had none in the last second, else
    // counted, and the count written when that second is over.
    void refusal(const QHostAddress& peer, const QString& reason);
    // The bytes written so far.
    qsizetype written() const { return m_written; }

    // text as it may go into a line: a backslash doubled, line breaks, control characters, lone
    // surrogates and invisible formatting characters as \xHH or \u{HHHH}, and more than
    // maxChars characters cut with "…".
    static QString escaped(const QString& text, qsizetype maxChars = 200);

private:
    struct Summary {
        QElapsedTimer since;
        int count = 0;
        QString lastReason;
    };
    void _summarise();

    Sink m_sink;
    qsizetype m_written = 0;
    bool m_full = false;
    QHash<QString, Summary> m_summaries;
    QTimer m_summaryTimer;
};
