#include "audio/voice_tracker.h"
#include "engine/align.h"
#include "fake_mic.h"
#include "language_samples.h"
#include "models/settings.h"
#include "prompter/prompter.h"
#include "prompter/prompter_navigation.h"
#include "test_support.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The text of line l as the prompter paints it: its words, one space between them.
QString lineText(const PrompterLayout& layout, qsizetype l) {
    QStringList words;
    for (qsizetype i = layout.lines()[l].firstWord; i < layout.lineEnd(l); ++i)
        words.append(layout.word(i).text);
    return words.join(u' ');
}

QStringList shownLines(const PrompterLayout& layout) {
    QStringList lines;
    for (qsizetype l = 0; l < layout.lines().size(); ++l)
        lines.append(lineText(layout, l));
    return lines;
}

// A prompter over the text on a 1920 × 1080 display, its simulated reader started and paused,
// so that only the test moves it.
struct ShownPrompter {
    explicit ShownPrompter(const QString& text) {
        prompter = std::make_unique<Prompter>(u"Mixed"_s, text, *settings, mic);
        prompter->setViewport(QSizeF(1920, 1080));
        QTRY_VERIFY(!prompter->startingVoice());
        if (!prompter->engine().paused())
            prompter->act(PrompterAction::togglePlay);
    }

    // The line holding the last word spoken, where the band brings the view.
    QString spokenLine() const {
        const qsizetype line =
            currentLine(*prompter->_lineLayout(), prompter->engine().position(), prompter->words().size());
        return lineText(prompter->layout(), line);
    }

    testing::TemporaryHome home;
    testing::NoSpeechServer noServer;
    testing::FakeMic mic;
    std::unique_ptr<SettingsStore> settings = testing::await(SettingsStore::load());
    std::unique_ptr<Prompter> prompter;
};

} // namespace

class TestPrompterShownText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWrittenWordIsShown_data();
    void everyWrittenWordIsShown();
    void germanFrenchAndSpanishWordsAreShownAsWritten();
    void navigationLandsOnTheWrittenWords();
    void timeLeftCountsEveryWord();
    void longScriptIsLaidOutBetweenFrames();
};

// Paragraphs in Russian, Arabic, Greek and Chinese are shown as written, each word with the
// spaces around it, whatever the alignment makes of them; only the markers go.
void TestPrompterShownText::everyWrittenWordIsShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("Greek beside English")
        << u"Καλησπέρα σας. Thank you."_s << QStringList{u"Καλησπέρα σας. Thank you."_s};
    QTest::newRow("Chinese glued to nothing") << u"東京 is big."_s << QStringList{u"東京 is big."_s};
    QTest::newRow("Russian and Arabic paragraphs")
        << u"Hello.\nДобрый вечер, друзья.\nمرحبا بكم جميعا\nBye."_s
        << QStringList{u"Hello."_s, u"Добрый вечер, друзья."_s, u"مرحبا بكم جميعا"_s, u"Bye."_s};
    QTest::newRow("a script without ASCII letters")
        << u"Привет мир.\n\nشكرا لكم"_s << QStringList{u"Привет мир."_s, u"شكرا لكم"_s};
    QTest::newRow("Chinese sentence") << u"我们今天开始。"_s << QStringList{u"我们今天开始。"_s};
    QTest::newRow("punctuation keeps its spaces")
        << u"Wait — no ( aside ) & “ quote”"_s << QStringList{u"Wait — no ( aside ) & “ quote”"_s};
    QTest::newRow("markers around non-ASCII words")
        << u"**Привет мир** and *東京*"_s << QStringList{u"Привет мир and 東京"_s};
}

void TestPrompterShownText::everyWrittenWordIsShown() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    ShownPrompter shown(text);
    QCOMPARE(shownLines(shown.prompter->layout()), lines);
}

// Umlauts, accents, ß, œ, ñ, inverted marks and typographic quotes stay on the words shown.
void TestPrompterShownText::germanFrenchAndSpanishWordsAreShownAsWritten() {
    for (const LanguageSample& sample : languageSamples()) {
        ShownPrompter shown(sample.text());
        QCOMPARE(shownLines(shown.prompter->layout()).join(u' ').split(u' '),
                 sample.paragraphs.join(u' ').split(u' '));
    }
}

// Line and sentence steps over a mixed script bring the band to the line that holds the
// words they name, never to one the old tokens would have glued together.
void TestPrompterShownText::navigationLandsOnTheWrittenWords() {
    ShownPrompter shown(
        u"Good evening. Καλησπέρα σας.\nДобрый вечер.\n東京 is big. It rains.\nLast line here."_s);
    Prompter& prompter = *shown.prompter;
    QCOMPARE(shown.spokenLine(), u"Good evening. Καλησπέρα σας."_s);

    // The Russian line holds no word the alignment follows: the step goes past it.
    prompter.act(PrompterAction::lineDown);
    QCOMPARE(shown.spokenLine(), u"東京 is big. It rains."_s);
    prompter.act(PrompterAction::lineDown);
    QCOMPARE(shown.spokenLine(), u"Last line here."_s);
    prompter.act(PrompterAction::lineUp);
    QCOMPARE(shown.spokenLine(), u"東京 is big. It rains."_s);

    prompter.act(PrompterAction::top);
    prompter.act(PrompterAction::sentenceForward);
    QCOMPARE(shown.spokenLine(), u"Good evening. Καλησπέρα σας."_s);
    prompter.act(PrompterAction::sentenceForward);
    QCOMPARE(shown.spokenLine(), u"東京 is big. It rains."_s);
}

// The time left counts the words of every script: a script only in Russian and Arabic is not
// done before it starts, and a Chinese sentence is more than one word.
void TestPrompterShownText::timeLeftCountsEveryWord() {
    ShownPrompter shown(u"Добрый вечер, друзья.\nمرحبا بكم جميعا\n我们今天开始。"_s);
    const ReadingTime::Figures time = shown.prompter->readingTime();
    QVERIFY(time.remainingMs);
    const double words = double(*time.remainingMs) * SimulatedSpeaker::wordsPerMinute / 60000.0;
    QVERIFY2(words > 7, qPrintable(QString::number(words)));
}

// A long script shows its first screens at once and is laid out to its end between frames; a
// jump to its end meanwhile lands where the whole layout puts it.
void TestPrompterShownText::longScriptIsLaidOutBetweenFrames() {
    ShownPrompter shown(u"Word after word, and then a sentence ends here. "_s.repeated(3000).trimmed());
    Prompter& prompter = *shown.prompter;
    const PrompterLayout& layout = prompter.layout();
    QVERIFY(!layout.complete());
    prompter.run().jumpTo(layout.tokenCount() - 1);
    prompter._onPosition(std::nullopt);
    const double target = prompter.targetOffset();
    const qsizetype line = layout.lineOfToken(layout.tokenCount() - 2);
    QTRY_VERIFY(layout.complete());
    QCOMPARE(layout.lineOfToken(layout.tokenCount() - 2), line);
    QCOMPARE(target,
             std::min(layout.lines().last().top + layout.lineHeight() / 2, prompter.maxScrollExtent()));
}

QTEST_MAIN(TestPrompterShownText)
#include "test_prompter_shown_text.moc"
