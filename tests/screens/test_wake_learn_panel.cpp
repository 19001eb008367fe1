/*
 * Drives the wake word panel in the settings screen inside a full application harness and checks
 * each outcome in the visible widgets, the settings in memory and the settings file. Some cases
 * start from prepared settings JSON or an empty speech server folder, while the others need the
 * virtual microphone and are skipped without it. Cases that set QL_WHISPER_DIR do so before
 * building their harness, because the variable outlives the test that set it. The microphone cases
 * depend on port 8188 and on the count of open recordings, so they cannot run alongside each
 * other.
 */
#include "app_harness.h"
#include "screens/wake_learn_panel.h"
#include "screens/wake_learn_state.h"
#include "virtual_mic.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

const QString missingInstallation =
    QStringLiteral("Voice backend not found — enrollment needs the whisper-server that ships with the app.");
// A permitted result of the first learning run, since the outcome depends on what the speech
// models make of the recording.
const QString nothingHeard =
    QStringLiteral("Nothing usable heard — try again, speaking clearly toward the mic.");

// The argument is pasted in as raw JSON, so it must be a complete object such as {"base.en":["tele
// prompter"]}; the final brace closes the surrounding settings object.
QByteArray settingsWithWakes(const char* wakes) {
    return QByteArray(
               R"({"skinIndex":0,"glideMs":190,"guideFraction":0.35,"language":"en-US","voiceCommands":true,)"
               R"("micDeviceId":null,"fontFamily":"Segoe UI","modelName":"base.en",)"
               R"("skippedUpdateVersion":null,"customWakes":)") +
           wakes + "}";
}

WakeLearnPanel* openPanel(AppHarness& harness) {
    harness.state().toSettings();
    return harness.screen<WakeLearnPanel>();
}

// Matches the caption exactly and also finds hidden buttons, so callers combine it with shows(). A
// button whose caption changes has to be looked up again under the new text.
QPushButton* button(WakeLearnPanel* panel, const QString& text) {
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Asks whether the widget would be visible once its window is, so the answer does not depend on
// the window being on screen. Null counts as not shown, which lets lookup results be passed in
// directly.
bool shows(QWidget* widget) {
    return widget && widget->isVisibleTo(widget->window());
}

// The "Wake word learned (…)" text when it is shown, with its tooltip.
std::pair<QString, QString> learnedText(WakeLearnPanel* panel) {
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->text().startsWith("Wake word learned") && shows(label))
            return {label->text(), label->parentWidget()->toolTip()};
    return {};
}

// A hidden or missing label gives the same empty string as a label without text.
QString status(WakeLearnPanel* panel) {
    auto* label = panel->findChild<QLabel*>("wakeStatus");
    return shows(label) ? label->text() : QString();
}

// The JSON text of the stored variants; "null" when there is no settings file.
QString storedWakes(AppHarness& harness) {
    const QByteArray bytes = harness.settingsFileContent();
    // With exceptions switched off, empty or malformed bytes give a discarded value, which is not
    // an object and so ends up as "null". The ordered type keeps the keys as they stand in the
    // file.
    const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return QString::fromStdString(json.is_object() ? json["customWakes"].dump() : "null");
}

} // namespace

class TestWakeLearnPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void countAndTooltip_data();
    void countAndTooltip();
    void clearRemovesEveryModel();
    void missingInstallationStoresNothing();
    void learnTwiceThroughTheMicrophone();
    void takenPortShowsTheStartError();
    void leavingWhileLearningEndsTheRecording();

private:
    // Empty when the microphone can be used, otherwise the text given as the reason for skipping.
    QString m_noMic;
    // Holds the spoken recording and deletes it on destruction, so it has to live as long as the
    // test object.
    QTemporaryDir m_temp;
    QString m_wakeWord;
};

// A missing microphone only skips the cases that need it, but a failure to produce the recording
// fails here and stops the whole run.
void TestWakeLearnPanel::initTestCase() {
    m_noMic = testing::startVirtualMic();
    m_wakeWord = m_temp.filePath("teleprompter.wav");
    QVERIFY(testing::speak("teleprompter", m_wakeWord));
}

// The count runs over all models: two variants for base.en and one for tiny.en give "3 variants",
// with one tooltip line per variant, prefixed by its model.
void TestWakeLearnPanel::countAndTooltip_data() {
    QTest::addColumn<QByteArray>("wakes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("nothing stored") << QByteArray("{}") << QString() << QString();
    QTest::newRow("one variant") << QByteArray(R"({"base.en":["tele prompter"]})")
                                 << "Wake word learned (1 variant)"
                                 << "base.en: \"tele prompter\"";
    QTest::newRow("three under two models")
        << QByteArray(R"({"base.en":["tele prompter","telly prompt her"],"tiny.en":["tell a prompter"]})")
        << "Wake word learned (3 variants)"
        << "base.en: \"tele prompter\"\nbase.en: \"telly prompt her\"\ntiny.en: \"tell a prompter\"";
}

void TestWakeLearnPanel::countAndTooltip() {
    QFETCH(QByteArray, wakes);
    QFETCH(QString, text);
    QFETCH(QString, tooltip);
    AppHarness harness({}, settingsWithWakes(wakes));
    WakeLearnPanel* panel = openPanel(harness);
    QCOMPARE(learnedText(panel), std::make_pair(text, tooltip));
    // Clear is offered exactly when there is something to clear, so the row with empty text
    // expects it hidden.
    QCOMPARE(shows(button(panel, "Clear")), !text.isEmpty());
    QVERIFY(shows(button(panel, "Learn my wake word")));
    QCOMPARE(status(panel), QString());
}

void TestWakeLearnPanel::clearRemovesEveryModel() {
    AppHarness harness({},
                       settingsWithWakes(R"({"base.en":["tele prompter"],"tiny.en":["tell a prompter"]})"));
    WakeLearnPanel* panel = openPanel(harness);
    QTest::mouseClick(button(panel, "Clear"), Qt::LeftButton);
    QTRY_COMPARE(status(panel), QStringLiteral("Learned variants cleared."));
    QVERIFY(harness.state().settingsStore().settings().customWakes.empty());
    // Polled because the file may be written after the status changes. "{}" also proves that a
    // file exists, as a missing one would read "null".
    QTRY_COMPARE(storedWakes(harness), "{}");
    QCOMPARE(learnedText(panel), std::make_pair(QString(), QString()));
    QVERIFY(!shows(button(panel, "Clear")));
}

void TestWakeLearnPanel::missingInstallationStoresNothing() {
    QTemporaryDir empty;
    qputenv("QL_WHISPER_DIR", empty.path().toUtf8());
    AppHarness harness;
    WakeLearnPanel* panel = openPanel(harness);
    QTest::mouseClick(button(panel, "Learn my wake word"), Qt::LeftButton);
    QTRY_COMPARE(status(panel), missingInstallation);
    QVERIFY(!panel->state().busy());
    QVERIFY(harness.state().settingsStore().settings().customWakes.empty());
    // Empty content means the failed attempt did not even write default settings.
    QVERIFY(harness.settingsFileContent().isEmpty());
    QCOMPARE(testing::openRecordings(), 0);
}

// espeak-ng says the wake word into the virtual microphone while the panel listens; the real
// speech server transcribes it with both models on port 8188.
void TestWakeLearnPanel::learnTwiceThroughTheMicrophone() {
    if (!m_noMic.isEmpty())
        QSKIP(qPrintable(m_noMic));
    qputenv("QL_WHISPER_DIR", testing::binary("whisper").toUtf8());
    AppHarness harness;
    WakeLearnPanel* panel = openPanel(harness);
    const WakeLearnPanelState& state = panel->state();
    QStringList statuses;
    std::unique_ptr<testing::MicPlayer> player;
    // Records each status once per run of repeats, so repeated signals do not disturb the later
    // comparison. Playback starts at the first "Listening" status, when the panel is ready to hear
    // it, and the check on player keeps it from starting twice.
    connect(&state, &WakeLearnPanelState::changed, panel, [&] {
        if (statuses.isEmpty() || statuses.last() != state.status())
            statuses.append(state.status());
        if (state.status().startsWith("Listening") && !player)
            player = std::make_unique<testing::MicPlayer>(m_wakeWord);
    });

    QTest::mouseClick(button(panel, "Learn my wake word"), Qt::LeftButton);
    // Looked up without waiting, so the caption must change and the button be disabled during the
    // click itself.
    QPushButton* learning = button(panel, "Learning…");
    QVERIFY(learning && !learning->isEnabled());
    QVERIFY(!shows(button(panel, "Clear")));
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 120000);
    // Only the first four are compared, because the closing status depends on what was recognised.
    QCOMPARE(statuses.mid(0, 4), QStringList({"Preparing…", "Listening… say \"teleprompter\" now",
                                              "Transcribing with base.en…", "Transcribing with tiny.en…"}));
    const QString first = state.status();
    qInfo().noquote() << "first learning:" << first << state.variantLines();
    const Settings& settings = harness.state().settingsStore().settings();
    if (first == nothingHeard) {
        QVERIFY(settings.customWakes.empty());
        return;
    }
    QVERIFY2(first.startsWith("Learned "), qPrintable(first));
    const int learned = state.variantCount();
    // One recording goes through two models, so at most one new variant can come from each.
    QVERIFY(learned >= 1 && learned <= 2);
    QCOMPARE(first, learned == 1 ? QString("Learned 1 variant.") : QString("Learned 2 variants."));
    // Each stored variant must have at least two words: "tele prompter" splits into 2 parts and
    // passes, "teleprompter" gives 1 and fails.
    for (const auto& [model, variants] : settings.customWakes)
        for (const QString& variant : variants)
            QVERIFY2(variant.split(' ').size() >= 2, qPrintable(variant));
    QTRY_COMPARE(storedWakes(harness), QString::fromStdString(settings.toJson()["customWakes"].dump()));
    QVERIFY(shows(button(panel, "Clear")));

    // The same recording again: nothing new to learn.
    player.reset();
    // Resetting the player above lets the signal handler play the recording again; otherwise the
    // second run would hear nothing.
    statuses.clear();
    QTest::mouseClick(button(panel, "Learn my wake word"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 120000);
    qInfo().noquote() << "second learning:" << state.status() << state.variantLines();
    QCOMPARE(state.status(), QStringLiteral("Already known — no new variants."));
    QCOMPARE(state.variantCount(), learned);
}

void TestWakeLearnPanel::takenPortShowsTheStartError() {
    if (!m_noMic.isEmpty())
        QSKIP(qPrintable(m_noMic));
    // Keeps the port occupied until the test ends, so the speech server cannot bind it.
    QTcpServer other;
    if (!other.listen(QHostAddress::LocalHost, 8188))
        QSKIP("port 8188 is in use by another program already");
    qputenv("QL_WHISPER_DIR", testing::binary("whisper").toUtf8());
    AppHarness harness;
    WakeLearnPanel* panel = openPanel(harness);
    QTest::mouseClick(button(panel, "Learn my wake word"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->state().busy(), 60000);
    // The server gives up on the taken port while it starts: one of the two start errors for a
    // server that exits, depending on whether it was seen running first.
    const QString shown = status(panel);
    QVERIFY2((shown.startsWith("whisper-server exited immediately (code ") &&
              shown.endsWith("— is port 8188 already bound by another instance?")) ||
                 shown == "whisper-server exited during startup",
             qPrintable(shown));
    QVERIFY(harness.state().settingsStore().settings().customWakes.empty());
}

void TestWakeLearnPanel::leavingWhileLearningEndsTheRecording() {
    if (!m_noMic.isEmpty())
        QSKIP(qPrintable(m_noMic));
    qputenv("QL_WHISPER_DIR", testing::binary("whisper").toUtf8());
    AppHarness harness;
    WakeLearnPanel* panel = openPanel(harness);
    QTest::mouseClick(button(panel, "Learn my wake word"), Qt::LeftButton);
    // Waits for the recording to be open, so that leaving the screen really interrupts it.
    QTRY_COMPARE(testing::openRecordings(), 1);
    harness.state().toLibrary();
    AppHarness::settle();
    QTRY_COMPARE_WITH_TIMEOUT(testing::openRecordings(), 0, 1000);
    // The abandoned enrollment starts no server and stores nothing.
    QTest::qWait(4000);
    // Listening succeeds only if nothing else holds the port, so after the wait above it shows
    // that no server was left running there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 8188));
    QVERIFY(harness.state().settingsStore().settings().customWakes.empty());
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestWakeLearnPanel)
#include "test_wake_learn_panel.moc"
