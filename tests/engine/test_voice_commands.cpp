/*
 * Checks that an Engine picks spoken commands out of the recognized words and aligns the remaining
 * words with the script. The tests go from the inside out: _commandAt on a ready token list, then
 * whole batches through feed, then what feed returns, then the tracking state a command resets. In
 * the batch tests one engine takes the batches in order, because a wake word or half a phrase may
 * wait in the engine for the next batch. Positions are token indices into the script and name the
 * next token to be read, so after alpha bravo the position is 2.
 */
#include "engine/align.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sentences start at tokens 0, 4, 8 and 12.
const QString script =
    u"Alpha bravo charlie delta. Echo foxtrot golf hotel. India juliet kilo lima. Mike november "
    u"oscar papa."_s;

// The command's name, empty for none.
QString nameOf(std::optional<VoiceCommand> command) {
    // An empty string for "no command" lets the tables keep the expected command in a plain
    // QString column.
    return command ? QString(voiceCommandName(*command)) : QString();
}

} // namespace

// Each test builds its own Engine for each row, so no position, pause or pending word carries over
// from one row to another.
class TestVoiceCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandPhrases_data();
    void commandPhrases();
    void batches_data();
    void batches();
    void feedReportsTheCommandItFired_data();
    void feedReportsTheCommandItFired();
    void firedCommandClearsTracking();
};

// The length counts the command's tokens without the wake word, and is 0 unless the kind is
// Command. Incomplete means that the words so far only begin a phrase; None means that no phrase
// fits.
void TestVoiceCommands::commandPhrases_data() {
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<CommandMatch::Kind>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<qsizetype>("length");
    using Kind = CommandMatch::Kind;
    QTest::newRow("longest phrase wins")
        << u"back one sentence"_s << Kind::Command << u"GO_BACK"_s << qsizetype(3);
    // A complete phrase is taken without waiting for a longer one: back matches with length 1 and
    // one is left over, although one more word, as in the row above, would make it GO_BACK.
    QTest::newRow("short phrase complete at once")
        << u"back one"_s << Kind::Command << u"BACK_LINE"_s << qsizetype(1);
    QTest::newRow("two tokens consumed")
        << u"next sentence"_s << Kind::Command << u"NEXT_SENTENCE"_s << qsizetype(2);
    QTest::newRow("go forward") << u"go forward"_s << Kind::Command << u"NEXT_SENTENCE"_s << qsizetype(2);
    QTest::newRow("ahead one") << u"ahead one"_s << Kind::Command << u"FORWARD_LINE"_s << qsizetype(1);
    // go begins go back and go forward but is no command alone, so it has to wait; go on, further
    // down, fits neither and gives None.
    QTest::newRow("go") << u"go"_s << Kind::Incomplete << QString() << qsizetype(0);
    QTest::newRow("repeat") << u"repeat"_s << Kind::Incomplete << QString() << qsizetype(0);
    QTest::newRow("page") << u"page"_s << Kind::Incomplete << QString() << qsizetype(0);
    QTest::newRow("go on") << u"go on"_s << Kind::None << QString() << qsizetype(0);
    QTest::newRow("no command") << u"hello"_s << Kind::None << QString() << qsizetype(0);
    QTest::newRow("nothing") << QString() << Kind::None << QString() << qsizetype(0);
}

void TestVoiceCommands::commandPhrases() {
    QFETCH(QString, buffer);
    QFETCH(CommandMatch::Kind, kind);
    QFETCH(QString, command);
    QFETCH(qsizetype, length);
    const Engine engine(script);
    // Behind a wake word, as the extraction asks.
    const QStringList tokens = QStringList{u"teleprompter"_s} + tokenize(buffer);
    const CommandMatch match = engine._commandAt(tokens, 1);
    QCOMPARE(match.kind, kind);
    QCOMPARE(nameOf(match.command), command);
    QCOMPARE(match.length, length);
}

// Each row describes a whole session: where the reader stands, what is heard batch by batch, and
// the state after the last batch. Values are streamed in the order of the columns and must have
// the columns' exact types, hence the qint64 casts in the rows written out in full.
void TestVoiceCommands::batches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("start");
    // One batch per element, split at spaces; "|" separates wake-word variants.
    QTest::addColumn<QStringList>("batches");
    QTest::addColumn<QString>("wakes");
    QTest::addColumn<bool>("voiceCommands");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("lastCommand");
    QTest::addColumn<qint64>("commandSeq");
    QTest::addColumn<QString>("pending");

    // Fills in what most rows share: the common script, no wake-word variants and voice commands
    // switched on. Rows that differ in one of these call newRow themselves.
    auto row = [&](const char* name, qint64 start, const QStringList& batches, qint64 position, bool paused,
                   const QString& lastCommand, qint64 commandSeq, const QString& pending = {}) {
        QTest::newRow(name) << script << start << batches << QString() << true << position << paused
                            << lastCommand << commandSeq << pending;
    };
    row("pause", 0, {u"Teleprompter, pause."_s}, 0, true, u"PAUSE"_s, 1);
    // The position stays at 0 although the second batch matches the script's opening words: while
    // paused, only commands are acted on.
    row("paused words are not aligned", 0, {u"teleprompter pause"_s, u"alpha bravo charlie"_s}, 0, true,
        u"PAUSE"_s, 1);
    row("resume", 0, {u"teleprompter pause"_s, u"teleprompter resume"_s, u"alpha bravo"_s}, 2, false,
        u"RESUME"_s, 2);
    row("start resumes", 0, {u"teleprompter stop"_s, u"teleprompter start"_s}, 0, false, u"RESUME"_s, 2);
    row("continue resumes", 0, {u"teleprompter pause"_s, u"teleprompter continue"_s}, 0, false, u"RESUME"_s,
        2);
    // alpha bravo comes while still paused and is skipped; after the resume, charlie delta matches
    // tokens 2 and 3, which moves the position from 0 to 4.
    row("words after a resume in the same batch are aligned", 0,
        {u"teleprompter pause"_s, u"alpha bravo teleprompter resume charlie delta"_s}, 4, false, u"RESUME"_s,
        2);
    // The words before the wake word move the position from 8 to 13, inside the sentence that
    // starts at 12, and go back then lands on 8. Run first, the command would have started from 8
    // and gone to 4.
    row("words before a command are aligned first", 8,
        {u"india juliet kilo lima mike teleprompter go back"_s}, 8, false, u"GO_BACK"_s, 1);
    // go back moves from 8 to the sentence at 4, and the three words after it then match tokens 4
    // to 6, giving 7.
    row("words after a command are aligned after", 8, {u"teleprompter go back echo foxtrot golf"_s}, 7, false,
        u"GO_BACK"_s, 1);
    // The recognizer may break the wake word up: two pieces, here and in the next row, still count
    // as one wake word.
    row("split wake word", 1, {u"tele prompter next sentence"_s}, 4, false, u"NEXT_SENTENCE"_s, 1);
    row("wake word in pieces", 1, {u"prom pter next"_s}, 4, false, u"NEXT_SENTENCE"_s, 1);
    // With the batch ending on the wake word, the words before it are aligned at once and the wake
    // word itself is held back for the next batch.
    row("wake word pending", 0, {u"alpha bravo teleprompter"_s}, 2, false, QString(), 0, u"teleprompter"_s);
    // A batch without any token, whether empty or only a dash, neither completes nor drops the
    // pending word.
    row("pending through empty batches", 0, {u"teleprompter"_s, QString(), u"—"_s}, 0, false, QString(), 0,
        u"teleprompter"_s);
    row("pending wake word completed", 0, {u"alpha bravo teleprompter"_s, u"page down"_s}, 2, false,
        u"PAGE_DOWN"_s, 1);
    // The next batch starts no command, so the wake word is given up without counting as one, and
    // charlie delta is aligned as usual, from 2 to 4.
    row("pending wake word dropped", 0, {u"alpha bravo teleprompter"_s, u"charlie delta"_s}, 4, false,
        QString(), 0);
    row("incomplete phrase pending", 0, {u"teleprompter go"_s}, 0, false, QString(), 0, u"teleprompter go"_s);
    // The start at 11 lies in the sentence that begins at 8, so go back leads to the one before
    // it, at 4.
    row("incomplete phrase completed", 11, {u"teleprompter go"_s, u"back"_s}, 4, false, u"GO_BACK"_s, 1);
    row("back one sentence in one batch", 11, {u"teleprompter back one sentence"_s}, 4, false, u"GO_BACK"_s,
        1);
    // Unlike the row above, the phrase is cut off by the batch's end: back fires as BACK_LINE at
    // once, and the late sentence cannot turn it into GO_BACK. The position stays at 11, as a line
    // move does not touch it.
    row("back fires before the batch ends", 11, {u"teleprompter back one"_s, u"sentence"_s}, 11, false,
        u"BACK_LINE"_s, 1);
    // Both commands count, hence a sequence of 2, while only the last one is kept as the last
    // command.
    row("several commands in order", 0, {u"teleprompter page down teleprompter font larger"_s}, 0, false,
        u"FONT_LARGER"_s, 2);
    row("wake word before no command is dropped", 0, {u"teleprompter hello alpha bravo"_s}, 2, false,
        QString(), 0);
    row("restart", 6, {u"teleprompter reset"_s}, 0, false, u"RESTART"_s, 1);

    // Where the script itself reads teleprompter pause at the current position, the words are
    // taken as reading: the position goes from 1 to 3 and nothing is paused.
    QTest::newRow("the script says teleprompter")
        << u"Our teleprompter pause works"_s << qint64(1) << QStringList{u"teleprompter pause"_s} << QString()
        << true << qint64(3) << false << QString() << qint64(0) << QString();
    // With voice commands off, the wake word and pause are ordinary words; they match nothing near
    // the start, so the position stays at 0.
    QTest::newRow("voice commands off")
        << script << qint64(0) << QStringList{u"teleprompter pause"_s} << QString() << false << qint64(0)
        << false << QString() << qint64(0) << QString();
    QTest::newRow("learned variant") << script << qint64(5) << QStringList{u"tell a prompter restart"_s}
                                     << u"tell a prompter"_s << true << qint64(0) << false << u"RESTART"_s
                                     << qint64(1) << QString();
    // The first variant that matches wins, not the longest: the wake word is "teleprompter"
    // alone, "please" is no command, and "pause" is an ordinary word.
    QTest::newRow("first variant wins")
        << script << qint64(0) << QStringList{u"teleprompter please pause"_s} << u"teleprompter please"_s
        << true << qint64(0) << false << QString() << qint64(0) << QString();
    QTest::newRow("variant that normalizes to nothing")
        << script << qint64(0) << QStringList{u"tell a prompter pause"_s} << u"—|tell a prompter"_s << true
        << qint64(0) << true << u"PAUSE"_s << qint64(1) << QString();
}

void TestVoiceCommands::batches() {
    QFETCH(QString, text);
    QFETCH(qint64, start);
    QFETCH(QStringList, batches);
    QFETCH(QString, wakes);
    QFETCH(bool, voiceCommands);
    Engine engine(text);
    engine.moveTo(start);
    engine.setVoiceCommands(voiceCommands);
    QList<QStringList> customWakes;
    // Variants are tokenized like spoken words so that the two can be compared. The variant that
    // is only a dash becomes an empty list and is passed on as such, and its row expects the
    // engine to skip it and match the next variant.
    for (const QString& variant : wakes.split(u'|', Qt::SkipEmptyParts))
        customWakes.append(tokenize(variant));
    // Position, switch and variants are all set before the first feed, since a command is looked
    // for as each batch arrives.
    engine.setCustomWakes(customWakes);
    for (const QString& batch : batches)
        engine.feed(batch.split(u' ', Qt::SkipEmptyParts));

    // QTEST compares with the current row's value in the named column, so these columns need no
    // QFETCH.
    QTEST(engine.position(), "position");
    QTEST(engine.paused(), "paused");
    QTEST(nameOf(engine.lastCommand()), "lastCommand");
    QTEST(engine.commandCount(), "commandSeq");
    QTEST(engine.pendingCommandWords().join(u' '), "pending");
}

// Checks the value feed returns, as opposed to the engine's lasting state: a command is reported
// by the batch that completes it and not again by later ones.
void TestVoiceCommands::feedReportsTheCommandItFired_data() {
    QTest::addColumn<QStringList>("batches");
    QTest::addColumn<bool>("voiceCommands");
    // What each feed reported, one entry per batch, empty where it fired nothing.
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("no command") << QStringList{u"alpha bravo"_s} << true << QStringList{QString()};
    QTest::newRow("a command") << QStringList{u"alpha teleprompter pause"_s} << true
                               << QStringList{u"PAUSE"_s};
    QTest::newRow("several in one batch: the last")
        << QStringList{u"teleprompter page down teleprompter font larger"_s} << true
        << QStringList{u"FONT_LARGER"_s};
    // The wake word alone reports nothing; the command belongs to the second batch, which brings
    // the phrase.
    QTest::newRow("completed by the next batch") << QStringList{u"alpha teleprompter"_s, u"page down"_s}
                                                 << true << QStringList{QString(), u"PAGE_DOWN"_s};
    QTest::newRow("the batch after a command fires none")
        << QStringList{u"teleprompter go back"_s, u"alpha bravo"_s} << true
        << QStringList{u"GO_BACK"_s, QString()};
    QTest::newRow("voice commands off")
        << QStringList{u"teleprompter pause"_s} << false << QStringList{QString()};
}

void TestVoiceCommands::feedReportsTheCommandItFired() {
    QFETCH(QStringList, batches);
    QFETCH(bool, voiceCommands);
    Engine engine(script);
    engine.setVoiceCommands(voiceCommands);
    QStringList reported;
    for (const QString& batch : batches) {
        const FeedResult fed = engine.feed(batch.split(u' ', Qt::SkipEmptyParts));
        // The returned position must be the engine's own after the whole batch, commands included.
        QCOMPARE(fed.position, engine.position());
        reported.append(nameOf(fed.command));
    }
    QTEST(reported, "reported");
}

// The tracking fields are first set to values a fresh engine does not have, so the checks at the
// end can only hold if the command cleared them.
void TestVoiceCommands::firedCommandClearsTracking() {
    Engine engine(script);
    engine.moveTo(6);
    engine._setHeard({u"x"_s, u"y"_s});
    engine._setUnmatched(20);
    engine._setLost(true);
    // Voice commands are not switched on here, so the test also depends on their being on by
    // default.
    engine.feed({u"teleprompter"_s, u"restart"_s});
    QCOMPARE(engine.position(), 0);
    QVERIFY(engine.heard().isEmpty());
    QCOMPARE(engine.unmatched(), 0);
    QVERIFY(!engine.lost());
}

QTEST_GUILESS_MAIN(TestVoiceCommands)
#include "test_voice_commands.moc"
