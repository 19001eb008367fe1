#pragma once

#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts a program as a child process and waits only for the start itself, so a program that
// cannot be started is reported in milliseconds rather than after a time-out. On Linux the
// child is asked to end when this program dies, so no helper outlives it. Throws
// std::runtime_error with the process's error text when the program does not start.
QCoro::Task<> startChildProcess(QProcess& process, const QString& program, const QStringList& arguments);
