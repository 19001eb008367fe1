#include "audio/qt_audio_recorder.h"

#include "audio/mic_permission_exception.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

// About 100 ms of audio: chunks arrive often enough for a tracker that cuts windows by the byte.
constexpr int bufferMilliseconds = 100;
constexpr double silenceDbfs = -160;

QAudioDevice inputDevice(const std::optional<QString>& id) {
    if (id) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(device.id()) == *id)
                return device;
        }
    }
    return QMediaDevices::defaultAudioInput();
}

const char* errorName(QAudio::Error error) {
    switch (error) {
    case QAudio::OpenError:
        return "the audio input could not be opened";
    case QAudio::IOError:
        return "reading from the audio input failed";
    case QAudio::UnderrunError:
        return "the audio input stopped delivering";
    case QAudio::FatalError:
        return "the audio input failed";
    case QAudio::NoError:
        break;
    }
    return "no error";
}

std::exception_ptr inputError(QAudio::Error error) {
#ifdef Q_OS_WIN
    // Windows refuses a denied microphone when the input is opened.
    if (error == QAudio::OpenError)
        return std::make_exception_ptr(MicPermissionException());
#endif
    return std::make_exception_ptr(std::runtime_error(errorName(error)));
}

} // namespace

QtAudioRecorder::QtAudioRecorder(QObject* parent) : QObject(parent) {
    connect(&m_levelTimer, &QTimer::timeout, this, &QtAudioRecorder::emitLevel);
}

QtAudioRecorder::~QtAudioRecorder() {
    endRecording();
}

QCoro::Task<bool> QtAudioRecorder::hasPermission() {
    // Qt 6.4 has no permission query; a refused input reports itself when it is opened.
    co_return true;
}

QCoro::Task<QList<InputDeviceInfo>> QtAudioRecorder::listInputDevices() {
    QList<InputDeviceInfo> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(device.id()), device.description()});
    co_return devices;
}

QCoro::Task<std::shared_ptr<PcmStream>> QtAudioRecorder::startStream(RecordConfig config) {
    endRecording();
    QAudioFormat format;
    format.setSampleRate(config.sampleRate);
    format.setChannelCount(config.numChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_source = std::make_unique<QAudioSource>(inputDevice(config.deviceId), format);
    m_source->setBufferSize(qsizetype(config.sampleRate) * config.numChannels * 2 * bufferMilliseconds /
                            1000);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &QtAudioRecorder::onStateChanged);
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        const QAudio::Error error = m_source->error();
        m_source.reset();
        m_input = nullptr;
        std::rethrow_exception(inputError(error));
    }
    connect(m_input, &QIODevice::readyRead, this, &QtAudioRecorder::readAvailable);
    m_peak = 0;
    auto stream = std::make_shared<PcmStream>();
    stream->setOnCancel([this] { endRecording(); });
    m_stream = stream;
    co_return stream;
}

std::shared_ptr<LevelStream> QtAudioRecorder::amplitudeChanges(std::chrono::milliseconds interval) {
    if (m_levels)
        m_levels->close();
    auto levels = std::make_shared<LevelStream>();
    levels->setOnCancel([this] {
        m_levelTimer.stop();
        m_levels.reset();
    });
    m_levels = levels;
    m_levelTimer.start(interval);
    return levels;
}

QCoro::Task<bool> QtAudioRecorder::isRecording() {
    co_return m_source && m_source->state() != QAudio::StoppedState;
}

QCoro::Task<> QtAudioRecorder::stop() {
    endRecording();
    co_return;
}

void QtAudioRecorder::readAvailable() {
    if (!m_input)
        return;
    const QByteArray bytes = m_input->readAll();
    if (bytes.isEmpty())
        return;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        m_peak = std::max(m_peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + i))));
    // The listener may end the recording from inside add(); keep the stream alive meanwhile.
    const std::shared_ptr<PcmStream> stream = m_stream;
    if (stream)
        stream->add(bytes);
}

void QtAudioRecorder::onStateChanged() {
    if (!m_source || m_source->state() != QAudio::StoppedState || m_source->error() == QAudio::NoError)
        return;
    const std::exception_ptr error = inputError(m_source->error());
    const std::shared_ptr<PcmStream> stream = m_stream;
    if (stream)
        stream->addError(error);
}

void QtAudioRecorder::emitLevel() {
    const double level = m_peak == 0 ? silenceDbfs : 20 * std::log10(m_peak / 32768.0);
    m_peak = 0;
    const std::shared_ptr<LevelStream> levels = m_levels;
    if (levels)
        levels->add(level);
}

void QtAudioRecorder::endRecording() {
    m_levelTimer.stop();
    if (const std::shared_ptr<LevelStream> levels = std::exchange(m_levels, nullptr))
        levels->close();
    if (const std::shared_ptr<PcmStream> stream = std::exchange(m_stream, nullptr))
        stream->close();
    if (m_source) {
        m_source->disconnect(this);
        m_source->stop();
        m_source.reset();
    }
    m_input = nullptr;
}
