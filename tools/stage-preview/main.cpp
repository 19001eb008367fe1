// Runs the real program on Qt's offscreen platform with two displays, "main" (1280 × 720, where
// the program's window is) and "glass" (1920 × 1080), opens the newest script of the documents
// folder and starts the prompter as F5 does, then saves what each display shows a few seconds
// into the run:
//   quillory-stage-preview WINDOW.png OUTPUT.png
// WINDOW.png is the program's window (the operator's view), OUTPUT.png the prompter's display. Where the
// prompter opens and how it is mirrored come from the settings file, as for the user; X11 gives Qt one
// display, so these pictures cannot be taken of a window under Xvfb.

#include "screens/app_window.h"
#include "screens/application.h"
#include "screens/prompter_stage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int runMs = 3000;

const char* const screensConfig =
    R"({"screens":[)"
    R"({"name":"main","x":0,"y":0,"width":1280,"height":720,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
    R"({"name":"glass","x":1280,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})"
    R"(]})";

bool save(QWidget* widget, const QString& path) {
    if (!widget || !widget->grab().save(path)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillory-stage-preview WINDOW.png OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir config;
    QFile file(config.filePath(QStringLiteral("screens.json")));
    if (!config.isValid() || !file.open(QIODevice::WriteOnly) || file.write(screensConfig) < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.fileName()).toUtf8());
    Application application(argc, argv);
    applyAppTheme();
    const QString windowPicture = QString::fromLocal8Bit(argv[1]);
    const QString outputPicture = QString::fromLocal8Bit(argv[2]);

    AppWindow window({});
    window.setGeometry(0, 0, 1280, 720);
    window.show();
    QTimer loaded;
    QObject::connect(&loaded, &QTimer::timeout, &window, [&] {
        AppState* state = window.appState();
        if (!state)
            return;
        loaded.stop();
        if (state->scriptStore().scripts().empty()) {
            std::fprintf(stderr, "no script in the documents folder\n");
            QCoreApplication::exit(1);
            return;
        }
        state->openEditor(state->scriptStore().scripts().front());
        state->startPrompting();
        QTimer::singleShot(runMs, &window, [&window, windowPicture, outputPicture] {
            auto* stage = window.findChild<PrompterStage*>();
            if (!stage) {
                std::fprintf(stderr, "the prompter opened in the program's window: no display chosen?\n");
                QCoreApplication::exit(1);
                return;
            }
            const bool saved = save(&window, windowPicture) && save(stage->outputWindow(), outputPicture);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    loaded.start(50);
    return application.exec();
}
