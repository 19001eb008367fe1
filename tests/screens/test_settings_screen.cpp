/*
 * Drives the settings screen with clicks, wheel events and direct widget calls, then compares what
 * the screen shows with the live settings and with the settings file. A test builds an AppHarness,
 * opens the screen through openSettings() and finds its controls by type and object name. The
 * helpers below stand in for user gestures or read back one piece of state. A change is expected
 * in the live settings at once but in the file only later, so file checks after a change poll with
 * QTRY_COMPARE. Where nothing may be written, the tests compare the whole file content instead.
 */
#include "app_harness.h"
#include "remote/remote_server.h"
#include "screens/message_bar.h"
#include "screens/settings_controls.h"
#include "screens/settings_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;
using settings_ui::SkinChoice;
using settings_ui::SliderRow;
using settings_ui::ToggleSwitch;

namespace {

// Asks AppState for the settings screen first, because harness.screen() is only queried for a
// screen that is already showing. showsTheDefaults() checks the pointer for null; the other tests
// use it directly.
SettingsScreen* openSettings(AppHarness& harness) {
    harness.state().toSettings();
    return harness.screen<SettingsScreen>();
}

// The JSON text stored under key in the settings file; "null" when the file or key is missing.
QString stored(AppHarness& harness, const char* key) {
    const QByteArray bytes = harness.settingsFileContent();
    // With exceptions turned off, an empty or half-written file parses to a discarded value, which
    // is not an object. It then reads as "null", and a polling caller simply tries again.
    const auto json = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // The contains() test has to come first: json is const, and indexing a const object with a
    // missing key is undefined. A key whose stored value is JSON null gives the same "null" text
    // as a missing key.
    return QString::fromStdString(json.is_object() && json.contains(key) ? json[key].dump() : "null");
}

// Gives one flag per skin tile in the order findChildren() returns them. The tests treat that
// position as the skin index, so tiles must be created in skin order.
QList<bool> selectedTiles(SettingsScreen* screen) {
    QList<bool> selected;
    for (SkinChoice* tile : screen->findChildren<SkinChoice*>())
        selected.append(tile->isSelected());
    return selected;
}

QWidget* wakeLearning(SettingsScreen* screen) {
    return screen->findChild<QWidget*>(QStringLiteral("wakeLearning"));
}

// isVisibleTo() asks whether the widget would be visible if its window were, so the answer depends
// on hidden parents inside the window and not on the window itself. A null widget counts as not
// shown.
bool shows(QWidget* widget) {
    return widget && widget->isVisibleTo(widget->window());
}

QLabel* remoteApiCode(SettingsScreen* screen) {
    return screen->findChild<QLabel*>("remoteApiCode");
}

// Picks an entry of a drop-down as the user does.
void pick(QComboBox* box, const QString& shown) {
    // The match is exact and case-sensitive, so callers pass the entry's full label, including any
    // note after the dash.
    const int index = box->findText(shown);
    // A missing entry fails the test but returns only from this helper; the caller carries on with
    // its next line.
    QVERIFY2(index >= 0, qPrintable(shown));
    box->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the signal is sent by hand.
    Q_EMIT box->activated(index);
}

// Drags a slider row's handle to a value.
void drag(SliderRow* row, double fraction) {
    // The fraction runs from 0 at the left end to 1 at the slider's maximum, and is rounded to the
    // nearest whole position. The positions must be fine enough for the guide row's 0.81225 to
    // come back as 0.4249 within the 1e-9 that the test allows.
    QSlider* slider = row->slider();
    slider->setValue(int(std::lround(fraction * slider->maximum())));
}

} // namespace

// Qt Test runs the private slots in the order declared here. Every test builds its own AppHarness,
// and the expected values assume default settings unless the test passes in a file of its own.
class TestSettingsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheDefaults();
    // The _data suffix ties this slot to the test of the same name: it supplies the rows and is
    // not run as a test itself.
    void eachControlWritesItsSettingAndTheFile_data();
    void eachControlWritesItsSettingAndTheFile();
    void voiceCommandsOffHidesWakeLearning();
    void remoteSwitchShowsTheAddressWithItsCode();
    void handEditedValuesAreShownAndLeftAlone();
    void wheelOverAControlLeavesItsSetting();
    void wheelOverAnyControlScrollsThePage();
    void readingRateIsTheSteadyScrollsOnly();
    void languageWithoutItsModelIsSaid();
    void backToLibrary();
    void checkForUpdatesAnswersOnTheScreen();
    void contactSupportOpensTheReportDialog();
};

// Starts without any settings content, so the values compared are the built-in defaults as the
// controls word them: a guide fraction of 0.35, for example, reads "35% from top".
void TestSettingsScreen::showsTheDefaults() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    QVERIFY(screen);
    QCOMPARE(selectedTiles(screen), QList<bool>({true, false, false, false, false, false}));
    QCOMPARE(screen->findChildren<SkinChoice*>().first()->skin().name, QStringLiteral("Classic"));
    QCOMPARE(screen->findChild<QComboBox*>("font")->currentText(), QStringLiteral("Segoe UI (default)"));
    QCOMPARE(screen->findChild<SliderRow*>("glide")->shownValue(), QStringLiteral("190 ms"));
    QCOMPARE(screen->findChild<SliderRow*>("guide")->shownValue(), QStringLiteral("35% from top"));
    QCOMPARE(screen->findChild<QComboBox*>("model")->currentText(),
             QStringLiteral("base.en — accurate (default)"));
    QCOMPARE(screen->findChild<QComboBox*>("language")->currentText(), QStringLiteral("English (US)"));
    QVERIFY(!screen->findChild<ToggleSwitch*>("showTime")->isChecked());
    QCOMPARE(screen->findChild<QComboBox*>("countdown")->currentText(), QStringLiteral("Off"));
    QCOMPARE(screen->findChild<QComboBox*>("withoutVoice")->currentText(),
             QStringLiteral("Simulated reader"));
    QCOMPARE(screen->findChild<QSpinBox*>("steadyWpm")->text(), QStringLiteral("140 words per minute"));
    QVERIFY(screen->findChild<ToggleSwitch*>("voiceCommands")->isChecked());
    QVERIFY(shows(wakeLearning(screen)));

    // Compares the titles as an ordered list, so moving, adding or renaming a section fails here
    // as well as removing one.
    QStringList sections;
    for (auto* section : screen->findChildren<settings_ui::Section*>())
        sections.append(section->title());
    QCOMPARE(sections, QStringList({"Appearance", "Prompting", "Voice", "Microphone", "Remote control",
                                    "Updates", "Privacy", "Support"}));
    QVERIFY(!screen->findChild<ToggleSwitch*>("remoteControl")->isChecked());
    QVERIFY(!shows(screen->findChild<QLabel*>("remoteAddress")));
    // The version label is looked for by its whole text among all labels, so this string has to
    // change together with the version number.
    bool versionShown = false;
    for (QLabel* label : screen->findChildren<QLabel*>())
        versionShown = versionShown || label->text() == QStringLiteral("Version 0.1.7 (production)");
    QVERIFY(versionShown);
    QCOMPARE(screen->checkForUpdatesButton()->text(), QStringLiteral("Check for updates"));
    QVERIFY(screen->checkForUpdatesButton()->isEnabled());
    QVERIFY(screen->contactSupportEntry()->isEnabled());
    // Showing the screen writes nothing.
    QVERIFY(harness.settingsFileContent().isEmpty());
}

// The control column is an object name, except for "skin", which selects a tile by position. The
// meaning of input depends on the control: a tile index, a slider fraction, a number of spin box
// steps or a drop-down label; switches need none. An empty shown column skips the check of the
// displayed text.
void TestSettingsScreen::eachControlWritesItsSettingAndTheFile_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("shown");
    // Tiles count from 0, so the fourth tile is input 3 and is stored as skinIndex 3.
    QTest::newRow("skin tile 4") << "skin" << QVariant(3) << "skinIndex"
                                 << "3"
                                 << "";
    // The label and the stored value differ: the drop-down shows "Georgia (serif)", but only the
    // family name goes into the settings. The model and language rows check the same split.
    QTest::newRow("font") << "font" << QVariant("Georgia (serif)") << "fontFamily"
                          << "\"Georgia\""
                          << "Georgia (serif)";
    // 249.6 ms sits at 0.68 of the 100…320 range.
    QTest::newRow("glide rounded") << "glide" << QVariant(0.68) << "glideMs"
                                   << "250"
                                   << "250 ms";
    // 0.4249 sits at 0.81225 of the 0.1…0.5 range.
    QTest::newRow("guide unrounded") << "guide" << QVariant(0.81225) << "guideFraction"
                                     << "0.4249"
                                     << "42% from top";
    QTest::newRow("model") << "model" << QVariant("tiny.en — fastest, tracks fast readers") << "modelName"
                           << "\"tiny.en\""
                           << "tiny.en — fastest, tracks fast readers";
    QTest::newRow("language") << "language" << QVariant("Deutsch") << "language"
                              << "\"de-DE\""
                              << "Deutsch";
    // A click flips the switch, so the expected value is the opposite of the default: voice
    // commands start on and end as false, while show time starts off and ends as true.
    QTest::newRow("voice commands") << "voiceCommands" << QVariant() << "voiceCommands"
                                    << "false"
                                    << "";
    QTest::newRow("show time") << "showTime" << QVariant() << "showTime"
                               << "true"
                               << "";
    QTest::newRow("countdown") << "countdown" << QVariant("3 s") << "countdownSeconds"
                               << "3"
                               << "3 s";
    QTest::newRow("without voice") << "withoutVoice" << QVariant("Steady scroll at a reading rate")
                                   << "withoutVoice"
                                   << "\"steady\""
                                   << "Steady scroll at a reading rate";
    // Two steps up from 140.
    QTest::newRow("reading rate") << "steadyWpm" << QVariant(2) << "steadyWpm"
                                  << "160"
                                  << "160 words per minute";
}

// Operates one control per row and follows the change through the notification, the live settings,
// the file and the control's own text.
void TestSettingsScreen::eachControlWritesItsSettingAndTheFile() {
    QFETCH(QString, control);
    QFETCH(QVariant, input);
    QFETCH(QString, key);
    QFETCH(QString, json);
    QFETCH(QString, shown);
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    // Counts notifications from here on, after the screen has opened, so that only the control's
    // own change is counted. With screen as the context object, the connection ends when the
    // screen is destroyed.
    int notified = 0;
    connect(&harness.state(), &AppState::changed, screen, [&] { ++notified; });

    QString nowShown;
    if (control == "skin") {
        QTest::mouseClick(screen->findChildren<SkinChoice*>().at(input.toInt()), Qt::LeftButton);
    } else if (auto* toggle = screen->findChild<ToggleSwitch*>(control)) {
        QTest::mouseClick(toggle, Qt::LeftButton);
    } else if (auto* spin = screen->findChild<QSpinBox*>(control)) {
        spin->stepBy(input.toInt());
        nowShown = spin->text();
    } else if (auto* row = screen->findChild<SliderRow*>(control)) {
        drag(row, input.toDouble());
        nowShown = row->shownValue();
    } else {
        auto* box = screen->findChild<QComboBox*>(control);
        pick(box, input.toString());
        nowShown = box->currentText();
    }
    // Exactly one notification is allowed, and it must have arrived already, as nothing here
    // waits. For drop-downs this also means that the index change and the activated() signal from
    // pick() together count as one change.
    QCOMPARE(notified, 1);
    const ordered_json expected = ordered_json::parse(json.toStdString());
    const auto live = harness.state().settingsStore().settings().toJson()[key.toStdString()];
    // Only the guide row expects a fraction, and its value comes out of slider arithmetic, so it
    // is compared with a tolerance. The other rows compare exact JSON text, where 250 and 250.0
    // would differ.
    if (expected.is_number_float())
        QVERIFY2(std::abs(live.get<double>() - expected.get<double>()) < 1e-9, live.dump().c_str());
    else
        QCOMPARE(QString::fromStdString(live.dump()), json);
    // Compares the file with the live value rather than the row's text, so a guide fraction that
    // differs in its last digits still has to be stored exactly as it is held.
    QTRY_COMPARE(stored(harness, key.toUtf8().constData()), QString::fromStdString(live.dump()));
    if (!shown.isEmpty())
        QCOMPARE(nowShown, shown);
    if (control == "skin")
        QCOMPARE(selectedTiles(screen), QList<bool>({false, false, false, true, false, false}));
}

// Clicks the same switch twice, so hiding and showing again are both covered. Visibility is
// checked straight after the click, the file by polling.
void TestSettingsScreen::voiceCommandsOffHidesWakeLearning() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    auto* voiceCommands = screen->findChild<ToggleSwitch*>("voiceCommands");
    QTest::mouseClick(voiceCommands, Qt::LeftButton);
    QVERIFY(!shows(wakeLearning(screen)));
    QVERIFY(!harness.state().settingsStore().settings().voiceCommands);
    QTRY_COMPARE(stored(harness, "voiceCommands"), "false");
    QTest::mouseClick(voiceCommands, Qt::LeftButton);
    QVERIFY(shows(wakeLearning(screen)));
    QTRY_COMPARE(stored(harness, "voiceCommands"), "true");
}

// On: the page's address with a new code, its QR code and the sentence about the network; off:
// nothing shown and nothing listening.
void TestSettingsScreen::remoteSwitchShowsTheAddressWithItsCode() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    // Loopback only, as in every test.
    harness.state().settingsStore().settings().remoteAddress = QStringLiteral("127.0.0.1");
    // The address above is put into the live settings before the first click, because turning the
    // switch on is what starts the server.
    auto* remoteSwitch = screen->findChild<ToggleSwitch*>("remoteControl");
    auto* address = screen->findChild<QLabel*>("remoteAddress");
    QStringList shownAddresses;
    // Two rounds of on and off collect two addresses, which are compared after the loop to show
    // that the code is not reused.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(remoteSwitch, Qt::LeftButton);
        QVERIFY(harness.state().settingsStore().settings().remoteControl);
        QVERIFY(shows(address));
        // The port may be any number. The code must be 26 characters of the Base32 alphabet (A–Z
        // and 2–7), the length that 16 bytes take without padding.
        QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/\\?pair=[A-Z2-7]{26}$"))
                     .match(address->text())
                     .hasMatch(),
                 qPrintable(address->text()));
        QCOMPARE(address->text(), harness.state().remote().pageUrl());
        // The API's code beside it, never in the address.
        const QString apiCode = harness.state().remote().apiCode();
        QVERIFY(shows(remoteApiCode(screen)));
        QVERIFY(remoteApiCode(screen)->text().endsWith(QStringLiteral("Authorization: Bearer ") + apiCode));
        QVERIFY(!address->text().contains(apiCode));
        QVERIFY(!screen->findChild<QLabel*>("remoteQr")->pixmap().isNull());
        shownAddresses.append(address->text());
        // Waits for "true" to reach the file before the next click turns the setting off again;
        // otherwise the stored value could change before it was seen.
        QTRY_COMPARE(stored(harness, "remoteControl"), "true");

        QTest::mouseClick(remoteSwitch, Qt::LeftButton);
        QVERIFY(!shows(address));
        // While the remote control is off there is no server object at all, and server() returns
        // null.
        QVERIFY(!harness.state().remote().server());
    }
    // A new code each time the switch is turned on.
    QVERIFY(shownAddresses[0] != shownAddresses[1]);

    // A phone pairs: the address shown changes at once.
    QTest::mouseClick(remoteSwitch, Qt::LeftButton);
    const QString before = address->text();
    // Use this reference only while the switch is on: once it is turned off, server() is expected
    // to be null.
    RemoteServer& server = *harness.state().remote().server();
    QNetworkAccessManager network;
    QNetworkRequest pairing(QUrl(QStringLiteral("http://127.0.0.1:%1/pair").arg(server.port())));
    pairing.setRawHeader("Authorization", "Bearer " + server.pairingToken().toLatin1());
    // The caller owns the reply that post() returns. Declared after network, it is destroyed
    // first, before the manager it belongs to.
    std::unique_ptr<QNetworkReply> reply(network.post(pairing, QByteArray()));
    // Polling runs the event loop, which the request needs in order to make progress.
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The label must have changed by the time the 200 has arrived, without another click, and must
    // again agree with pageUrl().
    QVERIFY(address->text() != before);
    QCOMPARE(address->text(), harness.state().remote().pageUrl());
    QTest::mouseClick(remoteSwitch, Qt::LeftButton);

    // An address in the settings that the remote may not listen on: the sentence why instead.
    harness.state().settingsStore().settings().remoteAddress = QStringLiteral("0.0.0.0");
    QTest::mouseClick(remoteSwitch, Qt::LeftButton);
    QVERIFY(!harness.state().remote().server());
    QVERIFY2(address->text().startsWith(QStringLiteral("The remote control is not listening")),
             qPrintable(address->text()));
    QVERIFY(!shows(remoteApiCode(screen)));
    QTest::mouseClick(remoteSwitch, Qt::LeftButton);
    // Searches the text of all labels, whether visible or not, as the switch is off again by now.
    bool noteShown = false;
    for (QLabel* label : screen->findChildren<QLabel*>())
        noteShown = noteShown || label->text().contains(QStringLiteral(
                                     "Anyone on the same network with the code can steer the prompter."));
    QVERIFY(noteShown);
}

// The values lie outside what the controls offer: skin 9 of six tiles, 500 ms against a range
// ending at 320, a guide at 0.9 against 0.5, and a font, model and language without an entry. They
// must be displayed as they are, not clamped or replaced.
void TestSettingsScreen::handEditedValuesAreShownAndLeftAlone() {
    const QByteArray edited =
        R"({"skinIndex":9,"glideMs":500,"guideFraction":0.9,"language":"xx-YY","voiceCommands":true,)"
        R"("micDeviceId":null,"fontFamily":"Comic Sans MS","modelName":"large-v3","skippedUpdateVersion":null,)"
        R"("customWakes":{}})";
    AppHarness harness({}, edited);
    SettingsScreen* screen = openSettings(harness);
    // No tile matches index 9, so none may appear selected.
    QCOMPARE(selectedTiles(screen), QList<bool>(6, false));
    QCOMPARE(screen->findChild<SliderRow*>("glide")->shownValue(), QStringLiteral("500 ms"));
    QCOMPARE(screen->findChild<SliderRow*>("guide")->shownValue(), QStringLiteral("90% from top"));
    QCOMPARE(screen->findChild<QComboBox*>("font")->currentText(), QStringLiteral("Comic Sans MS"));
    QCOMPARE(screen->findChild<QComboBox*>("model")->currentText(), QStringLiteral("large-v3"));
    QCOMPARE(screen->findChild<QComboBox*>("language")->currentText(), QStringLiteral("xx-YY"));
    // Gives a delayed write time to happen before the file is compared byte for byte with the
    // edited text.
    QTest::qWait(100);
    QCOMPARE(harness.settingsFileContent(), edited);

    // Changing one control writes that one value; the others stay as they were edited.
    QTest::mouseClick(screen->findChildren<SkinChoice*>().at(2), Qt::LeftButton);
    QTRY_COMPARE(stored(harness, "skinIndex"), "2");
    // Once the new skinIndex is in the file, the other keys can be read without polling, since one
    // write carries them all.
    QCOMPARE(stored(harness, "glideMs"), "500");
    QCOMPARE(stored(harness, "guideFraction"), "0.9");
    QCOMPARE(stored(harness, "fontFamily"), "\"Comic Sans MS\"");
    QCOMPARE(stored(harness, "modelName"), "\"large-v3\"");
    QCOMPARE(screen->findChild<SliderRow*>("glide")->shownValue(), QStringLiteral("500 ms"));
}

// Scrolling the page with the mouse wheel once changed whichever drop-down passed under the pointer.
void TestSettingsScreen::wheelOverAControlLeavesItsSetting() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    auto* language = screen->findChild<QComboBox*>("language");
    QSlider* glide = screen->findChild<SliderRow*>("glide")->slider();
    // The casts give both pointers the common type that the braced list needs.
    for (QWidget* control : {static_cast<QWidget*>(language), static_cast<QWidget*>(glide)}) {
        const QPointF at = QRectF(control->rect()).center();
        // An angle delta of -120 is one notch of an ordinary mouse wheel, turned towards the user.
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
    }
    QCOMPARE(language->currentText(), QStringLiteral("English (US)"));
    QCOMPARE(harness.state().settingsStore().settings().language, QStringLiteral("en-US"));
    QCOMPARE(harness.state().settingsStore().settings().glideMs, 190);
    // An empty file shows that no write took place, not even one that stored the old values again.
    QVERIFY(harness.settingsFileContent().isEmpty());
}

// The wheel over "Reading rate" once changed and saved it (140 → 60) instead of scrolling the
// page. Over every control the wheel scrolls the page, unless that control has the focus.
void TestSettingsScreen::wheelOverAnyControlScrollsThePage() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    // The steady scroll is chosen first because "Reading rate" is disabled without it. That choice
    // is itself saved, so the file must have been written before its content is taken as the
    // reference.
    pick(screen->findChild<QComboBox*>("withoutVoice"), QStringLiteral("Steady scroll at a reading rate"));
    QTRY_VERIFY(!harness.settingsFileContent().isEmpty());
    const QByteArray saved = harness.settingsFileContent();
    const Settings before = harness.state().settingsStore().settings();
    auto* area = screen->findChild<QScrollArea*>();
    QScrollBar* page = area->verticalScrollBar();
    // If the whole page fitted in the view there would be nothing to scroll, and the checks below
    // could not succeed.
    QVERIFY(page->maximum() > 0);
    const auto wheelDown = [](QWidget* control) {
        const QPointF at = QRectF(control->rect()).center();
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
    };
    // The controls on the page; a drop-down's list, a window of its own, is not.
    QList<QWidget*> controls;
    // Searches the page's content widget, which leaves out the scroll area's own scroll bars
    // although they are sliders too. isAncestorOf() does not look across window borders, which
    // drops the lists that drop-downs open.
    for (QWidget* widget : area->widget()->findChildren<QWidget*>())
        if ((qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
             qobject_cast<QAbstractSlider*>(widget)) &&
            area->widget()->isAncestorOf(widget))
            controls.append(widget);
    // Makes sure the search really found controls, "Reading rate" among them; with an empty list
    // the loop would pass without testing anything.
    QVERIFY(controls.contains(screen->findChild<QSpinBox*>("steadyWpm")));
    for (QWidget* control : controls) {
        // Back to the top each time, so that the control under test has to move the page by
        // itself. The class name in the message tells which kind of control failed.
        page->setValue(0);
        wheelDown(control);
        QVERIFY2(page->value() > 0, control->metaObject()->className());
    }
    QVERIFY(harness.state().settingsStore().settings() == before);
    // Leaves time for a late write, then requires the file to be the same as before the wheel
    // turned.
    QTest::qWait(100);
    QCOMPARE(harness.settingsFileContent(), saved);

    // A control that has the focus takes the wheel.
    auto* rate = screen->findChild<QSpinBox*>("steadyWpm");
    rate->setFocus(Qt::TabFocusReason);
    // Focus may arrive only after the window system has answered, so it is awaited before the
    // wheel event is sent.
    QTRY_VERIFY(rate->hasFocus());
    wheelDown(rate);
    // One notch down is one step of 10, from the default 140 to 130.
    QCOMPARE(harness.state().settingsStore().settings().steadyWpm, 130);
    QTRY_COMPARE(stored(harness, "steadyWpm"), "130");
}

// "Reading rate" is the steady scroll's: greyed out with a word why while the simulated reader
// moves the text (at its own pace), editable once the steady scroll is chosen.
void TestSettingsScreen::readingRateIsTheSteadyScrollsOnly() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    auto* rate = screen->findChild<QSpinBox*>("steadyWpm");
    auto* note = screen->findChild<QLabel*>("steadyWpmNote");
    QVERIFY(rate && note);
    // The simulated reader is the default, so the rate starts disabled and its note is visible
    // without any choice being made.
    QVERIFY(!rate->isEnabled());
    QVERIFY(shows(note));
    QVERIFY(note->text().contains(QStringLiteral("simulated reader")));

    pick(screen->findChild<QComboBox*>("withoutVoice"), QStringLiteral("Steady scroll at a reading rate"));
    QVERIFY(rate->isEnabled());
    QVERIFY(!shows(note));
    // Goes back to the first choice to check that the rate and its note follow the drop-down in
    // both directions.
    pick(screen->findChild<QComboBox*>("withoutVoice"), QStringLiteral("Simulated reader"));
    QVERIFY(!rate->isEnabled());
    QVERIFY(shows(note));
}

// Only the English-only models are installed: choosing Deutsch says in one sentence that its
// model is missing, and English again takes the sentence away.
void TestSettingsScreen::languageWithoutItsModelIsSaid() {
    QTemporaryDir installation;
    // Single-character files are enough to count as installed here, as the test depends on their
    // names and not on real model data.
    for (const char* file : {"whisper-server", "ggml-base.en.bin", "ggml-tiny.en.bin"})
        QVERIFY(testing::writeFile(installation.path() + "/" + file, "x"));
    // Set before the harness is built, so that the application starts with this directory in its
    // environment.
    qputenv("QL_WHISPER_DIR", installation.path().toUtf8());
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    auto* note = screen->findChild<QLabel*>("languageModelNote");
    QVERIFY(note);
    QVERIFY(!shows(note));

    pick(screen->findChild<QComboBox*>("language"), QStringLiteral("Deutsch"));
    QTRY_VERIFY(shows(note));
    QCOMPARE(note->text(),
             QStringLiteral("Deutsch needs the multilingual speech model ggml-base.bin, which is not "
                            "installed — the prompter cannot follow your voice."));
    // The missing file follows the chosen model with ".en" dropped: base.en asks for
    // ggml-base.bin, tiny.en for ggml-tiny.bin.
    pick(screen->findChild<QComboBox*>("model"), QStringLiteral("tiny.en — fastest, tracks fast readers"));
    QTRY_COMPARE(note->text(),
                 QStringLiteral("Deutsch needs the multilingual speech model ggml-tiny.bin, which is "
                                "not installed — the prompter cannot follow your voice."));

    // The chosen model is still tiny.en at this point, yet having ggml-base.bin installed is
    // enough for the note to disappear for another language.
    QVERIFY(testing::writeFile(installation.path() + "/ggml-base.bin", "x"));
    pick(screen->findChild<QComboBox*>("language"), QStringLiteral("Français"));
    QTRY_VERIFY(!shows(note));
    pick(screen->findChild<QComboBox*>("language"), QStringLiteral("English (UK)"));
    QTRY_VERIFY(!shows(note));
    // The variable belongs to the whole process, so it is removed before the following tests
    // start.
    qunsetenv("QL_WHISPER_DIR");
}

void TestSettingsScreen::backToLibrary() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    QPushButton* library = nullptr;
    // The button is found by its caption, so renaming it fails the null check below.
    for (QPushButton* button : screen->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Library"))
            library = button;
    QVERIFY(library);
    QTest::mouseClick(library, Qt::LeftButton);
    // Asks AppState which screen is current and no longer touches the settings screen, which may
    // be gone after the click.
    QCOMPARE(harness.state().screen(), AppScreen::library);
}

void TestSettingsScreen::checkForUpdatesAnswersOnTheScreen() {
    // The tests' website address is a closed local port: the manual check fails and says so.
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    QPushButton* button = screen->checkForUpdatesButton();
    button->click();
    // The caption and the disabled state must change within click() itself, before any event is
    // processed.
    QCOMPARE(button->text(), QStringLiteral("Checking…"));
    QVERIFY(!button->isEnabled());
    button->click(); // a second press while checking starts nothing
    // The button is enabled again only when the check has ended. The limit is 15 seconds instead
    // of Qt Test's usual 5, to leave room for a slow connection failure.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
    QCOMPARE(button->text(), QStringLiteral("Check for updates"));
    QVERIFY(screen->messages()->isVisible());
    // Only the fixed start of the message is compared, since the reason after it depends on the
    // network error.
    QVERIFY2(screen->messages()->text().startsWith(QStringLiteral("Update check failed: ")),
             qPrintable(screen->messages()->text()));
}

void TestSettingsScreen::contactSupportOpensTheReportDialog() {
    AppHarness harness;
    SettingsScreen* screen = openSettings(harness);
    screen->contactSupportEntry()->click();
    QDialog* dialog = nullptr;
    // The assignment sits inside the polled condition, so the search is repeated until a dialog
    // exists and is visible. The line is reached only because click() returns while the dialog is
    // open; a blocking dialog would stop the test here.
    QTRY_VERIFY((dialog = harness.app().window()->findChild<QDialog*>()) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Contact support"));
    dialog->reject();
    QTRY_VERIFY(!dialog->isVisible());
    // Cancelling says nothing.
    QTest::qWait(50);
    // The 50 ms wait above gives a late message the chance to appear, so its absence means
    // something.
    QVERIFY(!screen->messages()->isVisible());
}

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
