#include "engine/voice_commands.h"

#include "engine/align.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CommandPhrase {
    QStringList tokens;
    QLatin1StringView command;
};

// The phrase table, longest phrases first; phrases of equal length keep their table order.
const QList<CommandPhrase>& phrasesLongestFirst() {
    static const QList<CommandPhrase> phrases = [] {
        using namespace VoiceCommand;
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
        std::stable_sort(table.begin(), table.end(), [](const CommandPhrase& a, const CommandPhrase& b) {
            return a.tokens.size() > b.tokens.size();
        });
        return table;
    }();
    return phrases;
}

// Whether buffer[i …] begins with all of `tokens`.
bool standsAt(const QStringList& buffer, qsizetype i, const QStringList& tokens) {
    return buffer.size() >= i + tokens.size() &&
           std::equal(tokens.cbegin(), tokens.cend(), buffer.cbegin() + i);
}

} // namespace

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

CommandMatch Engine::_commandAt(const QStringList& buffer, qsizetype i) const {
    for (const CommandPhrase& phrase : phrasesLongestFirst()) {
        if (standsAt(buffer, i, phrase.tokens))
            return {CommandMatch::Kind::Command, phrase.command, phrase.tokens.size()};
    }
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

void Engine::_extractCommands(const QStringList& tokens) {
    QStringList buffer = pendingCommandWords + tokens;
    pendingCommandWords.clear();
    if (!voiceCommands) {
        if (!paused)
            _matchWords(buffer);
        return;
    }
    QStringList plain;
    qsizetype i = 0;
    while (i < buffer.size()) {
        const qsizetype wake = _wakeAt(buffer, i);
        if (wake > 0 && _gateAllowsCommand()) {
            const qsizetype j = i + wake;
            const CommandMatch match = _commandAt(buffer, j);
            if (match.kind == CommandMatch::Kind::Command) {
                if (!paused)
                    _matchWords(plain);
                plain.clear();
                _fire(match.command);
                i = j + match.length;
                continue;
            }
            if (match.kind == CommandMatch::Kind::Incomplete || j >= buffer.size()) {
                // The rest of the command may come with the next batch.
                pendingCommandWords = buffer.sliced(i);
                break;
            }
            // A wake word followed by no command: drop the wake word.
            i = j;
            continue;
        }
        plain.append(buffer[i]);
        ++i;
    }
    if (!paused)
        _matchWords(plain);
}

qsizetype Engine::_wakeAt(const QStringList& buffer, qsizetype i) const {
    for (const QList<QStringList>* variants : {&builtInWakeVariants(), &customWakes}) {
        for (const QStringList& variant : *variants) {
            // A learned variant that normalized to nothing would match everywhere.
            if (!variant.isEmpty() && standsAt(buffer, i, variant))
                return variant.size();
        }
    }
    return 0;
}

bool Engine::_gateAllowsCommand() const {
    return !(position >= 0 && position < words.size() && words[position] == u"teleprompter"_s);
}

void Engine::_fire(QLatin1StringView command) {
    using namespace VoiceCommand;
    if (command == GO_BACK)
        position = sentenceBack();
    else if (command == RESTART)
        position = 0;
    else if (command == NEXT_SENTENCE)
        position = sentenceForward();
    else if (command == PAUSE)
        paused = true;
    else if (command == RESUME)
        paused = false;
    heard.clear();
    unmatched = 0;
    lost = false;
    lastCommand = QString(command);
    commandSeq += 1;
}
