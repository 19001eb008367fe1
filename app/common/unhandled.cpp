/*
 * Passes errors nobody caught to one replaceable handler, which prints to standard error by
 * default. The default output adds name and value pairs from an optional context provider, and
 * describe turns the exception into text.
 */
#include "unhandled.h"

#include <QException>

#include <cstdio>

namespace unhandled {

namespace {

void writeToStderr(std::exception_ptr error, const QString& origin) {
    QStringList details;
    for (const auto& [name, value] : context())
        details.append(name + QStringLiteral(": ") + value);
    std::fprintf(stderr, "quillory: unhandled error (%s): %s%s%s\n", qPrintable(origin),
                 qPrintable(describe(error)), details.isEmpty() ? "" : " — ", qPrintable(details.join(", ")));
}

ContextProvider& currentContextProvider() {
    static ContextProvider provider;
    return provider;
}

Handler& currentHandler() {
    // Starts with the default, so report works before setHandler has been called.
    static Handler handler = writeToStderr;
    return handler;
}

} // namespace

void setHandler(Handler handler) {
    // An empty handler restores the default, so report never calls an empty function.
    currentHandler() = handler ? std::move(handler) : Handler(writeToStderr);
}

void setContextProvider(ContextProvider provider) {
    currentContextProvider() = std::move(provider);
}

QList<std::pair<QString, QString>> context() {
    const ContextProvider& provider = currentContextProvider();
    return provider ? provider() : QList<std::pair<QString, QString>>{};
}

void report(std::exception_ptr error, const QString& origin) {
    try {
        currentHandler()(error, origin);
    } catch (...) {
        // Prints what the handler threw, not the error it was given.
        writeToStderr(std::current_exception(), QStringLiteral("unhandled-error handler"));
    }
}

QString describe(std::exception_ptr error) {
    if (!error)
        return QStringLiteral("no error");
    // Rethrowing is how the type behind the pointer is found. QUnhandledException derives from
    // std::exception, so it has to be caught first; its inner exception is then described by a
    // recursive call.
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& e) {
        // What a worker thread threw, as QtConcurrent hands it on.
        return e.exception() ? describe(e.exception()) : QStringLiteral("unknown error");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace unhandled
