// An empty Qt Widgets window of the program's size and place: what any Qt program's start costs before it
// does anything of its own. scripts/windows-startup times the program's start against it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty-window"));
    // Where and how large the program opens its window: a window reaching past the screen's edge
    // cannot be read back from X, so both must fit the same screen.
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return application.exec();
}
