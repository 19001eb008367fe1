// Library and editor screens over a library of 1,000 scripts (~10 MB):
//  - the time to show the library screen (construct, lay out, first paint);
//  - the UI-thread time per keystroke in the editor, while every change starts a save of the
//    whole scripts file.
// Runs offscreen with a throw-away home folder:  build/bin/bench/library_editor [scripts]

#include "screens/app_window.h"
#include "screens/editor_screen.h"
#include "screens/library_screen.h"
#include "screens/script_text_field.h"

#include "bench_stats.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// About 10 kB of prose with some emphasis, different for each script.
std::string scriptText(int index) {
    static const char* words[] = {"the",     "reader", "follows",    "*every*", "line",
                                  "of",      "this",   "**script**", "while",   "speaking",
                                  "clearly", "and",    "slowly,",    "pausing", "now."};
    std::string text;
    for (int i = 0; text.size() < 10'000; ++i) {
        text += words[(i * 7 + index) % 15];
        text += i % 23 == 22 ? "\n\n" : " ";
    }
    return text;
}

void writeLibrary(const QString& path, int count) {
    nlohmann::ordered_json scripts = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i)
        scripts.push_back({{"id", 1'700'000'000'000'000 + i},
                           {"title", "Script number " + std::to_string(i)},
                           {"source", i % 3 == 0 ? "notes.docx" : "pasted"},
                           {"text", scriptText(i)},
                           {"lastOpened", "2024-05-01T10:00:00.000"}});
    const std::string bytes = scripts.dump();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        qFatal("cannot write %s", qPrintable(path));
    std::printf("library file: %d scripts, %.1f MB\n", count, double(bytes.size()) / 1e6);
}

struct Figures {
    std::vector<double> values;
    double percentile(double p) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
    }
};

// Wall-clock and UI-thread CPU time of one piece of work, in milliseconds.
struct Timings {
    Figures wall;
    Figures cpu;

    template <typename Work> void measure(Work&& work) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        work();
        cpu.values.push_back(threadCpuMs() - cpuStart);
        wall.values.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
};

std::unique_ptr<AppState> loadState() {
    auto scripts = QCoro::waitFor(ScriptStore::load());
    auto settings = QCoro::waitFor(SettingsStore::load());
    return std::make_unique<AppState>(std::move(scripts), std::move(settings));
}

void benchLibrary(AppState& state, int rounds) {
    Timings timings;
    auto& [wall, cpu] = timings;
    for (int round = 0; round < rounds; ++round) {
        LibraryScreen* screen = nullptr;
        timings.measure([&] {
            screen = new LibraryScreen(state);
            screen->resize(1280, 720);
            screen->show();
            screen->repaint();
        });
        if (round == 0)
            std::printf("library shown, first time: %.1f ms wall, %.1f ms UI-thread CPU\n",
                        wall.values.front(), cpu.values.front());
        delete screen;
        QCoreApplication::processEvents();
    }
    std::printf("library shown (%d times): median %.1f ms, max %.1f ms wall; median %.1f ms, max %.1f ms CPU "
                "(target <= 100 ms)\n",
                rounds, wall.percentile(0.5), wall.percentile(1.0), cpu.percentile(0.5), cpu.percentile(1.0));
}

void benchKeystrokes(AppState& state, int keystrokes) {
    state.openEditor(state.scriptStore().scripts().back());
    auto* editor = new EditorScreen(state);
    editor->resize(1280, 720);
    editor->show();
    QCoreApplication::processEvents();
    auto* field = editor->findChild<ScriptTextField*>();
    field->setFocus();
    field->moveCursor(QTextCursor::End);

    Timings timings;
    auto& [wall, cpu] = timings;
    for (int i = 0; i < keystrokes; ++i) {
        timings.measure([&] {
            // A letter, now and then a caret move: both change the editor and start a save.
            if (i % 10 == 9)
                QTest::keyClick(field, Qt::Key_Left);
            else
                QTest::keyClick(field, char('a' + i % 26));
            // Includes the repaint and whatever the finished saves hand back to the loop.
            QCoreApplication::processEvents();
        });
        QTest::qWait(15);
    }
    std::printf("editor keystroke, UI-thread CPU (%d keys): median %.2f ms, p95 %.2f ms, max %.2f ms (target "
                "p95 <= 8 "
                "ms)\n",
                keystrokes, cpu.percentile(0.5), cpu.percentile(0.95), cpu.percentile(1.0));
    std::printf("editor keystroke, wall clock: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                wall.percentile(0.5), wall.percentile(0.95), wall.percentile(1.0));
    delete editor;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QApplication application(argc, argv);
    applyAppTheme();
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QDir().mkpath(home.path() + "/Documents");
    writeLibrary(home.path() + "/Documents/quillory_scripts.json", count);

    auto state = loadState();
    benchLibrary(*state, 20);
    benchKeystrokes(*state, 300);
    QTest::qWait(2000); // let the last save finish before the folder goes
    return 0;
}
