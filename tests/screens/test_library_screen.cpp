/*
 * Exercises the library screen from start-up to import and deletion, through its own buttons,
 * shortcuts, list rows and dialogs. Outside input is replaced by hooks: the next file choice, the
 * next confirmation and the web importer can each be set by a test, and must be set before the
 * click or key press that needs them. Results are read from the list model, the message bar, the
 * application state and the scripts file. Waiting checks are used wherever a dialog, an import or
 * a save finishes later, and short fixed waits where the point is that nothing more happens.
 */
#include "app_harness.h"
#include "common/async.h"
#include "https_test_server.h"
#include "import/importers.h"
#include "screens/banner.h"
#include "screens/confirm_dialog.h"
#include "screens/editor_screen.h"
#include "screens/file_picker.h"
#include "screens/library_screen.h"
#include "screens/message_bar.h"
#include "screens/script_list_model.h"
#include "screens/script_list_view.h"
#include "screens/script_row_delegate.h"
#include "screens/title_background.h"
#include "screens/url_dialog.h"
#include "support/crash_report.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The exact wording is both the expected text and the way emptyState finds the label, so a change
// to the screen's text has to be made here too.
const QString emptyText = QStringLiteral(
    "No scripts yet. Open a .txt, .docx or .pdf file, import a webpage, or paste text to get started.");

// Matches the whole label and returns null when there is no such button, which shows() accepts.
QPushButton* button(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Asks whether anything between the widget and its window is hidden, so the answer does not depend
// on the window itself being on screen. Null counts as not shown, which lets the result of a
// failed lookup be passed straight in.
bool shows(QWidget* widget) {
    return widget && widget->isVisibleTo(widget->window());
}

// Finds the label even while it is hidden. Pair it with shows() to learn whether the user sees it.
QLabel* emptyState(LibraryScreen* library) {
    for (QLabel* label : library->findChildren<QLabel*>())
        if (label->text() == emptyText)
            return label;
    return nullptr;
}

// Reads the titles from the model in row order, so tests can compare both the content and the
// order of the list.
QStringList rowTitles(LibraryScreen* library) {
    ScriptListModel* model = library->findChild<ScriptListView*>()->scriptModel();
    QStringList titles;
    for (int row = 0; row < model->rowCount(); ++row)
        titles.append(model->index(row).data().toString());
    return titles;
}

// The point is in viewport coordinates, so clicks must be sent to list->viewport(). The close
// button's place comes from the delegate, which keeps the test in step with its layout; the other
// point lies 100 pixels left of the row's centre, in the part that opens the script.
QPoint rowPoint(ScriptListView* list, int row, bool closeButton) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    return closeButton ? ScriptRowDelegate::closeButtonRect(rect).center() : rect.center() - QPoint(100, 0);
}

// A modal dialog of the given type opened by the library, once it is shown.
template <typename Dialog> Dialog* waitForDialog(LibraryScreen* library) {
    // The lookup is repeated while events run, because the dialog may not exist yet when the wait
    // starts. It has to be a descendant of the library to be found. On timeout the result is null,
    // so callers check it before use.
    Dialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        dialog = library->findChild<Dialog*>();
        return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

// Newest first, the order in which the library lists them, with 3, 2 and 1 words. One test
// compares the scripts file with these bytes, so the layout matters as well as the content.
QByteArray threeScripts() {
    return "[" + scriptJson(3, "Newest", "three words here", "2024-05-03T10:00:00.000") + "," +
           scriptJson(2, "Middle", "two words", "2024-05-02T10:00:00.000") + "," +
           scriptJson(1, "Oldest", "one", "2024-05-01T10:00:00.000") + "]";
}

// Counts the writes of one file as they land: each whole-file write renames a finished
// temporary file over it.
class FileWrites {
public:
    // The folder is watched, not the file: a rename puts a new file in place of the old one, and a
    // watch on the old file would miss it. Only writes after construction are counted, so create
    // this after the set-up whose writes do not matter.
    explicit FileWrites(const QString& path)
        : m_name(QFile::encodeName(QFileInfo(path).fileName())),
          m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The test for a valid descriptor comes first, so a failed inotify_init1 leaves m_watching
        // false without trying to add a watch.
        m_watching =
            m_inotify >= 0 &&
            inotify_add_watch(m_inotify, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }
    ~FileWrites() {
        if (m_inotify >= 0)
            close(m_inotify);
    }
    bool watching() const { return m_watching; }

    // The writes so far.
    int count() {
        // Events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        ssize_t size;
        // The descriptor is non-blocking: once the queue is drained, read returns -1 and the loop
        // ends instead of waiting for another write.
        while ((size = read(m_inotify, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The watch reports the whole folder, temporary files included, so only events
                // that carry the watched name count. The name is padded with zero bytes, and the
                // comparison stops at the first.
                if (event->len > 0 && m_name == event->name)
                    ++m_count;
                // Events vary in size: a fixed header followed by len bytes of name. Stepping by
                // the header alone would land in the middle of a name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        // Reading removes the events from the queue, so the total is kept in a member and repeated
        // calls go on adding to it.
        return m_count;
    }

private:
    // Kept in the file system's byte encoding, the form in which the kernel reports names.
    QByteArray m_name;
    int m_inotify;
    bool m_watching = false;
    int m_count = 0;
};

// A web importer that the test finishes when it chooses.
class PendingImport : public QObject {
    Q_OBJECT
public:
    PendingImport() {
        // The importer hook is shared by the whole program and holds a pointer to this object, so
        // only one PendingImport can be in use at a time and the destructor has to clear the hook.
        LibraryScreen::setUrlImporterForTesting([this](QString entered) { return run(std::move(entered)); });
    }
    ~PendingImport() override { LibraryScreen::setUrlImporterForTesting(nullptr); }

    // What the library handed to the importer, in order. An empty list proves that no import was
    // started.
    QStringList entered;

    // Call this only after entered shows that run() has begun. A signal sent earlier would have no
    // listener, and the import would then wait for another one.
    void finish(std::optional<ImportResult> result, const QString& error = {}) {
        // The outcome is stored before the signal is sent, because the waiting coroutine may
        // resume inside the emit and read it straight away.
        m_result = std::move(result);
        m_error = error;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    // The text is taken by value so that it lives in the coroutine for as long as the import is
    // suspended.
    QCoro::Task<ImportResult> run(QString text) {
        entered.append(text);
        co_await qCoro(this, &PendingImport::finished);
        // No result means failure: the error text is thrown as an ImportException, the way an
        // importer reports a page it could not use.
        if (!m_result)
            throw ImportException(m_error);
        co_return *m_result;
    }

    std::optional<ImportResult> m_result;
    QString m_error;
};

} // namespace

class TestLibraryScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyLibrary();
    void artworkFallback();
    void rowsOfTheStore();
    void estimatesAtTheSteadyRate();
    void newScriptThenBackWithoutTyping();
    void openingMovesScriptToTop();
    void deleteScript_data();
    void deleteScript();
    void clearHistory_data();
    void clearHistory();
    void openFile_data();
    void openFile();
    void fileDialogStartsInDocumentsThenTheLastFolder();
    void webImport_data();
    void webImport();
    void anImportWritesTheScriptsFileOnce_data();
    void anImportWritesTheScriptsFileOnce();
    void malformedPageIsAMessageNotACrash_data();
    void malformedPageIsAMessageNotACrash();
    void urlDialogCancelledOrBlank_data();
    void urlDialogCancelledOrBlank();
    void enterCancelsDeletion_data();
    void enterCancelsDeletion();
    void startUpKeepsADamagedFileAndSaysWhere_data();
    void startUpKeepsADamagedFileAndSaysWhere();
};

void TestLibraryScreen::emptyLibrary() {
    AppHarness harness;
    auto* library = harness.screen<LibraryScreen>();
    QVERIFY(library);
    QVERIFY(shows(emptyState(library)));
    QVERIFY(!shows(library->findChild<ScriptListView*>()));
    QVERIFY(!shows(button(library, QStringLiteral("Clear history"))));
    // The label is passed as the failure message too, so a failed check names the missing button.
    for (const char* label : {"Open file…", "Import from URL…", "Paste new script", "Settings"})
        QVERIFY2(shows(button(library, QString::fromUtf8(label))), label);
    // The artwork is compiled into the program.
    QVERIFY(library->findChild<TitleBackground*>()->hasPicture());
    QVERIFY(library->findChild<Banner*>()->hasPicture());
    // Focus on the library itself is what lets the shortcut tests send their keys to it without
    // clicking first.
    QVERIFY(library->hasFocus());
}

void TestLibraryScreen::artworkFallback() {
    const QString missing = QStringLiteral(":/images/missing.png");
    TitleBackground background(missing);
    background.resize(300, 200);
    QVERIFY(!background.hasPicture());
    // Grabbing forces a paint, which shows that the background can draw itself without its
    // picture.
    QVERIFY(!background.grab().isNull());
    Banner banner(missing);
    QVERIFY(!banner.hasPicture());
    auto* text = banner.findChild<QLabel*>();
    QVERIFY(text);
    // Without a picture the banner falls back to the program's name as large text.
    QCOMPARE(text->text(), QStringLiteral("Quillory"));
    QCOMPARE(text->font().pointSize(), 24);
}

// The rows' estimates once assumed 140 words a minute whatever steady scroll rate was chosen.
void TestLibraryScreen::estimatesAtTheSteadyRate() {
    AppHarness harness({}, R"({"withoutVoice":"steady","steadyWpm":300})");
    QStringList words;
    // 301 words sit just past a whole minute at 300 a minute, so rounding up gives 2. With the
    // simulated reader the rate is 140, and 301 / 140 = 2.15 gives 3.
    for (int i = 0; i < 301; ++i)
        words.append(QStringLiteral("w%1").arg(i));
    harness.addScript(QStringLiteral("Long"), words.join(u' '));
    auto* library = harness.screen<LibraryScreen>();
    // Asks the model afresh on each call, so the second comparison sees the changed setting and
    // not a remembered string.
    const auto caption = [library] {
        return library->findChild<ScriptListView*>()
            ->model()
            ->index(0, 0)
            .data(ScriptListModel::CaptionRole)
            .toString();
    };
    QCOMPARE(caption(), QStringLiteral("301 words · ~2 min · pasted"));
    // A change of the setting reaches the library's rows at once.
    startDetached(harness.state().settingsStore().change(
        [](Settings& settings) { settings.withoutVoice = Settings::WithoutVoice::simulatedReader; }));
    QCOMPARE(caption(), QStringLiteral("301 words · ~3 min · pasted"));
}

void TestLibraryScreen::rowsOfTheStore() {
    AppHarness harness(threeScripts());
    auto* library = harness.screen<LibraryScreen>();
    // Added while the library is already showing, so the row has to appear in the open list, above
    // the stored scripts.
    harness.addScript(QStringLiteral("Untitled"), QString());
    QCOMPARE(rowTitles(library), (QStringList{"Untitled", "Newest", "Middle", "Oldest"}));
    ScriptListView* list = library->findChild<ScriptListView*>();
    QCOMPARE(list->model()->index(0, 0).data(ScriptListModel::CaptionRole).toString(),
             QStringLiteral("0 words · ~0 min · pasted"));
    QCOMPARE(list->model()->index(1, 0).data(ScriptListModel::CaptionRole).toString(),
             QStringLiteral("3 words · ~1 min · pasted"));
    QVERIFY(!shows(emptyState(library)));
    QVERIFY(shows(button(library, QStringLiteral("Clear history"))));
    QCOMPARE(list->toolTipAt(rowPoint(list, 1, true)), QStringLiteral("Delete this script"));
    // Only the close button has a tooltip; the rest of the row gives an empty string.
    QCOMPARE(list->toolTipAt(rowPoint(list, 1, false)), QString());
}

void TestLibraryScreen::newScriptThenBackWithoutTyping() {
    AppHarness harness(threeScripts());
    QTest::keyClick(harness.screen<LibraryScreen>(), Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(harness.state().screen(), AppScreen::editor);
    // Holding the pointer keeps the script's data readable here and lets the next check compare
    // identity, not just equal titles.
    const ScriptPtr created = harness.state().currentScript();
    QCOMPARE(created->title, QStringLiteral("Untitled"));
    QCOMPARE(created->source, QStringLiteral("pasted"));
    QCOMPARE(harness.state().scriptStore().scripts().front(), created);

    QTest::mouseClick(button(harness.screen<EditorScreen>(), QStringLiteral("Library")), Qt::LeftButton);
    auto* library = harness.screen<LibraryScreen>();
    QCOMPARE(rowTitles(library), (QStringList{"Newest", "Middle", "Oldest"}));
    // A new script left without any text is dropped again, and nothing remains current.
    QVERIFY(!harness.state().currentScript());
    QTRY_VERIFY(!harness.scriptsFileContent().contains("Untitled"));
    // An empty or broken file would also lack "Untitled", so this makes sure the stored scripts
    // are still there.
    QVERIFY(harness.scriptsFileContent().contains("Oldest"));
}

void TestLibraryScreen::openingMovesScriptToTop() {
    AppHarness harness(threeScripts());
    auto* library = harness.screen<LibraryScreen>();
    ScriptListView* list = library->findChild<ScriptListView*>();
    // Row 2 is the last, so its move to the top changes the place of each row: Oldest, Newest,
    // Middle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 2, false));
    QCOMPARE(harness.state().screen(), AppScreen::editor);
    QCOMPARE(harness.state().currentScript()->title, QStringLiteral("Oldest"));

    QTest::mouseClick(button(harness.screen<EditorScreen>(), QStringLiteral("Library")), Qt::LeftButton);
    QCOMPARE(rowTitles(harness.screen<LibraryScreen>()), (QStringList{"Oldest", "Newest", "Middle"}));
}

void TestLibraryScreen::deleteScript_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("confirmed") << true << QStringList{"Newest", "Oldest"};
    QTest::newRow("cancelled") << false << QStringList{"Newest", "Middle", "Oldest"};
}

void TestLibraryScreen::deleteScript() {
    QFETCH(bool, confirm);
    QFETCH(QStringList, remaining);
    AppHarness harness(threeScripts());
    auto* library = harness.screen<LibraryScreen>();
    ScriptListView* list = library->findChild<ScriptListView*>();
    // The answer is set before the click, since the click is what asks the question.
    ConfirmDialog::setNextAnswerForTesting(confirm);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 1, true));
    QTRY_COMPARE(rowTitles(library), remaining);
    QCOMPARE(harness.state().screen(), AppScreen::library);
    // Read without waiting: once the row has gone, the file must already be without the script.
    // After a cancel it must still be there.
    QCOMPARE(harness.scriptsFileContent().contains("Middle"), !confirm);
}

// The counts 1 and 2 cover the singular and plural of the message. An empty answer stands for
// closing the dialog with Escape, which must count as a cancel.
void TestLibraryScreen::clearHistory_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("one script, delete all") << 1 << "Delete all"
                                            << "This deletes all 1 saved script. This cannot be undone.";
    QTest::newRow("two scripts, cancel") << 2 << "Cancel"
                                         << "This deletes all 2 saved scripts. This cannot be undone.";
    QTest::newRow("two scripts, dismissed") << 2 << ""
                                            << "This deletes all 2 saved scripts. This cannot be undone.";
}

void TestLibraryScreen::clearHistory() {
    QFETCH(int, count);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    AppHarness harness;
    for (int i = 0; i < count; ++i)
        harness.addScript(QStringLiteral("Script %1").arg(i), QStringLiteral("some text"));
    auto* library = harness.screen<LibraryScreen>();
    QTest::mouseClick(button(library, QStringLiteral("Clear history")), Qt::LeftButton);
    auto* dialog = waitForDialog<ConfirmDialog>(library);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Clear history?"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("message"))->text(), message);
    if (answer.isEmpty())
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(button(dialog, answer), Qt::LeftButton);

    // The dialog goes once the library has taken its answer.
    QTRY_VERIFY(!library->findChild<ConfirmDialog*>());
    const bool cleared = answer == QLatin1String("Delete all");
    // For the two rows that cancel, this holds at once. The wait is there for the deletion.
    QTRY_COMPARE(rowTitles(library).size(), cleared ? 0 : count);
    QCOMPARE(shows(emptyState(library)), cleared);
    QCOMPARE(shows(button(library, QStringLiteral("Clear history"))), !cleared);
    // Clearing leaves a valid empty array in the file, not an empty or deleted file.
    if (cleared)
        QTRY_COMPARE(harness.scriptsFileContent(), QByteArray("[]"));
}

// A title marks the rows that end in the editor; a message marks those that stay in the library
// and explain themselves. The cancelled dialog has neither, so nothing at all may happen.
void TestLibraryScreen::openFile_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file opens in the editor")
        << "notes.txt" << QByteArray("Hello from a file") << true << "notes"
        << "";
    // Bytes that are not valid UTF-8 do not stop a text import. \xc3 lacks its second byte and
    // \xff starts no character, so each becomes a replacement character.
    QTest::newRow("malformed UTF-8 opens with replacement characters")
        << "odd.txt" << QByteArray("caf\xc3 ok \xff") << true << "odd"
        << "";
    QTest::newRow("import error shows its message") << "broken.pdf" << QByteArray("not a pdf") << true << ""
                                                    << "Could not read that PDF file";
    // These took the crash reporter's path: a prompt and a crash log instead of a message.
    QTest::newRow("a random file named x.docx")
        << "x.docx" << QByteArray("\x13\x37 random bytes \x00\xff") << true << ""
        << "That file is not a Word document";
    QTest::newRow("a truncated .docx download")
        << "lorem.docx" << testing::readFile(testing::fixture("docx/derived_truncated_lorem_ipsum.docx"))
        << true << ""
        << "That file is not a Word document";
    QTest::newRow("a file gone since it was chosen")
        << "gone.txt" << QByteArray() << false << ""
        << "Could not read that file (No such file or directory).";
    QTest::newRow("cancelled file dialog") << "" << QByteArray() << false << ""
                                           << "";
}

// A chosen file that cannot be imported is the user's input, not a fault of the program: a
// message in the message bar, and no crash log.
void TestLibraryScreen::openFile() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QFETCH(QString, title);
    QFETCH(QString, message);
    AppHarness harness;
    // Errors that nobody handles now go the way they go in the running program, which is what
    // makes the checks on the crash logs and the prompt below meaningful.
    harness.reportErrorsToCrashReporter();
    auto* library = harness.screen<LibraryScreen>();
    QTemporaryDir folder;
    // An empty file name stands for a cancelled dialog. No row combines it with exists, so the
    // path is only dereferenced when there is one.
    const std::optional<QString> chosen =
        fileName.isEmpty() ? std::nullopt : std::optional(folder.filePath(fileName));
    if (exists)
        QVERIFY(testing::writeFile(*chosen, bytes));
    setNextFileDialogAnswerForTesting([chosen](const QString&) { return chosen; });
    QTest::keyClick(library, Qt::Key_O, Qt::ControlModifier);

    if (!title.isEmpty()) {
        QTRY_COMPARE(harness.state().screen(), AppScreen::editor);
        QCOMPARE(harness.state().currentScript()->title, title);
        // The title drops the file's extension, while the source keeps the full name.
        QCOMPARE(harness.state().currentScript()->source, fileName);
        QCOMPARE(harness.state().currentScript()->text, QString::fromUtf8(bytes));
        return;
    }
    auto* bar = library->findChild<MessageBar*>();
    if (message.isEmpty()) {
        // There is no event to wait for when nothing should happen, so the test gives a wrong
        // message time to appear.
        QTest::qWait(100);
    } else {
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->text(), message);
    }
    QCOMPARE(bar->isVisible(), !message.isEmpty());
    QCOMPARE(harness.state().screen(), AppScreen::library);
    QVERIFY(harness.state().scriptStore().scripts().empty());
    // An error raised after the message would still count, so a moment is left for it.
    QTest::qWait(100);
    QCOMPARE(harness.unhandledErrors(), QStringList());
    QCOMPARE(harness.crashLogs(), QStringList());
    QVERIFY(!CrashReporter::promptShowing());
}

// The file dialog opens in the documents folder, then in the folder of the last file chosen,
// for the rest of the run.
void TestLibraryScreen::fileDialogStartsInDocumentsThenTheLastFolder() {
    QTemporaryDir elsewhere;
    // The file lies in a subfolder, so the remembered folder can be told apart from the temporary
    // folder itself.
    const QString talk = elsewhere.filePath(QStringLiteral("talks/talk.txt"));
    QVERIFY(testing::writeFile(talk, "Good evening"));
    QStringList folders;
    // Each call sets the answer for one dialog and records the folder that the dialog was asked to
    // start in. The list then tells both how many dialogs opened and where.
    const auto openFileAnswering = [&folders](LibraryScreen* library, std::optional<QString> path) {
        setNextFileDialogAnswerForTesting([&folders, path](const QString& folder) {
            folders.append(folder);
            return path;
        });
        QTest::keyClick(library, Qt::Key_O, Qt::ControlModifier);
    };
    {
        AppHarness harness;
        openFileAnswering(harness.screen<LibraryScreen>(), std::nullopt);
        QTRY_COMPARE(folders, QStringList{harness.documents()});
        openFileAnswering(harness.screen<LibraryScreen>(), talk);
        QTRY_COMPARE(harness.state().screen(), AppScreen::editor);
        // The first dialog was cancelled, so the second one still starts in the documents folder.
        // Only a chosen file moves the starting place.
        QCOMPARE(folders.last(), harness.documents());
        harness.state().toLibrary();
        openFileAnswering(harness.screen<LibraryScreen>(), std::nullopt);
        QTRY_COMPARE(folders.size(), 3);
        QCOMPARE(folders.last(), elsewhere.filePath(QStringLiteral("talks")));
    }
    // A new harness stands for a new run, in which the remembered folder no longer applies.
    AppHarness restarted;
    openFileAnswering(restarted.screen<LibraryScreen>(), std::nullopt);
    QTRY_COMPARE(folders.size(), 4);
    QCOMPARE(folders.last(), restarted.documents());
}

void TestLibraryScreen::webImport_data() {
    QTest::addColumn<bool>("leave");
    QTest::addColumn<QString>("error");
    QTest::newRow("stays in the library: editor opens") << false << "";
    QTest::newRow("leaves for the settings: stored, editor not opened") << true << "";
    QTest::newRow("import error shows its message")
        << false << "The page returned an error (404). Copy the text and paste it instead.";
}

void TestLibraryScreen::webImport() {
    QFETCH(bool, leave);
    QFETCH(QString, error);
    AppHarness harness;
    // Installed before the shortcut is sent, so the import is held until finish() is called and
    // the test can act in between.
    PendingImport import;
    auto* library = harness.screen<LibraryScreen>();
    QTest::keyClick(library, Qt::Key_U, Qt::ControlModifier);
    auto* dialog = waitForDialog<UrlDialog>(library);
    QVERIFY(dialog);
    QCOMPARE(dialog->focusWidget(), dialog->field());
    QVERIFY(dialog->field()->placeholderText().startsWith(QStringLiteral("https://")));
    // The blanks around the address are deliberate: the library passes on what was typed as it
    // stands, and the checks below expect it unchanged.
    const QString entered = QStringLiteral(" http://example.com/story ");
    QTest::keyClicks(dialog->field(), entered);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    // Waits until the importer has really been called. Only then is it waiting for the signal that
    // finish() sends.
    QTRY_COMPARE(import.entered, QStringList{entered});

    // The library stays usable while the page is fetched.
    QVERIFY(!library->findChild<UrlDialog*>() || !library->findChild<UrlDialog*>()->isVisible());
    // Leaving happens while the import is still pending, so the result arrives when the library is
    // no longer the screen shown.
    if (leave)
        QTest::mouseClick(button(library, QStringLiteral("Settings")), Qt::LeftButton);
    if (error.isEmpty())
        import.finish(ImportResult{QStringLiteral("A story"), entered, QStringLiteral("Once upon a time")});
    else
        import.finish(std::nullopt, error);

    if (!error.isEmpty()) {
        auto* bar = library->findChild<MessageBar*>();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->text(), error);
        QVERIFY(harness.state().scriptStore().scripts().empty());
        return;
    }
    QTRY_COMPARE(harness.state().scriptStore().scripts().size(), size_t(1));
    const ScriptPtr script = harness.state().scriptStore().scripts().front();
    QCOMPARE(script->source, entered);
    QTRY_VERIFY(harness.scriptsFileContent().contains("A story"));
    if (leave) {
        // The finished import must not pull the user out of the settings. The script is stored and
        // waits in the list, with nothing current.
        QCOMPARE(harness.state().screen(), AppScreen::settings);
        QVERIFY(!harness.state().currentScript());
        harness.state().toLibrary();
        QCOMPARE(rowTitles(harness.screen<LibraryScreen>()), QStringList{"A story"});
    } else {
        // The editor opens once the store has handed the saved script back, which may come after
        // the file is on disk.
        QTRY_COMPARE(harness.state().screen(), AppScreen::editor);
        QCOMPARE(harness.state().currentScript(), script);
    }
}

void TestLibraryScreen::anImportWritesTheScriptsFileOnce_data() {
    QTest::addColumn<bool>("web");
    QTest::newRow("a file") << false;
    QTest::newRow("a web page") << true;
}

// Importing wrote the scripts file twice: once for the new script, and again when the editor
// opened it.
void TestLibraryScreen::anImportWritesTheScriptsFileOnce() {
    QFETCH(bool, web);
    QByteArray words;
    for (int i = 0; i < 60; ++i)
        words += "word" + QByteArray::number(i) + " ";
    // The page title and the text file's name both give "A story", so one set of checks serves
    // both rows.
    const QByteArray page = "<html><head><title>A story</title></head><body><div class=post><p>Once upon a "
                            "time there was a story worth reading aloud.</p><p>" +
                            words + "</p></div></body></html>";
    HttpsTestServer server([&](const QByteArray&) {
        return TestAnswer{200, {{"Content-Type", "text/html; charset=utf-8"}}, page};
    });
    QVERIFY(server.start());
    // The real importer runs here, against the local test server and with the client configuration
    // that server supplies, so that the whole import path takes part in the count.
    LibraryScreen::setUrlImporterForTesting([&server](QString entered) {
        return importUrl(std::move(entered), std::chrono::seconds(5), server.clientConfiguration());
    });
    // Declared after the server and so run before the server goes away, which clears the hook
    // while the reference it holds is still valid.
    const auto restore = qScopeGuard([] { LibraryScreen::setUrlImporterForTesting(nullptr); });
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("A story.txt"));
    QVERIFY(testing::writeFile(file, "Once upon a time " + words));

    AppHarness harness(threeScripts());
    // Created after the harness, so writes made while it was set up are not counted.
    FileWrites writes(harness.scriptsFile());
    QVERIFY(writes.watching());
    auto* library = harness.screen<LibraryScreen>();
    if (web) {
        QTest::keyClick(library, Qt::Key_U, Qt::ControlModifier);
        auto* dialog = waitForDialog<UrlDialog>(library);
        QVERIFY(dialog);
        QTest::keyClicks(dialog->field(), server.url(QStringLiteral("/story")).toString());
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    } else {
        setNextFileDialogAnswerForTesting([file](const QString&) { return file; });
        QTest::keyClick(library, Qt::Key_O, Qt::ControlModifier);
    }
    QTRY_COMPARE(harness.state().screen(), AppScreen::editor);
    QCOMPARE(harness.state().currentScript()->title, QStringLiteral("A story"));
    // The imported script is on top and is the very object the editor has open.
    QCOMPARE(harness.state().scriptStore().scripts().front(), harness.state().currentScript());
    QTRY_VERIFY(harness.scriptsFileContent().contains("A story"));
    // Time for a second write to land, had one been asked for.
    QTest::qWait(500);
    // Exactly one: storing the import and opening it in the editor have to share a single write.
    QCOMPARE(writes.count(), 1);
    QCOMPARE(harness.unhandledErrors(), QStringList());
}

void TestLibraryScreen::malformedPageIsAMessageNotACrash_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QByteArray words;
    for (int i = 0; i < 45; ++i)
        words += "word ";
    // \xe9 followed by a space is not valid UTF-8, although the header promises it. The second row
    // sends good text under a content type without the usual type/subtype form. Both have to end
    // in the same message.
    QTest::newRow("not valid in the server's charset")
        << QByteArray("text/html; charset=utf-8") << "<p>caf\xe9 " + words + "</p>";
    QTest::newRow("unreadable content type") << QByteArray("html") << "<p>" + words + "</p>";
}

// A page that is not what its server says used to take the crash reporter's path.
void TestLibraryScreen::malformedPageIsAMessageNotACrash() {
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    HttpsTestServer server([&](const QByteArray&) {
        return TestAnswer{200, {{"Content-Type", type}}, body};
    });
    QVERIFY(server.start());
    LibraryScreen::setUrlImporterForTesting([&server](QString entered) {
        return importUrl(std::move(entered), std::chrono::seconds(5), server.clientConfiguration());
    });
    const auto restore = qScopeGuard([] { LibraryScreen::setUrlImporterForTesting(nullptr); });
    AppHarness harness;
    harness.reportErrorsToCrashReporter();
    auto* library = harness.screen<LibraryScreen>();
    QTest::keyClick(library, Qt::Key_U, Qt::ControlModifier);
    auto* dialog = waitForDialog<UrlDialog>(library);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->field(), server.url(QStringLiteral("/story")).toString());
    QTest::keyClick(dialog->field(), Qt::Key_Return);

    auto* bar = library->findChild<MessageBar*>();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->text(),
             QStringLiteral("Could not read the text of that page. Copy the text and paste it instead."));
    // A page that could not be read must leave no half-made script behind.
    QVERIFY(harness.state().scriptStore().scripts().empty());
    QTest::qWait(100);
    QCOMPARE(harness.unhandledErrors(), QStringList());
    QCOMPARE(harness.crashLogs(), QStringList());
    QVERIFY(!CrashReporter::promptShowing());
}

void TestLibraryScreen::urlDialogCancelledOrBlank_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancel");
    // A usable address is typed before Cancel, so the row shows that the cancel, not the text,
    // prevents the import.
    QTest::newRow("cancelled") << "https://example.com/a" << true;
    QTest::newRow("blank address") << "   " << false;
}

void TestLibraryScreen::urlDialogCancelledOrBlank() {
    QFETCH(QString, typed);
    QFETCH(bool, cancel);
    AppHarness harness;
    // Serves only as a witness here: its list stays empty as long as no import is started.
    PendingImport import;
    auto* library = harness.screen<LibraryScreen>();
    QTest::mouseClick(button(library, QStringLiteral("Import from URL…")), Qt::LeftButton);
    auto* dialog = waitForDialog<UrlDialog>(library);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->field(), typed);
    QTest::mouseClick(button(dialog, cancel ? QStringLiteral("Cancel") : QStringLiteral("Extract text")),
                      Qt::LeftButton);
    QTRY_VERIFY(!library->findChild<UrlDialog*>());
    QVERIFY(import.entered.isEmpty());
    // A blank address closes the dialog quietly, just as a cancel does, without an error message.
    QVERIFY(!library->findChild<MessageBar*>()->isVisible());
    QCOMPARE(harness.state().screen(), AppScreen::library);
}

void TestLibraryScreen::enterCancelsDeletion_data() {
    QTest::addColumn<bool>("all");
    QTest::newRow("Delete script?") << false;
    QTest::newRow("Clear history?") << true;
}

// Deleting needs a deliberate click: Enter in the confirmation dialog cancels.
void TestLibraryScreen::enterCancelsDeletion() {
    QFETCH(bool, all);
    AppHarness harness(threeScripts());
    auto* library = harness.screen<LibraryScreen>();
    ScriptListView* list = library->findChild<ScriptListView*>();
    // Both ways to the dialog are tried without a prepared answer, because the real dialog and its
    // buttons are what is being tested.
    if (all)
        QTest::mouseClick(button(library, QStringLiteral("Clear history")), Qt::LeftButton);
    else
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 1, true));
    auto* dialog = waitForDialog<ConfirmDialog>(library);
    QVERIFY(dialog);
    // Return presses the default button, so Cancel has to be the default and the deleting button
    // must not be.
    QVERIFY(dialog->cancelButton()->isDefault());
    QVERIFY(!dialog->acceptButton()->isDefault());
    QTest::keyClick(dialog, Qt::Key_Return);
    QTRY_VERIFY(!library->findChild<ConfirmDialog*>());
    // Gives a deletion that was wrongly accepted time to show in the list and the file.
    QTest::qWait(50);
    QCOMPARE(rowTitles(library), (QStringList{"Newest", "Middle", "Oldest"}));
    QCOMPARE(harness.scriptsFileContent(), threeScripts());
}

void TestLibraryScreen::startUpKeepsADamagedFileAndSaysWhere_data() {
    QTest::addColumn<QByteArray>("scripts");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("copyPattern");
    const QByteArray good = scriptJson(1, QStringLiteral("Good"), QStringLiteral("kept words"),
                                       QStringLiteral("2024-05-01T10:00:00.000"));
    // Of the three entries only "Good" survives loading: one has a text of blanks, one an id of
    // the wrong type. The settings column is empty, which tells the test that the scripts file is
    // the damaged one.
    QTest::newRow("scripts file: a blank script, an id that is a string, a good script")
        << "[" +
               scriptJson(2, QStringLiteral("Blank"), QStringLiteral("  "),
                          QStringLiteral("2024-05-02T10:00:00.000")) +
               R"(,{"id":"3","title":"Bad","source":"pasted","text":"x"},)" + good + "]"
        << QByteArray() << "quillory_scripts.damaged-*.json";
    // The scripts are fine here, but "voiceCommands" holds a string that does not fit. Part of the
    // copy's name varies, so each row looks for it with a wildcard pattern.
    QTest::newRow("settings file with a value of the wrong type")
        << "[" + good + "]"
        << QByteArray(R"({"glideMs":250,"voiceCommands":"yes","customWakes":{"k":["x"]}})")
        << "quillory_settings.damaged-*.json";
}

// The library says once where the copy of a file that did not load whole was kept.
void TestLibraryScreen::startUpKeepsADamagedFileAndSaysWhere() {
    QFETCH(QByteArray, scripts);
    QFETCH(QByteArray, settings);
    QFETCH(QString, copyPattern);
    AppHarness harness(scripts, settings);
    auto* library = harness.screen<LibraryScreen>();
    QCOMPARE(rowTitles(library), QStringList{"Good"});
    auto* bar = library->findChild<MessageBar*>();
    if (!settings.isEmpty()) {
        // Settings are written only when the user changes one.
        QTest::qWait(100);
        QVERIFY(!bar->isVisible());
        QVERIFY(QDir(harness.documents()).entryList({copyPattern}).isEmpty());
        // Changing a setting is what causes the settings file to be written, and with it the
        // damaged one to be copied and reported. Damage in the scripts file needs no such push.
        harness.state().setSkin(2);
    }
    QTRY_VERIFY(bar->isVisible());
    const QStringList copies = QDir(harness.documents()).entryList({copyPattern});
    QCOMPARE(copies.size(), 1);
    const QString copy = QDir(harness.documents()).filePath(copies[0]);
    // The copy holds the damaged file byte for byte, entries that were dropped on loading
    // included.
    QCOMPARE(testing::readFile(copy), settings.isEmpty() ? scripts : settings);
    QVERIFY2(bar->text().contains(QStringLiteral("could not be read in full")), qPrintable(bar->text()));
    // The message ends with the full path in the platform's own notation, so the user can find the
    // copy.
    QVERIFY2(bar->text().endsWith(QDir::toNativeSeparators(copy)), qPrintable(bar->text()));
    QVERIFY(harness.scriptsFileContent().contains("\"title\":\"Good\""));

    // Once only.
    harness.state().toSettings();
    harness.state().toLibrary();
    QTest::qWait(100);
    // The library and its bar are looked up again after the round trip, and the message must not
    // come back.
    QVERIFY(!harness.screen<LibraryScreen>()->findChild<MessageBar*>()->isVisible());
}

QTEST_MAIN(TestLibraryScreen)
#include "test_library_screen.moc"
