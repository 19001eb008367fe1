/*
 * Checks the microphone test panel at three depths: the plain arithmetic in mic_levels,
 * MicTestPanelState on a fake microphone, and the whole screen inside AppHarness with a virtual
 * microphone. initTestCase starts the virtual microphone once and keeps the answer in m_noMic, and
 * the last three tests skip themselves when that is not empty. Two of those compare the number of
 * open recordings with exact values, so they bring it back to zero before they end.
 */
#include "app_harness.h"
#include "fake_mic.h"
#include "models/settings.h"
#include "screens/mic_levels.h"
#include "screens/mic_test_panel.h"
#include "screens/mic_test_state.h"
#include "screens/settings_screen.h"
#include "virtual_mic.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

using settings_ui::LevelMeter;
using settings_ui::StatusLight;

namespace {

MicTestPanel* openPanel(AppHarness& harness) {
    harness.state().toSettings();
    return harness.screen<MicTestPanel>();
}

// Matches on the caption because the same button is looked up both before and during a test, when
// its text differs. Returns null if neither caption is present, and callers use the result
// unchecked.
QPushButton* testButton(MicTestPanel* panel) {
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == "Start mic test" || button->text() == "Stop test")
            return button;
    return nullptr;
}

// The order is that of findChildren, and the tests rely on it matching the lights column: signal
// detected first.
QList<bool> lit(MicTestPanel* panel) {
    QList<bool> lights;
    for (StatusLight* light : panel->findChildren<StatusLight*>())
        lights.append(light->isLit());
    return lights;
}

// Returns the value as JSON text, so a stored id keeps its quotes and a stored null reads as null.
// Parsing does not throw: unreadable content yields an empty array, which lets QTRY_COMPARE keep
// polling until the file has been written.
QByteArray storedDevice(AppHarness& harness) {
    const QByteArray bytes = harness.settingsFileContent();
    const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return json.is_object() ? QByteArray::fromStdString(json["micDeviceId"].dump()) : QByteArray();
}

} // namespace

class TestMicTestPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void meterAndLights_data();
    void meterAndLights();
    void peakMarkerStaysOnTheBar();
    void refusedMicrophoneShowsWhy();
    void failedListingShowsWhy();
    void deviceChoiceStoresNoneForTheSystemDefault();
    void levelTestThroughTheMicrophone();
    void captureTakingOverEndsTheTest();

private:
    // Reason the virtual microphone cannot be used, shown as the skip message; empty when it can.
    QString m_noMic;
    QTemporaryDir m_temp;
};

void TestMicTestPanel::initTestCase() {
    m_noMic = testing::startVirtualMic();
}

// The expected fraction is (db + 60) / 60 held at 0 from below, so -40 gives 20/60 and -80 gives 0
// rather than a negative width.
void TestMicTestPanel::meterAndLights_data() {
    QTest::addColumn<double>("db");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("red");
    QTest::addColumn<QList<bool>>("lights"); // signal detected, level healthy, not clipping
    using L = QList<bool>;
    QTest::newRow("-80: empty, nothing lit") << -80.0 << 0.0 << false << L{false, false, false};
    QTest::newRow("-60: empty") << -60.0 << 0.0 << false << L{false, false, false};
    // The bar already shows 5/60 here while every light is dark: without a signal, even the not
    // clipping light stays off.
    QTest::newRow("-55: no signal yet") << -55.0 << 5 / 60.0 << false << L{false, false, false};
    QTest::newRow("-40: quiet") << -40.0 << 1 / 3.0 << false << L{true, false, true};
    QTest::newRow("-30: half full") << -30.0 << 0.5 << false << L{true, true, true};
    QTest::newRow("-20: all three") << -20.0 << 2 / 3.0 << false << L{true, true, true};
    QTest::newRow("-6: still healthy") << -6.0 << 0.9 << false << L{true, true, true};
    // The bar turns red somewhere above 0.9 and up to 56/60, well before clipping: the third light
    // goes out only between -2 and -1.
    QTest::newRow("-4: red, too loud") << -4.0 << 56 / 60.0 << true << L{true, false, true};
    QTest::newRow("-2: still not clipping") << -2.0 << 58 / 60.0 << true << L{true, false, true};
    QTest::newRow("-1: clipping") << -1.0 << 59 / 60.0 << true << L{true, false, false};
    QTest::newRow("0: full") << 0.0 << 1.0 << true << L{true, false, false};
}

void TestMicTestPanel::meterAndLights() {
    QFETCH(double, db);
    QFETCH(double, fraction);
    QFETCH(bool, red);
    QFETCH(QList<bool>, lights);
    // Compared with a tolerance because fractions such as 1/3 have no exact binary form.
    QVERIFY(qAbs(mic_levels::meterFraction(db) - fraction) < 1e-12);
    QCOMPARE(mic_levels::meterIsHot(mic_levels::meterFraction(db)), red);
    const mic_levels::Lights judged = mic_levels::lightsFor(db);
    QCOMPARE(QList<bool>({judged.signalDetected, judged.levelHealthy, judged.notClipping}), lights);
}

// At full level the left edge is 298 of 300, leaving 2 units for the marker inside the bar; at -30
// it is 149, half of 298.
void TestMicTestPanel::peakMarkerStaysOnTheBar() {
    QCOMPARE(mic_levels::peakMarkerLeft(-80, 300), 0.0);
    QCOMPARE(mic_levels::peakMarkerLeft(-30, 300), 149.0);
    QCOMPARE(mic_levels::peakMarkerLeft(0, 300), 298.0);
}

void TestMicTestPanel::refusedMicrophoneShowsWhy() {
    testing::TemporaryHome home;
    auto store = testing::await(SettingsStore::load());
    testing::FakeMic mic;
    mic.permitted = false;
    // The state is declared after the microphone and the store it is given, so it is destroyed
    // before them.
    MicTestPanelState state(mic, *store);
    state.startTest();
    // Checked without running the event loop, so a refusal has to be reported before startTest
    // returns.
    QVERIFY(!state.testing());
    QCOMPARE(state.testError(), MicPermissionException::message());
    QCOMPARE(mic.levelCancels, 1); // the failed recording is not left open
    QVERIFY(!state.meterShown());
}

void TestMicTestPanel::failedListingShowsWhy() {
    testing::TemporaryHome home;
    auto store = testing::await(SettingsStore::load());
    testing::FakeMic mic;
    mic.listError = QStringLiteral("the sound server is not running");
    MicTestPanelState state(mic, *store);
    state.listDevices();
    // The listing may fail later than the call, hence the polling; afterwards there must be no
    // device list at all.
    QTRY_COMPARE(state.deviceError(), QStringLiteral("the sound server is not running"));
    QVERIFY(!state.devices());
}

void TestMicTestPanel::deviceChoiceStoresNoneForTheSystemDefault() {
    if (!m_noMic.isEmpty())
        QSKIP(qPrintable(m_noMic));
    AppHarness harness;
    MicTestPanel* panel = openPanel(harness);
    auto* devices = panel->findChild<QComboBox*>("inputDevice");
    QTRY_VERIFY(devices->isVisibleTo(panel));
    QCOMPARE(devices->itemText(0), MicTestPanel::systemDefaultText());
    QCOMPARE(devices->currentIndex(), 0);
    const int virtualMic = devices->findData(testing::virtualMicId());
    // findData returns -1 for a missing entry and index 0 is the system default, so this rules out
    // both.
    QVERIFY(virtualMic > 0);

    devices->setCurrentIndex(virtualMic);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // by hand.
    Q_EMIT devices->activated(virtualMic);
    // The setting in memory must change at once, while the file is polled because it may be
    // written later.
    QCOMPARE(harness.state().settingsStore().settings().micDeviceId, testing::virtualMicId());
    QTRY_COMPARE(storedDevice(harness), QByteArray("\"quillory_mic\""));

    devices->setCurrentIndex(0);
    Q_EMIT devices->activated(0);
    QCOMPARE(harness.state().settingsStore().settings().micDeviceId, std::nullopt);
    QTRY_COMPARE(storedDevice(harness), QByteArray("null"));
}

void TestMicTestPanel::levelTestThroughTheMicrophone() {
    if (!m_noMic.isEmpty())
        QSKIP(qPrintable(m_noMic));
    const QString speech = m_temp.filePath("speech.wav");
    QVERIFY(testing::speak("Read a sentence aloud at your presenting volume.", speech));
    AppHarness harness;
    MicTestPanel* panel = openPanel(harness);
    const MicTestPanelState& state = panel->state();
    auto* meter = panel->findChild<LevelMeter*>();
    QVERIFY(!meter->isVisibleTo(panel));

    QTest::mouseClick(testButton(panel), Qt::LeftButton);
    QVERIFY(state.testing());
    QCOMPARE(testButton(panel)->text(), QStringLiteral("Stop test"));
    QVERIFY(meter->isVisibleTo(panel));
    {
        testing::MicPlayer player(speech);
        QTRY_VERIFY_WITH_TIMEOUT(state.peakDb() > -35, 10000);
        // Waits for playback to end before the peak in the meter is compared with the one in the
        // state.
        QVERIFY(player.finished(10000));
    }
    QCOMPARE(meter->peakDb(), state.peakDb());
    QCOMPARE(lit(panel).first(), true);
    QCOMPARE(testing::openRecordings(), 1);

    QTest::mouseClick(testButton(panel), Qt::LeftButton);
    QVERIFY(!state.testing());
    QCOMPARE(testButton(panel)->text(), QStringLiteral("Start mic test"));
    // The state stops at once, but the recording may take a moment to close.
    QTRY_COMPARE(testing::openRecordings(), 0);
    // The last test stays on show until the next one starts.
    const double peak = state.peakDb();
    QVERIFY(meter->isVisibleTo(panel));
    QCOMPARE(meter->peakDb(), peak);
    QTest::mouseClick(testButton(panel), Qt::LeftButton);
    // A new start clears the old peak immediately, before any new sound is measured.
    QCOMPARE(state.peakDb(), mic_levels::floorDb);
    QCOMPARE(lit(panel), QList<bool>({false, false, false}));
    QTRY_COMPARE(testing::openRecordings(), 1);

    // Leaving the screen during a test ends the recording.
    harness.state().toLibrary();
    AppHarness::settle();
    QTRY_COMPARE(testing::openRecordings(), 0);
}

void TestMicTestPanel::captureTakingOverEndsTheTest() {
    if (!m_noMic.isEmpty())
        QSKIP(qPrintable(m_noMic));
    AppHarness harness;
    MicTestPanel* panel = openPanel(harness);
    QTest::mouseClick(testButton(panel), Qt::LeftButton);
    // The test's own recording must be open first, otherwise there would be nothing for the
    // capture to take over.
    QTRY_COMPARE(testing::openRecordings(), 1);

    // What the prompter does when it starts: one capture, and the test gives way to it.
    const std::shared_ptr<PcmStream> audio = testing::await(harness.state().mic().capturePcm(std::nullopt));
    QByteArray captured;
    audio->listen({[&](const QByteArray& chunk) { captured += chunk; }, {}, {}});
    QTRY_VERIFY(!panel->state().testing());
    QCOMPARE(testButton(panel)->text(), QStringLiteral("Start mic test"));
    harness.state().toLibrary();
    AppHarness::settle();
    // A fixed wait, since polling cannot show that nothing happens: it gives a late cleanup of the
    // panel time to close the capture by mistake.
    QTest::qWait(300);
    QCOMPARE(testing::openRecordings(), 1);
    QVERIFY(audio->isOpen());
    // Drops what arrived earlier, so the next check passes only if sound still flows after the
    // screen was left.
    captured.clear();
    QTRY_VERIFY(!captured.isEmpty());
    audio->cancel();
    QTRY_COMPARE(testing::openRecordings(), 0);
}

QTEST_MAIN(TestMicTestPanel)
#include "test_mic_test_panel.moc"
