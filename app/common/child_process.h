#pragma once

#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// Starts a program as a child process and waits only for the start itself, so a program that
// cannot be started is reported in milliseconds rather than after a time-out. On Linux the
// child is asked to end when this program dies, so no helper outlives it. Throws
// std::runtime_error with the process's error text when the program does not start.
QCoro::Task<> startChildProcess(QProcess& process, const QString& program, const QStringList& arguments);

// Waits up to `timeout` for the process to end; true when it is not running. It goes on from the
// event loop, after the process's own signal has returned, so the caller may destroy the process
// as soon as this returns.
QCoro::Task<bool> waitForChildExit(QProcess& process, std::chrono::milliseconds timeout);
