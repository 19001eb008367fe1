// Shows the update dialog of the Windows install path over the real program, on any platform,
// so its phases can be seen and photographed where there is no Windows Installer:
//   quillory-update-preview [--start] [--trust CERTIFICATE.pem]
// The release comes from the website that QL_WEBSITE_URL names. The download and its size and
// digest checks run for real; the launcher script is written but not started, and the program
// does not end. With --start the update begins at once, as if "Download and install" was pressed.
// --trust adds a certificate authority for this run (a local test site's own certificate); the
// TLS checks stay on.

#include "common/async.h"
#include "common/windows_folder.h"
#include "screens/app_window.h"
#include "screens/application.h"
#include "screens/update_dialog.h"
#include "updater/update_service.h"
#include "updater/windows_msi_performer.h"

#include <QFile>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QCoro::Task<> preview(QWidget* window, bool start) {
    UpdateService service;
    auto checking = service.check();
    const UpdateCheck check = co_await std::move(checking);
    if (check.status != UpdateStatus::available || !(*check.release)[QStringLiteral("windows")]) {
        std::fprintf(stderr, "no newer release with a \"windows\" entry at %s %s\n",
                     qPrintable(service.manifestUrl().toString()), qPrintable(check.message));
        QCoreApplication::exit(1);
        co_return;
    }
    WindowsMsiParts parts;
    parts.startProcess = [](const QString& program, const QStringList& arguments) {
        std::printf("would start: %s %s\n", qPrintable(program), qPrintable(arguments.join(u' ')));
        std::fflush(stdout);
    };
    parts.exitApp = [](int code) { std::printf("would exit with %d\n", code); };
    // Where there is no Windows, its usual folder stands in for the command line shown.
    parts.windowsFolder = windowsFolder().value_or(QStringLiteral("C:\\Windows"));
    auto* dialog = new UpdateDialog(*check.release, QStringLiteral(QUILLORY_VERSION),
                                    *(*check.release)[QStringLiteral("windows")],
                                    std::make_shared<WindowsMsiPerformer>(std::move(parts)), true, window);
    dialog->open();
    if (start)
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == u"Download and install")
                button->click();
}

bool trust(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QSslCertificate> added = QSslCertificate::fromData(file.readAll());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(added);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return !added.isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    Application application(argc, argv);
    applyAppTheme();
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype trusted = arguments.indexOf(QStringLiteral("--trust"));
    if (trusted > 0 && !trust(arguments.value(trusted + 1))) {
        std::fprintf(stderr, "no certificate in %s\n", qPrintable(arguments.value(trusted + 1)));
        return 1;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("quillory"));
    window.setGeometry(10, 10, 1280, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* app = new AppWindow({}, &window);
    layout->addWidget(app);
    window.show();
    const bool start = arguments.contains(QStringLiteral("--start"));
    QTimer::singleShot(500, app, [app, start] { startDetached(preview(app, start)); });
    return application.exec();
}
