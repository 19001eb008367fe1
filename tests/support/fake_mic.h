#pragma once

#include "audio/mic_source.h"

#include <stdexcept>

namespace testing {

// A microphone for the paths a real one cannot produce on demand: refused access and a failed
// device listing. It records what it was asked.
class FakeMic : public MicSource {
public:
    QCoro::Task<std::shared_ptr<PcmStream>> capturePcm(std::optional<QString>) override {
        ++captures;
        if (!permitted)
            throw MicPermissionException();
        auto stream = std::make_shared<PcmStream>();
        co_return stream;
    }
    std::shared_ptr<LevelStream> levels(std::optional<QString>) override {
        auto stream = std::make_shared<LevelStream>();
        std::weak_ptr<LevelStream> weak = stream;
        stream->setOnListen([this, weak] {
            if (const auto open = weak.lock(); open && !permitted)
                open->addError(std::make_exception_ptr(MicPermissionException()));
        });
        stream->setOnCancel([this] { ++levelCancels; });
        return stream;
    }
    QCoro::Task<QList<InputDeviceInfo>> listDevices() override {
        if (!listError.isEmpty())
            throw std::runtime_error(listError.toStdString());
        co_return QList<InputDeviceInfo>{};
    }
    QCoro::Task<> stop() override { co_return; }

    bool permitted = true;
    QString listError;
    int captures = 0;
    int levelCancels = 0;
};

} // namespace testing
