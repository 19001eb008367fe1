/*
 * Redirects the process to a temporary home folder through its environment and loads the app's
 * stores. loadAppState() is static and uses no BenchHome member, so only the environment links the
 * two: construct a BenchHome first and keep it alive while the state is in use, because its folder
 * is deleted with it.
 */
#include "bench_home.h"

#include "session/app_state.h"

#include <QDir>
#include <QFileInfo>

namespace {

// PulseAudio clients find the daemon's socket and cookie below the home folder; keep them
// reachable once HOME points elsewhere.
void keepPulseAudio(const QString& realHome) {
    const QDir pulse(realHome + "/.config/pulse");
    if (qEnvironmentVariableIsEmpty("PULSE_COOKIE"))
        qputenv("PULSE_COOKIE", pulse.filePath("cookie").toUtf8());
    const QFileInfoList runtime = pulse.entryInfoList({"*-runtime"}, QDir::AllEntries | QDir::System);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && !runtime.isEmpty())
        qputenv("PULSE_SERVER", ("unix:" + runtime.first().symLinkTarget() + "/native").toUtf8());
}

} // namespace

BenchHome::BenchHome() {
    // Must come before HOME is changed, since QDir::homePath() follows that variable.
    keepPulseAudio(QDir::homePath());
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toUtf8());
    QDir(m_dir.path()).mkpath("Documents");
}

QCoro::Task<std::unique_ptr<AppState>> BenchHome::loadAppState() {
    auto loadingScripts = ScriptStore::load();
    auto scripts = co_await loadingScripts;
    auto loadingSettings = SettingsStore::load();
    auto settings = co_await loadingSettings;
    co_return std::make_unique<AppState>(std::move(scripts), std::move(settings));
}
