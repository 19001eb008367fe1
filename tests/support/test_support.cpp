#include "test_support.h"

#include "audio/whisper_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testing {

TemporaryHome::TemporaryHome() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toUtf8());
}

TemporaryHome::~TemporaryHome() {
    qputenv("HOME", m_oldHome);
    if (m_oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TemporaryHome::documents() const {
    return m_dir.path() + "/Documents";
}

QString fixture(const QString& relativePath) {
    return QDir::cleanPath(QStringLiteral(QUILLORY_FIXTURES) + "/" + relativePath);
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

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace testing
