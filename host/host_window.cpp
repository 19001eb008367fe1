/*
 * Lets the application widget fill the whole window and take the keyboard focus whenever the
 * window itself is given it.
 */
#include "host_window.h"

#include "screens/app_window.h"

#include <QVBoxLayout>

HostWindow::HostWindow(QStringList arguments) {
    setWindowTitle(QStringLiteral("quillory"));
    setGeometry(10, 10, 1280, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* app = new AppWindow(std::move(arguments), this);
    layout->addWidget(app);
    setFocusProxy(app);
}
