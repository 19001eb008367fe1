/*
 * Holds the data behind the microphone test and emits changed when it moves. startTest subscribes
 * to a level stream, readings pass through _onLevel, and the stop button, a failure and the
 * stream's end all meet in _endTest. The stream's callbacks capture this object, so the destructor
 * cancels the subscription.
 */
#include "mic_test_state.h"

#include "audio/mic_source.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "models/settings.h"

#include <QPointer>

MicTestPanelState::MicTestPanelState(MicSource& mic, SettingsStore& store, QObject* parent)
    : QObject(parent), m_mic(mic), m_store(store) {}

MicTestPanelState::~MicTestPanelState() {
    // Cancelling ends the test's own recording; a capture that replaced it keeps running.
    if (const auto subscription = std::exchange(m_levelSubscription, nullptr))
        subscription->cancel();
}

void MicTestPanelState::listDevices() {
    startDetached(_listDevices());
}

QCoro::Task<> MicTestPanelState::_listDevices() {
    // The object may be destroyed while the listing runs; self is tested before a member is
    // touched, on success and on failure alike.
    QPointer<MicTestPanelState> self(this);
    try {
        auto listing = m_mic.listDevices();
        QList<InputDeviceInfo> devices = co_await std::move(listing);
        if (!self)
            co_return;
        m_devices = std::move(devices);
    } catch (...) {
        if (!self)
            co_return;
        m_deviceError = unhandled::describe(std::current_exception());
    }
    Q_EMIT changed();
}

std::optional<QString> MicTestPanelState::chosenDevice() const {
    return m_store.settings().micDeviceId;
}

// Emits changed without waiting for the store's task. A running test keeps the device it started
// with.
void MicTestPanelState::chooseDevice(std::optional<QString> deviceId) {
    startDetached(
        m_store.change([&deviceId](Settings& settings) { settings.micDeviceId = std::move(deviceId); }));
    Q_EMIT changed();
}

void MicTestPanelState::startTest() {
    if (m_testing)
        return;
    m_testing = true;
    m_testError.reset();
    m_levelDb = mic_levels::floorDb;
    m_peakDb = mic_levels::floorDb;
    Q_EMIT changed();
    // A stream may report a failure while being listened to, which ends the test at once.
    const std::shared_ptr<LevelStream> levels = m_mic.levels(chosenDevice());
    // Stored before listen, so that a failure reported from within that call finds a subscription
    // to cancel. The local pointer keeps the stream alive until listen returns, even after
    // _endTest has let go of the member.
    m_levelSubscription = levels;
    levels->listen({[this](double level) { _onLevel(level); },
                    [this](std::exception_ptr error) { _endTest(unhandled::describe(error)); },
                    [this] { _endTest(std::nullopt); }});
}

void MicTestPanelState::stopTest() {
    _endTest(std::nullopt);
}

void MicTestPanelState::_onLevel(double levelDb) {
    m_levelDb = levelDb;
    // The peak can only rise until the next start: readings of -40, -12 and -30 leave it at -12.
    m_peakDb = std::max(m_peakDb, levelDb);
    Q_EMIT changed();
}

// std::exchange empties the member before cancelling, so a repeated call finds nothing to cancel.
void MicTestPanelState::_endTest(std::optional<QString> error) {
    // Cancelling from inside one of the stream's own callbacks is allowed.
    if (const auto subscription = std::exchange(m_levelSubscription, nullptr))
        subscription->cancel();
    // Ending a test that is not running changes nothing, unless there is an error to show.
    if (!m_testing && !error)
        return;
    m_testing = false;
    if (error)
        m_testError = std::move(error);
    Q_EMIT changed();
}
