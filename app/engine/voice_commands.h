#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the reader can say after the wake word. The engine carries out the commands that move
// or pause it (GO_BACK, NEXT_SENTENCE, RESTART, PAUSE, RESUME) and reports every command it
// fires, so the prompter can carry out the rest on its display.
enum class VoiceCommand {
    GO_BACK,
    NEXT_SENTENCE,
    RESTART,
    PAUSE,
    RESUME,
    FORWARD_LINE,
    BACK_LINE,
    PAGE_DOWN,
    PAGE_UP,
    FONT_LARGER,
    FONT_SMALLER,
};

// The command's name as logs and tools write it ("PAGE_DOWN").
QLatin1StringView voiceCommandName(VoiceCommand command);

// The spoken forms of the voice commands and the built-in wake-word variants, as tokens.
QList<QStringList> voiceCommandPhrases();
const QList<QStringList>& builtInWakeVariants();

// What stands at one place of a buffer of heard tokens: a complete command phrase, the
// beginning of a longer phrase that may end in the next batch, or nothing of the kind.
struct CommandMatch {
    enum class Kind { None, Incomplete, Command };

    Kind kind = Kind::None;
    // Set exactly for a complete phrase.
    std::optional<VoiceCommand> command;
    qsizetype length = 0;

    bool operator==(const CommandMatch&) const = default;
};
