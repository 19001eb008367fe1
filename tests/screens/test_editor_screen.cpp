/*
 * Drives the script editor through real key presses and mouse clicks inside a test application.
 * Most tests open a script with openEditor, act on its text or title field, then compare three
 * places: the widgets, the current script in the application state, and the scripts file. The
 * state is compared at once, but the file is polled, because saving finishes later. Expected texts
 * are exact to the character, since the editor must not normalise the line breaks and no-break
 * spaces a script came with.
 */
#include "app_harness.h"
#include "screens/editor_screen.h"
#include "screens/script_text_field.h"
#include "screens/title_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {

// Opens the editor on a new script with the given text and source.
EditorScreen* openEditor(AppHarness& harness, const QString& text,
                         const QString& source = QStringLiteral("pasted"),
                         const QString& title = QStringLiteral("Talk")) {
    // The script is added to the store first and then opened through the application state, as the
    // library would do it, so opening may itself ask for a save. Tests that watch the file have to
    // let that save finish first.
    harness.state().openEditor(harness.addScript(title, text, source));
    return harness.screen<EditorScreen>();
}

// Searches the whole widget tree for an exact label, shortcut text included, and returns null when
// no button has it.
QPushButton* button(QWidget* screen, const QString& text) {
    for (QPushButton* button : screen->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Picks the footer labels by their wording and sorts them, so the result does not depend on the
// order of the child widgets. Digits sort before "~", which is why expected lists put the word
// count first and the estimate second.
QStringList footer(QWidget* screen) {
    QStringList texts;
    for (QLabel* label : screen->findChildren<QLabel*>())
        if (label->text().contains(QLatin1String(" words")) || label->text().contains(QLatin1String(" wpm")))
            texts.append(label->text());
    texts.sort();
    return texts;
}

// The text of the first script in the scripts file.
QString storedText(AppHarness& harness) {
    // An absent or unfinished file parses to an empty array and gives an empty string, so callers
    // can poll this until the save lands.
    const QJsonArray scripts = QJsonDocument::fromJson(harness.scriptsFileContent()).array();
    return scripts.isEmpty() ? QString()
                             : scripts.first().toObject().value(QStringLiteral("text")).toString();
}

// Builds count distinct words, one to a line: words(2) is "w0 \nw1". The space before each break
// makes the separator two white space characters, which must not count as an extra word.
QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("w%1").arg(i));
    return list.join(QStringLiteral(" \n"));
}

} // namespace

// Each test function builds its own AppHarness, so no script, setting or caret position carries
// over from one row to the next.
class TestEditorScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsAndStartButton_data();
    void countsAndStartButton();
    void estimateAtTheChosenRate_data();
    void estimateAtTheChosenRate();
    void typingUpdatesScriptCountsAndFile();
    void startPrompting_data();
    void startPrompting();
    void toggleEmphasis_data();
    void toggleEmphasis();
    void sourceLabel_data();
    void sourceLabel();
    void keypadMovesCaret_data();
    void keypadMovesCaret();
    void backToLibrary();
    void renameInPlace_data();
    void renameInPlace();
    void openingAndClickingLeaveTheScriptAlone();
    void editsKeepTheCharactersAroundThem_data();
    void editsKeepTheCharactersAroundThem();
    void pastedLinesGetTheLineHeightAtOnce();
    void promptingRunKeepsCaretAndScroll();
};

// The estimate is the word count divided by the rate, rounded up: 140 words at 140 a minute give
// 1, 141 give 2, and a single word already gives 1. With no words it is 0 and the start button is
// off. The word label has no singular form, hence "1 words".
void TestEditorScreen::countsAndStartButton_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("footer");
    QTest::addColumn<bool>("startEnabled");
    QTest::newRow("empty") << QString() << QStringList{"0 words", "~0 min at 140 wpm"} << false;
    QTest::newRow("white space only")
        << QStringLiteral(" \t\n\u00A0 ") << QStringList{"0 words", "~0 min at 140 wpm"} << false;
    QTest::newRow("one word") << QStringLiteral("  hello\n") << QStringList{"1 words", "~1 min at 140 wpm"}
                              << true;
    QTest::newRow("140 words") << words(140) << QStringList{"140 words", "~1 min at 140 wpm"} << true;
    QTest::newRow("141 words") << words(141) << QStringList{"141 words", "~2 min at 140 wpm"} << true;
    // Emphasis markers touch their words, so "**bold** and *it*" splits at white space into three
    // words and the markers add none.
    QTest::newRow("markers belong to words")
        << QStringLiteral("**bold** and *it*") << QStringList{"3 words", "~1 min at 140 wpm"} << true;
}

void TestEditorScreen::countsAndStartButton() {
    QFETCH(QString, text);
    QFETCH(QStringList, footer);
    QFETCH(bool, startEnabled);
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, text);
    QVERIFY(editor);
    // The fetched column named footer hides the helper function here, so the call needs the
    // leading "::".
    QCOMPARE(::footer(editor), footer);
    QCOMPARE(button(editor, QStringLiteral("Start prompting (F5)"))->isEnabled(), startEnabled);
}

// The estimate once said "at 140 wpm" whatever steady scroll rate was chosen.
void TestEditorScreen::estimateAtTheChosenRate_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("estimate");
    // The 200 in the settings counts only when steady scroll is chosen. Without that choice the
    // 141 words are timed at 140 a minute, which rounds up to 2 minutes.
    QTest::newRow("simulated reader: its rate is no reader's")
        << QByteArray(R"({"steadyWpm":200})") << "~2 min at 140 wpm";
    QTest::newRow("steady scroll") << QByteArray(R"({"withoutVoice":"steady","steadyWpm":200})")
                                   << "~1 min at 200 wpm";
    // 141 / 60 is 2.35, shown as 3 minutes.
    QTest::newRow("steady scroll, slowest")
        << QByteArray(R"({"withoutVoice":"steady","steadyWpm":60})") << "~3 min at 60 wpm";
    // The stored 9000 is taken as 400, the top of the range, and the label shows the rate really
    // used instead of the number in the file.
    QTest::newRow("steady scroll, hand-edited beyond the range")
        << QByteArray(R"({"withoutVoice":"steady","steadyWpm":9000})") << "~1 min at 400 wpm";
}

void TestEditorScreen::estimateAtTheChosenRate() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, estimate);
    // The first argument is the content of the scripts file, left empty here, and the second that
    // of the settings file. Both have to be given before the editor is built.
    AppHarness harness({}, settings);
    EditorScreen* editor = openEditor(harness, words(141));
    QVERIFY(editor);
    QCOMPARE(::footer(editor), (QStringList{"141 words", estimate}));
}

void TestEditorScreen::typingUpdatesScriptCountsAndFile() {
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, QString());
    auto* field = editor->findChild<ScriptTextField*>();
    QVERIFY(field->placeholderText().startsWith(QStringLiteral("Paste or type your script here…")));
    QPushButton* start = button(editor, QStringLiteral("Start prompting (F5)"));
    QVERIFY(!start->isEnabled());

    // A text edit receives its mouse events through its viewport, so clicks go there, while key
    // presses go to the field itself.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("Hello brave world"));
    // Compared without waiting: each key press has to reach the script before the event returns.
    // Only the file below may lag behind.
    QCOMPARE(harness.state().currentScript()->text, QStringLiteral("Hello brave world"));
    QCOMPARE(::footer(editor), (QStringList{"3 words", "~1 min at 140 wpm"}));
    QVERIFY(start->isEnabled());
    QTRY_VERIFY(harness.scriptsFileContent().contains("\"text\":\"Hello brave world\""));

    // Deleting everything disables the start button again.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QVERIFY(!start->isEnabled());
    // The emptied script is still saved, with an empty text, for as long as the editor shows it.
    QTRY_VERIFY(harness.scriptsFileContent().contains("\"text\":\"\""));
    QVERIFY(harness.unhandledErrors().isEmpty());
}

void TestEditorScreen::startPrompting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<AppScreen>("screen");
    QTest::newRow("F5 with text") << QStringLiteral("Ready now") << true << AppScreen::prompter;
    // F5 on white space must do nothing, in line with the start button, which is disabled for the
    // same text. That is why there is no row that clicks the button on blank text.
    QTest::newRow("F5 on blank text") << QStringLiteral("   \n ") << true << AppScreen::editor;
    QTest::newRow("button with text") << QStringLiteral("Ready now") << false << AppScreen::prompter;
}

void TestEditorScreen::startPrompting() {
    QFETCH(QString, text);
    QFETCH(bool, byKey);
    QFETCH(AppScreen, screen);
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, text);
    auto* field = editor->findChild<ScriptTextField*>();
    // The shortcut also works while the text field has the focus.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    // Focus has to be in the text field for the key rows to mean anything, because the field sees
    // F5 before the screen does.
    QVERIFY(field->hasFocus());
    if (byKey)
        QTest::keyClick(field, Qt::Key_F5);
    else
        QTest::mouseClick(button(editor, QStringLiteral("Start prompting (F5)")), Qt::LeftButton);
    QCOMPARE(harness.state().screen(), screen);
}

// start is the anchor and end the caret, so start may be the larger. The result columns hold the
// ordered selection, which stays on the same words: wrapping "hello" at 4 to 9 in "**" moves it to
// 6 to 11, and unwrapping moves it back.
void TestEditorScreen::toggleEmphasis_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("resultStart");
    QTest::addColumn<int>("resultEnd");
    QTest::newRow("bold wraps a word") << "say hello now" << 4 << 9 << 'B' << "say **hello** now" << 6 << 11;
    QTest::newRow("bold again unwraps it")
        << "say **hello** now" << 6 << 11 << 'B' << "say hello now" << 4 << 9;
    QTest::newRow("backwards selection")
        << "say hello now" << 9 << 4 << 'B' << "say **hello** now" << 6 << 11;
    QTest::newRow("italic wraps") << "a b c" << 2 << 3 << 'I' << "a *b* c" << 3 << 4;
    // Only the one character on each side is compared for italic. Inside "**hello**" that is a "*"
    // on both sides, so one star is taken from each, leaving "*hello*" and a selection that moves
    // by one.
    QTest::newRow("italic turns bold into italic")
        << "say **hello** now" << 6 << 11 << 'I' << "say *hello* now" << 5 << 10;
    // The markers lie inside the selection and its neighbours are spaces, so nothing is there to
    // take away and a second pair is added around the first.
    QTest::newRow("bold selected with markers nests")
        << "say **hello** now" << 4 << 13 << 'B' << "say ****hello**** now" << 6 << 15;
    // Unwrapping needs a marker on both sides. Here the text ends right after the selection, so a
    // new pair is added, and the look past the end must not fail.
    QTest::newRow("marker before, end of text after")
        << "say **hello" << 6 << 11 << 'B' << "say ****hello**" << 8 << 13;
    QTest::newRow("marker at the very start") << "**hi** there" << 2 << 4 << 'B' << "hi there" << 0 << 2;
    // Without a selection the shortcut changes neither text nor caret, even with the caret
    // directly before a marker, as in the next row.
    QTest::newRow("no selection, bold") << "say hello" << 4 << 4 << 'B' << "say hello" << 4 << 4;
    QTest::newRow("no selection, italic") << "say *hello*" << 5 << 5 << 'I' << "say *hello*" << 5 << 5;
    QTest::newRow("across lines") << "one\ntwo" << 0 << 7 << 'I' << "*one\ntwo*" << 1 << 8;
}

void TestEditorScreen::toggleEmphasis() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(char, key);
    QFETCH(QString, result);
    QFETCH(int, resultStart);
    QFETCH(int, resultEnd);
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, text);
    auto* field = editor->findChild<ScriptTextField*>();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(start);
    // KeepAnchor moves only the caret end, so a start greater than end gives a true backwards
    // selection.
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);

    QTest::keyClick(field, key == 'B' ? Qt::Key_B : Qt::Key_I, Qt::ControlModifier);

    QCOMPARE(field->toPlainText(), result);
    QCOMPARE(field->textCursor().selectionStart(), resultStart);
    QCOMPARE(field->textCursor().selectionEnd(), resultEnd);
    // These rows use only "\n" as a line break, so the field's plain text and the script's text
    // can be held to the same expected string.
    QCOMPARE(harness.state().currentScript()->text, result);
}

// An address is cut down to its host, without scheme, port, path or query. The word "pasted" has a
// wording of its own, and other sources are shown as file names.
void TestEditorScreen::sourceLabel_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("label");
    QTest::newRow("web address") << "https://www.example.com/articles/one?x=1"
                                 << "from url: www.example.com";
    QTest::newRow("http address with port") << "http://news.example.org:8080/a"
                                            << "from url: news.example.org";
    QTest::newRow("new script") << "pasted"
                                << "pasted text";
    QTest::newRow("file") << "notes.docx"
                          << "from file: notes.docx";
}

void TestEditorScreen::sourceLabel() {
    QFETCH(QString, source);
    QFETCH(QString, label);
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, QStringLiteral("text"), source, QStringLiteral("A title"));
    QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("source"))->text(), label);
    QCOMPARE(editor->findChild<TitleField*>(QStringLiteral("title"))->text(), QStringLiteral("A title"));
    // Asking for the label of no script is allowed and gives an empty string.
    QCOMPARE(EditorScreen::sourceLabel(nullptr), QString());
}

// With NumLock on, a keypad key arrives as a digit plus KeypadModifier; with it off, as an arrow
// key plus the same modifier. Both forms must move the caret. In "abc\ndef\nghi" the second line
// starts at 4, so moving down from column 2 ends at 4 + 2 = 6. With Shift the anchor stays at 2
// and only the position moves.
void TestEditorScreen::keypadMovesCaret_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    const int keypad = Qt::KeypadModifier;
    const int shift = Qt::ShiftModifier;
    // The caret starts after "ab" on the first line of "abc\ndef\nghi".
    const QString text = QStringLiteral("abc\ndef\nghi");
    QTest::newRow("4, NumLock on") << int(Qt::Key_4) << keypad << text << 1 << 1;
    QTest::newRow("4, NumLock off") << int(Qt::Key_Left) << keypad << text << 1 << 1;
    QTest::newRow("6, NumLock on") << int(Qt::Key_6) << keypad << text << 3 << 3;
    QTest::newRow("2, NumLock on") << int(Qt::Key_2) << keypad << text << 6 << 6;
    QTest::newRow("2, NumLock off") << int(Qt::Key_Down) << keypad << text << 6 << 6;
    QTest::newRow("8 on the first line stays") << int(Qt::Key_8) << keypad << text << 2 << 2;
    QTest::newRow("Shift+6 selects") << int(Qt::Key_6) << (keypad | shift) << text << 2 << 3;
    QTest::newRow("Shift+2 selects, NumLock off") << int(Qt::Key_Down) << (keypad | shift) << text << 2 << 6;
    QTest::newRow("Shift+4 selects") << int(Qt::Key_4) << (keypad | shift) << text << 2 << 1;
    // The same key code without KeypadModifier is the digit row, so it has to insert its character
    // and put the caret after it.
    QTest::newRow("the digit row still types") << int(Qt::Key_4) << 0 << "ab4c\ndef\nghi" << 3 << 3;
}

void TestEditorScreen::keypadMovesCaret() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, QStringLiteral("abc\ndef\nghi"));
    auto* field = editor->findChild<ScriptTextField*>();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(2);
    field->setTextCursor(cursor);

    // Key and modifiers travel through the data table as plain integers and are turned back into
    // their Qt types here.
    QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(field->toPlainText(), text);
    QCOMPARE(field->textCursor().anchor(), anchor);
    QCOMPARE(field->textCursor().position(), position);
}

void TestEditorScreen::backToLibrary() {
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, QStringLiteral("Keep me"));
    QTest::mouseClick(button(editor, QStringLiteral("Library")), Qt::LeftButton);
    QCOMPARE(harness.state().screen(), AppScreen::library);
    // A script with text remains the current script after the editor is left.
    QCOMPARE(harness.state().currentScript()->text, QStringLiteral("Keep me"));
}

// The finish column names how the edit ends. Only the first and last rows press Enter; the others
// check that leaving the field, starting the prompter or going back to the library also takes over
// the typed title.
void TestEditorScreen::renameInPlace_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QString>("title");
    QTest::newRow("Enter") << "Opening remarks"
                           << "enter"
                           << "Opening remarks";
    QTest::newRow("leaving the field, blanks trimmed") << "  Q3 review  "
                                                       << "leave"
                                                       << "Q3 review";
    QTest::newRow("F5 straight from the field") << "Keynote"
                                                << "F5"
                                                << "Keynote";
    QTest::newRow("back to the library") << "Toast"
                                         << "library"
                                         << "Toast";
    // A title of blanks alone is empty after trimming, so the script keeps "Talk" and the field
    // shows it again.
    QTest::newRow("an empty title goes back to the old one") << "   "
                                                             << "enter"
                                                             << "Talk";
}

// Every typed or pasted script was "Untitled" for good. The title is edited in place and saved
// as the text is, so it is there after a restart.
void TestEditorScreen::renameInPlace() {
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(QString, title);
    QByteArray stored;
    {
        AppHarness harness;
        EditorScreen* editor = openEditor(harness, QStringLiteral("Some words to read"));
        auto* field = editor->findChild<TitleField*>(QStringLiteral("title"));
        QCOMPARE(field->text(), QStringLiteral("Talk"));
        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(field->hasFocus());
        // Selecting everything first makes the typed text replace the old title instead of being
        // inserted into it.
        field->selectAll();
        QTest::keyClicks(field, typed);
        if (finish == QLatin1String("enter")) {
            QTest::keyClick(field, Qt::Key_Return);
            // Enter hands the focus from the title field to the screen itself.
            QVERIFY(editor->hasFocus());
        } else if (finish == QLatin1String("leave")) {
            QTest::mouseClick(editor->findChild<ScriptTextField*>()->viewport(), Qt::LeftButton);
        } else if (finish == QLatin1String("F5")) {
            QTest::keyClick(field, Qt::Key_F5);
            QCOMPARE(harness.state().screen(), AppScreen::prompter);
        } else {
            QTest::mouseClick(button(editor, QStringLiteral("Library")), Qt::LeftButton);
            QCOMPARE(harness.state().screen(), AppScreen::library);
        }
        QCOMPARE(harness.state().currentScript()->title, title);
        // The F5 and library rows have left the editor by now, so the field is read again only
        // while the editor is still showing.
        if (harness.state().screen() == AppScreen::editor)
            QCOMPARE(field->text(), title);
        const QByteArray titleJson = "\"title\":\"" + title.toUtf8() + '"';
        QTRY_VERIFY(harness.scriptsFileContent().contains(titleJson));
        // The bytes are copied out before the block ends, because the harness and its scripts file
        // belong to that block. The second harness then starts from them as a restarted program
        // would.
        stored = harness.scriptsFileContent();
        QVERIFY(harness.unhandledErrors().isEmpty());
    }
    AppHarness restarted(stored);
    QCOMPARE(restarted.state().scriptStore().scripts().size(), size_t(1));
    QCOMPARE(restarted.state().scriptStore().scripts().front()->title, title);
}

namespace {
// No-break spaces, a line separator, a paragraph separator and Windows line breaks: what
// imported and pasted scripts carry, and what a plain-text export would flatten.
const QString unusualText = QStringLiteral("Good\u00A0evening,\u2028friends.\u2029Line\r\ntwo\r\n\r\nthree.");
} // namespace

// The editor used to write its plain-text export back on every caret move.
void TestEditorScreen::openingAndClickingLeaveTheScriptAlone() {
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, unusualText);
    // Opening the script asks for a save. Once that one is done the file is deleted, so any later
    // write gives itself away by bringing the file back.
    testing::await(harness.state().scriptStore().save()); // the open's own save is done
    QVERIFY(QFile::remove(harness.scriptsFile()));

    auto* field = editor->findChild<ScriptTextField*>();
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(120, 20));
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Down);
    // From here on the actions also make selections, by keyboard, double click and Select all, and
    // copy one. None of them changes text, so none may reach the script.
    QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseDClick(field->viewport(), Qt::LeftButton, {}, QPoint(90, 20));
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(60, 60));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::mouseClick(button(editor, QStringLiteral("Library")), Qt::LeftButton);

    QCOMPARE(harness.state().screen(), AppScreen::library);
    QCOMPARE(harness.state().currentScript()->text, unusualText);
    // Leaves time for a delayed save to show up before the file is declared absent.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(harness.scriptsFile()));
    QVERIFY(harness.unhandledErrors().isEmpty());
}

// A CRLF takes one document position, although it is two characters of the script. The positions
// therefore count breaks, not stored characters.
void TestEditorScreen::editsKeepTheCharactersAroundThem_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("result");
    // Document positions: "Good evening, friends." is 0-22, "Line" starts at 23, "two" at 28,
    // the empty line is 32 and "three." starts at 33.
    QTest::newRow("typing a word")
        << 4 << 4 << "type: dear"
        << QStringLiteral("Good dear\u00A0evening,\u2028friends.\u2029Line\r\ntwo\r\n\r\nthree.");
    // The caret stands at the end of "Line", but two breaks in a row look alike in the document.
    // The existing CRLF is matched first, so the new "\n" ends up after it.
    QTest::newRow("Enter adds a plain line break")
        << 27 << 27 << "enter"
        << QStringLiteral("Good\u00A0evening,\u2028friends.\u2029Line\r\n\ntwo\r\n\r\nthree.");
    // One Backspace at the start of "two" removes one shown break, and with it both characters of
    // the CRLF.
    QTest::newRow("Backspace joins two lines")
        << 28 << 28 << "backspace"
        << QStringLiteral("Good\u00A0evening,\u2028friends.\u2029Linetwo\r\n\r\nthree.");
    QTest::newRow("Delete removes the empty line")
        << 32 << 32 << "delete"
        << QStringLiteral("Good\u00A0evening,\u2028friends.\u2029Line\r\ntwo\r\nthree.");
    // The selection runs from the "L" of "Line" to just after "two". Only the markers are
    // inserted, and the CRLF between the two words stays as it was.
    QTest::newRow("bold around lines keeps their breaks")
        << 23 << 31 << "bold"
        << QStringLiteral("Good\u00A0evening,\u2028friends.\u2029**Line\r\ntwo**\r\n\r\nthree.");
    QTest::newRow("typing over a selection")
        << 5 << 12 << "type:morning"
        << QStringLiteral("Good\u00A0morning,\u2028friends.\u2029Line\r\ntwo\r\n\r\nthree.");
}

// Only what the user edits changes; the rest of the script keeps its exact characters.
void TestEditorScreen::editsKeepTheCharactersAroundThem() {
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, action);
    QFETCH(QString, result);
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, unusualText);
    auto* field = editor->findChild<ScriptTextField*>();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);

    // The prefix is five characters long and the rest is typed as it stands, so "type: dear" types
    // a space first. Any action not named in this chain means the bold shortcut.
    if (action.startsWith(QLatin1String("type:")))
        QTest::keyClicks(field, action.mid(5));
    else if (action == QLatin1String("enter"))
        QTest::keyClick(field, Qt::Key_Return);
    else if (action == QLatin1String("backspace"))
        QTest::keyClick(field, Qt::Key_Backspace);
    else if (action == QLatin1String("delete"))
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);

    QCOMPARE(harness.state().currentScript()->text, result);
    // The parsed text is compared, not the raw bytes, because JSON writes line breaks as escapes.
    QTRY_COMPARE(storedText(harness), result);
}

// Pasted lines used to come without the line height until the editor was opened again.
void TestEditorScreen::pastedLinesGetTheLineHeightAtOnce() {
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, QStringLiteral("First line"));
    auto* field = editor->findChild<ScriptTextField*>();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    field->moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(QStringLiteral("\npasted one\npasted two\n\npasted three"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(harness.state().currentScript()->text,
             QStringLiteral("First line\npasted one\npasted two\n\npasted three"));
    // "First line" and the four pasted lines, the empty one among them, make five blocks. The
    // clipboard text begins with a break, so nothing is joined to the first line.
    QCOMPARE(field->document()->blockCount(), 5);
    // Line height is a property of each block, so each one is checked, including the empty one,
    // which has no text to carry a format.
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
        QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
        QCOMPARE(block.blockFormat().lineHeight(), 165.0);
    }
}

// Coming back from the prompter used to show the top of the script.
void TestEditorScreen::promptingRunKeepsCaretAndScroll() {
    AppHarness harness;
    EditorScreen* editor = openEditor(harness, words(400));
    auto* field = editor->findChild<ScriptTextField*>();
    // The scroll range grows as the text is laid out. Waiting until it passes 2000 makes sure the
    // 1200 set below is not cut down to a smaller maximum.
    QTRY_VERIFY(field->verticalScrollBar()->maximum() > 2000);
    QTextCursor cursor = field->textCursor();
    // words(400) is 2288 characters long, so both positions lie well inside the text.
    cursor.setPosition(1500);
    cursor.setPosition(1510, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    // Set after the cursor, because setTextCursor scrolls the caret into view and would undo an
    // earlier scroll position.
    field->verticalScrollBar()->setValue(1200);
    const int scroll = field->verticalScrollBar()->value();
    QVERIFY(scroll > 0);

    QTest::keyClick(field, Qt::Key_F5);
    QCOMPARE(harness.state().screen(), AppScreen::prompter);
    AppHarness::settle();
    harness.state().toEditor();
    // The field is looked up again after the return, since the earlier pointer belongs to the
    // screen shown before the run.
    field = harness.screen<EditorScreen>()->findChild<ScriptTextField*>();
    QCOMPARE(field->textCursor().anchor(), 1500);
    QCOMPARE(field->textCursor().position(), 1510);
    QCOMPARE(field->verticalScrollBar()->value(), scroll);

    // Opening the script from the library starts at its top.
    harness.state().toLibrary();
    // Same script, other way in: opened from the library, it must forget the caret and scroll
    // position that the return from the prompter restored.
    harness.state().openEditor(harness.state().currentScript());
    field = harness.screen<EditorScreen>()->findChild<ScriptTextField*>();
    QCOMPARE(field->textCursor().position(), 0);
    QCOMPARE(field->verticalScrollBar()->value(), 0);
}

QTEST_MAIN(TestEditorScreen)
#include "test_editor_screen.moc"
