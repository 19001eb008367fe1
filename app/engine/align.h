#pragma once

#include "engine/tokens.h"
#include "engine/voice_commands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class MatchIndex;

// The best candidate of a search: its value (score plus proximity bonus), the position it
// proposes and the number of heard tokens it matched.
struct Candidate {
    double value = 0;
    qint64 position = 0;
    qint64 count = 0;

    bool operator==(const Candidate&) const = default;
};

// An accepted search result.
struct SearchResult {
    double value = 0;
    qint64 position = 0;

    bool operator==(const SearchResult&) const = default;
};

struct SearchOptions {
    bool gateBackward = false;
    bool jumpEvidenceBar = false;
    bool useProximity = true;
};

// Follows a reader through a script. Fed with the words a voice tracker hears, it keeps
// `position`, the index of the next script token the reader is expected to say; it
// tolerates misheard, dropped and extra words, recovers when lost, and cuts voice commands
// ("teleprompter pause") out of the heard words. Synchronous; UI thread only.
class Engine {
public:
    explicit Engine(QStringView text);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // The script's tokens; display word i is token i.
    const QStringList words;
    // Ascending token indices where sentences begin; the first is always 0.
    const QList<qint64> sentenceStarts;

    static constexpr qint64 historyLimit = 10;
    static constexpr qint64 backWindow = 4;
    static constexpr qint64 forwardWindow = 18;
    static constexpr double matchThreshold = 0.45;
    static constexpr qint64 lostAfter = 14;
    static constexpr double recoveryThreshold = 0.55;

    // The next expected token, 0 … words.size(). Manual navigation moves it with moveTo().
    qint64 position = 0;
    // The most recent heard tokens, oldest first, at most historyLimit.
    QStringList heard;
    // Heard tokens since the last progress.
    qint64 unmatched = 0;
    bool lost = false;
    std::optional<QString> lastCommand;
    // Heard tokens held back because they may begin a voice command.
    QStringList pendingCommandWords;
    // The best candidate of the latest search, accepted or not.
    std::optional<Candidate> lastCandidate;
    // Learned wake-word variants, each a list of tokens.
    QList<QStringList> customWakes;
    // Goes up by one for every fired voice command.
    qint64 commandSeq = 0;
    // While true, heard words are not aligned; commands still fire.
    bool paused = false;
    bool voiceCommands = true;
    qint64 recoveryStart = 0;
    // None: up to the end of the script.
    std::optional<qint64> recoveryEnd;

    // Takes newly heard words in spoken order, unnormalized; returns position.
    qint64 feed(const QStringList& heardWords);
    // Puts position at the given token, clamped to 0 … words.size() (manual navigation).
    void moveTo(qint64 token);
    // Clamps start to 0 … words.size() and end to start … words.size().
    void setRecoveryWindow(qint64 start, qint64 end);
    // Sentence navigation targets; they do not move position.
    qint64 sentenceForward() const;
    qint64 sentenceBack() const;

    // Alignment.
    void _matchWords(const QStringList& newTokens);
    std::optional<SearchResult> _search(qint64 from, qint64 to, double threshold, SearchOptions options = {});
    double _proximityBonus(qint64 candidate) const;

    // Voice commands.
    void _extractCommands(const QStringList& tokens);
    qsizetype _wakeAt(const QStringList& buffer, qsizetype i) const;
    CommandMatch _commandAt(const QStringList& buffer, qsizetype i) const;
    bool _gateAllowsCommand() const;
    void _fire(QLatin1StringView command);

    static QList<qint64> _findSentenceStarts(QStringView text);

private:
    std::unique_ptr<MatchIndex> m_index;
};
