/*
 * Builds the surroundings the tests run in: a throwaway home folder, paths into the test data and
 * build output, whole-file reads and writes, and generated sound. TemporaryHome saves the
 * environment when constructed and puts it back when destroyed, so code that reads those variables
 * must run while the object lives. The environment belongs to the whole process, so nested objects
 * have to end in reverse order.
 */
#include "test_support.h"

#include "audio/whisper_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testing {

namespace {

// Without XDG_RUNTIME_DIR, PulseAudio clients find the daemon's socket and cookie below the home
// folder: keep the virtual microphone reachable once HOME points elsewhere.
void keepPulseAudioReachable(const QString& realHome) {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return;
    const QDir pulse(realHome + "/.config/pulse");
    const QFileInfoList runtime = pulse.entryInfoList({"*-runtime"}, QDir::AllEntries | QDir::System);
    if (runtime.isEmpty())
        return;
    qputenv("PULSE_SERVER", ("unix:" + runtime.first().symLinkTarget() + "/native").toUtf8());
    // A cookie path that is already set wins over the one below the real home.
    if (qEnvironmentVariableIsEmpty("PULSE_COOKIE"))
        qputenv("PULSE_COOKIE", pulse.filePath("cookie").toUtf8());
}

} // namespace

TemporaryHome::TemporaryHome() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
    keepPulseAudioReachable(QString::fromLocal8Bit(m_oldHome));
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toUtf8());
}

TemporaryHome::~TemporaryHome() {
    qputenv("HOME", m_oldHome);
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so the two are restored differently.
    if (m_oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TemporaryHome::documents() const {
    return m_dir.path() + "/Documents";
}

QString fixture(const QString& relativePath) {
    return QDir::cleanPath(QStringLiteral(QUILLORY_TEST_DATA) + "/" + relativePath);
}

QString binary(const QString& relativePath) {
    return QDir::cleanPath(QStringLiteral(QUILLORY_BIN_DIR) + "/" + relativePath);
}

quint16 freeLoopbackPort() {
    return ::freeLoopbackPort();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray loudPcm(double seconds) {
    QByteArray pcm;
    // Two bytes per sample: 0.5 seconds gives 8000 samples and 16000 bytes.
    for (qsizetype i = 0; i < qsizetype(seconds * 16000); ++i) {
        const qint16 sample = i % 2 == 0 ? 4000 : -4000;
        pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    return pcm;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace testing
