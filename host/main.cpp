#include "main.h"
#include "common/application.h"
#include "host_window.h"
#include "support/crash_report.h"

#include <QTimer>

int main(int argc, char** argv) {
    Application application(argc, argv);
    CrashReporter::install();
    applyAppTheme();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    HostWindow window(arguments);
    window.winId();
    if (!window.windowHandle())
        return 1;
    // Show the window once the event loop runs, when its first frame is ready to draw.
    QTimer::singleShot(0, &window, [&window] { window.show(); });
    application.setQuitOnLastWindowClosed(true);
    return application.exec() == 0 ? 0 : 1;
}
