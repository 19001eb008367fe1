#pragma once

#include "remote/remote_target.h"

#include <QPointer>

class Prompter;

// The prompter as the phone remote sees and steers it: what the prompter shows around the line
// being spoken, and each command carried out as the very action of the prompter's key.
class PrompterRemote : public RemoteTarget {
public:
    // Lines shown after the one being spoken.
    static constexpr int linesAhead = 4;

    // The prompter of the run; none while no run is on.
    void setPrompter(Prompter* prompter);

    RemoteSnapshot snapshot() const override;
    Outcome perform(const QString& command) override;
    QStringList commands() const override;

private:
    QPointer<Prompter> m_prompter;
};
