#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// What the phone remote shows of the prompter: only these fields ever leave the program (no
// library, no other script, no file, no setting but the font size).
struct RemoteSnapshot {
    bool prompting = false;
    QString title;
    // The lines as the prompter shows them: the one before the spoken line, the spoken line and
    // the next few.
    QStringList lines;
    // The index in lines of the line being spoken; −1 when there is none.
    int spokenLine = -1;
    // The prompter's status text ("paused", "tracking (simulated voice)", …) or "not prompting".
    QString state = QStringLiteral("not prompting");
    double fontSize = 0;
    // The time of the reading, as the prompter has it: elapsed with pauses left out, the time
    // left at the reading rate and that rate (none until there is one), and position ÷ words.
    qint64 elapsedMs = 0;
    std::optional<qint64> remainingMs;
    std::optional<int> wordsPerMinute;
    double progress = 0;
    // The steady scroll's rate while it moves the text; none otherwise, and the rate commands
    // are then refused.
    std::optional<int> steadyWpm;

    nlohmann::ordered_json toJson() const;
    bool operator==(const RemoteSnapshot&) const = default;
};

// The prompter as the remote steers it. The remote asks for a snapshot and hands over the
// commands by name; the prompter carries each out through the same action as its key.
class RemoteTarget {
public:
    // notSteady: a rate command while the run reads without the steady scroll, which alone has
    // a rate to change.
    enum class Outcome { done, unknown, notPrompting, notSteady };

    virtual ~RemoteTarget() = default;
    virtual RemoteSnapshot snapshot() const = 0;
    virtual Outcome perform(const QString& command) = 0;
    // The names perform knows, in the order the page lists them.
    virtual QStringList commands() const = 0;
};
