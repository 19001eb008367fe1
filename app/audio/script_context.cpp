/*
 * Joins the tokens around the reading position and the extra phrases into one text.
 * ScriptContext::textFor() keeps that text with the position and phrases it was cut from, and
 * compares both on each call to decide whether to cut again.
 */
#include "audio/script_context.h"

#include "engine/align.h"
#include "engine/voice_commands.h"

#include <algorithm>

namespace {

constexpr qint64 tokensBefore = 100;
constexpr qint64 tokensAfter = 600;
constexpr qint64 recutDistance = 200;

// Wake-word variants in use and the command phrases, while voice commands are on.
QList<QStringList> commandPhrases(const Engine& engine) {
    if (!engine.voiceCommands())
        return {};
    return builtInWakeVariants() + engine.customWakes() + voiceCommandPhrases();
}

} // namespace

QString scriptContextText(const QStringList& words, qint64 position, const QList<QStringList>& phrases) {
    // Near an edge the window shrinks instead of shifting: position 30 gives tokens 0 to 629.
    const qint64 from = std::clamp<qint64>(position - tokensBefore, 0, words.size());
    const qint64 to = std::clamp<qint64>(position + tokensAfter, from, words.size());
    QStringList lines{words.mid(from, to - from).join(' ')};
    for (const QStringList& phrase : phrases)
        lines << phrase.join(' ');
    return lines.join('\n');
}

QString ScriptContext::textFor(const Engine& engine) {
    QList<QStringList> phrases = commandPhrases(engine);
    // The first call finds no cut position and so cuts; a move of exactly 200 keeps the text.
    if (!m_cutAt || std::abs(engine.position() - *m_cutAt) > recutDistance || phrases != m_phrases) {
        m_cutAt = engine.position();
        m_text = scriptContextText(engine.words(), engine.position(), phrases);
        m_phrases = std::move(phrases);
    }
    return m_text;
}
