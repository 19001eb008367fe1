/*
 * Wraps Qt's event delivery so that an exception leaving an event handler is reported and the
 * event counts as unhandled.
 */
#include "application.h"

#include "common/unhandled.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        unhandled::report(std::current_exception(), QStringLiteral("qt"));
        return false;
    }
}
