#pragma once

#include "audio/input_device.h"
#include "audio/stream.h"
#include "screens/mic_levels.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class MicSource;
class SettingsStore;

// What the microphone test panel shows and does: the input devices (listed once), the chosen
// device, and a level test over the shared microphone. It records only while a test runs and
// ends its recording when the test stops, fails or the panel goes away; a capture that takes
// the microphone over (the prompter, wake-word learning) ends the test.
class MicTestPanelState : public QObject {
    Q_OBJECT
public:
    MicTestPanelState(MicSource& mic, SettingsStore& store, QObject* parent = nullptr);
    ~MicTestPanelState() override;

    // Asks the microphone for its input devices; the answer arrives later.
    void listDevices();
    // Stores the device (none: the system default) for the next test or recording.
    void chooseDevice(std::optional<QString> deviceId);
    void startTest();
    void stopTest();

    // None while the listing runs or when it failed.
    const std::optional<QList<InputDeviceInfo>>& devices() const { return m_devices; }
    const std::optional<QString>& deviceError() const { return m_deviceError; }
    std::optional<QString> chosenDevice() const;
    bool testing() const { return m_testing; }
    double levelDb() const { return m_levelDb; }
    double peakDb() const { return m_peakDb; }
    const std::optional<QString>& testError() const { return m_testError; }
    // The meter stays hidden until a test has started or left a reading.
    bool meterShown() const { return m_testing || m_peakDb > mic_levels::floorDb; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _listDevices();
    void _onLevel(double levelDb);
    void _endTest(std::optional<QString> error);

    MicSource& m_mic;
    SettingsStore& m_store;
    std::optional<QList<InputDeviceInfo>> m_devices;
    std::optional<QString> m_deviceError;
    bool m_testing = false;
    double m_levelDb = mic_levels::floorDb;
    double m_peakDb = mic_levels::floorDb;
    std::optional<QString> m_testError;
    std::shared_ptr<LevelStream> m_levelSubscription;
};
