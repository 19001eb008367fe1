// A program that installs the crash reporter and then, by its argument, dies of a fatal signal
// ("segv", "abort", "fpe") or starts as the program does after such a crash ("start"): it shows
// its window, prints "prompt: <the crash prompt's message>", presses its "Send report…", prints
// "offered: <comments of the support dialog>", cancels that dialog and exits; with nothing offered
// it gives up after 60 s or the seconds given after "start", with exit status 1.
#include "common/unhandled.h"
#include "crash_test_support.h"
#include "screens/application.h"
#include "screens/crash_prompt.h"
#include "screens/support_report_dialog.h"
#include "support/crash_report.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

int startAndAcceptOffer(Application& application, int giveUpSeconds) {
    QWidget root;
    new CrashPrompt(&root);
    root.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (QDialog* prompt = visibleDialog(QStringLiteral("crashPrompt"))) {
            if (const auto* message = prompt->findChild<QLabel*>(QStringLiteral("message")))
                std::printf("prompt: %s\n", qPrintable(message->text()));
            prompt->accept();
        }
        if (auto* support =
                qobject_cast<SupportReportDialog*>(visibleDialog(QStringLiteral("supportReportDialog")))) {
            std::printf("offered: %s\n", qPrintable(support->commentsField()->toPlainText()));
            poll.stop();
            support->reject();
            QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
        }
    });
    poll.start(20);
    // Generous by default: a sanitizer build on a loaded machine starts slowly. Says what it saw
    // when it gives up, so a failing run explains itself.
    QTimer::singleShot(giveUpSeconds * 1000, [giveUpSeconds] {
        std::fprintf(stderr, "gave up after %d s; windows shown:", giveUpSeconds);
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                std::fprintf(stderr, " %s", qPrintable(widget->objectName()));
        std::fprintf(stderr, "\n");
        QCoreApplication::exit(1);
    });
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    Application application(argc, argv);
    unhandled::setContextProvider([] {
        return CrashReporter::Context{{QStringLiteral("screen"), QStringLiteral("prompter")},
                                      {QStringLiteral("script"), QStringLiteral("Opening night")}};
    });
    CrashReporter::install();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("segv"))
        *reinterpret_cast<volatile int*>(std::uintptr_t(16)) = 1;
    else if (mode == QLatin1String("abort"))
        std::abort();
    else if (mode == QLatin1String("fpe"))
        std::raise(SIGFPE);
    else if (mode == QLatin1String("start"))
        return startAndAcceptOffer(application, argc > 2 ? std::atoi(argv[2]) : 60);
    return 3;
}
