// Opening the prompter: from F5 in the editor (the key's own path through the application
// window) to the prompter's first painted frame, for scripts of 500 to 200,000 words, in the
// main window and on a second display, without and with a speech server to start; a font step
// (A+) and a window resize at the larger sizes, near the start and with the reader three
// quarters of the way through; the editor at the same sizes (opening the script, a keystroke to
// its repaint, counting the words); the peak memory after each size.
// Runs offscreen on two displays with a throw-away home folder:
//
//   build/bin/bench/prompter_open [--opens 20] [--server DIR] [--sizes 500,5000,50000,200000]
//                                 [--script FILE] [--shot PNG]
//
// --server names a folder holding the speech server (build/bin/whisper); without it only the
// runs without a server are made. --script opens the text of FILE instead of the generated
// scripts; --shot saves the prompter's first frame of the last size, in the main window.
#include "common/whitespace.h"
#include "prompter/prompter.h"
#include "screens/app_window.h"
#include "screens/prompter_screen.h"
#include "screens/script_text_field.h"
#include "session/app_state.h"

#include "bench_script.h"
#include "bench_stats.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QByteArray twoDisplays =
    R"({"screens":[)"
    R"({"name":"main","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
    R"({"name":"glass","x":1920,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})"
    R"(]})";

// The time from arm() to the end of the first paint of a widget the test picks; `painted`
// sees the widget just after that paint.
class PaintWatch : public QObject {
public:
    void arm(std::function<bool(QObject*)> picks, std::function<void(QWidget&)> painted = {}) {
        m_picks = std::move(picks);
        m_painted = std::move(painted);
        m_ms.reset();
        m_clock.start();
    }
    bool done() const { return m_ms.has_value(); }
    // Waits for the paint; 0 when none came within ten seconds.
    double waitMs() {
        if (!QTest::qWaitFor([this] { return done(); }, 10000))
            std::fprintf(stderr, "no frame within ten seconds\n");
        m_picks = nullptr;
        m_painted = nullptr;
        return m_ms.value_or(0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !m_picks || m_ms || !m_picks(watched))
            return false;
        static_cast<QObject*>(watched)->event(event);
        m_ms = double(m_clock.nsecsElapsed()) / 1e6;
        if (m_painted)
            m_painted(*static_cast<QWidget*>(watched));
        return true;
    }

private:
    std::function<bool(QObject*)> m_picks;
    std::function<void(QWidget&)> m_painted;
    QElapsedTimer m_clock;
    std::optional<double> m_ms;
};

bool isPrompter(QObject* object) {
    return qobject_cast<PrompterScreen*>(object) != nullptr;
}

bool isEditorText(QObject* object) {
    return object->parent() && qobject_cast<ScriptTextField*>(object->parent()) != nullptr;
}

QString words(int count) {
    return QLocale(QLocale::English).toString(count);
}

void printLine(const QString& label, std::vector<double> ms) {
    std::printf("  %-28s median %7.1f ms  p95 %7.1f ms  (n=%zu)\n", qPrintable(label), percentile(ms, 0.5),
                percentile(ms, 0.95), ms.size());
    std::fflush(stdout);
}

long peakMemoryKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

class OpenBench {
public:
    OpenBench(AppWindow& window, int opens) : m_window(window), m_opens(opens) {
        qApp->installEventFilter(&m_watch);
    }

    AppState& state() const { return *m_window.appState(); }
    int openCount() const { return m_opens; }

    void showScript(const QString& text) {
        ScriptPtr script = QCoro::waitFor(state().scriptStore().add("pasted", text, "Long"));
        state().openEditor(script);
        QTest::qWait(50);
    }

    void setDisplay(bool glass) {
        QCoro::waitFor(state().settingsStore().change([glass](Settings& settings) {
            settings.prompterDisplay =
                glass ? std::optional<StoredDisplay>(StoredDisplay{"glass", 1920, 1080}) : std::nullopt;
        }));
    }

    // F5 in the editor to the prompter's first frame; the prompter then closes as Escape
    // closes it, once its voice has started. `firstFrame` sees the prompter as first painted.
    std::vector<double> opens(int count, const std::function<void(PrompterScreen&)>& whileOpen = {},
                              const std::function<void(QWidget&)>& firstFrame = {}) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            // A prompter on the second display left its own window the active one.
            QApplication::setActiveWindow(&m_window);
            ScriptTextField* field = m_window.findChild<ScriptTextField*>();
            field->setFocus();
            m_watch.arm(isPrompter, firstFrame);
            QTest::keyClick(field, Qt::Key_F5);
            ms.push_back(m_watch.waitMs());
            if (!QTest::qWaitFor(
                    [this] { return state().prompter() && !state().prompter()->startingVoice(); }, 20000))
                std::fprintf(stderr, "the voice did not start within 20 seconds\n");
            if (whileOpen)
                whileOpen(*m_window.findChild<PrompterScreen*>());
            state().toEditor();
            QTest::qWait(30);
        }
        return ms;
    }

    // One step of the prompter after its first frame, to the next frame it paints; the reader
    // first moved to the position, as a reader's voice moves the engine.
    std::vector<double> steps(const std::function<void(PrompterScreen&, int)>& step, qint64 position = 0) {
        constexpr int stepsPerOpen = 4;
        std::vector<double> ms;
        opens(std::max(1, m_opens / stepsPerOpen), [&](PrompterScreen& screen) {
            if (position > 0) {
                Prompter& prompter = screen.prompter();
                prompter.run().jumpTo(position);
                prompter._onPosition(std::nullopt);
                QTest::qWait(100);
            }
            for (int i = 0; i < stepsPerOpen; ++i) {
                QTest::qWait(20);
                m_watch.arm(isPrompter);
                step(screen, i);
                ms.push_back(m_watch.waitMs());
            }
        });
        return ms;
    }

    std::vector<double> editorOpens(int count) {
        std::vector<double> ms;
        const ScriptPtr script = state().currentScript();
        for (int i = 0; i < count; ++i) {
            state().toLibrary();
            QTest::qWait(30);
            m_watch.arm(isEditorText);
            state().openEditor(script);
            ms.push_back(m_watch.waitMs());
        }
        return ms;
    }

    std::vector<double> keystrokes(int count) {
        std::vector<double> ms;
        ScriptTextField* field = m_window.findChild<ScriptTextField*>();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        for (int i = 0; i < count; ++i) {
            QTest::qWait(20);
            m_watch.arm(isEditorText);
            QTest::keyClick(field, char('a' + i % 26));
            ms.push_back(m_watch.waitMs());
        }
        return ms;
    }

private:
    AppWindow& m_window;
    const int m_opens;
    PaintWatch m_watch;
};

std::vector<double> timed(int count, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

struct Options {
    QList<int> sizes{500, 5000, 50000, 200000};
    QString server;
    QString script;
    QString shot;
};

void saveFirstFrame(OpenBench& bench, const QString& path, const QString& noServer) {
    qputenv("QL_WHISPER_DIR", noServer.toUtf8());
    bench.setDisplay(false);
    bench.opens(1, {}, [&path](QWidget& prompter) {
        if (!prompter.grab().save(path))
            std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    });
}

void run(OpenBench& bench, const Options& options, const QString& noServer) {
    const QString& server = options.server;
    QFile file(options.script);
    const QString given = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const QList<int> sizes = given.isEmpty() ? options.sizes : QList<int>{int(countWords(given))};
    for (const int size : sizes) {
        std::printf("%s words\n", qPrintable(words(size)));
        bench.showScript(given.isEmpty() ? benchScript(size) : given);
        for (const bool glass : {false, true}) {
            for (const QString& folder : {noServer, server}) {
                if (folder.isEmpty())
                    continue;
                qputenv("QL_WHISPER_DIR", folder.toUtf8());
                bench.setDisplay(glass);
                printLine(QString("open, %1, %2")
                              .arg(glass ? "second display" : "main window",
                                   folder == server ? "server" : "no server"),
                          bench.opens(bench.openCount()));
            }
        }
        qputenv("QL_WHISPER_DIR", noServer.toUtf8());
        bench.setDisplay(false);
        if (size >= 50000) {
            const auto fontStep = [](PrompterScreen& screen, int) { QTest::keyClick(&screen, Qt::Key_Plus); };
            const auto resize = [](PrompterScreen& screen, int i) {
                screen.window()->resize(i % 2 ? QSize(1920, 1080) : QSize(1600, 900));
            };
            const qint64 deep = size / 4 * 3;
            printLine("font step A+ (main window)", bench.steps(fontStep));
            printLine("window resize (main window)", bench.steps(resize));
            printLine(QString("font step A+ at word %1").arg(words(int(deep))), bench.steps(fontStep, deep));
            printLine(QString("window resize at word %1").arg(words(int(deep))), bench.steps(resize, deep));
            printLine(
                QString("A+ then A- at word %1").arg(words(int(deep))),
                bench.steps([](PrompterScreen& screen,
                               int i) { QTest::keyClick(&screen, i % 2 ? Qt::Key_Minus : Qt::Key_Plus); },
                            deep));
        }
        printLine("editor: open the script", bench.editorOpens(10));
        printLine("editor: keystroke to repaint", bench.keystrokes(40));
        const QString text = bench.state().currentScript()->text;
        printLine("editor: count the words", timed(20, [&] { countWords(text); }));
        std::printf("  peak memory so far: %ld MB\n", peakMemoryKb() / 1024);
        std::fflush(stdout);
    }
    if (!options.shot.isEmpty())
        saveFirstFrame(bench, options.shot, noServer);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir config;
    const QString screens = config.filePath("screens.json");
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly) || file.write(twoDisplays) != twoDisplays.size())
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
    // The start-up update check asks a closed port, not the maker's website.
    qputenv("QL_WEBSITE_URL", "https://127.0.0.1:9");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QDir(home.path()).mkpath("Documents");
    const QString noServer = home.filePath("no-speech-server");
    QDir().mkpath(noServer);

    QApplication application(argc, argv);
    applyAppTheme();
    int opens = 20;
    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& value = arguments[i + 1];
        if (arguments[i] == "--opens") {
            opens = value.toInt();
        } else if (arguments[i] == "--server") {
            options.server = QDir(value).absolutePath();
        } else if (arguments[i] == "--script") {
            options.script = value;
        } else if (arguments[i] == "--shot") {
            options.shot = value;
        } else if (arguments[i] == "--sizes") {
            options.sizes.clear();
            for (const QString& size : value.split(u','))
                options.sizes.append(size.toInt());
        }
    }
    AppWindow window({});
    window.resize(1920, 1080);
    window.show();
    if (!QTest::qWaitFor([&] { return window.appState() != nullptr; }, 10000))
        return 1;
    OpenBench bench(window, opens);
    run(bench, options, noServer);
    return 0;
}
