#pragma once

#include <QCoroTask>

#include <chrono>

// Whether anything on 127.0.0.1 accepts connections on the port. On loopback a port nobody listens
// on refuses at once; an attempt that neither connects nor is refused within the time-out (a
// listener whose queue is full) counts as served. It goes on from the event loop, after the
// socket's own signal has returned.
QCoro::Task<bool> isLoopbackPortServed(quint16 port, std::chrono::milliseconds timeout);
