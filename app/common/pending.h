#pragma once

#include <QFuture>

#include <functional>
#include <memory>
#include <utility>

// A value that a worker thread may still be making, read on the thread that holds it. get()
// returns the value, waiting for the worker when it is not done yet (or making the value on the
// calling thread when no worker has begun it), so nothing is ever answered without it; ready()
// tells whether get() answers at once. A value given at construction is ready from the start.
// Copies share the value, and part() hands out one of its members on the same terms.
template <typename T> class Pending {
public:
    explicit Pending(T value) : m_source(std::make_shared<Source>()) {
        m_source->value = std::make_shared<const T>(std::move(value));
    }
    // The value as a worker makes it: immutable once handed over.
    explicit Pending(QFuture<std::shared_ptr<const T>> making) : m_source(std::make_shared<Source>()) {
        m_source->take = [making] { return making.result(); };
        m_source->making = QFuture<void>(making);
    }

    bool ready() const { return m_source->value || m_source->making.isFinished(); }
    const T& get() const {
        if (!m_source->value)
            m_source->value = m_source->take();
        return *m_source->value;
    }
    // Finishes when the value is ready; finished already for a value given at construction.
    QFuture<void> finished() const { return m_source->making; }

    template <typename Part> Pending<Part> part(Part T::*member) const {
        Pending<Part> projected;
        projected.m_source->making = m_source->making;
        if (m_source->value) {
            projected.m_source->value =
                std::shared_ptr<const Part>(m_source->value, &(m_source->value.get()->*member));
        } else {
            projected.m_source->take = [whole = *this, member] {
                const T& value = whole.get();
                return std::shared_ptr<const Part>(whole.m_source->value, &(value.*member));
            };
        }
        return projected;
    }

private:
    template <typename> friend class Pending;

    struct Source {
        std::function<std::shared_ptr<const T>()> take;
        // Finished (and cancelled) when there is no worker.
        QFuture<void> making;
        std::shared_ptr<const T> value;
    };

    Pending() : m_source(std::make_shared<Source>()) {}

    std::shared_ptr<Source> m_source;
};
