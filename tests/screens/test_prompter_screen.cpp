/*
 * Drives a shown PrompterScreen with real key events and checks the prompter behind it: status
 * text, engine position, scrolling, controls, settings and diagnostics. openPrompter stores a
 * script, starts prompting and shows the screen; voice start-up then runs in the event loop and,
 * with no speech server, ends in the simulated reader or the steady scroll. Tests of a live voice
 * wait for that and then put a live tracker on a microphone stream they hold. The state is shared
 * through m_state and must outlive the screen, so tests finish with closeAndSettle.
 */
#include "audio/steady_scroll.h"
#include "audio/transcriber.h"
#include "audio/voice_tracker.h"
#include "audio/whisper_tracker.h"
#include "engine/align.h"
#include "idle_transcriber.h"
#include "models/skins.h"
#include "prompter/prompter.h"
#include "screens/prompter_screen.h"
#include "session/app_state.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using testing::await;
using testing::IdleTranscriber;

namespace {

enum class LineWords { repeated, distinct };

// Sixty one-line paragraphs of four words, each a sentence: line l starts at word 4 l. With
// distinct words no word of one line stands in another, so the engine cannot mistake a line
// for its neighbour.
QString linesScript(LineWords words = LineWords::repeated) {
    QStringList paragraphs;
    for (int l = 0; l < 60; ++l)
        paragraphs.append(words == LineWords::repeated
                              ? QStringLiteral("Line %1 is here.").arg(l)
                              : QStringLiteral("Alpha%1 bravo%1 charlie%1 delta%1.").arg(l));
    return paragraphs.join(u'\n');
}

qint64 afterFirstWordOfLine(int line) {
    return 4 * line + 1;
}

// Running and not a zombie.
bool processRunning(qint64 pid) {
    // The second field of the stat file is the process name in parentheses, which may hold spaces
    // or a ")" itself, so the last ")" is taken. In "123 (sh) S" it stands at index 7 and the
    // state letter at 9, two further on. Empty contents give -1, which counts as not running.
    const QByteArray stat = testing::readFile(QString("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 && stat[end + 2] != 'Z';
}

} // namespace

class TestPrompterScreen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TemporaryHome> m_home;
    std::unique_ptr<testing::NoSpeechServer> m_noSpeechServer;
    // Owned by the class so that tests can reach the settings while a screen is open. A screen
    // refers to it and must be destroyed first; a test that fails early does so by leaving its
    // scope before cleanup runs.
    std::unique_ptr<AppState> m_state;

    // Leaves the script open in the editor with prompting not yet started, so that the caller can
    // still change settings. The reference holds until the next call or cleanup.
    AppState& stateWith(const QString& text) {
        auto scripts = await(ScriptStore::load());
        auto settings = await(SettingsStore::load());
        m_state = std::make_unique<AppState>(std::move(scripts), std::move(settings));
        ScriptPtr script = await(m_state->scriptStore().add("pasted", text, "Test"));
        m_state->openEditor(script);
        return *m_state;
    }

    // The settings may be changed first, as the settings screen would before F5.
    std::unique_ptr<PrompterScreen> openPrompter(const QString& text,
                                                 const std::function<void(Settings&)>& setUp = {}) {
        AppState& state = stateWith(text);
        // Has to come before startPrompting, so that choices made at the start, such as the
        // countdown and what to do without a voice, see the changed settings.
        if (setUp)
            setUp(state.settingsStore().settings());
        state.startPrompting();
        auto screen = std::make_unique<PrompterScreen>(state, *state.prompter());
        screen->resize(1000, 800);
        screen->show();
        return screen;
    }

    // A prompter following a live voice whose microphone the test feeds.
    std::unique_ptr<PrompterScreen> openLivePrompter(std::shared_ptr<PcmStream>& microphone) {
        // Start-up has to be over first, as it ends by choosing a reader of its own; the live
        // tracker then takes that reader's place. Null means start-up did not end within five
        // seconds, and callers check for it. The stream is shared with the tracker, so a test can
        // add sound after this returns.
        auto screen = openPrompter(linesScript());
        if (!QTest::qWaitFor([&] { return !screen->prompter().startingVoice(); }, 5000))
            return nullptr;
        microphone = std::make_shared<PcmStream>();
        screen->prompter().run()._startLiveTracker(microphone, std::make_shared<IdleTranscriber>());
        return screen;
    }

    static void key(PrompterScreen& screen, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&screen, key, modifiers);
    }

    // Joins the logs in file-name order, so last() gives the final line of the log whose name
    // sorts last. With no log yet the list is empty.
    QStringList diagLines() const {
        QDir logs(m_home->documents() + "/logs");
        QStringList lines;
        for (const QString& name : logs.entryList({"ql-diag-*.log"}, QDir::Files, QDir::Name))
            lines +=
                QString::fromUtf8(testing::readFile(logs.filePath(name))).split(u'\n', Qt::SkipEmptyParts);
        return lines;
    }

    // The screen goes first, since it refers to the prompter that toEditor ends. The wait then
    // runs the event loop, so that work still under way, such as the last log lines, can finish
    // before files are read or the state is dropped.
    void closeAndSettle(std::unique_ptr<PrompterScreen>& screen) {
        screen.reset();
        m_state->toEditor();
        QTest::qWait(100);
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<testing::TemporaryHome>();
        m_noSpeechServer = std::make_unique<testing::NoSpeechServer>();
    }
    // The state goes before the home, so that the folder holding its scripts and settings still
    // exists while it shuts down.
    void cleanup() {
        QTest::qWait(50);
        m_state.reset();
        m_home.reset();
    }

    void buildsWordsAndFallsBackToTheSimulatedReader() {
        auto screen = openPrompter("Hello **world**\n\n*Bye* now.");
        // Must be read before the event loop runs, as the fallback to the simulated reader would
        // replace this text.
        QCOMPARE(screen->prompter().statusText(), QString("starting voice…"));
        // The markdown marks are gone but case and punctuation stay for display, while the engine
        // matches lower-case words without punctuation: "now." against "now". Both lists need the
        // same length, because one index serves both.
        QCOMPARE(screen->prompter().words(), QStringList({"Hello", "world", "Bye", "now."}));
        QCOMPARE(screen->prompter().engine().words(), QStringList({"hello", "world", "bye", "now"}));
        QVERIFY(screen->prompter().layout().word(1).bold);
        QVERIFY(screen->prompter().layout().word(2).italic);
        // Each paragraph fits on one line at this width, and the blank line between them adds
        // none.
        QCOMPARE(screen->prompter().layout().lines().size(), 2);

        QTRY_COMPARE(screen->prompter().statusText(), QString("tracking (simulated voice)"));
        // All four words have been read, which is what brings the reader to its stop below.
        QTRY_COMPARE(screen->prompter().engine().position(), 4);
        QTRY_VERIFY(screen->prompter().scrollOffset() > 0);
        QTRY_COMPARE(screen->prompter().statusText(), QString("paused")); // the reader stops at the end
        closeAndSettle(screen);
    }

    // Space pressed while "starting voice…" shows, in silence: the pause holds and no word
    // moves by itself.
    void spaceWhileStartingVoiceKeepsThePause() {
        auto screen = openPrompter(linesScript());
        QVERIFY(screen->prompter().startingVoice());
        key(*screen, Qt::Key_Space);
        QTRY_VERIFY(!screen->prompter().startingVoice());
        QCOMPARE(screen->prompter().statusText(), QString("paused"));
        // Half a second is ample for a reader that ignored the pause to move off word 0.
        QTest::qWait(500);
        QCOMPARE(screen->prompter().engine().position(), 0);
        key(*screen, Qt::Key_Space);
        QCOMPARE(screen->prompter().statusText(), QString("tracking (simulated voice)"));
        QTRY_VERIFY(screen->prompter().engine().position() > 0);
        closeAndSettle(screen);
    }

    // Dashes, an ellipsis and a rule hold no letters or digits, so both word lists are empty. The
    // reader has nothing to read and comes to rest as paused, and moves by line, page or sentence
    // must cope with an empty list.
    void scriptWithoutWordCharacters() {
        auto screen = openPrompter("— — …\n---");
        QVERIFY(screen->prompter().words().isEmpty());
        QVERIFY(screen->prompter().engine().words().isEmpty());
        QTRY_VERIFY(!screen->prompter().startingVoice());
        QTRY_COMPARE(screen->prompter().statusText(), QString("paused"));
        for (Qt::Key k :
             {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Right, Qt::Key_Left})
            key(*screen, k);
        // Position and target both stay at zero, so no key has stepped below the first word or
        // past an end that does not exist.
        QCOMPARE(screen->prompter().engine().position(), 0);
        QCOMPARE(screen->prompter().targetOffset(), 0.0);
        closeAndSettle(screen);
    }

    void liveViewNeverScrollsBackUntilACommand() {
        std::shared_ptr<PcmStream> microphone;
        auto screen = openLivePrompter(microphone);
        QVERIFY(screen);
        QVERIFY(screen->prompter()._liveTracking());
        Engine& engine = screen->prompter().engine();

        engine.moveTo(afterFirstWordOfLine(30));
        screen->prompter()._onPosition(std::nullopt);
        // The target is the middle of the line: its top plus half a line height.
        const double onLine30 = screen->prompter().targetOffset();
        QCOMPARE(onLine30,
                 screen->prompter().layout().lines()[30].top + screen->prompter().layout().lineHeight() / 2);

        // Position 81 lies ten lines higher, but no command came with it. The view holds its
        // target, as a live match that slips back must not pull the text away from the reader.
        engine.moveTo(afterFirstWordOfLine(20)); // the engine stepped back on its own
        screen->prompter()._onPosition(std::nullopt);
        QCOMPARE(screen->prompter().targetOffset(), onLine30);

        // The spoken command comes back in the feed result. Passing it on with the position is
        // what allows the view to move up this time.
        const FeedResult fed = engine.feed({"teleprompter", "go", "back"});
        screen->prompter()._onPosition(fed.command);
        QVERIFY(screen->prompter().targetOffset() < onLine30);
        closeAndSettle(screen);
    }

    void navigationKeysNudgeALiveVoice() {
        std::shared_ptr<PcmStream> microphone;
        auto screen = openLivePrompter(microphone);
        QVERIFY(screen);
        // The log must be open before the first press, since the [nav] lines counted below are
        // read from it.
        key(*screen, Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(screen->prompter().diagLogOpen());
        Engine& engine = screen->prompter().engine();
        engine.moveTo(afterFirstWordOfLine(10));
        screen->prompter()._onPosition(std::nullopt);
        // 16000 bytes for half a second means 32000 bytes a second. The idle transcriber never
        // turns them into words, so they stay pending until the resume.
        microphone->add(QByteArray(16000, '\0')); // half a second: heard, not yet transcribed

        // Each press moves one line of four words: 41 becomes 45, 49 and 53. It also restarts the
        // one-second wait. Counted from the first press, the resume would come at 1000 ms, yet at
        // about 1400 ms, 0.8 s after the last press, the engine must still be paused.
        for (int press = 1; press <= 3; ++press) {
            key(*screen, Qt::Key_Down);
            QCOMPARE(engine.position(), afterFirstWordOfLine(10 + press));
            QVERIFY(engine.paused());
            QTest::qWait(300);
        }
        QTest::qWait(500); // 0.8 s after the last press: still paused
        QVERIFY(engine.paused());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.paused(), 1000);
        const TrackerStats live = screen->prompter().run().liveTracker()->stats();
        QCOMPARE(live.committedSeconds, live.audioSeconds);
        QCOMPARE(engine.position(), afterFirstWordOfLine(13));
        // Exactly one line: three presses share a single resume.
        QTRY_VERIFY(diagLines().filter("[nav] auto-resume at engine=53").size() == 1);

        // Space within the second resumes at once and cancels the pending resume.
        key(*screen, Qt::Key_Up);
        QVERIFY(engine.paused());
        key(*screen, Qt::Key_Space);
        QVERIFY(!engine.paused());
        // Longer than the one-second wait, so a resume that was still pending would have run by
        // now.
        QTest::qWait(1200);
        QVERIFY(!engine.paused());
        // Still only the line from the first part, which shows that the second resume was
        // cancelled and did not simply run unnoticed on an engine already reading.
        QCOMPARE(diagLines().filter("[nav]").size(), 1);
        closeAndSettle(screen);
    }

    // Space, Page Up to the start, Space: the simulated reader went on feeding the words after
    // its old place, so nothing moved for seconds and then the text jumped past the start.
    void simulatedReaderReadsOnFromWhereTheUserMoved() {
        const QString chapter = QString::fromUtf8(testing::readFile(
            testing::fixture("speech/ljspeech_LJ001_printing_en/LJ001-0001_0032_concat.txt")));
        auto screen = openPrompter(chapter);
        Engine& engine = screen->prompter().engine();
        // Going past word 40 keeps the old place apart from the new one. The start is at most 1,
        // so the limit checked at the end is at most 9, which a reader still at its old place
        // would overshoot.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 40, 10000);
        key(*screen, Qt::Key_Space);
        QCOMPARE(screen->prompter().statusText(), QString("paused"));
        // More presses than the distance needs; the extra ones must stop at the start of the
        // script.
        for (int press = 0; press < 20; ++press)
            key(*screen, Qt::Key_PageUp);
        const qint64 top = engine.position();
        QVERIFY(top <= 1);
        key(*screen, Qt::Key_Space);
        // One second is the point of the check, as reading on from the old place would leave the
        // text still for longer.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > top, 1000);
        // A word or two a step; the old place lies more than forty words on.
        QVERIFY2(engine.position() <= top + 8, qPrintable(QString::number(engine.position())));
        closeAndSettle(screen);
    }

    void statusTexts_data() {
        QTest::addColumn<bool>("voiceCommands");
        QTest::addColumn<QString>("paused");
        QTest::newRow("voice commands on") << true << "paused — say \"teleprompter resume\"";
        QTest::newRow("voice commands off") << false << "paused";
    }

    void statusTexts() {
        QFETCH(bool, voiceCommands);
        QFETCH(QString, paused);
        std::shared_ptr<PcmStream> microphone;
        auto screen = openPrompter(linesScript());
        // Set while the prompter is already open, so the status text has to follow the current
        // setting and not a copy taken at the start.
        m_state->settingsStore().settings().voiceCommands = voiceCommands;
        QTRY_COMPARE(screen->prompter().statusText(), QString("tracking (simulated voice)"));
        key(*screen, Qt::Key_Space);
        // Plain "paused" in both rows: the simulated reader hears nothing, so a hint to say
        // something would be of no use. Only the live voice further down gives the text from the
        // table.
        QCOMPARE(screen->prompter().statusText(), QString("paused"));
        QVERIFY(!screen->prompter().tracker().playing());
        key(*screen, Qt::Key_Space);
        QCOMPARE(screen->prompter().statusText(), QString("tracking (simulated voice)"));

        microphone = std::make_shared<PcmStream>();
        // Replaces a simulated reader that is playing, so the live tracker comes up listening
        // without another key press.
        screen->prompter().run()._startLiveTracker(microphone, std::make_shared<IdleTranscriber>());
        QCOMPARE(screen->prompter().statusText(), QString("listening to your voice"));
        key(*screen, Qt::Key_Space);
        QCOMPARE(screen->prompter().statusText(), paused);
        closeAndSettle(screen);
    }

    void chromeHidesOnlyWhilePlaying() {
        std::shared_ptr<PcmStream> microphone;
        auto screen = openLivePrompter(microphone);
        QVERIFY(screen);
        // Shows the controls anew, so the fade is timed from here and not from the opening of the
        // screen.
        screen->prompter().showControls();
        QVERIFY(screen->prompter().controlsVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->prompter().controlsVisible(), 3000);

        key(*screen, Qt::Key_Space); // paused: the controls stay
        QVERIFY(screen->prompter().controlsVisible());
        // Longer than the two seconds after which the controls would fade if the text were being
        // followed.
        QTest::qWait(2300);
        QVERIFY(screen->prompter().controlsVisible());
        closeAndSettle(screen);
    }

    void fontLimits() {
        auto screen = openPrompter(linesScript());
        // Twelve steps are enough to reach the largest size. The equals key enlarges as well as
        // plus, so no Shift is needed on keyboards that have both on one key.
        for (int press = 0; press < 12; ++press)
            key(*screen, Qt::Key_Equal);
        QCOMPARE(screen->prompter().fontSize(), 96.0);
        key(*screen, Qt::Key_Plus, Qt::ShiftModifier);
        QCOMPARE(screen->prompter().fontSize(), 96.0);
        // The layout has to stop at the same limit, or the words would be measured at another size
        // than the prompter reports.
        QCOMPARE(screen->prompter().layout().fontSize(), 96.0);
        for (int press = 0; press < 20; ++press)
            key(*screen, Qt::Key_Minus);
        // Twenty steps down from 96 end at the smallest size, with the surplus presses having no
        // effect.
        QCOMPARE(screen->prompter().fontSize(), 24.0);
        closeAndSettle(screen);
    }

    // Start-up takes longer than the controls' two seconds (a 3 s countdown): the controls stay
    // while nothing moves, and fade two seconds after the text starts moving, the mouse still.
    void controlsFadeOnceTheTextMoves() {
        auto screen = openPrompter(linesScript(), [](Settings& settings) {
            settings.countdownSeconds = Settings::shortCountdownSeconds;
            settings.withoutVoice = Settings::WithoutVoice::steadyScroll;
        });
        const Prompter& prompter = screen->prompter();
        QTRY_VERIFY_WITH_TIMEOUT(prompter.run().readingMoves(), 5000);
        QElapsedTimer moving;
        // Starts when the test notices the movement, which may be a little after it began, so the
        // measured time can fall short of two seconds.
        moving.start();
        // Still visible after a countdown longer than the fade time: opening the screen has not
        // started the fade.
        QVERIFY(prompter.controlsVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!prompter.controlsVisible(), 4000);
        // Seen moving up to a polling step late.
        QVERIFY2(moving.elapsed() >= 1500, qPrintable(QString::number(moving.elapsed())));
        closeAndSettle(screen);
    }

    // Without a speech server, a countdown of three seconds, then the steady scroll: nothing moves
    // while the count shows (or once Space skipped it), then the text moves at the rate and
    // Space stops it where it is.
    void countdownThenSteadyScroll_data() {
        QTest::addColumn<bool>("skip");
        QTest::newRow("counted down") << false;
        QTest::newRow("skipped with Space") << true;
    }

    void countdownThenSteadyScroll() {
        QFETCH(bool, skip);
        auto screen = openPrompter(linesScript(), [](Settings& settings) {
            settings.countdownSeconds = 3;
            settings.withoutVoice = Settings::WithoutVoice::steadyScroll;
            settings.steadyWpm = 300;
        });
        Engine& engine = screen->prompter().engine();
        QTRY_COMPARE(screen->prompter().countdownLeft(), std::optional<int>(3));
        if (skip) {
            key(*screen, Qt::Key_Space);
            QCOMPARE(screen->prompter().countdownLeft(), std::nullopt);
        } else {
            // About 1.2 s after the 3 appeared the count should show 2; 1 is accepted too, for a
            // slow machine.
            QTest::qWait(1200);
            QVERIFY(screen->prompter().countdownLeft() == 2 || screen->prompter().countdownLeft() == 1);
            QCOMPARE(engine.position(), 0);
            // The count is part of start-up, so startingVoice stays true and the engine stays at
            // word 0 until it ends.
            QVERIFY(screen->prompter().startingVoice());
            QTRY_VERIFY_WITH_TIMEOUT(!screen->prompter().countdownLeft(), 3000);
        }
        QTRY_COMPARE(screen->prompter().statusText(), QString("steady scroll"));
        QVERIFY(screen->prompter().run().steadyScroll());
        // 300 words a minute are five a second, so three words need about 0.6 s and two seconds
        // leave room for delays.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 3, 2000);
        QTRY_VERIFY(screen->prompter().scrollOffset() > 0);
        QCOMPARE(screen->prompter().readingTime().wordsPerMinute, std::optional<int>(300));

        key(*screen, Qt::Key_Space);
        QCOMPARE(screen->prompter().statusText(), QString("paused"));
        const qint64 stoppedAt = engine.position();
        // The scroll's own position is read as a double and can show movement smaller than a word,
        // which the engine's whole-word position would hide.
        const double readingAt = screen->prompter().run().steadyScroll()->position();
        // The reading clock stops with the text, so a pause does not count as reading time.
        const qint64 elapsed = screen->prompter().readingTime().elapsedMs;
        QTest::qWait(600);
        QCOMPARE(engine.position(), stoppedAt);
        QCOMPARE(screen->prompter().run().steadyScroll()->position(), readingAt);
        QCOMPARE(screen->prompter().readingTime().elapsedMs, elapsed);
        key(*screen, Qt::Key_Space);
        QCOMPARE(screen->prompter().statusText(), QString("steady scroll"));
        // Goes on from where it stopped, so the position has to pass the stored one.
        QTRY_VERIFY(engine.position() > stoppedAt);
        closeAndSettle(screen);
    }

    // [ and ] step the steady rate by 10 within 60 … 400, store it and show it; with the
    // simulated reader they do nothing.
    void rateKeysChangeTheSteadyRate_data() {
        QTest::addColumn<bool>("steady");
        QTest::addColumn<int>("from");
        // A negative number stands for presses of the slower key.
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("rate");
        QTest::newRow("three faster") << true << 140 << 3 << 170;
        QTest::newRow("two slower") << true << 140 << -2 << 120;
        // 380 goes to 390 and 400, and the three presses left over stay at 400.
        QTest::newRow("up to 400") << true << 380 << 5 << 400;
        QTest::newRow("down to 60") << true << 100 << -10 << 60;
        // The stored rate is brought into range before the step: 1000 counts as 400, and one step
        // down gives 390. Stepping first would give 990 and then 400.
        QTest::newRow("from a hand-edited rate") << true << 1000 << -1 << 390;
        QTest::newRow("simulated reader") << false << 140 << 3 << 140;
    }

    void rateKeysChangeTheSteadyRate() {
        QFETCH(bool, steady);
        QFETCH(int, from);
        QFETCH(int, presses);
        QFETCH(int, rate);
        auto screen = openPrompter(linesScript(), [&](Settings& settings) {
            settings.steadyWpm = from;
            if (steady)
                settings.withoutVoice = Settings::WithoutVoice::steadyScroll;
        });
        QTRY_VERIFY(!screen->prompter().startingVoice());
        for (int press = 0; press < std::abs(presses); ++press)
            key(*screen, presses > 0 ? Qt::Key_BracketRight : Qt::Key_BracketLeft);
        const Settings& settings = m_state->settingsStore().settings();
        // The simulated reader has no rate to change, so the keys leave the setting alone and show
        // no notice.
        if (!steady) {
            QCOMPARE(settings.steadyWpm, from);
            QVERIFY(screen->prompter().notice().isEmpty());
            closeAndSettle(screen);
            return;
        }
        QCOMPARE(settings.steadyWpm, rate);
        // The running scroll must take the new rate at once, not only the stored setting.
        QCOMPARE(screen->prompter().run().steadyScroll()->wordsPerMinute(), rate);
        QCOMPARE(screen->prompter().readingTime().wordsPerMinute, std::optional<int>(rate));
        QCOMPARE(screen->prompter().notice(), QString("steady scroll %1 wpm").arg(rate));
        // The file is written after the setting changes in memory, so this waits for it.
        QTRY_VERIFY(testing::readFile(m_state->settingsStore().file())
                        .contains(QString("\"steadyWpm\":%1").arg(rate).toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(screen->prompter().notice().isEmpty(), 3000);
        closeAndSettle(screen);
    }

    // The first two rows spoil the glide time and the last two the place of the guide line, each
    // beside a usable value for the other.
    void handEditedGlideAndGuideKeepTheViewOnScreen_data() {
        QTest::addColumn<int>("glideMs");
        QTest::addColumn<double>("guideFraction");
        QTest::newRow("glide 0") << 0 << 0.35;
        QTest::newRow("negative glide") << -50 << 0.35;
        QTest::newRow("band below the screen") << 190 << 7.0;
        QTest::newRow("band above the screen") << 190 << -1.0;
    }

    void handEditedGlideAndGuideKeepTheViewOnScreen() {
        QFETCH(int, glideMs);
        QFETCH(double, guideFraction);
        AppState& state = stateWith(linesScript());
        // Both values are set before startPrompting, as if they had been read from an edited
        // settings file.
        state.settingsStore().settings().glideMs = glideMs;
        state.settingsStore().settings().guideFraction = guideFraction;
        state.startPrompting();
        auto screen = std::make_unique<PrompterScreen>(state, *state.prompter());
        screen->resize(1000, 800);
        screen->show();
        // The guide stays between 80 and 400 pixels on this 800-pixel screen. A fraction of 7.0
        // would otherwise put it at 5600, and -1.0 at -800.
        QVERIFY(screen->prompter().guideY() >= 0.1 * 800 && screen->prompter().guideY() <= 0.5 * 800);
        QTRY_VERIFY(screen->prompter().scrollOffset() > 0); // the simulated reader reads on
        // The view glides from line to line (about 100 px apart here), a few pixels a frame.
        double previous = screen->prompter().scrollOffset();
        double largestMove = 0;
        for (int sample = 0; sample < 60; ++sample) {
            // About one frame at 60 Hz, so sixty samples cover roughly a second of gliding.
            QTest::qWait(17);
            const double offset = screen->prompter().scrollOffset();
            // A glide time of zero must not end up in a division that gives NaN or infinity, which
            // would spread to each later offset.
            QVERIFY(std::isfinite(offset));
            QVERIFY(offset >= 0 && offset <= screen->prompter().maxScrollExtent());
            largestMove = std::max(largestMove, std::abs(offset - previous));
            previous = offset;
        }
        // A jump of a whole line would show as about 100 pixels in one sample; steps of a glide
        // stay well under 60.
        QVERIFY2(largestMove < 60, qPrintable(QString::number(largestMove)));
        // The odd value is coped with in use but not written back over the user's setting.
        QCOMPARE(state.settingsStore().settings().glideMs, glideMs);
        closeAndSettle(screen);
    }

    void skinKeysAndStoredIndexOutOfRange() {
        auto screen = openPrompter(linesScript());
        // Keys count from 1 and indexes from 0, so 5 chooses index 4.
        key(*screen, Qt::Key_5);
        QCOMPARE(m_state->settingsStore().settings().skinIndex, 4);
        QTRY_VERIFY(testing::readFile(m_state->settingsStore().file()).contains("\"skinIndex\":4"));
        // Two pixels in from the corner there is no text, so the colour is the skin's plain
        // background.
        const QPoint corner(2, 2);
        QCOMPARE(screen->grab().toImage().pixelColor(corner), skinAt(4).backgroundColor);

        m_state->settingsStore().settings().skinIndex = 9; // edited by hand
        // An index beyond the list falls back to the first skin, not to the last one. grab paints
        // the widget anew, so the changed setting shows without a key press.
        QCOMPARE(screen->grab().toImage().pixelColor(corner), skinAt(0).backgroundColor);
        closeAndSettle(screen);
    }

    void closingWhileTheServerStartsStopsItOnceUp() {
        const QString realServer = testing::binary("whisper/whisper-server");
        if (!QFileInfo::exists(realServer))
            QSKIP("the speech server is not built");
        // A speech server that takes a second longer to start, and tells its process id.
        QTemporaryDir installation;
        const QString pidFile = installation.filePath("server.pid");
        // The shell writes its own process id and then execs the real server, which keeps that id,
        // so the file names the server itself. The one-second sleep is the window in which the
        // test closes the prompter.
        QVERIFY(testing::writeFile(installation.filePath("whisper-server"),
                                   QString("#!/bin/sh\necho $$ > '%1'\nsleep 1\nexec '%2' \"$@\"\n")
                                       .arg(pidFile, realServer)
                                       .toUtf8()));
        // The script can be run only with the execute permission, and the shell must be able to
        // read it.
        QFile::setPermissions(installation.filePath("whisper-server"), QFile::ReadOwner | QFile::ExeOwner);
        // The model is put beside the script because the whole installation folder is handed over
        // in QL_WHISPER_DIR, which has to be set before the prompter opens.
        QVERIFY(QFile::copy(QFileInfo(realServer).dir().filePath("ggml-base.en.bin"),
                            installation.filePath("ggml-base.en.bin")));
        qputenv("QL_WHISPER_DIR", installation.path().toUtf8());

        auto screen = openPrompter("Hello there");
        // The file exists, empty, for a moment before the id is written, so the wait is for
        // contents.
        QTRY_VERIFY(!testing::readFile(pidFile).trimmed().isEmpty());
        const qint64 pid = testing::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(processRunning(pid));
        closeAndSettle(screen);
        // The server may first have to finish starting before it can be stopped, hence the long
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 20000);
    }

    void diagnosticsLogPerToggle() {
        auto screen = openPrompter(linesScript());
        // The log is opened only after the fallback has happened, so the reason for it has to be
        // remembered and written when the log opens.
        QTRY_VERIFY(!screen->prompter().startingVoice());
        key(*screen, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(screen->prompter().diagVisible());
        QTRY_VERIFY(screen->prompter().diagLogOpen());
        // Long enough for the second of the [stats] lines counted below.
        QTest::qWait(1100);
        key(*screen, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!screen->prompter().diagLogOpen());
        // Lets the closing line reach the file before it is read.
        QTest::qWait(100);
        QStringList lines = diagLines();
        QVERIFY(
            lines.filter("[config] build=0.1.7 channel=production model=base.en glide=190ms skin=0").size() ==
            1);
        QVERIFY(lines.filter("[stats] simulated mode, engine=").size() >= 2);
        // Why there is no voice, although the fallback came before the log was opened.
        QCOMPARE(lines.filter("[session] simulated reader: no speech server installed for base.en").size(),
                 1);
        QVERIFY(lines.last().endsWith("[session] diagnostics closed: Ctrl-D off"));

        QTest::qWait(5); // a distinct file name for the next log
        key(*screen, Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(screen->prompter().diagLogOpen());
        // Closes the prompter with the log still open; the log must then end with its own reason.
        closeAndSettle(screen);
        lines = diagLines();
        // One [config] line for each log, so that either file can be understood by itself.
        QCOMPARE(lines.filter("[config]").size(), 2);
        QVERIFY(lines.last().endsWith("[session] diagnostics closed: prompter closed"));
    }
};

QTEST_MAIN(TestPrompterScreen)
#include "test_prompter_screen.moc"
