#pragma once

#include "remote/remote_target.h"

#include <QPointer>

class AppState;
class PrompterScreen;

// The prompter as the phone remote sees and steers it: what the prompter shows around the line
// being spoken, and each command carried out by the very action of the prompter's key.
class PrompterRemote : public RemoteTarget {
public:
    // Lines shown after the one being spoken.
    static constexpr int linesAhead = 4;

    explicit PrompterRemote(AppState& state) : m_state(state) {}

    // The prompter on screen; none while another screen is shown.
    void setScreen(PrompterScreen* screen) { m_screen = screen; }

    RemoteSnapshot snapshot() const override;
    Outcome perform(const QString& command) override;
    QStringList commands() const override;

private:
    AppState& m_state;
    QPointer<PrompterScreen> m_screen;
};
