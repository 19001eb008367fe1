#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

// The one place where errors that nothing else handles end up: exceptions escaping a
// task started without being awaited, or escaping an event handler.
namespace unhandled {

using Handler = std::function<void(std::exception_ptr error, const QString& origin)>;

// Replaces the handler; the default writes the error to stderr.
void setHandler(Handler handler);

// Hands an error to the handler. Never throws.
void report(std::exception_ptr error, const QString& origin);

// What the program was doing, as name and value pairs, read when an error is reported.
using ContextProvider = std::function<QList<std::pair<QString, QString>>()>;
void setContextProvider(ContextProvider provider);
QList<std::pair<QString, QString>> context();

// A readable sentence for any caught exception.
QString describe(std::exception_ptr error);

} // namespace unhandled
