#pragma once

#include <QByteArray>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

// A one-listener stream of values from a producer (a recording, a file, a test) to a consumer,
// on the UI loop. The producer adds values, an error or the end; the listener may cancel, after
// which nothing more is delivered and the producer is told through its cancel hook. Shared by
// both sides through std::shared_ptr.
template <typename T> class Stream {
public:
    struct Listener {
        std::function<void(const T&)> onData;
        std::function<void(std::exception_ptr)> onError;
        std::function<void()> onDone;
    };

    // Listener side. A second listen() replaces nothing: the stream has exactly one listener.
    void listen(Listener listener);
    void cancel();
    bool isOpen() const { return !m_closed; }

    // Producer side. onListen runs when the listener arrives, onCancel when it cancels.
    void setOnListen(std::function<void()> hook) { m_onListen = std::move(hook); }
    void setOnCancel(std::function<void()> hook) { m_onCancel = std::move(hook); }
    void add(const T& value);
    void addError(std::exception_ptr error);
    void close();

private:
    Listener m_listener;
    bool m_listening = false;
    bool m_closed = false;
    std::function<void()> m_onListen;
    std::function<void()> m_onCancel;
};

using PcmStream = Stream<QByteArray>;
using LevelStream = Stream<double>;

template <typename T> void Stream<T>::listen(Listener listener) {
    if (m_listening || m_closed)
        return;
    m_listener = std::move(listener);
    m_listening = true;
    if (m_onListen)
        std::exchange(m_onListen, nullptr)();
}

template <typename T> void Stream<T>::cancel() {
    if (m_closed)
        return;
    m_closed = true; // the listener stays: cancel() may be called from inside one of its callbacks
    if (m_onCancel)
        std::exchange(m_onCancel, nullptr)();
}

template <typename T> void Stream<T>::add(const T& value) {
    if (!m_closed && m_listener.onData)
        m_listener.onData(value);
}

template <typename T> void Stream<T>::addError(std::exception_ptr error) {
    if (!m_closed && m_listener.onError)
        m_listener.onError(error);
}

template <typename T> void Stream<T>::close() {
    if (m_closed)
        return;
    m_closed = true;
    m_onCancel = nullptr;
    if (m_listener.onDone)
        m_listener.onDone();
}
