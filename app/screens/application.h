#pragma once

#include <QApplication>

// The application object of every program that shows Quillory's widgets. It keeps
// exceptions from crossing Qt's event dispatch: one that escapes an event handler goes to
// the unhandled-error handler and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
