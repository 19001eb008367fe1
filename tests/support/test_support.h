#pragma once

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <exception>
#include <optional>
#include <utility>

// Shared helpers for Quillory's tests.
namespace testing {

// Waits on the event loop for a task and returns its result; an exception thrown by the
// task is thrown again here (QCoro::waitFor alone would hang on it).
template <typename T> T await(QCoro::Task<T>&& task);

// A temporary home folder for the life of the object: HOME and the XDG folders point into
// it, so the documents folder the program uses is <home>/Documents, never the user's.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();

    QString path() const { return m_dir.path(); }
    QString documents() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// QL_WHISPER_DIR pointing at an empty folder for the life of the object: a prompter finds no
// speech server there and reads with its simulated reader.
class NoSpeechServer {
public:
    NoSpeechServer() { qputenv("QL_WHISPER_DIR", m_dir.path().toUtf8()); }

private:
    QTemporaryDir m_dir;
};

// Absolute path of a file below tests/data, the real-world files the tests read (see its MANIFEST.md).
QString fixture(const QString& relativePath);

// Absolute path of an executable in the build's bin folder.
QString binary(const QString& relativePath);

// A free TCP port on 127.0.0.1.
quint16 freeLoopbackPort();

// Reads a whole file (empty when it cannot be read).
QByteArray readFile(const QString& path);

// 16 kHz mono PCM at a steady level far above any noise gate.
QByteArray loudPcm(double seconds);

// Writes a whole file, creating its folder; fails the caller's QVERIFY when false.
bool writeFile(const QString& path, const QByteArray& bytes);

namespace detail {
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capture(QCoro::Task<T> task) {
    try {
        T value = co_await std::move(task);
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::move(value), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}
struct Failure {
    std::exception_ptr error;
};
inline QCoro::Task<Failure> captureVoid(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}
} // namespace detail

template <typename T> T await(QCoro::Task<T>&& task) {
    if constexpr (std::is_void_v<T>) {
        const detail::Failure failure = QCoro::waitFor(detail::captureVoid(std::move(task)));
        if (failure.error)
            std::rethrow_exception(failure.error);
    } else {
        auto result = QCoro::waitFor(detail::capture<T>(std::move(task)));
        if (result.second)
            std::rethrow_exception(result.second);
        return std::move(*result.first);
    }
}

} // namespace testing
