/*
 * Takes UpdateDialog through its phases with a fake performer, so nothing is downloaded or
 * installed. open() creates the dialog and starts run(), whose unfinished result waits in
 * m_running. click() then plays the user, while the performer's progress callback and release()
 * play the update. Because the in-app fake waits until it is released, a test can stop in a phase
 * and look at the buttons and lines shown. closedWith() collects the result, and cleanup() ends
 * whatever a test left open.
 */
#include "screens/update_dialog.h"
#include "test_support.h"
#include "updater/update_performer.h"
#include "updater/update_service.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// Both types are columns in the tables below, which need them known to Qt's metatype system.
Q_DECLARE_METATYPE(std::optional<UpdateDialogResult>)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// A performer that reports what the test tells it to and ends when the test releases it.
class FakePerformer : public QObject, public UpdatePerformer {
    Q_OBJECT
public:
    explicit FakePerformer(bool inApp) : m_inApp(inApp) {}

    QString actionLabel() const override { return QStringLiteral("Go"); }
    bool installsInApp() const override { return m_inApp; }
    // The count and the callback are stored before the first wait, so a test can report progress
    // right after clicking "Go". Only the in-app variant waits for release(); the other ends at
    // once, like a handover to the browser.
    QCoro::Task<> perform(PlatformRelease, ProgressCallback onProgress) override {
        ++performed;
        progress = std::move(onProgress);
        if (m_inApp)
            co_await qCoro(this, &FakePerformer::released);
        // Read after the wait, so a test has to set failure before it calls release().
        if (failure)
            std::rethrow_exception(failure);
    }

    // Resumes a waiting perform(). With nobody waiting the signal has no effect and is not
    // remembered, so cleanup() may call this in any phase.
    void release() { Q_EMIT released(); }

    int performed = 0;
    ProgressCallback progress;
    std::exception_ptr failure;

Q_SIGNALS:
    void released();

private:
    bool m_inApp;
};

// Thrown by code that does not derive its errors from std::exception.
struct NotAStandardError {};

// Records the addresses the dialog opens in the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt now passes every https address given to QDesktopServices::openUrl() to the slot named
    // "open" instead of a browser. The slot is found by name, so renaming it would break this
    // without a compile error.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Qt keeps a pointer to the handler object, so it must be taken back before this object is
    // gone.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

ReleaseInfo release(const QString& notes = QStringLiteral("Faster start.\nFewer crashes.")) {
    ReleaseInfo release;
    release.version = QStringLiteral("0.1.8");
    release.notes = notes;
    return release;
}

// The size is 2 MB in units of 1024, and the progress test computes its expected amounts from it.
const PlatformRelease entry{QStringLiteral("https://example.com/q.msi"), QString(64, u'a'), 2 * 1024 * 1024};

QStringList shownButtons(QWidget* dialog) {
    QStringList texts;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisibleTo(dialog))
            texts.append(button->text());
    return texts;
}

// Collects the non-empty labels that are not hidden, in the order of the object tree. Comparing
// the whole list therefore also catches extra or misplaced lines.
QStringList shownLines(QWidget* dialog) {
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisibleTo(dialog) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

// Returns null when no shown button has this text, so a hidden button counts as absent.
QPushButton* button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisibleTo(dialog))
            return button;
    return nullptr;
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<FakePerformer> m_performer;
    // Becomes null by itself when the dialog is deleted, which lets cleanup() check whether there
    // is still one to close.
    QPointer<UpdateDialog> m_dialog;
    // Holds a task only between open() and closedWith(), so cleanup() can tell whether a result is
    // still to be collected.
    std::optional<QCoro::Task<std::optional<UpdateDialogResult>>> m_running;

    UpdateDialog* open(bool automatic, bool inApp = true, ReleaseInfo info = release()) {
        m_performer = std::make_shared<FakePerformer>(inApp);
        m_dialog = new UpdateDialog(std::move(info), QStringLiteral("0.1.7"), entry, m_performer, automatic,
                                    m_window.get());
        // run() starts at once and pauses until the dialog closes, so the lines and buttons can be
        // examined after open() returns.
        m_running.emplace(m_dialog->run());
        return m_dialog;
    }

    std::optional<UpdateDialogResult> closedWith() {
        auto running = std::move(*m_running);
        // Emptied before waiting, so that cleanup() does not wait for the same task a second time.
        m_running.reset();
        return testing::await(std::move(running));
    }

    void click(const QString& text) {
        QPushButton* pressed = button(m_dialog, text);
        // On failure this returns from click() only, and the calling test goes on. It keeps
        // mouseClick from getting a null widget.
        QVERIFY2(pressed, qPrintable(text));
        QTest::mouseClick(pressed, Qt::LeftButton);
    }

    // Runs the update up to the given phase.
    void reach(UpdateDialog::Phase phase) {
        if (phase == UpdateDialog::Phase::prompt)
            return;
        click(QStringLiteral("Go"));
        // A report of 1.0 means the download is complete, which moves the dialog from downloading
        // to installing.
        if (phase == UpdateDialog::Phase::installing)
            m_performer->progress(1.0);
        if (phase == UpdateDialog::Phase::ready)
            m_performer->release();
        if (phase == UpdateDialog::Phase::error) {
            // Set before release(), because the performer looks at failure as soon as it resumes.
            m_performer->failure = std::make_exception_ptr(UpdateException(QStringLiteral("It broke.")));
            m_performer->release();
        }
        // The dialog may change phase only once the event loop has run, so the phase is polled
        // instead of compared once.
        QTRY_COMPARE(m_dialog->phase(), phase);
    }

private Q_SLOTS:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
    }
    void cleanup() {
        // Ends a pending update, then the dialog.
        if (m_performer)
            m_performer->release();
        // done() closes the dialog even in the phases in which Escape and close() are refused.
        // Without this, waiting for the result below would not end.
        if (m_dialog && m_dialog->isVisible())
            m_dialog->done(0);
        // The task has to finish while the dialog still exists, so it is awaited before the
        // window, which owns the dialog, is destroyed.
        if (m_running)
            closedWith();
        m_window.reset();
    }

    void buttonsPerPhase_data() {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<UpdateDialog::Phase>("phase");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("launch prompt")
            << true << UpdateDialog::Phase::prompt << QStringList{"Skip this version", "Not now", "Go"};
        // Only a prompt at launch offers to skip the version; a user who asked for the check gets
        // the other two buttons.
        QTest::newRow("manual prompt")
            << false << UpdateDialog::Phase::prompt << QStringList{"Not now", "Go"};
        QTest::newRow("downloading") << true << UpdateDialog::Phase::downloading << QStringList{};
        QTest::newRow("installing") << true << UpdateDialog::Phase::installing << QStringList{};
        QTest::newRow("ready") << true << UpdateDialog::Phase::ready << QStringList{};
        QTest::newRow("error") << false << UpdateDialog::Phase::error << QStringList{"Close", "Open website"};
    }
    void buttonsPerPhase() {
        QFETCH(bool, automatic);
        QFETCH(UpdateDialog::Phase, phase);
        QFETCH(QStringList, buttons);
        open(automatic);
        QTRY_VERIFY(m_dialog->isVisible());
        reach(phase);
        QCOMPARE(shownButtons(m_dialog), buttons);
        if (phase == UpdateDialog::Phase::ready || phase == UpdateDialog::Phase::installing) {
            // Past the prompt the dialog stays until the update fails.
            QTest::keyClick(m_dialog, Qt::Key_Escape);
            m_dialog->close();
            QVERIFY(m_dialog->isVisible());
        }
    }

    void promptShowsVersionNotesAndWhatHappens() {
        open(true);
        QCOMPARE(m_dialog->windowTitle(), u"Update available — 0.1.8");
        QCOMPARE(shownLines(m_dialog),
                 (QStringList{
                     u"Update available — 0.1.8"_qs, u"You are running 0.1.7."_qs,
                     u"Faster start.\nFewer crashes."_qs,
                     u"The installer downloads here, is verified against the published checksum, then runs. "
                     "The app closes for the install; your scripts and settings are kept."_qs}));
        // The first dialog must be closed and its result collected before open() runs again, since
        // that replaces the dialog, the performer and the pending task.
        m_dialog->done(0);
        closedWith();
        // With empty notes the notes line disappears entirely, and a performer that does not
        // install in the app brings a different explanation.
        open(false, false, release(QString()));
        QCOMPARE(shownLines(m_dialog),
                 (QStringList{u"Update available — 0.1.8"_qs, u"You are running 0.1.7."_qs,
                              u"Your platform handles the install — this opens the download page."_qs}));
    }

    void closesWithTheButtonPressed_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<std::optional<UpdateDialogResult>>("result");
        QTest::newRow("skip") << "Skip this version" << std::optional(UpdateDialogResult::skipped);
        QTest::newRow("not now") << "Not now" << std::optional(UpdateDialogResult::later);
        // The empty text stands for pressing Escape. Its result is an empty optional, which is
        // distinct from "later", the result of the "Not now" button.
        QTest::newRow("escape") << QString() << std::optional<UpdateDialogResult>();
    }
    void closesWithTheButtonPressed() {
        QFETCH(QString, button);
        QFETCH(std::optional<UpdateDialogResult>, result);
        open(true);
        QTRY_VERIFY(m_dialog->isVisible());
        if (button.isEmpty())
            QTest::keyClick(m_dialog, Qt::Key_Escape);
        else
            click(button);
        QCOMPARE(closedWith(), result);
        QCOMPARE(m_performer->performed, 0);
    }

    void downloadShowsItsProgressThenTheInstallerStarts() {
        open(false);
        click(QStringLiteral("Go"));
        auto* bar = m_dialog->findChild<QProgressBar*>();
        QCOMPARE(m_dialog->phase(), UpdateDialog::Phase::downloading);
        QCOMPARE(bar->maximum(), 0); // moving without a value
        QVERIFY(shownLines(m_dialog).contains(u"Downloading… 0%"_qs));
        m_performer->progress(0.426);
        // Compares the fraction, so the bar's scale is free, but it must be fine enough: with 100
        // steps 0.426 could not be shown exactly. The factor 1.0 avoids an integer division, which
        // would give 0.
        QCOMPARE(bar->value() * 1.0 / bar->maximum(), 0.426);
        QVERIFY(shownLines(m_dialog).contains(u"Downloading… 43%"_qs));
        // 0.426 of 2 MB is 0.426 × 2048 = 872.448 kB, shown with one decimal. The percentage above
        // is rounded to whole numbers, from 42.6 to 43.
        QVERIFY2(shownLines(m_dialog).contains(u"872.4 kB of 2.0 MB"_qs),
                 qPrintable(shownLines(m_dialog).join(u"|")));
        m_performer->progress(1.0);
        QCOMPARE(m_dialog->phase(), UpdateDialog::Phase::installing);
        QVERIFY(shownLines(m_dialog).contains(u"Starting the installer…"_qs));
        m_performer->progress(0.5); // late reports change nothing
        QCOMPARE(m_dialog->progress(), 1.0);
        m_performer->release();
        QTRY_COMPARE(m_dialog->phase(), UpdateDialog::Phase::ready);
        QVERIFY(shownLines(m_dialog).contains(u"Installer launched — the app will close."_qs));
    }

    void failureOffersTheWebsite_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("update exception")
            << std::make_exception_ptr(UpdateException(u"Download failed (HTTP 404)"_qs))
            << "Download failed (HTTP 404)";
        // The text of an unexpected error is not shown to the user; only an UpdateException
        // supplies its own line.
        QTest::newRow("anything else")
            << std::make_exception_ptr(std::runtime_error("disk on fire")) << "Update failed.";
        // Regression: such an error escaped the update and left the dialog in its busy phase,
        // which cannot be closed.
        QTest::newRow("not a standard exception")
            << std::make_exception_ptr(NotAStandardError{}) << "Update failed.";
    }
    void failureOffersTheWebsite() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, line);
        UrlRecorder browser;
        open(false);
        click(QStringLiteral("Go"));
        // The click has already started perform(), but it is waiting for release(), so a failure
        // set now is still seen.
        m_performer->failure = failure;
        m_performer->release();
        QTRY_COMPARE(m_dialog->phase(), UpdateDialog::Phase::error);
        QVERIFY(shownLines(m_dialog).contains(line));
        QVERIFY(
            shownLines(m_dialog).contains(u"You can download the new version from the website instead."_qs));
        click(QStringLiteral("Open website"));
        // The button opens the website's base address, not the download address of the platform
        // entry.
        QCOMPARE(browser.opened, QList<QUrl>{websiteBaseUrl()});
        // Opening the website leaves the dialog up; "Close" is what ends it, with the result
        // failed.
        QVERIFY(m_dialog->isVisible());
        click(QStringLiteral("Close"));
        QCOMPARE(closedWith(), UpdateDialogResult::failed);
    }

    void handingOverClosesWithUpdated() {
        open(true, false);
        click(QStringLiteral("Go"));
        // This performer ends without being released, and the dialog then closes by itself, with
        // no further button to press.
        QCOMPARE(closedWith(), UpdateDialogResult::updated);
        QCOMPARE(m_performer->performed, 1);
        // The dialog passes an empty callback when the update is handed over, so a performer of
        // this kind must not call it unchecked.
        QVERIFY(!m_performer->progress);
    }
};

// Creates the full application object that widgets need. The .moc file included below is required
// because classes with Q_OBJECT, the two helpers among them, are defined in this .cpp and not in a
// header.
QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
