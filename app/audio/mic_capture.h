#pragma once

#include "audio/stream.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class MicSource;

// One capture of the shared microphone, owned by the one user that began it. The capture
// starts at once; its user may wait for the stream or let go without waiting. Once released,
// the stream is cancelled, now or as soon as it arrives, which ends that recording and no
// other (MicSource::stop() is never called: another user may be recording by then).
class MicCapture : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<MicCapture> begin(MicSource& mic, std::optional<QString> deviceId);
    ~MicCapture() override;

    // The capture's stream once it has started; throws what the capture failed with. The
    // caller keeps the capture alive while it waits.
    QCoro::Task<std::shared_ptr<PcmStream>> stream();
    void release();
    bool settled() const { return m_settled; }

Q_SIGNALS:
    void done();

private:
    MicCapture() = default;
    static QCoro::Task<> _await(std::shared_ptr<MicCapture> self,
                                QCoro::Task<std::shared_ptr<PcmStream>> capturing);

    bool m_settled = false;
    bool m_released = false;
    std::shared_ptr<PcmStream> m_stream;
    std::exception_ptr m_failure;
};
