/*
 * Passes lines to a sink until a byte budget is spent, and thins out repeated refusals on the way.
 * refusal() writes the first line for an address through event() and counts those that follow; a
 * timer runs _summarise(), which writes the count and forgets addresses that went quiet. Once the
 * budget is spent, m_full stays set and further lines are dropped.
 */
#include "remote_log.h"

#include "common/diag_log.h"

#include <QHostAddress>

RemoteLog::RemoteLog(Sink sink)
    : m_sink(sink ? std::move(sink)
                  : Sink([](const QString& text) { logEvent(QStringLiteral("remote"), text); })) {
    // Looking four times per interval writes a count at most about 250 ms after its second is
    // over.
    m_summaryTimer.setInterval(summaryIntervalMs / 4);
    QObject::connect(&m_summaryTimer, &QTimer::timeout, [this] { _summarise(); });
}

RemoteLog::~RemoteLog() {
    // An invalid clock counts as expired in _summarise(), so counts still pending are written.
    for (auto summary = m_summaries.begin(); summary != m_summaries.end(); ++summary)
        summary->since = {};
    _summarise();
}

void RemoteLog::event(const QString& text) {
    if (m_full)
        return;
    // The log's own time stamp and tag come to about 40 bytes more.
    const qsizetype size = text.toUtf8().size() + 40;
    if (m_written + size > maxBytes) {
        m_full = true;
        m_summaries.clear();
        m_summaryTimer.stop();
        m_sink(QStringLiteral("the remote's lines are left out from here until it is turned off: it wrote "
                              "%1 KiB")
                   .arg(m_written / 1024));
        return;
    }
    m_written += size;
    m_sink(text);
}

void RemoteLog::refusal(const QHostAddress& peer, const QString& reason) {
    if (m_full)
        return;
    const QString address = peer.toString();
    Summary& summary = m_summaries[address];
    if (summary.since.isValid()) {
        ++summary.count;
        summary.lastReason = reason;
        return;
    }
    summary.since.start();
    m_summaryTimer.start();
    event(QStringLiteral("refused ") + address + u' ' + reason);
}

// A second over: its count, if any, in one line; a quiet address is forgotten.
void RemoteLog::_summarise() {
    for (auto summary = m_summaries.begin(); summary != m_summaries.end();) {
        if (summary->since.isValid() && !summary->since.hasExpired(summaryIntervalMs)) {
            ++summary;
            continue;
        }
        if (summary->count == 0) {
            summary = m_summaries.erase(summary);
            continue;
        }
        const QString times = summary->count == 1
                                  ? QStringLiteral("once")
                                  : QString::number(summary->count) + QStringLiteral(" times");
        // One arg() call with all three values keeps a "%1" inside the reason, which can hold a
        // peer's path, from being filled in.
        const QString line = QStringLiteral("refused %1 %2 more within a second; the last: %3")
                                 .arg(summary.key(), times, summary->lastReason);
        // The entry stays for another interval and is erased if nothing more comes. Five refusals
        // at once give the first line, then "4 times more".
        summary->count = 0;
        summary->since.start();
        ++summary;
        event(line);
    }
    if (m_summaries.isEmpty())
        m_summaryTimer.stop();
}

QString RemoteLog::escaped(const QString& text, qsizetype maxChars) {
    QString out;
    const qsizetype shown = std::min(text.size(), maxChars);
    for (qsizetype i = 0; i < shown; ++i) {
        const QChar c = text[i];
        const char16_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (code == u'\\') {
            // Doubled so that a typed "\x0a" cannot be mistaken for an escaped line feed.
            out += QStringLiteral("\\\\");
        } else if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            out += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        } else if (c.isSurrogate() || c.category() == QChar::Other_Format ||
                   c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
            out += QStringLiteral("\\u{%1}").arg(int(code), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (text.size() > shown)
        out += u'…';
    return out;
}
