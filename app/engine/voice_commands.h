#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

// Names of the voice commands; they travel as text from the engine to the prompter.
namespace VoiceCommand {
inline constexpr QLatin1StringView GO_BACK{"GO_BACK"};
inline constexpr QLatin1StringView NEXT_SENTENCE{"NEXT_SENTENCE"};
inline constexpr QLatin1StringView RESTART{"RESTART"};
inline constexpr QLatin1StringView PAUSE{"PAUSE"};
inline constexpr QLatin1StringView RESUME{"RESUME"};
inline constexpr QLatin1StringView FORWARD_LINE{"FORWARD_LINE"};
inline constexpr QLatin1StringView BACK_LINE{"BACK_LINE"};
inline constexpr QLatin1StringView PAGE_DOWN{"PAGE_DOWN"};
inline constexpr QLatin1StringView PAGE_UP{"PAGE_UP"};
inline constexpr QLatin1StringView FONT_LARGER{"FONT_LARGER"};
inline constexpr QLatin1StringView FONT_SMALLER{"FONT_SMALLER"};
} // namespace VoiceCommand

// The spoken forms of the voice commands and the built-in wake-word variants, as tokens.
QList<QStringList> voiceCommandPhrases();
const QList<QStringList>& builtInWakeVariants();

// What stands at one place of a buffer of heard tokens: a complete command phrase, the
// beginning of a longer phrase that may end in the next batch, or nothing of the kind.
struct CommandMatch {
    enum class Kind { None, Incomplete, Command };

    Kind kind = Kind::None;
    QLatin1StringView command;
    qsizetype length = 0;

    bool operator==(const CommandMatch&) const = default;
};
