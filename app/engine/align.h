#pragma once

#include "common/pending.h"
#include "engine/tokens.h"
#include "engine/voice_commands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class MatchIndex;
struct MatchVocabulary;

// What the engine aligns against: the script's tokens, the tokens where sentences begin, and
// the tokens as the match index compares them.
struct EngineScript {
    QStringList tokens;
    // Ascending; the first is always 0.
    QList<qint64> sentenceStarts;
    std::shared_ptr<const MatchVocabulary> vocabulary;

    // From the whitespace-separated pieces of the script, in order.
    static EngineScript of(const QStringList& pieces, Alphabet alphabet);
};

// How much of a reading the recognizer hears. The English models hear most words; the
// multilingual model reading another language hears a third to a half of them, with gaps of
// several seconds where it hears nothing it is sure of.
enum class Hearing { most, some };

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

// What one feed did: the engine's position afterwards, and the voice command the batch fired
// (the last one when it fired several), for the tracker to pass on with its position report.
struct FeedResult {
    qint64 position = 0;
    std::optional<VoiceCommand> command;

    bool operator==(const FeedResult&) const = default;
};

// Follows a reader through a script. Fed with the words a voice tracker hears, it keeps
// `position()`, the index of the next script token the reader is expected to say; it
// tolerates misheard, dropped and extra words, recovers when lost, and cuts voice commands
// ("teleprompter pause") out of the heard words. Synchronous; UI thread only.
//
// The script may still be on its way from a worker: what needs it (a feed, a move, a sentence
// step, the words) waits for it, while the position, the pause and the commands' settings are
// there at once.
class Engine {
public:
    // Words are cut and compared in the alphabet of the recognition language. Hearing only some
    // of the words, the engine lets the heard words of a match stretch over more script words,
    // looks further ahead for them (sparseForwardWindow), counts itself lost after fewer
    // unmatched words (sparseLostAfter: about as many words read), and takes a match at the
    // position as confirmation only when a word of the latest batch is part of it: with few
    // words heard, the words that brought the position here keep matching here while the reader
    // moves on.
    explicit Engine(QStringView text, Alphabet alphabet = Alphabet::ascii, Hearing hearing = Hearing::most);
    Engine(Pending<EngineScript> script, Alphabet alphabet, Hearing hearing = Hearing::most);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    static constexpr qint64 historyLimit = 10;
    static constexpr qint64 backWindow = 4;
    static constexpr qint64 forwardWindow = 18;
    static constexpr qint64 sparseForwardWindow = 30;
    static constexpr double matchThreshold = 0.45;
    static constexpr qint64 lostAfter = 14;
    static constexpr qint64 sparseLostAfter = 6;
    static constexpr double recoveryThreshold = 0.55;

    // Takes newly heard words in spoken order, unnormalized.
    FeedResult feed(const QStringList& heardWords);
    // Puts position at the given token, clamped to 0 … words().size() (manual navigation).
    void moveTo(qint64 token);
    // While paused, heard words are not aligned; commands still fire.
    void setPaused(bool paused);
    // Whether voice commands are recognized at all.
    void setVoiceCommands(bool on);
    // Learned wake-word variants, each a list of tokens, tried after the built-in ones.
    void setCustomWakes(QList<QStringList> wakes);
    // Clamps start to 0 … words().size() and end to start … words().size().
    void setRecoveryWindow(qint64 start, qint64 end);
    // Listening stopped for a while (the voice was lost) and starts again: the words heard
    // before the gap say nothing of where the reader is now, so they are dropped, and words
    // that do not follow on from the position are looked for in the recovery window at once.
    void resumeAfterGap();

    // The script's tokens; display word i is token i.
    const QStringList& words() const { return m_script.get().tokens; }
    // Ascending token indices where sentences begin; the first is always 0.
    const QList<qint64>& sentenceStarts() const { return m_script.get().sentenceStarts; }
    // The next expected token, 0 … words().size().
    qint64 position() const { return m_position; }
    // The most recent heard tokens, oldest first, at most historyLimit.
    const QStringList& heard() const { return m_heard; }
    // Heard tokens since the last progress.
    qint64 unmatched() const { return m_unmatched; }
    bool lost() const { return m_lost; }
    bool paused() const { return m_paused; }
    bool voiceCommands() const { return m_voiceCommands; }
    const QList<QStringList>& customWakes() const { return m_customWakes; }
    // The last voice command fired, and how many have fired.
    std::optional<VoiceCommand> lastCommand() const { return m_lastCommand; }
    qint64 commandCount() const { return m_commandCount; }
    // Heard tokens held back because they may begin a voice command.
    const QStringList& pendingCommandWords() const { return m_pendingCommandWords; }
    // The best candidate of the latest search, accepted or not.
    const std::optional<Candidate>& lastCandidate() const { return m_lastCandidate; }
    qint64 recoveryStart() const { return m_recoveryStart; }
    // None: up to the end of the script.
    std::optional<qint64> recoveryEnd() const { return m_recoveryEnd; }
    // Sentence navigation targets; they do not move position.
    qint64 sentenceForward() const;
    qint64 sentenceBack() const;

    // Alignment of one batch of heard tokens, without command extraction.
    void _matchWords(const QStringList& newTokens);
    double _proximityBonus(qint64 candidate) const;
    // The command phrase at buffer[i …].
    CommandMatch _commandAt(const QStringList& buffer, qsizetype i) const;
    // A tracking state to start from, for tests and benchmarks.
    void _setHeard(QStringList heard) { m_heard = std::move(heard); }
    void _setUnmatched(qint64 unmatched) { m_unmatched = unmatched; }
    void _setLost(bool lost) { m_lost = lost; }

private:
    std::optional<SearchResult> search(qint64 from, qint64 to, double threshold, SearchOptions options);
    // Cuts wake word and command phrases out of the tokens, fires the commands and aligns the
    // rest; returns the last command fired.
    std::optional<VoiceCommand> extractCommands(const QStringList& tokens);
    qsizetype wakeAt(const QStringList& buffer, qsizetype i) const;
    bool gateAllowsCommand() const;
    void fire(VoiceCommand command);
    MatchIndex& _index();

    // Whether the latest search's best candidate matched one of the newest `count` heard tokens.
    bool bestMatchedNewest(qsizetype count) const;

    const Alphabet m_alphabet;
    const Hearing m_hearing;
    const Pending<EngineScript> m_script;
    // Made at the first search.
    std::unique_ptr<MatchIndex> m_index;
    qint64 m_position = 0;
    QStringList m_heard;
    qint64 m_unmatched = 0;
    bool m_lost = false;
    std::optional<VoiceCommand> m_lastCommand;
    QStringList m_pendingCommandWords;
    std::optional<Candidate> m_lastCandidate;
    // Index in m_heard of the newest heard token the latest search's best candidate matched.
    qint64 m_lastCandidateNewestHeard = -1;
    QList<QStringList> m_customWakes;
    qint64 m_commandCount = 0;
    bool m_paused = false;
    bool m_voiceCommands = true;
    qint64 m_recoveryStart = 0;
    std::optional<qint64> m_recoveryEnd;
};
