#include "audio/replay_clock.h"
#include "engine/align.h"
#include "engine/emphasis.h"
#include "fake_mic.h"
#include "idle_transcriber.h"
#include "models/settings.h"
#include "prompter/prompter_follow.h"
#include "prompter/prompter_run.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr double viewHeight = 800;
constexpr double guideY = 0.35 * viewHeight;

// Sixty one-line paragraphs of four words: line l starts at word 4 l.
QString linesScript() {
    QStringList paragraphs;
    for (int l = 0; l < 60; ++l)
        paragraphs.append(QStringLiteral("Line %1 is here.").arg(l));
    return paragraphs.join(u'\n');
}

qint64 afterFirstWordOfLine(int line) {
    return 4 * line + 1;
}

QStringList displayWords(const PrompterLayout& layout) {
    QStringList words;
    for (qsizetype i = 0; i < layout.wordCount(); ++i)
        words.append(layout.word(i).text);
    return words;
}

PrompterLayout laidOut(const QString& text) {
    PrompterLayout layout(styledParagraphs(text));
    layout.update(QStringLiteral("Sans"), 48, 1000);
    return layout;
}

// A prompting run over the lines script, without a window: its timers run on a replay clock
// the test steps, and the display is an 800-pixel view that counts what the follow asks of
// it. A live voice is a tracker over a silent microphone, so only the test moves the engine.
// Without it, the reader is the one the settings name; the steady scroll reads 120 words a
// minute, a line every two seconds.
struct FollowRig {
    explicit FollowRig(bool live,
                       Settings::WithoutVoice withoutVoice = Settings::WithoutVoice::simulatedReader) {
        settings.withoutVoice = withoutVoice;
        settings.steadyWpm = 120;
        PrompterRun::Services services = PrompterRun::Services::system();
        services.makeClock = [this] { return clock.timer(); };
        run = std::make_unique<PrompterRun>(linesScript(), displayWords(layout), settings, mic, services);
        follow = std::make_unique<PrompterFollow>(
            *run, layout,
            PrompterFollow::Display{[] { return viewHeight; }, [this] { ++fontUps; }, [this] { ++fontDowns; },
                                    [this] { ++pokes; }});
        follow->setGuideY(guideY);
        follow->setLog([this](const QString& tag, const QString& text) { log.append(tag + ": " + text); });
        if (live)
            run->_startLiveTracker(std::make_shared<PcmStream>(),
                                   std::make_shared<testing::IdleTranscriber>());
    }

    Engine& engine() const { return run->engine(); }

    // Moves the replay clock on, firing the timers that fall due.
    void wait(qint64 ms) {
        clock.advance(ms);
        clock.run(clock.nowMs());
    }

    void reportAt(qint64 position) {
        engine().moveTo(position);
        follow->onPosition(std::nullopt);
    }

    // The offset that puts this line in the guide band.
    double offsetOfLine(int line) const { return layout.lines()[line].top + layout.lineHeight() / 2; }

    ReplayClock clock;
    testing::FakeMic mic;
    Settings settings;
    PrompterLayout layout = laidOut(linesScript());
    std::unique_ptr<PrompterRun> run;
    std::unique_ptr<PrompterFollow> follow;
    int fontUps = 0;
    int fontDowns = 0;
    int pokes = 0;
    QStringList log;
};

} // namespace

class TestPrompterFollow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void positionReportAimsTheView_data();
    void positionReportAimsTheView();
    void voiceCommandAppliedOnce_data();
    void voiceCommandAppliedOnce();
    void recoveryWindowIsWhatTheViewShows();
    void navigationPausesTheLiveVoiceForASecond_data();
    void navigationPausesTheLiveVoiceForASecond();
    void steadyScrollMovesTheViewEveryFrame();
};

// The engine reports line 30 and then, on its own, line 20: the simulated reader's view goes
// back with it, a live voice's view stays on the furthest line.
void TestPrompterFollow::positionReportAimsTheView_data() {
    QTest::addColumn<bool>("live");
    QTest::addColumn<int>("finalLine");
    QTest::newRow("simulated reader") << false << 20;
    QTest::newRow("live voice") << true << 30;
}

void TestPrompterFollow::positionReportAimsTheView() {
    QFETCH(bool, live);
    QFETCH(int, finalLine);
    FollowRig rig(live);
    rig.reportAt(afterFirstWordOfLine(30));
    QCOMPARE(rig.follow->targetOffset(), rig.offsetOfLine(30));
    QCOMPARE(rig.follow->scroller().confirmed, afterFirstWordOfLine(30));
    rig.reportAt(afterFirstWordOfLine(20));
    QCOMPARE(rig.follow->targetOffset(), rig.offsetOfLine(finalLine));
    QCOMPARE(rig.log.first(), QString("pos: engine=121 display=121.0"));

    // The view glides toward it.
    QVERIFY(rig.follow->onFrame(48, 190));
    QVERIFY(rig.follow->scrollOffset() > 0 && rig.follow->scrollOffset() <= rig.offsetOfLine(finalLine));
}

// A command heard with line 30 in the band acts once, however many reports follow it.
void TestPrompterFollow::voiceCommandAppliedOnce_data() {
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("fontUps");
    QTest::addColumn<int>("pokes");
    QTest::addColumn<bool>("moves");
    QTest::newRow("font larger") << QStringList{"teleprompter", "font", "larger"} << 1 << 0 << false;
    QTest::newRow("page down") << QStringList{"teleprompter", "page", "down"} << 0 << 1 << true;
    QTest::newRow("pause") << QStringList{"teleprompter", "pause"} << 0 << 1 << false;
}

void TestPrompterFollow::voiceCommandAppliedOnce() {
    QFETCH(QStringList, heard);
    QFETCH(int, fontUps);
    QFETCH(int, pokes);
    QFETCH(bool, moves);
    FollowRig rig(true);
    rig.reportAt(afterFirstWordOfLine(30));
    rig.follow->onFrame(48, 190);
    const FeedResult fed = rig.engine().feed(heard);
    QCOMPARE(rig.engine().commandCount(), 1);
    rig.follow->onPosition(fed.command);
    const qint64 afterCommand = rig.engine().position();
    QCOMPARE(afterCommand > afterFirstWordOfLine(30), moves);
    for (int report = 0; report < 3; ++report)
        rig.follow->onPosition(std::nullopt);
    QCOMPARE(rig.engine().position(), afterCommand);
    QCOMPARE(rig.fontUps, fontUps);
    QCOMPARE(rig.fontDowns, 0);
    QCOMPARE(rig.pokes, pokes);
    QCOMPARE(rig.log.filter("pos: command ").size(), 1);
}

// The engine may recover only among the words on screen (40 more either side): the lines from
// the one at the view's top edge to the last one starting above its bottom edge, wherever the
// view aims meanwhile.
void TestPrompterFollow::recoveryWindowIsWhatTheViewShows() {
    FollowRig rig(true);
    rig.reportAt(afterFirstWordOfLine(30));
    rig.follow->onFrame(48, 190);
    const double offset = rig.follow->scrollOffset();
    QCOMPARE(offset, rig.offsetOfLine(30));
    rig.reportAt(afterFirstWordOfLine(50));
    QVERIFY(rig.follow->targetOffset() > offset);
    rig.follow->onPosition(std::nullopt);

    // Text coordinates of the view's edges: the content above the text holds the guide inset.
    const qsizetype topLine = rig.layout.firstLineBelow(offset - guideY);
    const qsizetype bottomLine = rig.layout.firstLineBelow(offset - guideY + viewHeight);
    QVERIFY(topLine > 20 && topLine < 30);
    QVERIFY(bottomLine > 30 && bottomLine < 50);
    QCOMPARE(rig.engine().recoveryStart(), rig.layout.lines()[topLine].firstWord - 40);
    QCOMPARE(rig.engine().recoveryEnd().value_or(-1), rig.layout.lineEnd(bottomLine) + 40);
}

// Three line keys a third of a second apart: each moves the engine a line; a live voice is
// paused until a second after the last key and then resumes from where the keys left it.
void TestPrompterFollow::navigationPausesTheLiveVoiceForASecond_data() {
    QTest::addColumn<bool>("live");
    QTest::newRow("live voice") << true;
    QTest::newRow("simulated reader") << false;
}

void TestPrompterFollow::navigationPausesTheLiveVoiceForASecond() {
    QFETCH(bool, live);
    FollowRig rig(live);
    QSignalSpy resumed(rig.run.get(), &PrompterRun::autoResumed);
    QObject::connect(rig.run.get(), &PrompterRun::autoResumed, [&rig] { rig.follow->onAutoResumed(); });
    rig.reportAt(afterFirstWordOfLine(10));
    for (int press = 1; press <= 3; ++press) {
        rig.follow->navigate(PrompterAction::lineDown);
        QCOMPARE(rig.engine().position(), afterFirstWordOfLine(10 + press));
        QCOMPARE(rig.engine().paused(), live);
        QCOMPARE(rig.follow->targetOffset(), rig.offsetOfLine(10 + press));
        rig.wait(300);
    }
    rig.wait(650);
    QCOMPARE(rig.engine().paused(), live);
    rig.wait(100);
    QVERIFY(!rig.engine().paused());
    QCOMPARE(resumed.size(), live ? 1 : 0);
    QCOMPARE(rig.follow->scroller().confirmed, afterFirstWordOfLine(13));
    QCOMPARE(rig.log.filter("nav: auto-resume at engine=53").size(), live ? 1 : 0);
    QCOMPARE(rig.pokes, live ? 4 : 3);
}

// The steady scroll's view aims further at every frame, not once a line: it glides at the
// rate through the lines, the first line in the band at the start and the next one after its
// four words.
void TestPrompterFollow::steadyScrollMovesTheViewEveryFrame() {
    FollowRig rig(false, Settings::WithoutVoice::steadyScroll);
    QVERIFY(rig.run->steadyScroll());
    rig.run->tracker().start();
    rig.follow->onFrame(48, 190);
    QCOMPARE(rig.follow->targetOffset(), rig.offsetOfLine(0));
    for (int frame = 1; frame <= 40; ++frame) {
        const double before = rig.follow->targetOffset();
        rig.wait(50);
        rig.follow->onFrame(48, 190);
        QVERIFY2(rig.follow->targetOffset() > before, qPrintable(QString::number(frame)));
    }
    QCOMPARE(rig.follow->targetOffset(), rig.offsetOfLine(1));
    QVERIFY(rig.follow->scrollOffset() > rig.offsetOfLine(0));
    QVERIFY(rig.engine().position() >= 3);
}

QTEST_MAIN(TestPrompterFollow)
#include "test_prompter_follow.moc"
