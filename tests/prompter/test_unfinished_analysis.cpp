#include "audio/replay_clock.h"
#include "engine/align.h"
#include "engine/script_analysis.h"
#include "fake_mic.h"
#include "models/settings.h"
#include "prompter/prompter_follow.h"
#include "prompter/prompter_layout.h"
#include "prompter/prompter_run.h"
#include "prompter/reading_time.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

namespace {

// About 3,000 words in paragraphs of unequal length, sentences of 5 to 16 words, punctuation
// standing alone and emphasis markers; the head read at once covers only its first paragraphs.
QString longScript() {
    static const QStringList vocabulary{"The",   "reader", "follows", "every", "word", "across",
                                        "quiet", "rooms",  "while",   "the",   "news", "anchor"};
    QStringList paragraphs;
    int word = 0;
    for (int p = 0; p < 60; ++p) {
        QStringList paragraph;
        for (int w = 0; w < 20 + (p * 7) % 60; ++w, ++word) {
            QString piece = vocabulary[(word * 5 + p) % vocabulary.size()];
            if (word % (5 + p % 12) == 4)
                piece += u'.';
            if (word % 31 == 7)
                piece = "**" + piece + "**";
            paragraph.append(piece);
            if (word % 23 == 11)
                paragraph.append(QStringLiteral("—"));
        }
        paragraphs.append(paragraph.join(u' '));
    }
    return paragraphs.join(u'\n');
}

constexpr qsizetype headCharacters = 1500;

// A pool whose only thread is taken until the test ends: an analysis started on it has not
// begun, so every answer that needs it makes it on the spot.
class HeldPool {
public:
    HeldPool() {
        pool.setMaxThreadCount(1);
        pool.start([this] { held.acquire(); });
    }
    ~HeldPool() {
        held.release();
        pool.waitForDone();
    }

    QThreadPool pool;

private:
    QSemaphore held;
};

// A position of the table; −1 stands for the last token.
qint64 positionIn(qint64 position, qsizetype tokens) {
    return position < 0 ? tokens - 1 : position;
}

} // namespace

// What the prompter answers while its script's analysis has not come is what it answers once
// it has: the questions that need it wait for it (here: make it on the spot) instead of
// answering from the first words.
class TestUnfinishedAnalysis : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_whole = analyzeScript(m_text, Alphabet::ascii); }

    void layoutAnswersAsWhenComplete_data() { placesTable(); }
    void layoutAnswersAsWhenComplete() {
        QFETCH(qint64, position);
        HeldPool held;
        const Pending<ScriptAnalysis> unfinished = analyzeScriptOnWorker(m_text, Alphabet::ascii, held.pool);
        PrompterLayout early(ShownScript::head(m_text, headCharacters),
                             unfinished.part(&ScriptAnalysis::shown));
        PrompterLayout complete({}, Pending(m_whole.shown));
        for (PrompterLayout* layout : {&early, &complete})
            layout->update(QStringLiteral("Sans"), 48, 1000);
        QVERIFY(early.lines().size() > 0);
        QVERIFY(!unfinished.ready());

        const qsizetype token = positionIn(position, complete.tokenCount());
        const qsizetype line = early.lineOfToken(token);
        QCOMPARE(line, complete.lineOfToken(token));
        QCOMPARE(early.lines()[line].top, complete.lines()[line].top);
        QCOMPARE(early.lineTokenEnd(line), complete.lineTokenEnd(line));
        QCOMPARE(early.tokenCount(), complete.tokenCount());
        early.layOutThroughHeight(1e9);
        complete.layOutThroughHeight(1e9);
        QCOMPARE(early.wordCount(), complete.wordCount());
        QCOMPARE(early.height(), complete.height());
        QVERIFY(early.complete());
    }

    void sentenceStepsAndMovesAsWhenComplete_data() { placesTable(); }
    void sentenceStepsAndMovesAsWhenComplete() {
        QFETCH(qint64, position);
        HeldPool held;
        const Pending<ScriptAnalysis> unfinished = analyzeScriptOnWorker(m_text, Alphabet::ascii, held.pool);
        Engine early(unfinished.part(&ScriptAnalysis::engine), Alphabet::ascii);
        Engine complete(m_text);
        const qint64 place = positionIn(position, complete.words().size());
        early.moveTo(place);
        complete.moveTo(place);
        QCOMPARE(early.position(), complete.position());
        QCOMPARE(early.sentenceForward(), complete.sentenceForward());
        QCOMPARE(early.sentenceBack(), complete.sentenceBack());
        QCOMPARE(early.words(), complete.words());
        QCOMPARE(early.sentenceStarts(), complete.sentenceStarts());
    }

    void timeLeftAsWhenComplete_data() { placesTable(); }
    void timeLeftAsWhenComplete() {
        QFETCH(qint64, position);
        HeldPool held;
        const Pending<ScriptAnalysis> unfinished = analyzeScriptOnWorker(m_text, Alphabet::ascii, held.pool);
        ReplayClock clock;
        ReadingTime early(clock, unfinished.part(&ScriptAnalysis::counts));
        ReadingTime complete(clock, Pending(m_whole.counts));
        const qint64 place = positionIn(position, m_whole.counts.positions());
        for (ReadingTime* time : {&early, &complete})
            time->jumped(place);
        for (const std::optional<double> rate : {std::optional<double>(), std::optional<double>(150)}) {
            const ReadingTime::Figures earlyFigures = early.figures(QString(), rate);
            const ReadingTime::Figures completeFigures = complete.figures(QString(), rate);
            QCOMPARE(earlyFigures.progress, completeFigures.progress);
            QCOMPARE(earlyFigures.remainingMs, completeFigures.remainingMs);
        }
    }

    // The guide band aims where it aims once the analysis has come, for either reader without
    // a voice, and at the start it does so from the first words alone, without waiting.
    void guideBandAimsAsWhenComplete_data() {
        QTest::addColumn<bool>("steady");
        QTest::newRow("simulated reader") << false;
        QTest::newRow("steady scroll") << true;
    }
    void guideBandAimsAsWhenComplete() {
        QFETCH(bool, steady);
        HeldPool held;
        const Pending<ScriptAnalysis> unfinished = analyzeScriptOnWorker(m_text, Alphabet::ascii, held.pool);
        Settings settings;
        settings.withoutVoice =
            steady ? Settings::WithoutVoice::steadyScroll : Settings::WithoutVoice::simulatedReader;
        testing::FakeMic mic;
        const auto targetOffset = [&](const Pending<ScriptAnalysis>& script, const ShownScript& head) {
            PrompterLayout layout(head, script.part(&ScriptAnalysis::shown));
            layout.update(QStringLiteral("Sans"), 48, 1000);
            PrompterRun run(script, settings, mic);
            PrompterFollow follow(run, layout, {[] { return 800.0; }, [] {}, [] {}, [] {}});
            follow.setGuideY(280);
            follow.aim();
            return follow.targetOffset();
        };
        const double early = targetOffset(unfinished, ShownScript::head(m_text, headCharacters));
        QVERIFY(!unfinished.ready());
        QCOMPARE(early, targetOffset(Pending(m_whole), {}));
    }

    // The reader without a voice reads the script's words: voice start-up ends only once they
    // have come, "starting voice…" showing meanwhile, and the reader then starts at the start.
    void voiceStartUpEndsOnceTheWordsHaveCome() {
        HeldPool held;
        const Pending<ScriptAnalysis> unfinished = analyzeScriptOnWorker(m_text, Alphabet::ascii, held.pool);
        Settings settings;
        testing::FakeMic mic;
        PrompterRun::Services services = PrompterRun::Services::system();
        services.detect = [](QString) -> QCoro::Task<std::optional<WhisperSetup>> { co_return std::nullopt; };
        PrompterRun run(unfinished, settings, mic, services);
        run.start();
        QTest::qWait(50);
        QVERIFY(run.startingVoice());
        QVERIFY(!run.readingMoves());

        QCOMPARE(run.words(), m_whole.readerWords);
        QTRY_VERIFY(!run.startingVoice());
        QVERIFY(run.tracker().playing());
        QCOMPARE(run.tracker().modeLabel(), QStringLiteral("tracking (simulated voice)"));
    }

private:
    // Places in the head read at once, just past it, in the middle and at the end.
    static void placesTable() {
        QTest::addColumn<qint64>("position");
        QTest::newRow("start") << qint64(0);
        QTest::newRow("in the head") << qint64(40);
        QTest::newRow("past the head") << qint64(400);
        QTest::newRow("middle") << qint64(1500);
        QTest::newRow("last token") << qint64(-1);
    }

    const QString m_text = longScript();
    ScriptAnalysis m_whole;
};

QTEST_MAIN(TestUnfinishedAnalysis)
#include "test_unfinished_analysis.moc"
