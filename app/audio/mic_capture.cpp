/*
 * Runs the capture request in a detached coroutine and joins it with its user through the members
 * of the capture. Release and arrival may come in either order: release() cancels a stream that is
 * already there, and _await() cancels one that arrives later.
 */
#include "audio/mic_capture.h"

#include "audio/mic_source.h"
#include "common/async.h"

#include <QCoroSignal>

std::shared_ptr<MicCapture> MicCapture::begin(MicSource& mic, std::optional<QString> deviceId) {
    std::shared_ptr<MicCapture> capture(new MicCapture);
    startDetached(_await(capture, mic.capturePcm(std::move(deviceId))));
    return capture;
}

MicCapture::~MicCapture() = default;

QCoro::Task<> MicCapture::_await(std::shared_ptr<MicCapture> self,
                                 QCoro::Task<std::shared_ptr<PcmStream>> capturing) {
    try {
        std::shared_ptr<PcmStream> stream = co_await std::move(capturing);
        self->m_stream = stream;
        if (self->m_released)
            stream->cancel();
    } catch (...) {
        // Kept for the user that waits for the stream; a released capture drops it unread.
        self->m_failure = std::current_exception();
    }
    // Set before the signal, so that stream() called from a slot of done() returns at once instead
    // of waiting for another signal.
    self->m_settled = true;
    Q_EMIT self->done();
}

QCoro::Task<std::shared_ptr<PcmStream>> MicCapture::stream() {
    if (!m_settled)
        co_await qCoro(this, &MicCapture::done);
    if (m_failure)
        std::rethrow_exception(m_failure);
    co_return m_stream;
}

void MicCapture::release() {
    m_released = true;
    if (m_stream)
        m_stream->cancel();
}
