#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Engine;

// The text of the "script_context" field: the script's tokens from 100 before `position` to 600
// after it on the first line, then one line per extra phrase (wake-word variants and command
// phrases), so a server can build a language model that expects the reader's next words.
QString scriptContextText(const QStringList& words, qint64 position, const QList<QStringList>& phrases);

// The script context sent with every request of one tracker. Its text stays the same until the
// engine's position has moved more than 200 tokens from where it was cut, or the phrases
// change, so the server can reuse the language model it built from it.
class ScriptContext {
public:
    QString textFor(const Engine& engine);

private:
    std::optional<qint64> m_cutAt;
    QList<QStringList> m_phrases;
    QString m_text;
};
