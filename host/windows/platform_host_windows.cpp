/*
 * Attaches the console and starts COM before the application exists, then themes the title bar
 * once the window has a handle. From then on an event filter repeats the theming when the colour
 * settings change.
 */
#include "platform_host.h"

#include "com_apartment.h"
#include "title_bar_theme.h"
#include "win32_console.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

// Applies the title-bar theme again when the user changes the Windows colour settings.
class ThemeFollower : public QAbstractNativeEventFilter {
public:
    explicit ThemeFollower(QWidget& window) : m_window(&window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || !m_window)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        const HWND window = reinterpret_cast<HWND>(m_window->winId());
        if (msg->hwnd == window && isColourisationChange(msg->message))
            applyTitleBarTheme(window);
        // False lets Qt go on handling the message, even one acted on here.
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

struct PlatformHost::Native {
    ComApartment com;
    std::unique_ptr<ThemeFollower> themeFollower;
};

PlatformHost::PlatformHost() {
    attachConsole();
    m_native = std::make_unique<Native>();
}

// The follower is null if windowCreated never ran. In main the application is destroyed before
// this object, so there is no instance left to remove the filter from.
PlatformHost::~PlatformHost() {
    if (m_native->themeFollower && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_native->themeFollower.get());
}

void PlatformHost::windowCreated(QWidget& window) {
    applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    m_native->themeFollower = std::make_unique<ThemeFollower>(window);
    QCoreApplication::instance()->installNativeEventFilter(m_native->themeFollower.get());
}
