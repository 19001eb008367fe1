// An empty Qt Widgets window of the program's size: what any Qt program's start costs before it
// does anything of its own. scripts/windows-startup times the program's start against it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty-window"));
    window.resize(1280, 720);
    window.show();
    return application.exec();
}
