#include "app_harness.h"
#include "audio/voice_tracker.h"
#include "engine/align.h"
#include "prompter/prompter.h"
#include "prompter/prompter_navigation.h"
#include "remote/remote_server.h"
#include "screens/editor_screen.h"
#include "screens/message_bar.h"
#include "screens/prompter_screen.h"
#include "screens/prompter_stage.h"
#include "screens/script_text_field.h"
#include "screens/settings_screen.h"
#include "session/display_choice.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

namespace {

// Two displays, as Qt's offscreen platform is told in main(): the main window's and a glass.
const QRect glassGeometry(1280, 0, 1920, 1080);

QByteArray screensConfig() {
    return R"({"screens":[)"
           R"({"name":"main","x":0,"y":0,"width":1280,"height":720,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
           R"({"name":"glass","x":1280,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})"
           R"(]})";
}

QByteArray settingsWith(const QByteArray& displayKeys) {
    return R"({"skinIndex":0,"glideMs":190,"guideFraction":0.35,"language":"en-US","voiceCommands":true,)"
           R"("micDeviceId":null,"fontFamily":"Segoe UI","modelName":"base.en","skippedUpdateVersion":null,)"
           R"("customWakes":{})" +
           displayKeys + "}";
}

const QByteArray onGlass = R"(,"prompterDisplay":{"name":"glass","width":1920,"height":1080})";

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// Where the script's picture puts its ink: the middle of the band and of the words, as
// fractions of the picture's width and height. A row's own colour is its pixel at the left
// edge (the band reaches across, the words do not); the first and last rows of the picture
// (where the controls lie on the output display) are left out.
struct Ink {
    double bandY = -1;
    double wordsX = -1;
    double wordsY = -1;
};

Ink inkOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(1, 2);
    const auto differs = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
               60;
    };
    double bandRows = 0, bandSum = 0, inkCount = 0, inkX = 0, inkY = 0;
    for (int y = image.height() / 10; y < image.height() * 85 / 100; ++y) {
        const QRgb own = image.pixel(1, y);
        if (own != background) {
            bandRows += 1;
            bandSum += y;
        }
        for (int x = 2; x < image.width(); ++x) {
            if (differs(image.pixel(x, y), own)) {
                inkCount += 1;
                inkX += x;
                inkY += y;
            }
        }
    }
    Ink ink;
    if (bandRows > 0)
        ink.bandY = bandSum / bandRows / image.height();
    if (inkCount > 0) {
        ink.wordsX = inkX / inkCount / image.width();
        ink.wordsY = inkY / inkCount / image.height();
    }
    return ink;
}

// The script as the operator's view shows it.
QImage operatorPicture(PrompterStage& stage) {
    return stage.grab().toImage().copy(stage.scriptRect().toRect().adjusted(1, 1, -1, -1));
}

// The phone remote's answer to one request with the API's code, as JSON; null when none came.
nlohmann::ordered_json askRemote(const AppState& state, const QByteArray& method, const QString& path) {
    const QString code = state.remote().apiCode();
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(state.remote().server()->port()).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + code.toLatin1());
    request.setTransferTimeout(10'000);
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15'000) ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return {};
    return nlohmann::ordered_json::parse(reply->readAll().toStdString(), nullptr, false);
}

QComboBox* comboNamed(QWidget& screen, const QString& name) {
    return screen.findChild<QComboBox*>(name);
}

void choose(QComboBox* box, const QString& shown) {
    const int index = box->findText(shown);
    QVERIFY2(index >= 0, qPrintable(shown));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

} // namespace

class TestPrompterStage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_noSpeechServer;

    // The editor on a one-line script, then F5's way into the prompter.
    static void startPrompting(AppHarness& harness) {
        harness.state().openEditor(harness.addScript("Stage", "Good evening and welcome to the show."));
        harness.state().startPrompting();
        AppHarness::settle();
    }

    static MessageBar* windowMessages(AppHarness& harness) {
        return harness.app().findChild<MessageBar*>(QString(), Qt::FindDirectChildrenOnly);
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(screenNamed("glass"));
    }

    void init() {
        // No speech server: the prompter reads with its simulated reader.
        m_noSpeechServer = std::make_unique<QTemporaryDir>();
        qputenv("QL_WHISPER_DIR", m_noSpeechServer->path().toUtf8());
    }

    void opensFullScreenOnTheChosenDisplay_data() {
        QTest::addColumn<QByteArray>("mirrorKey");
        QTest::addColumn<int>("mirror");
        QTest::newRow("no mirror") << QByteArray() << int(MirrorMode::none);
        QTest::newRow("horizontal, for glass")
            << QByteArray(R"(,"outputMirror":"horizontal")") << int(MirrorMode::horizontal);
        QTest::newRow("vertical") << QByteArray(R"(,"outputMirror":"vertical")") << int(MirrorMode::vertical);
    }
    // The prompter fills the glass, frameless, mirrored as asked; the main window shows the
    // same script unmirrored, the band where the guide puts it, under the status line.
    void opensFullScreenOnTheChosenDisplay() {
        QFETCH(QByteArray, mirrorKey);
        QFETCH(int, mirror);
        AppHarness harness({}, settingsWith(onGlass + mirrorKey));
        startPrompting(harness);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        QWidget* output = stage->outputWindow();
        PrompterScreen* prompter = stage->prompter();
        QVERIFY(output && prompter);
        QCOMPARE(prompter->window(), output);
        QVERIFY(QTest::qWaitForWindowExposed(output));
        QCOMPARE(output->screen()->name(), QString("glass"));
        QVERIFY(output->isFullScreen());
        QVERIFY(output->windowFlags() & Qt::FramelessWindowHint);
        QTRY_COMPARE(output->geometry(), glassGeometry);
        QTRY_COMPARE(prompter->size(), glassGeometry.size());
        QCOMPARE(int(prompter->prompter().mirror()), mirror);
        QVERIFY(harness.app().isVisible());
        QCOMPARE(harness.app().screen()->name(), QString("main"));

        // The output display's picture, mirrored as set.
        QImage shown(prompter->size(), QImage::Format_RGB32);
        QPainter painter(&shown);
        prompter->render(&painter);
        painter.end();
        const Ink onGlassInk = inkOf(shown);
        QVERIFY(onGlassInk.wordsX > 0);
        QCOMPARE(onGlassInk.wordsX > 0.5, mirror == int(MirrorMode::horizontal));
        QCOMPARE(onGlassInk.bandY > 0.5, mirror == int(MirrorMode::vertical));

        // The operator's: never mirrored, the band at the guide's height.
        QTRY_VERIFY(!stage->scriptRect().isEmpty());
        const QRectF script = stage->scriptRect();
        QCOMPARE(script.width() / script.height(), 1920.0 / 1080.0);
        QVERIFY(QRectF(stage->rect()).contains(script));
        const Ink operatorInk = inkOf(operatorPicture(*stage));
        QVERIFY(operatorInk.wordsX > 0 && operatorInk.wordsX < 0.5);
        QVERIFY(std::abs(operatorInk.bandY - 0.35) < 0.03);
        QVERIFY(std::abs(operatorInk.wordsY - 0.35) < 0.05);
        QVERIFY(harness.unhandledErrors().isEmpty());
    }

    void keysInTheOperatorsViewActOnThePrompter() {
        AppHarness harness({}, settingsWith(onGlass));
        startPrompting(harness);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        PrompterScreen* prompter = stage->prompter();
        QTRY_VERIFY(prompter->prompter().tracker().playing());
        QCOMPARE(prompter->prompter().statusText(), prompter->prompter().tracker().modeLabel());

        QTest::keyClick(stage, Qt::Key_Equal);
        QCOMPARE(prompter->prompter().fontSize(), 52.0);
        QTest::keyClick(stage, Qt::Key_Space);
        QVERIFY(!prompter->prompter().tracker().playing());
        QCOMPARE(prompter->prompter().statusText(), QString("paused"));
        QTest::keyClick(stage, Qt::Key_M);
        QCOMPARE(prompter->prompter().mirror(), MirrorMode::horizontal);
        QTest::keyClick(stage, Qt::Key_3);
        QCOMPARE(harness.state().settingsStore().settings().skinIndex, 2);
        // The operator sees the change at once.
        const QImage before = operatorPicture(*stage);
        QTest::keyClick(stage, Qt::Key_Minus);
        QTest::keyClick(stage, Qt::Key_Minus);
        QCOMPARE(prompter->prompter().fontSize(), 44.0);
        QTRY_VERIFY(operatorPicture(*stage) != before);
        QCOMPARE(harness.state().screen(), AppScreen::prompter);
    }

    void escapeEndsTheRunFromEitherWindow_data() {
        QTest::addColumn<bool>("inOutput");
        QTest::newRow("operator's view") << false;
        QTest::newRow("output display") << true;
    }
    void escapeEndsTheRunFromEitherWindow() {
        QFETCH(bool, inOutput);
        AppHarness harness({}, settingsWith(onGlass));
        startPrompting(harness);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        QPointer<QWidget> output = stage->outputWindow();
        QPointer<PrompterScreen> prompter = stage->prompter();
        QVERIFY(output && output->isVisible());
        if (inOutput)
            QTest::keyClick(prompter.data(), Qt::Key_Escape);
        else
            QTest::keyClick(stage, Qt::Key_Escape);
        QCOMPARE(harness.state().screen(), AppScreen::editor);
        AppHarness::settle();
        QVERIFY(!output);
        QVERIFY(!prompter);
        QVERIFY(!harness.screen<PrompterStage>());
        QCOMPARE(QApplication::topLevelWidgets().count(), 1);
    }

    void aRemovedOutputDisplayBringsThePrompterBack_data() {
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("display unplugged") << true;
        QTest::newRow("its window closed") << false;
    }
    // The glass is unplugged mid-run (or the system closes its window): the prompter comes into
    // the main window, unmirrored, and reads on from where it was.
    void aRemovedOutputDisplayBringsThePrompterBack() {
        QFETCH(bool, unplugged);
        AppHarness harness({}, settingsWith(onGlass + R"(,"outputMirror":"horizontal")"));
        startPrompting(harness);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        PrompterScreen* prompter = stage->prompter();
        PrompterRun* run = &prompter->prompter().run();
        QTRY_VERIFY(prompter->prompter().engine().position() >= 3);

        stage->_onScreenRemoved(screenNamed("main"));
        QVERIFY(stage->outputWindow());

        QPointer<QWidget> output = stage->outputWindow();
        const qint64 position = prompter->prompter().engine().position();
        if (unplugged)
            stage->_onScreenRemoved(screenNamed("glass"));
        else
            QVERIFY(output->close());
        AppHarness::settle();
        QVERIFY(!output);
        QVERIFY(!stage->outputWindow());
        QCOMPARE(harness.screen<PrompterStage>(), stage);
        QCOMPARE(stage->prompter(), prompter);
        QCOMPARE(&prompter->prompter().run(), run);
        QCOMPARE(prompter->window(), harness.app().window());
        QVERIFY(prompter->isVisible());
        QCOMPARE(prompter->size(), stage->size());
        QCOMPARE(prompter->prompter().mirror(), MirrorMode::none);
        QVERIFY(prompter->prompter().engine().position() >= position);
        QVERIFY(prompter->prompter().tracker().playing());
        QTRY_VERIFY(prompter->prompter().engine().position() > position);
        QCOMPARE(harness.state().screen(), AppScreen::prompter);

        // Its keys work as in any run in the main window.
        QVERIFY(prompter->hasFocus() || stage->focusProxy() == prompter);
        QTest::keyClick(prompter, Qt::Key_Space);
        QVERIFY(!prompter->prompter().tracker().playing());
        QTest::keyClick(prompter, Qt::Key_Escape);
        QCOMPARE(harness.state().screen(), AppScreen::editor);
    }

    // The glass shows the script alone, with the remote on and the controls showing: the
    // controls, the help and the remote's address and code are on the operator's side, where a
    // click on the play button stops the reader.
    void theOutputDisplayShowsOnlyTheScript() {
        AppHarness harness({},
                           settingsWith(onGlass + R"(,"remoteControl":true,"remoteAddress":"127.0.0.1")"));
        startPrompting(harness);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        PrompterScreen* output = stage->prompter();
        QVERIFY(QTest::qWaitForWindowExposed(stage->outputWindow()));
        Prompter& prompter = output->prompter();
        QTRY_VERIFY(prompter.tracker().playing());
        prompter.act(PrompterAction::togglePlay);
        prompter.showControls();
        QVERIFY(!harness.state().remote().pageUrl().isEmpty());

        QImage scriptAlone(output->size(), QImage::Format_RGB32);
        QPainter painter(&scriptAlone);
        output->_paintScript(painter, prompter.mirror());
        painter.end();
        QCOMPARE(output->grab().toImage().convertToFormat(QImage::Format_RGB32), scriptAlone);

        const QRectF bar = output->chrome().footer(stage->size()).bar;
        std::optional<QPoint> play;
        for (double x = bar.left(); x < bar.right() && !play; x += 2) {
            const auto hit = output->chrome().hitTest(stage->size(), QPointF(x, bar.center().y()));
            if (hit && hit->control == PrompterChrome::Control::playPause)
                play = QPointF(x, bar.center().y()).toPoint();
        }
        QVERIFY(play);
        QTest::mouseClick(stage, Qt::LeftButton, {}, *play);
        QVERIFY(prompter.tracker().playing());
    }

    // With "Show time", the glass shows the time line and the status with the script's mirror:
    // its picture is the script as mirrored, and over it the time line and the status chip as
    // the chrome draws them, mirrored as one picture.
    void theTimeAndStatusAreMirroredWithTheScript_data() {
        QTest::addColumn<QString>("mirror");
        QTest::newRow("horizontal") << "horizontal";
        QTest::newRow("vertical") << "vertical";
    }

    void theTimeAndStatusAreMirroredWithTheScript() {
        QFETCH(QString, mirror);
        AppHarness harness(
            {}, settingsWith(onGlass + R"(,"showTime":true,"outputMirror":")" + mirror.toLatin1() + R"(")"));
        startPrompting(harness);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        PrompterScreen* output = stage->prompter();
        QVERIFY(QTest::qWaitForWindowExposed(stage->outputWindow()));
        Prompter& prompter = output->prompter();
        QCOMPARE(prompter.mirror(), mirrorModeNamed(mirror));
        QTRY_VERIFY(prompter.tracker().playing());
        prompter.act(PrompterAction::togglePlay);
        QTRY_COMPARE(prompter.statusText(), QString("paused"));

        const QImage shown = output->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage overlay(output->size(), QImage::Format_ARGB32_Premultiplied);
        overlay.fill(Qt::transparent);
        QPainter chrome(&overlay);
        output->chrome().paintStatus(chrome, output->size(), output->chromeState());
        const ReadingTime::Figures time = prompter.readingTime();
        output->chrome().paintTime(chrome, output->size(), ReadingTime::line(time), time.progress);
        chrome.end();
        const auto expectedWith = [&](const QImage& layer) {
            QImage picture(output->size(), QImage::Format_RGB32);
            QPainter painter(&picture);
            output->_paintScript(painter, prompter.mirror());
            painter.drawImage(0, 0, layer);
            return picture;
        };
        const bool horizontal = mirror == "horizontal";
        const QImage mirrored = expectedWith(overlay.mirrored(horizontal, !horizontal));
        const QImage unmirrored = expectedWith(overlay);

        // Where the ink lies, in cells of 8 × 8 pixels: text drawn mirrored and a mirrored
        // picture of it differ in a few edge pixels (a flip about the edge and one about the last
        // pixel row lie a pixel apart), not in the cells they fill.
        const auto cells = [](const QImage& image) {
            return image.scaled(image.size() / 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        const QImage shownCells = cells(shown);
        const auto cellsOff = [&](const QImage& expected) {
            const QImage expectedCells = cells(expected);
            qsizetype count = 0;
            for (int y = 0; y < shownCells.height(); ++y) {
                for (int x = 0; x < shownCells.width(); ++x) {
                    const QRgb a = shownCells.pixel(x, y), b = expectedCells.pixel(x, y);
                    if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                            std::abs(qBlue(a) - qBlue(b)) >
                        48)
                        ++count;
                }
            }
            return count;
        };
        const qsizetype asMirrored = cellsOff(mirrored);
        const qsizetype asUnmirrored = cellsOff(unmirrored);
        QVERIFY2(asMirrored * 20 < asUnmirrored,
                 qPrintable(QStringLiteral("cells off the mirrored picture %1, off the unmirrored one %2")
                                .arg(asMirrored)
                                .arg(asUnmirrored)));
    }

    // The phone remote steers the run on the glass: F5 in the editor, then the remote sees the
    // line the output display shows and its play-pause pauses that run.
    void theRemoteSteersThePrompterOnTheOutputDisplay() {
        AppHarness harness({},
                           settingsWith(onGlass + R"(,"remoteControl":true,"remoteAddress":"127.0.0.1")"));
        QStringList sentences;
        for (int i = 1; i <= 40; ++i)
            sentences.append(QStringLiteral("Sentence %1 of the evening show.").arg(i));
        harness.state().openEditor(harness.addScript("Stage", sentences.join(u' ')));
        auto* field = harness.screen<EditorScreen>()->findChild<ScriptTextField*>();
        QTest::keyClick(field, Qt::Key_F5);
        auto* stage = harness.screen<PrompterStage>();
        QVERIFY(stage);
        const Prompter& prompter = stage->prompter()->prompter();
        QTRY_VERIFY(prompter.tracker().playing());

        nlohmann::ordered_json running = askRemote(harness.state(), "GET", "/api/state");
        QVERIFY(running.is_object());
        QCOMPARE(running["prompting"], true);
        QCOMPARE(running["title"], "Stage");

        nlohmann::ordered_json paused = askRemote(harness.state(), "POST", "/api/play-pause");
        QVERIFY(paused.is_object());
        QCOMPARE(paused["state"], "paused");
        QVERIFY(!prompter.tracker().playing());
        const qint64 position = prompter.engine().position();
        QTest::qWait(500);
        QCOMPARE(prompter.engine().position(), position);
        // The line the remote calls spoken is the one the glass shows in its band.
        const PrompterLayout& layout = prompter.layout();
        const qsizetype spoken = currentLine(layout.lines(), position, layout.wordCount());
        const qsizetype first = layout.lines()[spoken].firstWord;
        const QString shownLine = prompter.words().mid(first, layout.lineEnd(spoken) - first).join(u' ');
        QCOMPARE(QString::fromStdString(paused["lines"][paused["spokenLine"].get<int>()]), shownLine);
    }

    // A stored display that is not connected: the run opens in the main window as before,
    // and the message bar says why, once.
    void aMissingDisplayFallsBackToThisWindow() {
        AppHarness harness(
            {}, settingsWith(R"(,"prompterDisplay":{"name":"projector","width":800,"height":600})"));
        startPrompting(harness);
        QVERIFY(!harness.screen<PrompterStage>());
        auto* prompter = harness.screen<PrompterScreen>();
        QVERIFY(prompter);
        QCOMPARE(prompter->window(), harness.app().window());
        QCOMPARE(prompter->prompter().mirror(), MirrorMode::none);
        MessageBar* messages = windowMessages(harness);
        QVERIFY(messages->isVisible());
        QCOMPARE(messages->text(), DisplayChoice::missingNotice("projector"));
        QCOMPARE(QApplication::topLevelWidgets().count(), 1);

        messages->hide();
        harness.state().toEditor();
        harness.state().startPrompting();
        AppHarness::settle();
        QVERIFY(harness.screen<PrompterScreen>());
        QVERIFY(!messages->isVisible());
    }

    // As a new user: the settings offer this window and each other display; with the glass chosen,
    // F5 in the editor fills it and Escape comes back. The choice is in the file, and the
    // program started again on that file prompts on the glass.
    void theChoiceIsOfferedUsedAndRemembered() {
        QByteArray settingsFile;
        {
            AppHarness harness;
            harness.state().toSettings();
            auto* settings = harness.screen<SettingsScreen>();
            QVERIFY(settings);
            QComboBox* display = comboNamed(*settings, "prompterDisplay");
            QComboBox* mirror = comboNamed(*settings, "outputMirror");
            QVERIFY(display && mirror);
            QStringList offered;
            for (int i = 0; i < display->count(); ++i)
                offered.append(display->itemText(i));
            QCOMPARE(settings->screen()->name(), QString("main"));
            QCOMPARE(offered, (QStringList{"This window", "glass"}));
            QCOMPARE(display->currentText(), QString("This window"));
            QVERIFY(!mirror->isEnabled());

            choose(display, "glass");
            QVERIFY(mirror->isEnabled());
            choose(mirror, "Horizontal — for glass");
            const Settings& chosen = harness.state().settingsStore().settings();
            QCOMPARE(chosen.prompterDisplay, (StoredDisplay{"glass", 1920, 1080}));
            QCOMPARE(chosen.outputMirror, MirrorMode::horizontal);

            harness.state().toLibrary();
            harness.state().openEditor(harness.addScript("Stage", "Good evening and welcome to the show."));
            auto* editor = harness.screen<EditorScreen>();
            QVERIFY(editor && editor->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
            auto* stage = harness.screen<PrompterStage>();
            QVERIFY(stage);
            QCOMPARE(stage->outputWindow()->screen()->name(), QString("glass"));
            QCOMPARE(stage->prompter()->prompter().mirror(), MirrorMode::horizontal);
            QTest::keyClick(stage, Qt::Key_Escape);
            QCOMPARE(harness.state().screen(), AppScreen::editor);
            AppHarness::settle();
            QCOMPARE(QApplication::topLevelWidgets().count(), 1);

            QTRY_VERIFY(harness.settingsFileContent().endsWith(
                R"(,"prompterDisplay":{"name":"glass","width":1920,"height":1080},"outputMirror":"horizontal"})"));
            settingsFile = harness.settingsFileContent();
        }
        AppHarness restarted({}, settingsFile);
        restarted.state().toSettings();
        auto* settings = restarted.screen<SettingsScreen>();
        QCOMPARE(comboNamed(*settings, "prompterDisplay")->currentText(), QString("glass"));
        QCOMPARE(comboNamed(*settings, "outputMirror")->currentText(), QString("Horizontal — for glass"));
        startPrompting(restarted);
        auto* stage = restarted.screen<PrompterStage>();
        QVERIFY(stage);
        QCOMPARE(stage->outputWindow()->screen()->name(), QString("glass"));

        // And back to this window.
        restarted.state().toSettings();
        settings = restarted.screen<SettingsScreen>();
        choose(comboNamed(*settings, "prompterDisplay"), "This window");
        QVERIFY(!restarted.state().settingsStore().settings().prompterDisplay);
        QVERIFY(!comboNamed(*settings, "outputMirror")->isEnabled());
        startPrompting(restarted);
        QVERIFY(!restarted.screen<PrompterStage>());
        QCOMPARE(restarted.screen<PrompterScreen>()->window(), restarted.app().window());
    }

    void aStoredDisplayThatIsNotConnectedIsShownAsSuch() {
        AppHarness harness(
            {}, settingsWith(R"(,"prompterDisplay":{"name":"projector","width":800,"height":600})"));
        harness.state().toSettings();
        auto* settings = harness.screen<SettingsScreen>();
        QVERIFY(settings);
        QComboBox* display = comboNamed(*settings, "prompterDisplay");
        QCOMPARE(display->currentText(), QString("projector (not connected)"));
        QCOMPARE(display->count(), 3);
    }

    // Choosing the display the main window is on once covered the operator's own window with a
    // full-screen prompter. It is no longer offered; a stored choice of it is shown as such and
    // opens the run in the window, saying why.
    void theMainWindowsDisplayIsNoPrompterDisplay() {
        AppHarness harness({},
                           settingsWith(R"(,"prompterDisplay":{"name":"main","width":1280,"height":720})"));
        QCOMPARE(harness.app().screen()->name(), QString("main"));
        harness.state().toSettings();
        auto* settings = harness.screen<SettingsScreen>();
        QComboBox* display = comboNamed(*settings, "prompterDisplay");
        QStringList offered;
        for (int i = 0; i < display->count(); ++i)
            offered.append(display->itemText(i));
        QCOMPARE(offered, (QStringList{"This window", "glass", "main (this window's display)"}));
        QCOMPARE(display->currentText(), QString("main (this window's display)"));

        startPrompting(harness);
        QVERIFY(!harness.screen<PrompterStage>());
        auto* prompter = harness.screen<PrompterScreen>();
        QVERIFY(prompter);
        QCOMPARE(prompter->window(), harness.app().window());
        QCOMPARE(QApplication::topLevelWidgets().count(), 1);
        MessageBar* messages = windowMessages(harness);
        QVERIFY(messages->isVisible());
        QCOMPARE(messages->text(), DisplayChoice::mainWindowNotice("main"));
    }
};

// The offscreen platform reads its displays from a file named in QT_QPA_PLATFORM, before the
// application object exists.
int main(int argc, char** argv) {
    QTemporaryDir config;
    const QString file = config.filePath("screens.json");
    if (!testing::writeFile(file, screensConfig()))
        return 1;
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toUtf8());
    QApplication application(argc, argv);
    TestPrompterStage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_prompter_stage.moc"
