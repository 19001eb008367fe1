/*
 * Reports the prompter's state to a remote as a snapshot and carries out the remote's named
 * commands as prompter keys. Both go through m_prompter, which is null while nothing is being
 * prompted, so each checks it before use. commandTable is the single source for the names that
 * perform() accepts and commands() lists, so a new entry there reaches both.
 */
#include "prompter/prompter_remote.h"

#include "engine/align.h"
#include "prompter/prompter.h"
#include "prompter/prompter_navigation.h"

#include <algorithm>
#include <array>

namespace {

using namespace Qt::Literals::StringLiterals;

struct Command {
    QLatin1StringView name;
    PrompterAction key;
};

// The remote's commands: each is a prompter key.
constexpr std::array commandTable{
    Command{"play-pause"_L1, PrompterAction::togglePlay},
    Command{"sentence-back"_L1, PrompterAction::sentenceBack},
    Command{"sentence-forward"_L1, PrompterAction::sentenceForward},
    Command{"line-up"_L1, PrompterAction::lineUp},
    Command{"line-down"_L1, PrompterAction::lineDown},
    Command{"page-up"_L1, PrompterAction::pageUp},
    Command{"page-down"_L1, PrompterAction::pageDown},
    Command{"top"_L1, PrompterAction::top},
    Command{"font-smaller"_L1, PrompterAction::fontDown},
    Command{"font-larger"_L1, PrompterAction::fontUp},
    Command{"rate-down"_L1, PrompterAction::rateDown},
    Command{"rate-up"_L1, PrompterAction::rateUp},
};

} // namespace

// The pointer is kept as it is and used by later calls, so it must be replaced or set to null
// before the prompter is destroyed.
void PrompterRemote::setPrompter(Prompter* prompter) {
    m_prompter = prompter;
}

RemoteSnapshot PrompterRemote::snapshot() const {
    if (!m_prompter)
        return {};
    RemoteSnapshot snapshot;
    snapshot.prompting = true;
    snapshot.title = m_prompter->title();
    snapshot.state = m_prompter->statusText();
    snapshot.fontSize = m_prompter->fontSize();
    const ReadingTime::Figures time = m_prompter->readingTime();
    snapshot.elapsedMs = time.elapsedMs;
    snapshot.remainingMs = time.remainingMs;
    snapshot.wordsPerMinute = time.wordsPerMinute;
    snapshot.progress = time.progress;
    // Left at the snapshot's default when no steady rate is offered.
    if (m_prompter->steadyRateOffered())
        snapshot.steadyWpm = m_prompter->steadyWordsPerMinute();
    const PrompterLayout& layout = m_prompter->layout();
    const std::optional<QList<PrompterLayout::Line>> positioned = m_prompter->_lineLayout();
    // Without laid-out lines the snapshot still carries the title, state and time figures, just no
    // text.
    if (!positioned || positioned->isEmpty())
        return snapshot;
    // The positioned lines serve to find the spoken line from the engine's position; the words
    // below are looked up through layout.lines(), whose firstWord is a word index. The line index
    // l has to mean the same line in both.
    const qsizetype spoken = currentLine(*positioned, m_prompter->engine().position(), layout.tokenCount());
    const qsizetype first = std::max<qsizetype>(spoken - 1, 0);
    const qsizetype end = std::min<qsizetype>(spoken + 1 + linesAhead, positioned->size());
    for (qsizetype l = first; l < end; ++l) {
        QStringList words;
        for (qsizetype i = layout.lines()[l].firstWord; i < layout.lineEnd(l); ++i)
            words.append(layout.word(i).text);
        snapshot.lines.append(words.join(u' '));
    }
    snapshot.spokenLine = int(spoken - first);
    return snapshot;
}

RemoteTarget::Outcome PrompterRemote::perform(const QString& command) {
    const auto found = std::find_if(commandTable.begin(), commandTable.end(),
                                    [&command](const Command& entry) { return entry.name == command; });
    // The name is checked first, so a misspelt command is reported as unknown even while nothing
    // is being prompted.
    if (found == commandTable.end())
        return Outcome::unknown;
    if (!m_prompter)
        return Outcome::notPrompting;
    // Rate keys are refused here, before act(), unless a steady rate is offered.
    const bool rate = found->key == PrompterAction::rateUp || found->key == PrompterAction::rateDown;
    if (rate && !m_prompter->steadyRateOffered())
        return Outcome::notSteady;
    m_prompter->act(found->key);
    return Outcome::done;
}

QStringList PrompterRemote::commands() const {
    QStringList names;
    for (const Command& entry : commandTable)
        names.append(entry.name);
    return names;
}
