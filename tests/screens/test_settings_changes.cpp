#include "app_harness.h"
#include "prompter/prompter.h"
#include "screens/mic_test_state.h"
#include "screens/settings_controls.h"
#include "screens/settings_screen.h"
#include "screens/wake_learn_state.h"

#include <QComboBox>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::ordered_json;

namespace {

// One way the user changes a setting, on the settings screen already shown.
using Change = std::function<void(AppHarness&, SettingsScreen&)>;

// Settings with one learned wake-word variant, so that clearing them is a change.
const QByteArray learnedWake =
    R"({"skinIndex":0,"glideMs":190,"guideFraction":0.35,"language":"en-US","voiceCommands":true,)"
    R"("micDeviceId":null,"fontFamily":"Segoe UI","modelName":"base.en","skippedUpdateVersion":null,)"
    R"("customWakes":{"base.en":["tele prompter"]}})";

// The JSON text of key in the live settings.
QString live(AppHarness& harness, const QString& key) {
    return QString::fromStdString(
        harness.state().settingsStore().settings().toJson()[key.toStdString()].dump());
}

// The JSON text stored under key in the settings file; "null" when the file or key is missing.
QString stored(AppHarness& harness, const QString& key) {
    const QByteArray bytes = harness.settingsFileContent();
    const auto json = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    const std::string name = key.toStdString();
    return QString::fromStdString(json.is_object() && json.contains(name) ? json[name].dump() : "null");
}

} // namespace

Q_DECLARE_METATYPE(Change)

// Every place that changes a setting goes through the settings store's one door: the live
// settings hold the change when AppState's listeners are told, and the file holds it after.
class TestSettingsChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aChangeReachesTheListenersAndTheFile_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("json");
        QTest::newRow("settings screen: a switch") << Change([](AppHarness&, SettingsScreen& screen) {
            QTest::mouseClick(screen.findChild<settings_ui::ToggleSwitch*>("showTime"), Qt::LeftButton);
        }) << "showTime"
                                                   << "true";
        QTest::newRow("settings screen: a drop-down") << Change([](AppHarness&, SettingsScreen& screen) {
            auto* model = screen.findChild<QComboBox*>("model");
            const int index = model->findData(QStringLiteral("tiny.en"));
            model->setCurrentIndex(index);
            Q_EMIT model->activated(index);
        }) << "modelName"
                                                      << "\"tiny.en\"";
        // Choosing a device once reached the file but none of AppState's listeners.
        QTest::newRow("microphone test: the device") << Change([](AppHarness&, SettingsScreen& screen) {
            screen.findChild<MicTestPanelState*>()->chooseDevice(QStringLiteral("usb-7"));
        }) << "micDeviceId"
                                                     << "\"usb-7\"";
        QTest::newRow("wake-word learning: clear") << Change([](AppHarness&, SettingsScreen& screen) {
            screen.findChild<WakeLearnPanelState*>()->clear();
        }) << "customWakes"
                                                   << "{}";
        QTest::newRow("prompter: the steady rate") << Change([](AppHarness& harness, SettingsScreen&) {
            harness.state().settingsStore().settings().withoutVoice = Settings::WithoutVoice::steadyScroll;
            harness.state().openEditor(harness.addScript("Rate", "One two three four."));
            harness.state().startPrompting();
            harness.state().prompter()->act(PrompterAction::rateUp);
        }) << "steadyWpm"
                                                   << "150";
        QTest::newRow("skin keys") << Change([](AppHarness& harness, SettingsScreen&) {
            harness.state().setSkin(4);
        }) << "skinIndex"
                                   << "4";
    }
    void aChangeReachesTheListenersAndTheFile() {
        QFETCH(Change, change);
        QFETCH(QString, key);
        QFETCH(QString, json);
        AppHarness harness({}, learnedWake);
        harness.state().toSettings();
        SettingsScreen* screen = harness.screen<SettingsScreen>();
        QVERIFY(screen);
        QStringList told;
        // Held by the window, so that a row may leave the settings screen.
        connect(&harness.state(), &AppState::changed, &harness.app(),
                [&] { told.append(live(harness, key)); });

        change(harness, *screen);
        QVERIFY2(told.contains(json), qPrintable(told.join(u", ")));
        QTRY_COMPARE(stored(harness, key), json);
        QVERIFY(harness.unhandledErrors().isEmpty());
    }
};

QTEST_MAIN(TestSettingsChanges)
#include "test_settings_changes.moc"
