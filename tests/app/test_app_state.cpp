/*
 * Checks the application's state: which screen a navigation leads to, how often a change is
 * announced and what reaches the disk. Each test runs in its own temporary home, and all but the
 * last build the state from stores loaded there and drive it directly. To see what was saved, a
 * test lets the event loop run for a moment and then loads a second store from the same home.
 */
#include "common/unhandled.h"
#include "screens/app_window.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>

using testing::await;

class AppStateTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<testing::TemporaryHome> m_home;

    std::unique_ptr<AppState> makeState() {
        auto scripts = await(ScriptStore::load());
        auto settings = await(SettingsStore::load());
        return std::make_unique<AppState>(std::move(scripts), std::move(settings));
    }
    // Keeps the event loop running for 50 ms, so that saves nobody awaits can finish before the
    // files are read again.
    static void settle() { QTest::qWait(50); }

private Q_SLOTS:
    void init() { m_home = std::make_unique<testing::TemporaryHome>(); }
    void cleanup() { m_home.reset(); }

    void navigationNotifiesOncePerEffectiveOperation() {
        auto state = makeState();
        QSignalSpy changed(state.get(), &AppState::changed);
        QCOMPARE(state->screen(), AppScreen::library);

        // Only spaces and a line break: text that is not empty yet counts as blank.
        ScriptPtr script = await(state->scriptStore().add("pasted", "  \n ", "Untitled"));
        state->openEditor(script);
        QCOMPARE(state->screen(), AppScreen::editor);
        QCOMPARE(changed.count(), 1);

        state->startPrompting(); // blank text: ignored, nobody notified
        QCOMPARE(state->screen(), AppScreen::editor);
        QCOMPARE(changed.count(), 1);

        script->text = "Hello there";
        state->startPrompting();
        QCOMPARE(state->screen(), AppScreen::prompter);
        state->toEditor();
        state->toSettings();
        QCOMPARE(state->screen(), AppScreen::settings);
        state->toLibrary();
        QCOMPARE(state->screen(), AppScreen::library);
        QCOMPARE(state->currentScript(), script); // a script with text stays current
        // One from opening the editor, then one each for startPrompting, toEditor, toSettings and
        // toLibrary: 1 + 4 = 5.
        QCOMPARE(changed.count(), 5);
    }

    void leavingABlankScriptDeletesIt() {
        auto state = makeState();
        ScriptPtr kept = await(state->scriptStore().add("pasted", "keep me", "Kept"));
        ScriptPtr blank = await(state->scriptStore().add("pasted", "", "Untitled"));
        state->openEditor(blank);
        state->toLibrary();
        QVERIFY(!state->currentScript());
        // The blank script leaves the list in memory at once; the reload below checks the saved
        // list.
        QCOMPARE(state->scriptStore().scripts().size(), size_t(1));
        settle();
        auto reloaded = await(ScriptStore::load());
        QCOMPARE(reloaded->scripts().size(), size_t(1));
        QCOMPARE(reloaded->scripts().front()->title, QString("Kept"));
    }

    void openingMovesAScriptToTheTop() {
        auto state = makeState();
        ScriptPtr older = await(state->scriptStore().add("pasted", "a", "Older"));
        // Puts the two additions at least 2 ms apart, so that they need not share a millisecond.
        QTest::qWait(2);
        await(state->scriptStore().add("pasted", "b", "Newer"));
        state->openEditor(older);
        QCOMPARE(state->scriptStore().scripts().front(), older);
    }

    void setSkinSavesOnlyTheSkin() {
        auto state = makeState();
        QSignalSpy changed(state.get(), &AppState::changed);
        state->setSkin(3);
        QCOMPARE(changed.count(), 1);
        settle();
        auto reloaded = await(SettingsStore::load());
        // Defaults with one field altered: comparing whole objects fails if any other setting was
        // saved differently.
        Settings expected;
        expected.skinIndex = 3;
        QCOMPARE(reloaded->settings(), expected);
    }

    void crashContextReadsTheStateOfTheMoment() {
        auto state = makeState();
        using Context = QList<std::pair<QString, QString>>;
        QCOMPARE(state->crashContext(), (Context{{"screen", "library"}, {"script", "(none)"}}));
        ScriptPtr script = await(state->scriptStore().add("pasted", "words", "My talk"));
        state->openEditor(script);
        QCOMPARE(state->crashContext(), (Context{{"screen", "editor"}, {"script", "My talk"}}));
    }

    void appShowsLoadingThenLibraryAndWritesNothing() {
        AppWindow app({});
        // The state is null until the window has loaded it, which happens in the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(app.appState(), 5000);
        QCOMPARE(app.appState()->screen(), AppScreen::library);
        // value(0) yields an empty pair when no context is set, so the comparison fails instead of
        // reading out of range.
        QCOMPARE(unhandled::context().value(0).second, QString("library"));
        QVERIFY(!QFile::exists(m_home->documents() + "/quillory_scripts.json"));
        QVERIFY(!QFile::exists(m_home->documents() + "/quillory_settings.json"));
    }
};

QTEST_MAIN(AppStateTest)
#include "test_app_state.moc"
