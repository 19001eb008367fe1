#include "after_next_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class _PaintWatcher : public QObject {
public:
    _PaintWatcher(QWidget* widget, std::function<void()> callback)
        : QObject(widget), m_callback(std::move(callback)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Posted, so it runs once this paint has finished and the frame has been shown.
            QTimer::singleShot(0, parent(), std::move(m_callback));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_callback;
};

} // namespace

void callAfterNextFrame(QWidget* widget, std::function<void()> callback) {
    new _PaintWatcher(widget, std::move(callback));
}
