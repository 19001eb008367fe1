/*
 * Builds the platform layer, the application and the window in that order, then runs the event
 * loop. The order of declaration matters: the platform object outlives both others.
 */
#include "host_window.h"
#include "platform_host.h"
#include "screens/app_window.h"
#include "screens/application.h"
#include "support/crash_report.h"

#include <QIcon>
#include <QTimer>

int main(int argc, char** argv) {
    PlatformHost platform;
    Application application(argc, argv);
    CrashReporter::install();
    applyAppTheme();
    QIcon icon;
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/host/quillory-%1.png").arg(size));
    application.setWindowIcon(icon);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    HostWindow window(arguments);
    // Asking for the id creates the native window while it is still hidden, so windowCreated can
    // work on its handle before the first show.
    window.winId();
    if (!window.windowHandle())
        return 1;
    platform.windowCreated(window);
    // Show the window once the event loop runs, when its first frame is ready to draw.
    QTimer::singleShot(0, &window, [&window] { window.show(); });
    application.setQuitOnLastWindowClosed(true);
    return application.exec() == 0 ? 0 : 1;
}
