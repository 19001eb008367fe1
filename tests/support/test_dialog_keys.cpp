// Enter in the program's dialogs: it does what the highlighted (filled) button says.
#include "common/async.h"
#include "screens/confirm_dialog.h"
#include "screens/crash_prompt.h"
#include "screens/support_report_dialog.h"
#include "screens/update_dialog.h"
#include "screens/url_dialog.h"
#include "support/crash_report.h"
#include "test_support.h"
#include "updater/update_performer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

// Hands over at once, or (when it installs in the application) fails as a broken download does.
class QuickPerformer : public UpdatePerformer {
public:
    explicit QuickPerformer(bool fails) : m_fails(fails) {}
    QString actionLabel() const override { return QStringLiteral("Download"); }
    bool installsInApp() const override { return m_fails; }
    QCoro::Task<> perform(PlatformRelease, ProgressCallback) override {
        if (m_fails)
            throw UpdateException(QStringLiteral("Download interrupted: test."));
        co_return;
    }

private:
    bool m_fails;
};

// Takes the addresses the dialogs open, so no browser starts.
class UrlSink : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl&) {}
};

// The buttons drawn filled, as the user sees them: the highlighted ones.
QStringList filledButtons(QWidget* dialog) {
    QStringList filled;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (!button->isVisible())
            continue;
        const QImage image = button->grab().toImage();
        if (image.pixelColor(image.width() / 2, 3) == QColor(0x4F, 0x8E, 0xF7))
            filled.append(button->text());
    }
    return filled;
}

QPushButton* shownButton(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

} // namespace

class DialogKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TemporaryHome> m_home;
    std::unique_ptr<QWidget> m_root;
    UrlSink m_urls;

    // The dialog shown over the program's window.
    QDialog* shownDialog() const {
        for (QDialog* dialog : m_root->findChildren<QDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Opens the dialog of that kind as the program does, its result still to come.
    void open(const QString& kind) {
        if (kind == "url")
            startDetached(UrlDialog::ask(m_root.get()));
        else if (kind == "confirm")
            startDetached(ConfirmDialog::ask(m_root.get(), "Delete script?",
                                             "Delete \"Toast\"? This cannot be undone.", "Delete"));
        else if (kind == "crash")
            startDetached(CrashReporter::unhandledError(std::make_exception_ptr(std::runtime_error("broken")),
                                                        "at " __FILE__, "async"));
        else if (kind == "support")
            startDetached(
                SupportReportDialog::ask(m_root.get(), std::nullopt, std::nullopt, "Contact support"));
        else
            openUpdateDialog(kind == "update error");
    }

    // The update dialog at its prompt, or at its error after a failed download.
    void openUpdateDialog(bool failed) {
        ReleaseInfo release;
        release.version = "0.1.8";
        auto* dialog = new UpdateDialog(release, "0.1.7", PlatformRelease{},
                                        std::make_shared<QuickPerformer>(failed), true, m_root.get());
        startDetached(dialog->run());
        if (!failed)
            return;
        shownButton(dialog, "Download")->click();
        QTRY_COMPARE(dialog->phase(), UpdateDialog::Phase::error);
    }

private Q_SLOTS:
    void initTestCase() {
        QDesktopServices::setUrlHandler("https", &m_urls, "open");
        QDesktopServices::setUrlHandler("http", &m_urls, "open");
    }

    void init() {
        m_home = std::make_unique<testing::TemporaryHome>();
        CrashReporter::resetForTesting();
        m_root = std::make_unique<QWidget>();
        m_root->resize(900, 600);
        new CrashPrompt(m_root.get());
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    }

    void cleanup() {
        const bool closed = QTest::qWaitFor([] {
            bool open = false;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    dialog->reject();
                    open = true;
                }
            return !open && !CrashReporter::promptShowing();
        });
        // The dialogs' tasks hear of the closing before their parent goes.
        QTest::qWait(50);
        m_root.reset();
        m_home.reset();
        QVERIFY2(closed, "a dialog stayed open");
    }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }

    // The crash prompt drew "Send report…" filled, but Enter answered "Not now"; a deletion drew
    // "Delete" filled, but Enter cancelled; the update dialog's Enter pressed nothing at its prompt.
    void enterPressesTheHighlightedButton_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("import from URL") << "url"
                                         << "Extract text";
        QTest::newRow("delete confirmation") << "confirm"
                                             << "Cancel";
        QTest::newRow("crash prompt") << "crash"
                                      << "Send report…";
        QTest::newRow("support report") << "support"
                                        << "Send";
        QTest::newRow("update prompt") << "update"
                                       << "Download";
        QTest::newRow("update error") << "update error"
                                      << "Open website";
    }

    void enterPressesTheHighlightedButton() {
        QFETCH(QString, kind);
        QFETCH(QString, highlighted);
        open(kind);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(shownDialog());
        QDialog* dialog = shownDialog();
        QCOMPARE(filledButtons(dialog), QStringList{highlighted});
        QPushButton* button = shownButton(dialog, highlighted);
        QSignalSpy pressed(button, &QPushButton::clicked);
        // Where the keyboard focus is when the dialog opens, as for a user who presses Enter at once.
        QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(focus, Qt::Key_Return);
        QCOMPARE(pressed.count(), 1);
    }
};

QTEST_MAIN(DialogKeysTest)
#include "test_dialog_keys.moc"
