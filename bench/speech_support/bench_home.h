#pragma once

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class AppState;

// A throw-away home folder for a benchmark that runs the app's screens: while it lives, HOME
// and XDG_CONFIG_HOME point into it, so the stores start empty and the real documents folder
// is never touched. PulseAudio stays reachable through the real home's socket and cookie.
class BenchHome {
public:
    BenchHome();
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    QString path() const { return m_dir.path(); }

    // The app's state over the stores of this home, loaded as the app loads them.
    static QCoro::Task<std::unique_ptr<AppState>> loadAppState();

private:
    QTemporaryDir m_dir;
};
