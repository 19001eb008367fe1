/*
 * Runs pairs of identical prompters and checks that a change made by an input equals the change
 * made by calling the action directly. A data table lists each action with the inputs that can
 * trigger it. For a row, two runs are stopped at the same place; one gets Prompter::act, the other
 * the simulated input, and their Outcome values are compared. A second test follows one remote
 * target from before prompting starts until it ends. Each test function and data row works in its
 * own temporary home.
 */
#include "audio/voice_tracker.h"
#include "engine/align.h"
#include "engine/voice_commands.h"
#include "prompter/prompter.h"
#include "remote/remote_target.h"
#include "screens/prompter_screen.h"
#include "session/app_state.h"
#include "test_support.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// The ways a presenter reaches the prompter.
enum class Input { key, controlBar, remote, voice };

// What an action changed, as the presenter sees it.
struct Outcome {
    double fontSize = 0;
    qint64 position = 0;
    bool playing = false;
    bool mirrored = false;
    bool diagnostics = false;

    // Compares field by field, the font size exactly and without tolerance. That works because
    // both runs take the same steps from the same start.
    bool operator==(const Outcome&) const = default;
};

QString describe(const Outcome& outcome) {
    return QStringLiteral("font %1, position %2, %3, %4, %5")
        .arg(outcome.fontSize)
        .arg(outcome.position)
        .arg(outcome.playing ? "playing" : "stopped", outcome.mirrored ? "mirrored" : "unmirrored",
             outcome.diagnostics ? "diagnostics" : "no diagnostics");
}

// Sixty sentences of 13 words each make 780 words, so a place 30 words in has text on both sides
// for the sentence, line and page moves to show a change.
QString sentences() {
    QStringList text;
    for (int i = 1; i <= 60; ++i)
        text.append(
            QStringLiteral("This is sentence number %1 of a script long enough to page through.").arg(i));
    return text.join(u' ');
}

// The point of a control in the control bar, found as a click would find it.
std::optional<QPoint> controlPoint(const PrompterScreen& screen, PrompterChrome::Control control) {
    // The bar depends on the screen's size, so the screen must have been resized before a control
    // is looked up.
    const QRectF bar = screen.chrome().footer(screen.size()).bar;
    // Scans the middle of the bar from left to right in steps of 2 pixels and stops at the first
    // hit, so the point lies near the control's left edge. A control narrower than a step could be
    // missed.
    for (double x = bar.left(); x < bar.right(); x += 2) {
        const QPointF point(x, bar.center().y());
        const auto hit = screen.chrome().hitTest(screen.size(), point);
        if (hit && hit->control == control)
            return point.toPoint();
    }
    // Reached when no scanned point hits the control; the caller fails the test instead of
    // clicking at a made-up place.
    return std::nullopt;
}

} // namespace

// QFETCH and addColumn pass values through Qt's metatype system, so the column types are declared
// here, at global scope and ahead of their use. Input has no declaration, which is why its column
// is an int.
Q_DECLARE_METATYPE(PrompterAction)
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(std::optional<PrompterChrome::Control>)
Q_DECLARE_METATYPE(std::optional<VoiceCommand>)

// Every input reaches the prompter through the same door: a key, a control-bar button, a remote
// command and a voice command that stand for one action change the run exactly as that action
// does.
class TestPrompterInputs : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TemporaryHome> m_home;
    std::unique_ptr<testing::NoSpeechServer> m_noSpeechServer;

    // One prompter with all it needs. Members are destroyed in reverse order, so the screen, built
    // on references to the state and its prompter, goes before the state.
    struct Run {
        std::unique_ptr<AppState> state;
        std::unique_ptr<PrompterScreen> screen;

        // Valid only after startPrompting, as it dereferences the state's prompter unchecked.
        Prompter& prompter() const { return *state->prompter(); }
        Outcome outcome() const {
            const Prompter& p = prompter();
            return {p.fontSize(), p.engine().position(), p.tracker().playing(), p.mirrored(),
                    p.diagVisible()};
        }
    };

    // A prompter whose simulated reader was stopped at a place in the script, with the view
    // settled there, so that nothing moves on its own while the input is compared.
    static std::unique_ptr<Run> stoppedRun() {
        auto run = std::make_unique<Run>();
        run->state = std::make_unique<AppState>(testing::await(ScriptStore::load()),
                                                testing::await(SettingsStore::load()));
        run->state->openEditor(
            testing::await(run->state->scriptStore().add("pasted", sentences(), "Inputs")));
        run->state->startPrompting();
        // The screen takes the prompter by reference, so it can be built only once startPrompting
        // has created one.
        run->screen = std::make_unique<PrompterScreen>(*run->state, run->prompter());
        run->screen->resize(1000, 800);
        run->screen->show();
        Prompter& prompter = run->prompter();
        // Play is a toggle: pressed before the reader is playing, it would not give the stopped
        // run wanted here. Null tells the caller that the reader did not start within ten seconds.
        if (!QTest::qWaitFor([&] { return prompter.tracker().playing(); }, 10'000))
            return nullptr;
        prompter.act(PrompterAction::togglePlay);
        prompter.run().jumpTo(30);
        // Hands the prompter the jumped-to position without a voice command, so that the view
        // takes its target from there before the wait for rest below.
        prompter._onPosition(std::nullopt);
        // The glide comes to rest within a few pixels of its target.
        const auto settled = [&] { return std::abs(prompter.scrollOffset() - prompter.targetOffset()) < 2; };
        // Checks that the toggle really stopped the reader before waiting for the view. Either
        // failure gives null, which the test turns into a failed QVERIFY.
        if (prompter.tracker().playing() || !QTest::qWaitFor(settled, 10'000))
            return nullptr;
        return run;
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<testing::TemporaryHome>();
        m_noSpeechServer = std::make_unique<testing::NoSpeechServer>();
    }
    // Undoes init in reverse order, after a failed test too, so the next row starts from a new
    // home.
    void cleanup() {
        m_noSpeechServer.reset();
        m_home.reset();
    }

    // Expands eleven actions into one row for each input that can trigger them. "play" has a key,
    // a control and a remote command but no voice command, so it gives three rows; "font larger"
    // gives four. The whole table comes to 27 rows.
    void everyInputGoesThroughTheSameAction_data() {
        QTest::addColumn<PrompterAction>("action");
        QTest::addColumn<int>("input");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<std::optional<PrompterChrome::Control>>("control");
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<VoiceCommand>>("voice");
        struct Row {
            const char* name;
            PrompterAction action;
            Qt::Key key;
            std::optional<PrompterChrome::Control> control;
            // Null where the remote has no command for the action, as with mirror; no remote row
            // is then added.
            const char* command;
            std::optional<VoiceCommand> voice;
        };
        using Control = PrompterChrome::Control;
        const Row rows[] = {
            {"play", PrompterAction::togglePlay, Qt::Key_Space, Control::playPause, "play-pause",
             std::nullopt},
            {"font larger", PrompterAction::fontUp, Qt::Key_Plus, Control::fontUp, "font-larger",
             VoiceCommand::FONT_LARGER},
            {"font smaller", PrompterAction::fontDown, Qt::Key_Minus, Control::fontDown, "font-smaller",
             VoiceCommand::FONT_SMALLER},
            {"mirror", PrompterAction::mirror, Qt::Key_M, Control::mirror, nullptr, std::nullopt},
            {"sentence forward", PrompterAction::sentenceForward, Qt::Key_Right, std::nullopt,
             "sentence-forward", std::nullopt},
            {"sentence back", PrompterAction::sentenceBack, Qt::Key_Left, std::nullopt, "sentence-back",
             std::nullopt},
            {"line down", PrompterAction::lineDown, Qt::Key_Down, std::nullopt, "line-down", std::nullopt},
            {"line up", PrompterAction::lineUp, Qt::Key_Up, std::nullopt, "line-up", std::nullopt},
            {"page down", PrompterAction::pageDown, Qt::Key_PageDown, std::nullopt, "page-down",
             std::nullopt},
            {"page up", PrompterAction::pageUp, Qt::Key_PageUp, std::nullopt, "page-up", std::nullopt},
            {"top", PrompterAction::top, Qt::Key_Home, std::nullopt, "top", std::nullopt},
        };
        for (const Row& row : rows) {
            const QString command = row.command ? QString(row.command) : QString();
            const auto add = [&](const char* by, Input input) {
                // The row name joins action and input, as in "play by the control bar", so a
                // failure names both.
                QTest::addRow("%s by %s", row.name, by)
                    << row.action << int(input) << row.key << row.control << command << row.voice;
            };
            add("key", Input::key);
            if (row.control)
                add("the control bar", Input::controlBar);
            if (row.command)
                add("the remote", Input::remote);
            if (row.voice)
                add("voice", Input::voice);
        }
    }
    void everyInputGoesThroughTheSameAction() {
        QFETCH(PrompterAction, action);
        QFETCH(int, input);
        QFETCH(Qt::Key, key);
        QFETCH(std::optional<PrompterChrome::Control>, control);
        QFETCH(QString, command);
        QFETCH(std::optional<VoiceCommand>, voice);

        // Both runs are built before either is changed, so the second cannot load settings already
        // altered by the action. Equal outcomes at this point mean that a later difference comes
        // from the input.
        auto expected = stoppedRun();
        auto actual = stoppedRun();
        QVERIFY(expected && actual);
        QVERIFY(expected->outcome() == actual->outcome());
        expected->prompter().act(action);
        switch (Input(input)) {
        case Input::key:
            QTest::keyClick(actual->screen.get(), key);
            break;
        case Input::controlBar: {
            // The optional can be dereferenced because control bar rows are added only for actions
            // with a control.
            const std::optional<QPoint> point = controlPoint(*actual->screen, *control);
            QVERIFY(point);
            QTest::mouseClick(actual->screen.get(), Qt::LeftButton, {}, *point);
            break;
        }
        case Input::remote:
            // Checks the remote's own answer too, so a refused command fails here and not as a
            // puzzling difference in outcome.
            QCOMPARE(actual->state->remote().target()->perform(command), RemoteTarget::Outcome::done);
            break;
        case Input::voice:
            // As the tracker reports a batch in which the engine heard the command.
            Q_EMIT actual->prompter().run().positionReported(voice);
            break;
        }
        // QVERIFY2 with describe puts both outcomes in words, as a bare comparison would not show
        // which field differs.
        QVERIFY2(actual->outcome() == expected->outcome(),
                 qPrintable(describe(actual->outcome()) + QStringLiteral(" instead of ") +
                            describe(expected->outcome())));
    }

    // The run's state is the prompter's, whichever view shows it: the remote answers for the
    // run as soon as it starts, with no view bound to it.
    void theRemoteFindsTheRunThroughTheAppState() {
        auto state = std::make_unique<AppState>(testing::await(ScriptStore::load()),
                                                testing::await(SettingsStore::load()));
        // Taken once and kept through start and end, so the same target object has to notice the
        // run coming and going.
        RemoteTarget& target = *state->remote().target();
        QCOMPARE(target.snapshot().prompting, false);
        // With no run there is nothing to act on, and the command is answered with notPrompting.
        QCOMPARE(target.perform("play-pause"), RemoteTarget::Outcome::notPrompting);
        state->openEditor(testing::await(state->scriptStore().add("pasted", sentences(), "Bound")));
        state->startPrompting();
        QCOMPARE(target.snapshot().prompting, true);
        QCOMPARE(target.snapshot().title, QString("Bound"));
        // Going back to the editor ends the run, and the remote must stop reporting it at once,
        // without waiting for events.
        state->toEditor();
        QCOMPARE(target.snapshot().prompting, false);
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated .moc has to be included
// here, after the class.
QTEST_MAIN(TestPrompterInputs)
#include "test_prompter_inputs.moc"
