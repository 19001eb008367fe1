/*
 * Tests RecordMicSource on a fake recorder, without a sound device. Each test hands the recorder
 * over to the source but keeps a reference to it, through which it feeds sound and reads what the
 * source asked for. The tests cover the choice of device and format, refused access, and the point
 * at which a recording starts and stops. Starting and stopping may pass through the event loop, so
 * some checks wait for their condition.
 */
#include "audio/mic_source.h"
#include "test_support.h"

#include <QTest>

namespace {

// A recorder that records what it was asked; its streams are fed by the test.
class FakeRecorder : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override {
        const bool answer = permitted;
        co_return answer;
    }
    QCoro::Task<QList<InputDeviceInfo>> listInputDevices() override {
        // Counted so that a test can show that the devices are not listed when access is refused.
        ++listings;
        const QList<InputDeviceInfo> listed = devices; // g++ 12 moves from a member named in co_return
        co_return listed;
    }
    QCoro::Task<std::shared_ptr<PcmStream>> startStream(RecordConfig config) override {
        configs.append(config);
        recording = true;
        pcm = std::make_shared<PcmStream>();
        // Cancelling ends the recording without adding to stops, which counts only calls of
        // stop(). The callback holds a bare this, so the stream must not be cancelled after the
        // fake is gone.
        pcm->setOnCancel([this] { recording = false; });
        // The fake and the caller share one stream: what a test adds to pcm reaches whoever
        // listens to the returned pointer.
        std::shared_ptr<PcmStream> started = pcm;
        co_return started;
    }
    std::shared_ptr<LevelStream> amplitudeChanges(std::chrono::milliseconds interval) override {
        amplitudeInterval = interval;
        amplitude = std::make_shared<LevelStream>();
        return amplitude;
    }
    QCoro::Task<bool> isRecording() override {
        const bool answer = recording;
        co_return answer;
    }
    QCoro::Task<> stop() override {
        // Counts even when nothing is recording, so that a needless call by the source shows up.
        ++stops;
        recording = false;
        co_return;
    }

    bool permitted = true;
    bool recording = false;
    int listings = 0;
    int stops = 0;
    QList<InputDeviceInfo> devices{{"usb-1", "USB microphone"}, {"builtin", "Built-in microphone"}};
    // One entry for each startStream call, in order; an empty list means that no recording was
    // ever started.
    QList<RecordConfig> configs;
    std::shared_ptr<PcmStream> pcm;
    // Null until the source asks for levels, which a test can wait for.
    std::shared_ptr<LevelStream> amplitude;
    std::chrono::milliseconds amplitudeInterval{0};
};

} // namespace

class MicSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capturesWithTheChosenDevice_data();
    void capturesWithTheChosenDevice();
    void refusedAccess();
    void levelsFollowTheRecordingAndStopIt();
    void stopWithNothingRecording();
};

void MicSourceTest::capturesWithTheChosenDevice_data() {
    QTest::addColumn<std::optional<QString>>("asked");
    QTest::addColumn<std::optional<QString>>("used");
    QTest::newRow("none: the default input") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("listed device") << std::optional<QString>("builtin") << std::optional<QString>("builtin");
    // "usb-2" is not among the fake's devices, so the source is expected to drop the id and record
    // from the default input instead of failing.
    QTest::newRow("unplugged device: the default input")
        << std::optional<QString>("usb-2") << std::optional<QString>();
}

void MicSourceTest::capturesWithTheChosenDevice() {
    QFETCH(std::optional<QString>, asked);
    QFETCH(std::optional<QString>, used);
    auto recorder = std::make_unique<FakeRecorder>();
    // Moving the unique_ptr leaves the recorder where it is, so this reference stays valid as long
    // as the source owns it.
    FakeRecorder& fake = *recorder;
    RecordMicSource source(std::move(recorder));
    const std::shared_ptr<PcmStream> stream = testing::await(source.capturePcm(asked));
    QCOMPARE(fake.configs.size(), 1);
    const RecordConfig& config = fake.configs.first();
    QCOMPARE(config.deviceId, used);
    QCOMPARE(config.sampleRate, 16000);
    QCOMPARE(config.numChannels, 1);
    QCOMPARE(config.bitRate, 128000);
    // The sound must be captured unprocessed, so none of the three filters may be asked for.
    QVERIFY(!config.autoGain && !config.echoCancel && !config.noiseSuppress);
    QByteArray received;
    stream->listen({[&](const QByteArray& chunk) { received += chunk; }, {}, {}});
    // The chunk is compared right after add() without waiting, so it has to be delivered within
    // that call and unchanged.
    fake.pcm->add("\x01\x02");
    QCOMPARE(received, QByteArray("\x01\x02"));
}

void MicSourceTest::refusedAccess() {
    auto recorder = std::make_unique<FakeRecorder>();
    FakeRecorder& fake = *recorder;
    fake.permitted = false;
    RecordMicSource source(std::move(recorder));
    QVERIFY_THROWS_EXCEPTION(MicPermissionException, testing::await(source.capturePcm("builtin")));
    // Permission comes first: even with a device named, a refusal ends the call before the list is
    // read.
    QCOMPARE(fake.listings, 0);

    // Unlike capturePcm, levels() returns a stream even when access is refused; the refusal
    // reaches the listener as an error, possibly later, hence the wait below.
    const std::shared_ptr<LevelStream> levels = source.levels(std::nullopt);
    QStringList errors;
    int readings = 0;
    levels->listen({[&](double) { ++readings; },
                    [&](std::exception_ptr error) {
                        try {
                            std::rethrow_exception(error);
                        } catch (const MicPermissionException& refused) {
                            errors.append(refused.what());
                        }
                    },
                    {}});
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), QString("Microphone access denied. Allow microphone access in Windows Privacy "
                                     "settings, then try again."));
    QCOMPARE(readings, 0);
    // Covers both calls above: neither may have started a recording.
    QVERIFY(fake.configs.isEmpty());
}

void MicSourceTest::levelsFollowTheRecordingAndStopIt() {
    auto recorder = std::make_unique<FakeRecorder>();
    FakeRecorder& fake = *recorder;
    RecordMicSource source(std::move(recorder));
    const std::shared_ptr<LevelStream> levels = source.levels("usb-1");
    QVERIFY(fake.configs.isEmpty()); // nothing starts before someone listens
    QList<double> readings;
    levels->listen({[&](double level) { readings.append(level); }, {}, {}});
    QTRY_VERIFY(fake.amplitude);
    QCOMPARE(fake.amplitudeInterval, std::chrono::milliseconds(80));
    // The level test records 44.1 kHz stereo, while capturePcm uses 16 kHz mono.
    QCOMPARE(fake.configs.first().sampleRate, 44100);
    QCOMPARE(fake.configs.first().numChannels, 2);
    QCOMPARE(fake.configs.first().deviceId, std::optional<QString>("usb-1"));
    fake.amplitude->add(-12.5);
    fake.pcm->add(QByteArray(64, '\0')); // discarded, keeps the recording running
    QCOMPARE(readings, QList<double>({-12.5}));

    // Both of the recorder's streams must be closed as soon as cancel() returns, while the stop()
    // of the recorder may follow later and is waited for.
    levels->cancel();
    QVERIFY(!fake.amplitude->isOpen());
    QVERIFY(!fake.pcm->isOpen());
    QTRY_COMPARE(fake.stops, 1);
    testing::await(source.stop()); // nothing is recording any more
    QCOMPARE(fake.stops, 1);
}

void MicSourceTest::stopWithNothingRecording() {
    auto recorder = std::make_unique<FakeRecorder>();
    FakeRecorder& fake = *recorder;
    RecordMicSource source(std::move(recorder));
    testing::await(source.stop());
    // With nothing recording, the source must not pass the stop on to the recorder; after the
    // capture below it must do so exactly once.
    QCOMPARE(fake.stops, 0);
    testing::await(source.capturePcm(std::nullopt));
    testing::await(source.stop());
    QCOMPARE(fake.stops, 1);
}

QTEST_GUILESS_MAIN(MicSourceTest)
#include "test_mic_source.moc"
