#pragma once

#include <QString>

#include <exception>

// Stack traces as text, innermost frame first, one line a frame: "function at file:line", or
// "function in library" for a frame without line information.
namespace stack_trace {

// The stack where error was thrown, when this thread threw it recently; empty otherwise.
QString thrownAt(const std::exception_ptr& error);

// The calling thread's stack, without the frames of the error-reporting code itself.
QString current();

// True when a line of a trace names one of the program's own source files.
bool namesOwnSource(const QString& line);

} // namespace stack_trace
