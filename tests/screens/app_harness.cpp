/*
 * Runs the real application window for screen tests over files in a temporary home. The
 * constructor installs the error handler, writes the given files and only then builds the window;
 * the destructor undoes this in reverse. Between them, tests act through the window's state and
 * call settle() to let posted work and deletions finish.
 */
#include "app_harness.h"

#include "common/async.h"
#include "common/unhandled.h"
#include "support/crash_report.h"
#include "support/stack_trace.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <nlohmann/json.hpp>

AppHarness::AppHarness(const QByteArray& scriptsJson, const QByteArray& settingsJson) {
    unhandled::setHandler([this](std::exception_ptr error, const QString& origin) {
        m_errors.append(origin + QStringLiteral(": ") + unhandled::describe(error));
        // The flag is read at each error, so turning reporting on later needs no new handler.
        if (m_crashReporter)
            startDetached(CrashReporter::unhandledError(error, stack_trace::current(), origin));
    });
    // Must precede the window, which would otherwise start without these contents.
    if (!scriptsJson.isEmpty())
        testing::writeFile(scriptsFile(), scriptsJson);
    if (!settingsJson.isEmpty())
        testing::writeFile(settingsFile(), settingsJson);
    m_app = std::make_unique<AppWindow>(QStringList{});
    m_app->resize(1280, 720);
    m_app->show();
    if (!QTest::qWaitForWindowExposed(m_app.get()) || !QTest::qWaitFor([this] { return m_app->appState(); }))
        qFatal("the application did not get ready");
    QApplication::setActiveWindow(m_app.get());
    settle();
}

AppHarness::~AppHarness() {
    // Let saves and dialogs that are still finishing hand back to their callers first.
    QTest::qWait(50);
    // The window goes while the handler is still set, so errors during its teardown are collected
    // too. The handler holds this object's pointer and must be cleared before the members are
    // destroyed.
    m_app.reset();
    settle();
    unhandled::setHandler(nullptr);
}

void AppHarness::reportErrorsToCrashReporter() {
    CrashReporter::resetForTesting();
    m_crashReporter = true;
}

QStringList AppHarness::crashLogs() const {
    return QDir(m_home.documents() + QStringLiteral("/logs"))
        .entryList({QStringLiteral("ql-crash-*")}, QDir::Files);
}

QString AppHarness::scriptsFile() const {
    return m_home.documents() + QStringLiteral("/quillory_scripts.json");
}

QString AppHarness::settingsFile() const {
    return m_home.documents() + QStringLiteral("/quillory_settings.json");
}

ScriptPtr AppHarness::addScript(const QString& title, const QString& text, const QString& source) {
    ScriptPtr script = testing::await(state().scriptStore().add(source, text, title));
    state().notifyListeners();
    return script;
}

void AppHarness::settle() {
    QCoreApplication::processEvents();
    // Plain event processing can leave deleteLater() objects waiting for an outer event loop, so
    // their deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray scriptJson(qint64 id, const QString& title, const QString& text, const QString& lastOpened,
                      const QString& source) {
    // The ordered type keeps the keys as listed; plain json would sort them by name.
    const nlohmann::ordered_json json{{"id", id},
                                      {"title", title.toStdString()},
                                      {"source", source.toStdString()},
                                      {"text", text.toStdString()},
                                      {"lastOpened", lastOpened.toStdString()}};
    return QByteArray::fromStdString(json.dump());
}
