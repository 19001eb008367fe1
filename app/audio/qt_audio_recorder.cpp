#include "audio/qt_audio_recorder.h"

#include "audio/mic_open_error.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QSettings>
#include <QtEndian>

#include <cmath>
#include <cstdlib>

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

// Whether the system refuses this program the microphone.
bool accessDenied() {
#ifdef Q_OS_WIN
    // The privacy settings ("Microphone access", "Let apps access your microphone", "Let desktop
    // apps access your microphone"); a refused input only reports a failed open.
    const QString store = QStringLiteral(
        "\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone");
    const QSettings device(QStringLiteral("HKEY_LOCAL_MACHINE") + store, QSettings::Registry64Format);
    const QSettings user(QStringLiteral("HKEY_CURRENT_USER") + store, QSettings::Registry64Format);
    return microphoneConsentDenied(device.value(QStringLiteral("Value")).toString(),
                                   user.value(QStringLiteral("Value")).toString(),
                                   user.value(QStringLiteral("NonPackaged/Value")).toString());
#else
    // Access is no setting of the system here; a refused input reports itself when opened.
    return false;
#endif
}

std::exception_ptr recordingError(const QAudioFormat& format, QAudio::Error error, bool deviceFound = true,
                                  bool formatSupported = true) {
    MicOpenFailure failure;
    failure.accessDenied = accessDenied();
    failure.deviceFound = deviceFound;
    failure.formatSupported = formatSupported;
    failure.sampleRate = format.sampleRate();
    failure.channelCount = format.channelCount();
    failure.error = error;
    return micOpenError(failure);
}

} // namespace

QtAudioRecorder::QtAudioRecorder(QObject* parent) : QObject(parent) {
    connect(&m_levelTimer, &QTimer::timeout, this, &QtAudioRecorder::emitLevel);
}

QtAudioRecorder::~QtAudioRecorder() {
    endRecording();
}

QCoro::Task<bool> QtAudioRecorder::hasPermission() {
    co_return !accessDenied();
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
    const QAudioDevice device = inputDevice(config.deviceId);
    // Checked before opening: an input that cannot record the format fails to open with no
    // word of why.
    if (device.isNull() || !device.isFormatSupported(format))
        std::rethrow_exception(recordingError(format, QAudio::OpenError, !device.isNull(), false));
    m_source = std::make_unique<QAudioSource>(device, format);
    m_source->setBufferSize(qsizetype(config.sampleRate) * config.numChannels * 2 * bufferMilliseconds /
                            1000);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &QtAudioRecorder::onStateChanged);
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        const QAudio::Error error = m_source->error();
        discardSource();
        std::rethrow_exception(recordingError(format, error));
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
    const std::exception_ptr error = recordingError(m_source->format(), m_source->error());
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
        discardSource();
    }
}

void QtAudioRecorder::discardSource() {
    m_input = nullptr;
    // Qt's PulseAudio input runs the event loop while it is destroyed. Deleted here, that would
    // run any other work of the program (a screen's deletion, a finished task) in the middle of
    // whoever ended the recording; deleted from the event loop, it runs nothing inside a caller.
    if (QAudioSource* source = m_source.release())
        source->deleteLater();
}
