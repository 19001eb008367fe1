#pragma once

#include <memory>

class QWidget;

// What the operating system asks of the program around its one window. On Windows: a console
// for diagnostic output when there is one to attach to, COM on the window's thread, and a title
// bar that follows the user's light or dark choice. Elsewhere there is nothing to do.
class PlatformHost {
public:
    // Before the application object exists.
    PlatformHost();
    ~PlatformHost();
    PlatformHost(const PlatformHost&) = delete;
    PlatformHost& operator=(const PlatformHost&) = delete;

    // Once the window has its native handle.
    void windowCreated(QWidget& window);

private:
    struct Native;
    std::unique_ptr<Native> m_native;
};
