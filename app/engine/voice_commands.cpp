/*
 * Finds spoken commands in the stream of heard tokens and separates them from the words of the
 * script. extractCommands() walks the buffer: wakeAt() looks for a wake word, gateAllowsCommand()
 * decides whether it counts, _commandAt() reads the phrase behind it and fire() applies it to the
 * engine's state. Other words go to _matchWords() unless the engine is paused. An unfinished
 * command waits in m_pendingCommandWords for the next call, so batches have to arrive in the order
 * they were heard.
 */
#include "engine/voice_commands.h"

#include "engine/align.h"

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CommandPhrase {
    QStringList tokens;
    VoiceCommand command;
};

// The phrase table, longest phrases first; phrases of equal length keep their table order.
const QList<CommandPhrase>& phrasesLongestFirst() {
    static const QList<CommandPhrase> phrases = [] {
        using enum VoiceCommand;
        QList<CommandPhrase> table{
            {{u"go"_s, u"back"_s}, GO_BACK},
            {{u"go"_s, u"forward"_s}, NEXT_SENTENCE},
            {{u"go"_s, u"start"_s}, RESTART},
            {{u"restart"_s}, RESTART},
            {{u"reset"_s}, RESTART},
            {{u"pause"_s}, PAUSE},
            {{u"stop"_s}, PAUSE},
            {{u"resume"_s}, RESUME},
            {{u"start"_s}, RESUME},
            {{u"continue"_s}, RESUME},
            {{u"forward"_s}, FORWARD_LINE},
            {{u"ahead"_s}, FORWARD_LINE},
            {{u"back"_s}, BACK_LINE},
            {{u"previous"_s, u"sentence"_s}, GO_BACK},
            {{u"repeat"_s, u"sentence"_s}, GO_BACK},
            {{u"last"_s, u"sentence"_s}, GO_BACK},
            {{u"back"_s, u"one"_s, u"sentence"_s}, GO_BACK},
            {{u"previous"_s}, GO_BACK},
            {{u"next"_s}, NEXT_SENTENCE},
            {{u"next"_s, u"sentence"_s}, NEXT_SENTENCE},
            {{u"ahead"_s, u"sentence"_s}, NEXT_SENTENCE},
            {{u"ahead"_s, u"one"_s, u"sentence"_s}, NEXT_SENTENCE},
            {{u"forward"_s, u"one"_s, u"sentence"_s}, NEXT_SENTENCE},
            {{u"page"_s, u"down"_s}, PAGE_DOWN},
            {{u"page"_s, u"up"_s}, PAGE_UP},
            {{u"font"_s, u"larger"_s}, FONT_LARGER},
            {{u"text"_s, u"larger"_s}, FONT_LARGER},
            {{u"font"_s, u"smaller"_s}, FONT_SMALLER},
            {{u"text"_s, u"smaller"_s}, FONT_SMALLER},
        };
        // _commandAt() takes the first phrase that fits, so "next sentence" must come before
        // "next"; otherwise "sentence" would be left over and matched against the script.
        std::stable_sort(table.begin(), table.end(), [](const CommandPhrase& a, const CommandPhrase& b) {
            return a.tokens.size() > b.tokens.size();
        });
        return table;
    }();
    return phrases;
}

// Whether buffer[i …] begins with all of `tokens`.
bool standsAt(const QStringList& buffer, qsizetype i, const QStringList& tokens) {
    // The length test comes first, because std::equal reads tokens.size() entries of the buffer
    // from i on.
    return buffer.size() >= i + tokens.size() &&
           std::equal(tokens.cbegin(), tokens.cend(), buffer.cbegin() + i);
}

} // namespace

QLatin1StringView voiceCommandName(VoiceCommand command) {
    // In the order of the enum.
    static constexpr std::array names{
        "GO_BACK"_L1, "NEXT_SENTENCE"_L1, "RESTART"_L1,      "PAUSE"_L1,
        "RESUME"_L1,  "FORWARD_LINE"_L1,  "BACK_LINE"_L1,    "PAGE_DOWN"_L1,
        "PAGE_UP"_L1, "FONT_LARGER"_L1,   "FONT_SMALLER"_L1,
    };
    // Ties the table's length to the enum, with FONT_SMALLER as its last member; it does not check
    // the order.
    static_assert(names.size() == std::size_t(VoiceCommand::FONT_SMALLER) + 1);
    return names[std::size_t(command)];
}

QList<QStringList> voiceCommandPhrases() {
    QList<QStringList> phrases;
    for (const CommandPhrase& phrase : phrasesLongestFirst())
        phrases << phrase.tokens;
    return phrases;
}

// Tried in this order before the learned ones.
const QList<QStringList>& builtInWakeVariants() {
    static const QList<QStringList> wakes{
        {u"teleprompter"_s},
        {u"tele"_s, u"prompter"_s},
        {u"tele"_s, u"prom"_s, u"pter"_s},
        {u"prom"_s, u"pter"_s},
    };
    return wakes;
}

// A complete phrase wins over a longer one that could still follow: "next" at the end of the
// buffer is a command at once, while "go" alone is Incomplete.
CommandMatch Engine::_commandAt(const QStringList& buffer, qsizetype i) const {
    for (const CommandPhrase& phrase : phrasesLongestFirst()) {
        if (standsAt(buffer, i, phrase.tokens))
            return {CommandMatch::Kind::Command, phrase.command, phrase.tokens.size()};
    }
    // With nothing after the wake word, the empty tail would count as the beginning of every
    // phrase; the result is None instead, and extractCommands() handles that case itself.
    if (i < buffer.size()) {
        const qsizetype tail = buffer.size() - i;
        for (const CommandPhrase& phrase : phrasesLongestFirst()) {
            if (phrase.tokens.size() > tail &&
                std::equal(buffer.cbegin() + i, buffer.cend(), phrase.tokens.cbegin()))
                return {CommandMatch::Kind::Incomplete, {}, 0};
        }
    }
    return {};
}

std::optional<VoiceCommand> Engine::extractCommands(const QStringList& tokens) {
    // Words held back by the previous call go in front, so "teleprompter go" followed by a batch
    // with "back" is read as one GO_BACK.
    QStringList buffer = m_pendingCommandWords + tokens;
    m_pendingCommandWords.clear();
    if (!m_voiceCommands) {
        if (!m_paused)
            _matchWords(buffer);
        return std::nullopt;
    }
    std::optional<VoiceCommand> fired;
    QStringList plain;
    qsizetype i = 0;
    while (i < buffer.size()) {
        const qsizetype wake = wakeAt(buffer, i);
        if (wake > 0 && gateAllowsCommand()) {
            const qsizetype j = i + wake;
            const CommandMatch match = _commandAt(buffer, j);
            if (match.kind == CommandMatch::Kind::Command) {
                // The words before the command are matched first, so that a relative move such as
                // GO_BACK starts from where the reader had got to. This also has to precede
                // fire(), which may change m_paused: words before PAUSE still count, words before
                // RESUME are dropped.
                if (!m_paused)
                    _matchWords(plain);
                plain.clear();
                fire(*match.command);
                fired = match.command;
                i = j + match.length;
                continue;
            }
            // The second test covers a buffer that ends with the wake word. Words are held back
            // from the wake word on, not from j, because the next call has to find it again.
            if (match.kind == CommandMatch::Kind::Incomplete || j >= buffer.size()) {
                // The rest of the command may come with the next batch.
                m_pendingCommandWords = buffer.sliced(i);
                break;
            }
            // A wake word followed by no command: drop the wake word.
            i = j;
            continue;
        }
        plain.append(buffer[i]);
        ++i;
    }
    if (!m_paused)
        _matchWords(plain);
    // With several commands in one batch each is fired in turn, and the last one is returned.
    return fired;
}

// Returns the token count of the first variant standing at i, built-in ones before learned ones.
// Zero means no wake word, so the caller can add the result to i to reach the command.
qsizetype Engine::wakeAt(const QStringList& buffer, qsizetype i) const {
    for (const QList<QStringList>* variants : {&builtInWakeVariants(), &m_customWakes}) {
        for (const QStringList& variant : *variants) {
            // A learned variant that normalized to nothing would match everywhere.
            if (!variant.isEmpty() && standsAt(buffer, i, variant))
                return variant.size();
        }
    }
    return 0;
}

// While the script word at m_position is itself "teleprompter", hearing it may just be reading, so
// every wake variant is then treated as plain text. The range tests must come before the lookup.
bool Engine::gateAllowsCommand() const {
    return !(m_position >= 0 && m_position < words().size() && words()[m_position] == u"teleprompter"_s);
}

void Engine::fire(VoiceCommand command) {
    switch (command) {
    case VoiceCommand::GO_BACK:
        m_position = sentenceBack();
        break;
    case VoiceCommand::RESTART:
        m_position = 0;
        break;
    case VoiceCommand::NEXT_SENTENCE:
        m_position = sentenceForward();
        break;
    case VoiceCommand::PAUSE:
        m_paused = true;
        break;
    case VoiceCommand::RESUME:
        m_paused = false;
        break;
    case VoiceCommand::FORWARD_LINE:
    case VoiceCommand::BACK_LINE:
    case VoiceCommand::PAGE_DOWN:
    case VoiceCommand::PAGE_UP:
    case VoiceCommand::FONT_LARGER:
    case VoiceCommand::FONT_SMALLER:
        // The display's commands: the prompter carries them out.
        break;
    }
    // The matching state starts over after every command, the display's included, so words heard
    // earlier do not take part in later alignment. Repeating a command leaves m_lastCommand the
    // same but still raises m_commandCount.
    m_heard.clear();
    m_unmatched = 0;
    m_lost = false;
    m_lastCommand = command;
    m_commandCount += 1;
}
