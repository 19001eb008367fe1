/*
 * Runs the learning and clearing of wake-word variants as detached coroutines and reports through
 * one status line and the changed signal. Learning records through the enrollment, merges what was
 * heard into the settings and states the result; a failure ends up in the same status line. The
 * coroutines can outlive this object, so they hold it by QPointer and test that before touching
 * members after a wait.
 */
#include "wake_learn_state.h"

#include "audio/wake_enrollment.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "session/app_state.h"

#include <QPointer>

namespace {

// Adds the variants that are not stored yet, each under its model; returns how many were added.
int addVariants(Settings& settings, const WakeVariants& heard) {
    int added = 0;
    for (const auto& [model, words] : heard) {
        // All the words heard for a model form one variant: "tele" and "prompter" are stored as
        // "tele prompter".
        const QString variant = words.join(u' ');
        auto stored = std::find_if(settings.customWakes.begin(), settings.customWakes.end(),
                                   [&](const auto& entry) { return entry.first == model; });
        // A model seen for the first time gets an empty entry; the iterator is replaced by the one
        // insert returns, since inserting may invalidate the old one.
        if (stored == settings.customWakes.end())
            stored = settings.customWakes.insert(stored, {model, {}});
        if (stored->second.contains(variant))
            continue;
        stored->second.append(variant);
        ++added;
    }
    return added;
}

QString resultText(const WakeVariants& heard, int added) {
    if (heard.empty())
        return QStringLiteral("Nothing usable heard — try again, speaking clearly toward the mic.");
    // Something was heard, but each variant was stored before.
    if (added == 0)
        return QStringLiteral("Already known — no new variants.");
    return QStringLiteral("Learned %1 variant%2.").arg(added).arg(added == 1 ? "" : "s");
}

} // namespace

WakeLearnPanelState::WakeLearnPanelState(AppState& app, QObject* parent) : QObject(parent), m_app(app) {}

WakeLearnPanelState::~WakeLearnPanelState() {
    // The enrollment lives in the frame of the running coroutine, so it is told to stop here and
    // not deleted.
    if (m_enrollment)
        m_enrollment->abandon();
}

void WakeLearnPanelState::learn() {
    // A second run would compete for the microphone and overwrite m_enrollment, so a click during
    // a run does nothing.
    if (!m_busy)
        startDetached(_learn());
}

void WakeLearnPanelState::clear() {
    if (!m_busy)
        startDetached(_clear());
}

int WakeLearnPanelState::variantCount() const {
    int count = 0;
    for (const auto& entry : m_app.settingsStore().settings().customWakes)
        count += int(entry.second.size());
    return count;
}

QStringList WakeLearnPanelState::variantLines() const {
    QStringList lines;
    for (const auto& [model, variants] : m_app.settingsStore().settings().customWakes)
        for (const QString& variant : variants)
            lines.append(model + QStringLiteral(": \"") + variant + u'"');
    return lines;
}

void WakeLearnPanelState::_showStatus(const QString& status) {
    m_status = status;
    Q_EMIT changed();
}

QCoro::Task<> WakeLearnPanelState::_learn() {
    QPointer<WakeLearnPanelState> self(this);
    AppState& app = m_app;
    Settings& settings = app.settingsStore().settings();
    // Set before the first wait, so that the next click already finds it.
    m_busy = true;
    _showStatus(QStringLiteral("Preparing…"));
    WakeEnrollment enrollment(app.mic(), WakeEnrollment::defaultSetups,
                              WakeEnrollment::startEnrollmentServer);
    // Points at a local of this coroutine, so it must be cleared before the coroutine ends
    // whenever this object lives on.
    m_enrollment = &enrollment;
    QString result;
    try {
        auto capturing = enrollment.capture(settings.micDeviceId, [self](const QString& status) {
            if (self)
                self->_showStatus(status);
        });
        const WakeVariants heard = co_await std::move(capturing);
        // A panel that went away abandoned the enrollment: nothing is stored.
        if (!self)
            co_return;
        // Capturing is over: a panel that closes during the save has nothing left to abandon, and
        // the save goes on.
        m_enrollment = nullptr;
        int added = 0;
        auto saving = app.settingsStore().change(
            [&added, &heard](Settings& live) { added = addVariants(live, heard); });
        co_await std::move(saving);
        result = resultText(heard, added);
    } catch (...) {
        // Catching here lets the code below reset m_busy; otherwise a failed run would leave the
        // panel locked.
        result = unhandled::describe(std::current_exception());
    }
    if (!self)
        co_return;
    m_enrollment = nullptr;
    // Cleared before the status is shown, because the changed signal makes the panel read busy()
    // again.
    m_busy = false;
    _showStatus(result);
}

QCoro::Task<> WakeLearnPanelState::_clear() {
    QPointer<WakeLearnPanelState> self(this);
    AppState& app = m_app;
    QString result = QStringLiteral("Learned variants cleared.");
    try {
        auto saving = app.settingsStore().change([](Settings& settings) { settings.customWakes.clear(); });
        co_await std::move(saving);
    } catch (...) {
        result = unhandled::describe(std::current_exception());
    }
    if (self)
        _showStatus(result);
}
