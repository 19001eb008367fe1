/*
 * Checks the prompter's geometry and input mapping: line breaking, scroll targets and glide steps,
 * jumps between lines, key bindings, diagnostics texts, and where the control bar, help and guide
 * band are drawn. Most tests build a PrompterLayout from a few words, call update with a font, a
 * size and a width, and compare its lines and word boxes with worked numbers or feed them to the
 * scroll functions. The chrome tests ask PrompterChrome for its footer at a window size, probe it
 * with hitTest and paint into an image whose pixels are read back. The tests share no state: each
 * builds its own objects, and the helpers at the top only supply sample data.
 */
#include "engine/voice_commands.h"
#include "models/settings.h"
#include "models/skins.h"
#include "prompter/prompter_diagnostics.h"
#include "prompter/prompter_layout.h"
#include "prompter/prompter_navigation.h"
#include "prompter/prompter_scroll.h"
#include "screens/prompter_chrome.h"
#include "screens/prompter_keys.h"
#include "screens/prompter_script_layer.h"
#include "screens/settings_choices.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace {

// A live voice as the diagnostics show it, with 1.26 s of audio not yet turned into words.
VoiceStats liveVoice() {
    // The fractions are picked so that the expected texts show rounding: 412.6 is printed as 413
    // and 1.26 s as 1.3 s. The gate is marked as blocked although the level lies above the
    // threshold of 150, so the texts must take the flag as given and not work it out from the two
    // numbers.
    TrackerStats tracker;
    tracker.windowMs = 3500;
    tracker.cycleMs = 840;
    tracker.audioSeconds = 1.26;
    tracker.lastRms = 412.6;
    tracker.peakRms = 980.2;
    tracker.gateThreshold = 150;
    tracker.gateBlocked = true;
    tracker.wordsFed = 37;
    tracker.wordsPerMinute = 112;
    return {tracker, QStringLiteral("listening to your voice")};
}

// Splits at every single space and keeps empty pieces, so a doubled or trailing space would yield
// an empty word and upset the word counts. Callers that build text with repeated() therefore trim
// it first.
QList<StyledWord> plainWords(const QString& text) {
    QList<StyledWord> words;
    for (const QString& piece : text.split(u' '))
        words.append({piece});
    return words;
}

// Lines spaced 100 px apart in content coordinates, five words each.
QList<PrompterLayout::Line> evenLines(int count) {
    // Line l starts at word 5 × l with its top at 100 × l, so 40 lines hold the words 0 to 199.
    // That is the total of 200 the navigation tests pass along.
    QList<PrompterLayout::Line> lines;
    for (int l = 0; l < count; ++l)
        lines.append({l * 5, l * 100.0});
    return lines;
}

} // namespace

// Qt Test runs the private slots and finds the rows of a test by name: x_data fills the table,
// then x runs once per row. A renamed test must keep the two names in step, or it runs without its
// rows.
class TestPrompterGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutWrapsParagraphsAndRows();
    void partialLayoutAnswersAsTheWholeOne();
    void longWordsBreakInsideTheColumn_data();
    void longWordsBreakInsideTheColumn();
    void everyScriptFontShowsItsOwnFamily_data();
    void everyScriptFontShowsItsOwnFamily();
    void sideInsets_data();
    void sideInsets();
    void scrollTarget_data();
    void scrollTarget();
    void steadyScrollTarget_data();
    void steadyScrollTarget();
    void glideConstants();
    void glideMoves_data();
    void glideMoves();
    void handEditedGlideAndGuide_data();
    void handEditedGlideAndGuide();
    void recoveryWindowFollowsTheScreen();
    void lineJumps_data();
    void lineJumps();
    void keyMap_data();
    void keyMap();
    void diagnosticsTexts();
    void controlBarOffersTheRateOnlyForTheSteadyScroll_data();
    void controlBarOffersTheRateOnlyForTheSteadyScroll();
    void helpAndDiagnosticsKeepClear_data();
    void helpAndDiagnosticsKeepClear();
    void tinyWindowsKeepTheScriptClear_data();
    void tinyWindowsKeepTheScriptClear();
    void bandLiesBehindTheText();
};

void TestPrompterGeometry::layoutWrapsParagraphsAndRows() {
    // Two paragraphs; the second is long enough to wrap in a narrow column.
    PrompterLayout layout(
        {plainWords("Hello world"), {}, plainWords(QString("word ").repeated(30).trimmed())});
    // The first update lays out and returns true; the second has the same family, size and width
    // and returns false, since there is nothing to do again.
    QVERIFY(layout.update("Sans", 48, 800));
    QVERIFY(!layout.update("Sans", 48, 800));
    // 2 words, none from the empty paragraph, and 30 from the last one.
    QCOMPARE(layout.wordCount(), 32);

    // At a width of 800 the inset is 17 %, so 136 px on each side, which leaves a column of 528
    // px.
    const double inset = PrompterLayout::sideInset(800);
    QCOMPARE(layout.wordBox(0).left(), inset);
    QCOMPARE(layout.wordBox(0).height(), 48 * 1.4);
    // The gap between words grows with the font: 0.22 × 48 = 10.56 px.
    QCOMPARE(layout.wordBox(1).left(), layout.wordBox(0).right() + 0.22 * 48);
    // The empty paragraph makes no gap of its own: one paragraph gap of 0.7 × font size.
    QCOMPARE(layout.lines()[1].firstWord, 2);
    // 67.2 px of line height plus a paragraph gap of 33.6 px puts the second paragraph at 100.8.
    // Had the empty paragraph counted, a second gap would push it further down.
    QCOMPARE(layout.lines()[1].top, 48 * 1.4 + 0.7 * 48);
    QVERIFY(layout.lines().size() > 2);
    // Rows within a paragraph have the smaller gap of 0.4 × font size, so they lie 67.2 + 19.2 =
    // 86.4 px apart.
    QCOMPARE(layout.lines()[2].top - layout.lines()[1].top, 48 * 1.4 + 0.4 * 48);
    for (qsizetype i = 0; i < layout.wordCount(); ++i) {
        QVERIFY(layout.wordBox(i).right() <= 800 - inset);
        QCOMPARE(layout.wordBox(i).top(), layout.lines()[layout.lineOfWord(i)].top);
    }
    // The height ends at the bottom of the last row; no gap is added after it.
    QCOMPARE(layout.height(), layout.lines().last().top + 48 * 1.4);

    // A larger font lays out again and takes more lines.
    const qsizetype linesAt48 = layout.lines().size();
    QVERIFY(layout.update("Sans", 96, 800));
    QVERIFY(layout.lines().size() > linesAt48);
}

// A long script is laid out from the top as far as it is asked for: a question about a place
// not laid out yet lays out through it and gets the answer the whole layout gives.
void TestPrompterGeometry::partialLayoutAnswersAsTheWholeOne() {
    // Each paragraph has 5 × 10 = 50 words, so 400 of them give the 20000 tokens checked below.
    QList<QList<StyledWord>> paragraphs;
    for (int p = 0; p < 400; ++p)
        paragraphs.append(
            plainWords(QString("one two three four five six seven. eight nine ten ").repeated(5).trimmed()));
    PrompterLayout whole(paragraphs);
    whole.update("Sans", 48, 1280);
    // One update does not finish a script of this length, so the rest is laid out in batches until
    // complete() says so. This finished layout is the reference for the two others.
    while (!whole.complete())
        whole.continueLayout(1000);
    QCOMPARE(whole.tokenCount(), 20000);

    PrompterLayout partial(paragraphs);
    partial.update("Sans", 48, 1280);
    QVERIFY(!partial.complete());
    QVERIFY(partial.height() < whole.height());
    // The limit comes from the finished layout and is the same for both sides. Taken from the
    // partial one it would depend on how far that had got, and the targets could differ for that
    // reason alone.
    const double extent = 200 + whole.height();
    // The last token comes first, which forces the layout through the whole script in one
    // question. The later tokens then go back to places already laid out and must be answered just
    // as well.
    for (const qsizetype token : {qsizetype(19999), qsizetype(0), qsizetype(12345), qsizetype(19990)}) {
        // Ask for the line before indexing lines(): it is this question that lays out far enough
        // for the index to exist.
        const qsizetype line = partial.lineOfToken(token);
        QCOMPARE(line, whole.lineOfToken(token));
        QCOMPARE(partial.lines()[line].top, whole.lines()[line].top);
        QCOMPARE(partial.lineTokenEnd(line), whole.lineTokenEnd(line));
        // A scroll position counts the words spoken, so token + 1 means that this token has just
        // been said; for 19999 that is 20000, the end of the script.
        QCOMPARE(::scrollTarget(partial, token + 1, extent), ::scrollTarget(whole, token + 1, extent));
    }

    PrompterLayout sliced(paragraphs);
    sliced.update("Sans", 48, 1280);
    const double y = whole.height() / 2;
    // Stops soon after the wanted height: the last line starts below y, yet the script is not
    // finished.
    sliced.layOutThroughHeight(y);
    QVERIFY(!sliced.complete());
    QVERIFY(sliced.lines().last().top > y);
    // A batch size other than the 1000 used above shows that the result does not depend on where
    // the batches end.
    while (!sliced.complete())
        sliced.continueLayout(777);
    QCOMPARE(sliced.lines().size(), whole.lines().size());
    QCOMPARE(sliced.wordCount(), whole.wordCount());
    QCOMPARE(sliced.height(), whole.height());
    // The last word's box depends on all the rows above it, so even a small error carried along
    // from a batch boundary would show here.
    QCOMPARE(sliced.wordBox(sliced.wordCount() - 1), whole.wordBox(whole.wordCount() - 1));
}

// A word wider than the column (an address, a German compound) starts a line of its own and
// breaks between characters, each piece within the column; the words after it follow on.
void TestPrompterGeometry::longWordsBreakInsideTheColumn_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("bold");
    QTest::newRow("address")
        << QString("https://www.example.com/articles/2024/a-very-long-path/with?query=parameters&and=more")
        << false;
    QTest::newRow("German compound")
        << QString("Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaft")
        << false;
    QTest::newRow("bold address") << QString("https://example.org/") + QString("segment/").repeated(12)
                                  << true;
}

void TestPrompterGeometry::longWordsBreakInsideTheColumn() {
    QFETCH(QString, word);
    QFETCH(bool, bold);
    // Three tokens go in, but wordCount() and word() speak of the laid-out pieces, so the long
    // token counts once per piece.
    PrompterLayout layout({{{"Visit"}, {word, bold}, {"today."}}});
    layout.update("Sans", 48, 800);
    const double inset = PrompterLayout::sideInset(800);
    QString pieces;
    for (qsizetype i = 0; i < layout.wordCount(); ++i) {
        QVERIFY2(layout.wordBox(i).left() >= inset && layout.wordBox(i).right() <= 800 - inset,
                 qPrintable(layout.word(i).text));
        // Each piece of the broken word keeps its style, while the plain words before and after it
        // do not take it on.
        QCOMPARE(layout.word(i).bold, bold && i > 0 && i + 1 < layout.wordCount());
        if (i > 0 && i + 1 < layout.wordCount()) {
            pieces += layout.word(i).text;
            QCOMPARE(layout.lineOfWord(i), i);
        }
    }
    // Joined together the pieces give the word back exactly, so breaking adds no hyphen and loses
    // no character.
    QCOMPARE(pieces, word);
    // More than three words means that the long one was really broken into at least two pieces;
    // without this the loop could pass on an unbroken word.
    QVERIFY(layout.wordCount() > 3);
    QCOMPARE(layout.word(0).text, QString("Visit"));
    QCOMPARE(layout.word(layout.wordCount() - 1).text, QString("today."));
}

void TestPrompterGeometry::everyScriptFontShowsItsOwnFamily_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("family");
    // The stand-ins on Linux, which scripts/setup installs.
    const QStringList standIns{"Open Sans",       "DejaVu Sans", "Cabin", "DejaVu Sans Condensed",
                               "Liberation Sans", "DejaVu Serif"};
    QCOMPARE(settings_choices::fonts().size(), standIns.size());
    for (qsizetype i = 0; i < standIns.size(); ++i) {
        const settings_choices::Choice& choice = settings_choices::fonts()[i];
        // A machine that has the offered family itself shows that.
        const bool installed = QFontDatabase::families().contains(choice.stored);
        QTest::newRow(qPrintable(choice.shown)) << choice.stored << (installed ? choice.stored : standIns[i]);
    }
}

// On Linux none of the offered Windows families is installed, and every choice showed the same
// fallback sans-serif. Each now shows an installed family of its own, in every style.
void TestPrompterGeometry::everyScriptFontShowsItsOwnFamily() {
    QFETCH(QString, stored);
    QFETCH(QString, family);
    // Checked first so that a font missing from the machine is reported as such and not as a wrong
    // choice by the layout.
    QVERIFY2(QFontDatabase::families().contains(family),
             qPrintable(family + " is not installed: run scripts/setup"));
    // The flags after the text are bold, then italic; the four words cover each combination, since
    // a family could be replaced in one style only.
    PrompterLayout layout({{{"Plain"}, {"bold", true}, {"italic", false, true}, {"both", true, true}}});
    layout.update(stored, 48, 1280);
    // QFontInfo names the family the system really uses. QFont::family() would only give back the
    // name that was asked for and hide a fallback.
    for (qsizetype i = 0; i < layout.wordCount(); ++i)
        QCOMPARE(QFontInfo(layout.fontFor(layout.word(i))).family(), family);
}

void TestPrompterGeometry::sideInsets_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("inset");
    // The inset is 17 % of the width, held between 32 and 500 px: 1000 gives 170, 150 would give
    // 25.5 and is raised to 32, and 4000 would give 680 and is cut to 500.
    QTest::newRow("proportional") << 1000.0 << 170.0;
    QTest::newRow("narrow window") << 150.0 << 32.0;
    QTest::newRow("wide window") << 4000.0 << 500.0;
}

void TestPrompterGeometry::sideInsets() {
    QFETCH(double, width);
    QFETCH(double, inset);
    QCOMPARE(PrompterLayout::sideInset(width), inset);
}

void TestPrompterGeometry::scrollTarget_data() {
    // The token is the number of words spoken, not an index: 1 means that "a" has been said. A
    // line of -1 stands for the very top of the script, where the expected target is 0 and not the
    // centre of a line.
    QTest::addColumn<int>("token");
    QTest::addColumn<int>("line");
    // Lines: ⟨a b c d e f⟩, ⟨g h i⟩; each paragraph is one line at this width.
    QTest::newRow("position 0") << 0 << -1;
    QTest::newRow("first word spoken") << 1 << 0;
    QTest::newRow("fourth-to-last word of the line") << 3 << 0;
    // After "d" only two words of the six are left, so the view already moves to the next line;
    // after "c" there were three and it stayed.
    QTest::newRow("third-to-last word looks ahead") << 4 << 1;
    QTest::newRow("last word of the line") << 6 << 1;
    // The last line has no next one to look ahead to, so the target stays on it.
    QTest::newRow("last word of the script") << 9 << 1;
}

void TestPrompterGeometry::scrollTarget() {
    QFETCH(int, token);
    QFETCH(int, line);
    PrompterLayout layout({plainWords("a b c d e f"), plainWords("g h i")});
    // Before the first update there are no lines. Position 0 can still be answered, as the top is
    // 0 in any layout, while any word needs its line and gets no target.
    QCOMPARE(::scrollTarget(layout, 0, 500), std::optional<double>(0));
    QVERIFY(!::scrollTarget(layout, 1, 500));

    layout.update("Sans", 48, 1920);
    // The rows above name lines by index, which only holds while each paragraph fits on one row.
    QCOMPARE(layout.lines().size(), 2);
    const double guideY = 200;
    // Chosen beyond the last line's centre, so the limit does not cut a target; the last check of
    // this test confirms that.
    const double maxExtent = guideY + layout.height();
    const double expected = line < 0 ? 0 : layout.lines()[line].top + layout.lineHeight() / 2;
    QCOMPARE(::scrollTarget(layout, token, maxExtent), std::optional<double>(expected));
    QVERIFY(expected <= maxExtent);
}

// The steady scroll's target moves through a line as its words are read: the line's centre on
// the band as its first word begins, the next line's as the last word ends.
void TestPrompterGeometry::steadyScrollTarget_data() {
    // Positions are fractions of words, and the expected value is a share of the way from the
    // first line's centre to the second's: 1.5 of 6 words is 0.25.
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("lines");
    // Lines: ⟨a b c d e f⟩, ⟨g h i⟩; each paragraph is one line at this width.
    QTest::newRow("start") << 0.0 << 0.0;
    QTest::newRow("a quarter through the first line") << 1.5 << 0.25;
    QTest::newRow("halfway through the first line") << 3.0 << 0.5;
    QTest::newRow("the second line begins") << 6.0 << 1.0;
    // With no line after it, the last line does not move on while it is read, so 7.5 gives the
    // same target as 6.
    QTest::newRow("within the last line") << 7.5 << 1.0;
    QTest::newRow("the end") << 9.0 << 1.0;
    QTest::newRow("past the end") << 12.0 << 1.0;
    QTest::newRow("before the start") << -2.0 << 0.0;
}

void TestPrompterGeometry::steadyScrollTarget() {
    QFETCH(double, position);
    QFETCH(double, lines);
    PrompterLayout layout({plainWords("a b c d e f"), plainWords("g h i")});
    // Unlike scrollTarget, this gives no answer at all before the first update, not even for
    // position 0.
    QVERIFY(!::steadyScrollTarget(layout, position, 500));
    layout.update("Sans", 48, 1920);
    QCOMPARE(layout.lines().size(), 2);
    const double first = layout.lines()[0].top + layout.lineHeight() / 2;
    const double second = layout.lines()[1].top + layout.lineHeight() / 2;
    const double maxExtent = 200 + layout.height();
    QCOMPARE(::steadyScrollTarget(layout, position, maxExtent),
             std::optional<double>(first + lines * (second - first)));
    // The same position with a limit of 10 px: the target must not go beyond the largest offset it
    // is given.
    QCOMPARE(::steadyScrollTarget(layout, position, 10),
             std::optional<double>(std::min(10.0, first + lines * (second - first))));
}

void TestPrompterGeometry::glideConstants() {
    const GlideSteps steps = ::glideSteps(48, 190);
    // 1.8 × 48, the same distance the layout puts between two rows of a paragraph: 1.4 of line
    // height and 0.4 of gap.
    QCOMPARE(steps.lineHeight, 86.4);
    QVERIFY(qAbs(steps.alpha - 0.0841) < 0.0001);
    QVERIFY(qAbs(steps.slowStep - 3.04) < 0.01);
    QVERIFY(qAbs(steps.fastStep - 16.03) < 0.01);
}

void TestPrompterGeometry::glideMoves_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("next");
    // The expected moves are taken from glideSteps itself, so these rows check which limit
    // applies; the size of the limits is checked in glideConstants.
    const GlideSteps steps = ::glideSteps(48, 190);
    QTest::newRow("three lines away: fast limit") << 0.0 << 1000.0 << steps.fastStep;
    // 60 px is less than the 86.4 px of a line, so one step covers about 3 px; the 1000 px of the
    // row above get the fast step of about 16 px.
    QTest::newRow("within a line: slow limit") << 0.0 << 60.0 << steps.slowStep;
    QTest::newRow("backwards") << 1000.0 << 0.0 << 1000.0 - steps.fastStep;
    QTest::newRow("close enough: no move") << 0.0 << 1.0 << 0.0;
    // The view is 1080 px high, so two screens are 2160 px. Only a distance above that is jumped
    // in one go; exactly 2160 still glides.
    QTest::newRow("two screens away: jump") << 0.0 << 2161.0 << 2161.0;
    QTest::newRow("exactly two screens: glide") << 0.0 << 2160.0 << steps.fastStep;
}

void TestPrompterGeometry::glideMoves() {
    QFETCH(double, offset);
    QFETCH(double, target);
    QFETCH(double, next);
    QCOMPARE(glideOffset(offset, target, 1080, 48, 190), next);
}

void TestPrompterGeometry::handEditedGlideAndGuide_data() {
    // The glide is held between 100 and 320 ms and the guide between 0.1 and 0.5 of the height.
    // Each value is limited alone: a bad glide leaves a good guide as it is.
    QTest::addColumn<int>("glideMs");
    QTest::addColumn<double>("guideFraction");
    QTest::addColumn<int>("usedGlideMs");
    QTest::addColumn<double>("usedGuideFraction");
    QTest::newRow("defaults") << 190 << 0.35 << 190 << 0.35;
    QTest::newRow("edges of the ranges") << 100 << 0.5 << 100 << 0.5;
    QTest::newRow("glide 0") << 0 << 0.35 << 100 << 0.35;
    QTest::newRow("negative glide") << -50 << 0.35 << 100 << 0.35;
    QTest::newRow("glide far too slow") << 100000 << 0.35 << 320 << 0.35;
    QTest::newRow("band above the screen") << 190 << -0.2 << 190 << 0.1;
    QTest::newRow("band below the screen") << 190 << 3.0 << 190 << 0.5;
}

void TestPrompterGeometry::handEditedGlideAndGuide() {
    QFETCH(int, glideMs);
    QFETCH(double, guideFraction);
    QFETCH(int, usedGlideMs);
    QFETCH(double, usedGuideFraction);
    Settings settings;
    settings.glideMs = glideMs;
    settings.guideFraction = guideFraction;
    QCOMPARE(settings.glideMsInRange(), usedGlideMs);
    QCOMPARE(settings.guideFractionInRange(), usedGuideFraction);
    // The view glides towards the target, never past it, and never to a number that is none.
    for (const double target : {60.0, 1000.0}) {
        // One target lies within a line and one well beyond it, so both step limits are tried.
        // 1000 px is still under two screens of 800, otherwise the view would jump and next would
        // equal the target.
        const double next = glideOffset(0, target, 800, 48, settings.glideMsInRange());
        QVERIFY2(std::isfinite(next) && next > 0 && next < target, qPrintable(QString::number(next)));
    }
    QCOMPARE(settings.glideMs, glideMs); // the stored value stays as the file has it
}

void TestPrompterGeometry::recoveryWindowFollowsTheScreen() {
    const auto lines = evenLines(40);
    // Lines 10 … 18 start on screen (18 right at the bottom edge); line 19 below it.
    QCOMPARE(recoveryWindow(lines, 1000, 800, 200), std::make_pair(qint64(50 - 40), qint64(95 + 40)));
    // Between two line tops the window starts at the line cut by the top edge.
    QCOMPARE(recoveryWindow(lines, 1050, 800, 200).first, qint64(50 - 40));
    QCOMPARE(recoveryWindow(lines, 3500, 800, 200), std::make_pair(qint64(175 - 40), qint64(200 + 40)));
}

void TestPrompterGeometry::lineJumps_data() {
    // A jump by command, or else a step by this many lines.
    QTest::addColumn<std::optional<VoiceCommand>>("command");
    QTest::addColumn<int>("step");
    // Positions count from 1 within the script, so a jump to line l lands on 5 × l + 1, its first
    // word. The values are written with ll because the table takes only the exact column type.
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("expected");
    // 40 lines of five words, 100 px apart; the view at 1500 shows lines 15 … 22 (eight).
    const qint64 onLine20 = 103;
    using Command = std::optional<VoiceCommand>;
    QTest::newRow("page up: a screenful less one line")
        << Command(VoiceCommand::PAGE_UP) << 0 << onLine20 << 13 * 5 + 1ll;
    QTest::newRow("page down: first line below")
        << Command(VoiceCommand::PAGE_DOWN) << 0 << onLine20 << 23 * 5 + 1ll;
    QTest::newRow("forward: last visible line")
        << Command(VoiceCommand::FORWARD_LINE) << 0 << onLine20 << 22 * 5 + 1ll;
    QTest::newRow("forward below the screen: next line")
        << Command(VoiceCommand::FORWARD_LINE) << 0 << 24 * 5 + 2ll << 25 * 5 + 1ll;
    QTest::newRow("back") << Command(VoiceCommand::BACK_LINE) << 0 << onLine20 << 19 * 5 + 1ll;
    QTest::newRow("page up at the start") << Command(VoiceCommand::PAGE_UP) << 0 << 3ll << 1ll;
    // There is no line below the last one, so the step stays there and goes back to its first
    // word, 196.
    QTest::newRow("step down on the last line") << Command() << 1 << 198ll << 195 + 1ll;
    QTest::newRow("step up on the first line") << Command() << -1 << 3ll << 1ll;
    QTest::newRow("step down from position 0") << Command() << 1 << 0ll << 5 + 1ll;
}

void TestPrompterGeometry::lineJumps() {
    QFETCH(std::optional<VoiceCommand>, command);
    QFETCH(int, step);
    QFETCH(qint64, position);
    QFETCH(qint64, expected);
    const auto lines = evenLines(40);
    // Only the spoken jumps depend on what is visible and take the view's offset and height; a
    // step just counts lines.
    const qint64 result = command ? jumpByLinesPosition(lines, position, 200, *command, 1500, 800)
                                  : stepLinePosition(lines, position, 200, step);
    QCOMPARE(result, expected);
}

void TestPrompterGeometry::keyMap_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<PrompterAction>("action");
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << PrompterAction::togglePlay;
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << PrompterAction::sentenceForward;
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << PrompterAction::lineDown;
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << PrompterAction::sentenceBack;
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << PrompterAction::lineUp;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << PrompterAction::pageDown;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 0 << PrompterAction::pageUp;
    QTest::newRow("=") << int(Qt::Key_Equal) << 0 << PrompterAction::fontUp;
    QTest::newRow("shift +") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << PrompterAction::fontUp;
    // Qt reports keys of the number pad with a modifier of their own, which must not stop + and -
    // from working there.
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << PrompterAction::fontUp;
    QTest::newRow("-") << int(Qt::Key_Minus) << 0 << PrompterAction::fontDown;
    QTest::newRow("keypad -") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << PrompterAction::fontDown;
    QTest::newRow("m") << int(Qt::Key_M) << 0 << PrompterAction::mirror;
    QTest::newRow("ctrl+d") << int(Qt::Key_D) << int(Qt::ControlModifier) << PrompterAction::diagnostics;
    QTest::newRow("d alone") << int(Qt::Key_D) << 0 << PrompterAction::none;
    QTest::newRow("ctrl+m") << int(Qt::Key_M) << int(Qt::ControlModifier) << PrompterAction::none;
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << PrompterAction::exit;
    // The digits count from 1 and the skins from 0. There are six skins, so 7 does nothing.
    QTest::newRow("1") << int(Qt::Key_1) << 0 << PrompterAction::skin0;
    QTest::newRow("6") << int(Qt::Key_6) << 0 << PrompterAction::skin5;
    QTest::newRow("7") << int(Qt::Key_7) << 0 << PrompterAction::none;
    // Digits of the number pad choose no skin, although its + and - do change the font size.
    QTest::newRow("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << PrompterAction::none;
    QTest::newRow("alt+1") << int(Qt::Key_1) << int(Qt::AltModifier) << PrompterAction::none;
    // Shift makes another combination, except where a layout needs it to type the character.
    const int shift = int(Qt::ShiftModifier);
    QTest::newRow("shift+space") << int(Qt::Key_Space) << shift << PrompterAction::none;
    QTest::newRow("shift+right") << int(Qt::Key_Right) << shift << PrompterAction::none;
    QTest::newRow("shift+down") << int(Qt::Key_Down) << shift << PrompterAction::none;
    QTest::newRow("shift+left") << int(Qt::Key_Left) << shift << PrompterAction::none;
    QTest::newRow("shift+up") << int(Qt::Key_Up) << shift << PrompterAction::none;
    QTest::newRow("shift+page down") << int(Qt::Key_PageDown) << shift << PrompterAction::none;
    QTest::newRow("shift+page up") << int(Qt::Key_PageUp) << shift << PrompterAction::none;
    QTest::newRow("shift+m") << int(Qt::Key_M) << shift << PrompterAction::none;
    QTest::newRow("shift+escape") << int(Qt::Key_Escape) << shift << PrompterAction::none;
    QTest::newRow("ctrl+shift+d") << int(Qt::Key_D) << (int(Qt::ControlModifier) | shift)
                                  << PrompterAction::none;
    QTest::newRow("= typed with shift (German)") << int(Qt::Key_Equal) << shift << PrompterAction::fontUp;
    QTest::newRow("- typed with shift") << int(Qt::Key_Minus) << shift << PrompterAction::fontDown;
    QTest::newRow("1 typed with shift (French)") << int(Qt::Key_1) << shift << PrompterAction::skin0;
    // Shift is overlooked for typed characters only while it is the sole modifier; together with
    // Ctrl or Alt the key does nothing.
    QTest::newRow("ctrl+shift++") << int(Qt::Key_Plus) << (int(Qt::ControlModifier) | shift)
                                  << PrompterAction::none;
    QTest::newRow("alt+shift+1") << int(Qt::Key_1) << (int(Qt::AltModifier) | shift) << PrompterAction::none;
    QTest::newRow("[") << int(Qt::Key_BracketLeft) << 0 << PrompterAction::rateDown;
    QTest::newRow("]") << int(Qt::Key_BracketRight) << 0 << PrompterAction::rateUp;
    QTest::newRow("] typed with shift") << int(Qt::Key_BracketRight) << shift << PrompterAction::rateUp;
    QTest::newRow("ctrl+]") << int(Qt::Key_BracketRight) << int(Qt::ControlModifier) << PrompterAction::none;
}

void TestPrompterGeometry::keyMap() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(PrompterAction, action);
    QCOMPARE(prompterKeyFor(key, Qt::KeyboardModifiers(modifiers)), action);
}

void TestPrompterGeometry::diagnosticsTexts() {
    using namespace prompterDiagnostics;
    // Without voice statistics the overlay keeps its heading and a single line, and the positions
    // passed in are not shown.
    QCOMPARE(overlayLines(std::nullopt, 7, 20, 7),
             QStringList({"diagnostics (Ctrl-D hides)", "simulated mode — no voice stats"}));
    QCOMPARE(statsLine(std::nullopt, 7, 7), QString("simulated mode, engine=7"));

    const VoiceStats voice = liveVoice();
    QCOMPARE(overlayLines(voice, 40, 120, 41.26),
             QStringList({"diagnostics (Ctrl-D hides)", "mic rms      413  (BLOCKED by gate)",
                          "gate thresh  150 (adaptive)", "words fed    37 total, 112/min",
                          "cycle        840 ms   window 3500 ms", "backlog      1.3 s unconsumed audio",
                          "engine pos   40/120   display 41.3", "mode         listening to your voice"}));
    // The log line holds the same statistics on one line, with the peak level added and the
    // script's length left out.
    QCOMPARE(
        statsLine(voice, 40, 41.26),
        QString("rms=413 peak=980 thresh=150 gate=BLOCKED wpm=112 cycle=840ms window=3500ms backlog=1.3s "
                "engine=40 display=41.3 mode=listening to your voice"));

    Settings settings;
    // These are the defaults of Settings and the build's own number written out, so a change to
    // either needs this text changed too.
    QCOMPARE(
        configLine(settings, std::nullopt),
        QString("build=0.1.7 channel=production model=base.en glide=190ms skin=0 font=Segoe UI guide=0.35"));
    // The thread count is added at the end only when one is given.
    QVERIFY(configLine(settings, 4).endsWith(" guide=0.35 threads=4"));
}

void TestPrompterGeometry::helpAndDiagnosticsKeepClear_data() {
    QTest::addColumn<QSizeF>("screen");
    // True where the help's bottom edge is level with the bar's, false where the window is too
    // narrow for both and the help goes elsewhere.
    QTest::addColumn<bool>("helpBesideBar");
    QTest::newRow("2560 × 1440") << QSizeF(2560, 1440) << true;
    QTest::newRow("1920 × 1080") << QSizeF(1920, 1080) << true;
    QTest::newRow("1280 × 720") << QSizeF(1280, 720) << true;
    QTest::newRow("800 × 600") << QSizeF(800, 600) << false;
}

void TestPrompterGeometry::helpAndDiagnosticsKeepClear() {
    QFETCH(QSizeF, screen);
    QFETCH(bool, helpBesideBar);
    const PrompterChrome chrome;
    const PrompterChrome::Footer footer = chrome.footer(screen);

    // The help keeps its two lines.
    QFont font;
    font.setPixelSize(footer.helpPixelSize);
    const QFontMetricsF metrics(font);
    // Wraps the help text again in the width the footer gives it. The half pixel allowed below is
    // for rounding; a third line would exceed the limit by a whole line spacing.
    const QRectF laidOut = metrics.boundingRect(QRectF(QPointF(), footer.help.size()), Qt::TextWordWrap,
                                                PrompterChrome::helpText());
    QVERIFY2(laidOut.height() <= 2 * metrics.lineSpacing() + 0.5,
             qPrintable(QString::number(laidOut.height())));
    QVERIFY(footer.helpPixelSize >= 10 && footer.helpPixelSize <= 12);
    QCOMPARE(footer.help.left(), 26.0);
    QVERIFY(footer.helpScrim.contains(footer.help));
    QVERIFY(QRectF(QPointF(), screen).contains(footer.helpScrim));

    QVERIFY(!footer.helpScrim.intersects(footer.bar));
    QCOMPARE(footer.bar.bottom(), screen.height() - 26);
    // The bar leaves the centre only as far as the help needs, and on a wide screen not at all.
    if (footer.bar.center().x() != screen.width() / 2)
        QVERIFY(footer.bar.left() <= footer.help.right() + 24.5);
    // Without this check a bar that is always a little off centre could pass the one before it.
    if (screen.width() >= 2560)
        QCOMPARE(footer.bar.center().x(), screen.width() / 2);
    QCOMPARE(footer.help.bottom() == screen.height() - 26, helpBesideBar);
    QVERIFY(footer.bar.right() <= screen.width() - 26);

    // The diagnostics box of a live voice sits above both, mirrored or not.
    const QStringList lines = prompterDiagnostics::overlayLines(liveVoice(), 40, 120, 41.26);
    const QRectF box = diagnosticsRect({lines, footer.top()});
    // Mirroring flips the x axis: the box starts 12 px from the left edge, so its mirror image
    // ends 12 px from the right edge. Top and size stay the same.
    const QRectF mirroredBox(screen.width() - box.right(), box.top(), box.width(), box.height());
    for (const QRectF& placed : {box, mirroredBox}) {
        QVERIFY(!placed.intersects(footer.helpScrim));
        QVERIFY(!placed.intersects(footer.bar));
        QVERIFY(placed.top() > 0);
    }
    QCOMPARE(box.left(), 12.0);

    // The help reads over a light skin too: its scrim is dark on the cream of "Paper".
    QImage image(screen.toSize(), QImage::Format_RGB32);
    image.fill(skinAt(4).backgroundColor);
    QPainter painter(&image);
    chrome.paint(painter, screen, {QStringLiteral("paused"), false, false, 4, {}, {}}, 1);
    painter.end();
    // Taken 4 px inside the scrim's corner, away from its edge, where the pixel could still be
    // mixed with the cream. Lightness runs from 0 to 255, so below 60 is clearly dark.
    const QColor scrim = image.pixelColor(footer.helpScrim.adjusted(4, 4, -4, -4).topLeft().toPoint());
    QVERIFY2(scrim.lightness() < 60, qPrintable(scrim.name()));
}

// Small windows: the help keeps to its two lines or is left out, the bar fits the window, smaller
// where it must, and still answers every click; nothing of the footer reaches the band, and
// nothing is drawn between the status chip and the footer.
void TestPrompterGeometry::tinyWindowsKeepTheScriptClear_data() {
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<bool>("rateControls");
    QTest::addColumn<bool>("helpShown");
    // Shrinking depends on the buttons as well as the window: at 480 × 320 the bar keeps its full
    // size without the rate's two buttons and has to shrink with them.
    QTest::addColumn<bool>("barShrunk");
    QTest::newRow("800 × 600") << QSizeF(800, 600) << false << true << false;
    QTest::newRow("640 × 400") << QSizeF(640, 400) << false << false << false;
    QTest::newRow("640 × 400, steady scroll") << QSizeF(640, 400) << true << false << false;
    QTest::newRow("480 × 320") << QSizeF(480, 320) << false << false << false;
    QTest::newRow("480 × 320, steady scroll") << QSizeF(480, 320) << true << false << true;
    QTest::newRow("400 × 300, steady scroll") << QSizeF(400, 300) << true << false << true;
    QTest::newRow("320 × 240") << QSizeF(320, 240) << false << false << true;
    QTest::newRow("240 × 160") << QSizeF(240, 160) << false << false << true;
}

void TestPrompterGeometry::tinyWindowsKeepTheScriptClear() {
    QFETCH(QSizeF, screen);
    QFETCH(bool, rateControls);
    QFETCH(bool, helpShown);
    QFETCH(bool, barShrunk);
    PrompterChrome chrome;
    // Must come before footer(), since the two extra buttons widen the bar and so decide its scale
    // and whether it fits.
    chrome.setRateControls(rateControls);
    const PrompterChrome::Footer footer = chrome.footer(screen);

    QCOMPARE(footer.helpShown, helpShown);
    if (helpShown) {
        QFont font;
        font.setPixelSize(footer.helpPixelSize);
        const QFontMetricsF metrics(font);
        const QRectF laidOut = metrics.boundingRect(QRectF(QPointF(), footer.help.size()), Qt::TextWordWrap,
                                                    PrompterChrome::helpText(rateControls));
        QVERIFY(laidOut.height() <= 2 * metrics.lineSpacing() + 0.5);
        QVERIFY(!footer.helpScrim.intersects(footer.bar));
    }
    QCOMPARE(footer.barScale < 1, barShrunk);
    // The tiny slack takes up rounding when the scaled bar fills the space between the margins
    // exactly.
    QVERIFY(footer.bar.left() >= 26 - 1e-9 && footer.bar.right() <= screen.width() - 26 + 1e-9);
    QVERIFY(footer.bar.bottom() < screen.height());
    // The band reaches 0.8 × the font size below the guide. In the smallest window, 160 px high,
    // that is 56 + 38.4 = 94.4 px, and the footer must start below it.
    const double bandBottom = Settings().guideFraction * screen.height() + 0.8 * 48;
    QVERIFY2(footer.top() > bandBottom, qPrintable(QString::number(footer.top())));

    // All swatches report the same control, so they are told apart by their skin; the 100 added
    // keeps those numbers away from the controls' own.
    QSet<int> reached;
    // Half-pixel steps, so that a narrow control of a shrunken bar is not stepped over.
    for (double x = footer.bar.left(); x < footer.bar.right(); x += 0.5) {
        if (const auto hit = chrome.hitTest(screen, QPointF(x, footer.bar.center().y())))
            reached.insert(hit->control == PrompterChrome::Control::swatch ? 100 + hit->skin
                                                                           : int(hit->control));
    }
    // Close, play, the two font buttons and mirror make 5, with 6 swatches, and 2 more for the
    // rate: 11 or 13.
    QCOMPARE(reached.size(), 5 + 6 + (rateControls ? 2 : 0));

    QImage image(screen.toSize(), QImage::Format_RGB32);
    image.fill(skinAt(0).backgroundColor);
    // Kept before painting starts, as the picture of a window with nothing drawn on it.
    const QImage empty = image.copy();
    QPainter painter(&image);
    chrome.paint(painter, screen, {QStringLiteral("paused"), false, false, 0, {}, {}}, 1);
    painter.end();
    // The first row below the status chip, 18 px down and 28 px high, with one row to spare. The
    // strip ends a row above the footer, whose top may lie between two pixels.
    const int clearFrom = 18 + 28 + 1;
    const int clearTo = int(std::floor(footer.top())) - 1;
    // The check on the band above already puts the footer far below row 47, so this strip is not
    // empty even in the smallest window.
    QCOMPARE(image.copy(0, clearFrom, image.width(), clearTo - clearFrom),
             empty.copy(0, clearFrom, image.width(), clearTo - clearFrom));
}

// On "Paper" the band is white at 70 %: over the text it would wash the line being read out to
// about 30 % contrast.
void TestPrompterGeometry::bandLiesBehindTheText() {
    const Skin& paper = skinAt(4);
    PrompterLayout layout({plainWords("Whom we behold")});
    layout.update("Sans", 48, 1000);
    const QSize size(1000, 800);
    // 0.35 of the height of 800. The layer is given half a line height as its offset: the offset
    // is the place in the script that is shown at the guide, here the middle of the only line.
    const double guideY = 280;
    QImage image(size, QImage::Format_RGB32);
    image.fill(paper.backgroundColor);
    QPainter painter(&image);
    // The line centred on the band.
    paintScriptLayer(painter, {layout, paper, size, 48, layout.lineHeight() / 2, guideY, false, {}});
    painter.end();

    // Looks for the darkest pixel in the rows of the band, 242 to 317. It lies inside a letter's
    // stroke, where no smoothing mixes in the background.
    int darkest = 255;
    QColor darkestColor;
    for (int y = int(guideY - 0.8 * 48) + 1; y < int(guideY + 0.8 * 48); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < darkest) {
                darkest = pixel.lightness();
                darkestColor = pixel;
            }
        }
    }
    const QColor text = paper.textColor;
    // A difference of 8 in 255 per channel allows for smoothing. A band painted over the text
    // would go far beyond it: white at 70 % lifts even black to about 178.
    QVERIFY2(qAbs(darkestColor.red() - text.red()) <= 8 && qAbs(darkestColor.green() - text.green()) <= 8 &&
                 qAbs(darkestColor.blue() - text.blue()) <= 8,
             qPrintable(darkestColor.name()));
    // The band itself still shows beside the text.
    QVERIFY(image.pixelColor(5, int(guideY)) != paper.backgroundColor);
    // x = 5 is in the side margin, where no text can be. 60 px above the guide is outside the
    // band, which reaches only 38.4 px, so the bare background must show there.
    QCOMPARE(image.pixelColor(5, int(guideY - 60)), paper.backgroundColor);
}

// Supplies main() with the application object that fonts and painting need. The include of the
// .moc at the very end belongs to it: a Q_OBJECT class declared in a .cpp has its generated code
// compiled in that way.
QTEST_MAIN(TestPrompterGeometry)
// Across the middle of the bar, left to right: its controls in order, the rate's two buttons
// last and only while the steady scroll is offered; the help names their keys then.
void TestPrompterGeometry::controlBarOffersTheRateOnlyForTheSteadyScroll_data() {
    QTest::addColumn<bool>("rateControls");
    QTest::newRow("without") << false;
    QTest::newRow("with the rate") << true;
}

void TestPrompterGeometry::controlBarOffersTheRateOnlyForTheSteadyScroll() {
    QFETCH(bool, rateControls);
    using Control = PrompterChrome::Control;
    // Never given the rate's buttons; it only serves to compare the widths of the bars.
    PrompterChrome plain;
    PrompterChrome chrome;
    chrome.setRateControls(rateControls);
    const QSizeF screen(1280, 720);
    const QRectF bar = chrome.footer(screen).bar;
    QList<Control> controls;
    int lastSkin = -1;
    // Walks across in steps of 1 px; a gap between two controls gives no hit and adds nothing to
    // the list.
    for (double x = bar.left(); x < bar.right(); x += 1) {
        const auto hit = chrome.hitTest(screen, QPointF(x, bar.center().y()));
        // Adds a control once, at its first pixel. Neighbouring swatches are the same control, so
        // the skin has to be compared too, or the six would count as one. The empty check comes
        // first because last() needs an element.
        if (hit && (controls.isEmpty() || controls.last() != hit->control || hit->skin != lastSkin)) {
            controls.append(hit->control);
            lastSkin = hit->skin;
        }
    }
    QList<Control> expected{Control::close, Control::playPause};
    for (int skin = 0; skin < 6; ++skin)
        expected.append(Control::swatch);
    expected += {Control::fontDown, Control::fontUp, Control::mirror};
    if (rateControls)
        expected += {Control::rateDown, Control::rateUp};
    QCOMPARE(controls, expected);
    // Works both ways: the bar must be wider with the rate's buttons and must not be wider without
    // them.
    QCOMPARE(bar.width() > plain.footer(screen).bar.width(), rateControls);
    QCOMPARE(PrompterChrome::helpText(rateControls).contains("[ ] scroll rate"), rateControls);
}

#include "test_prompter_geometry.moc"
