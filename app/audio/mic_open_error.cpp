/*
 * Turns what is known about a failed recording into one exception. The facts are tried in a fixed
 * order: denied access, no device, unsupported format, then the error the recording reported. The
 * first that applies decides the text, and the later fields are not looked at.
 */
#include "audio/mic_open_error.h"

#include "audio/mic_permission_exception.h"

#include <QLocale>
#include <QString>

#include <stdexcept>

namespace {

// 16000 and 1 give "16 kHz mono", 44100 and 2 give "44.1 kHz stereo", and 6 channels read
// "6-channel". The C locale keeps the decimal point the same on every system.
QString formatName(int sampleRate, int channelCount) {
    const QString rate = QLocale::c().toString(sampleRate / 1000.0, 'g', QLocale::FloatingPointShortest);
    const QString channels = channelCount == 1   ? QStringLiteral("mono")
                             : channelCount == 2 ? QStringLiteral("stereo")
                                                 : QString::number(channelCount) + QStringLiteral("-channel");
    return rate + QStringLiteral(" kHz ") + channels;
}

QString sentenceFor(const MicOpenFailure& failure) {
    // Tested before the format, because the recorder reports both flags as false when there is no
    // device.
    if (!failure.deviceFound)
        return QStringLiteral("No microphone was found — connect one and try again.");
    if (!failure.formatSupported) {
        return QStringLiteral("The microphone cannot record ") +
               formatName(failure.sampleRate, failure.channelCount) +
               QStringLiteral(" sound — choose another microphone in Settings.");
    }
    // OpenError and NoError share the general sentence below, as neither tells more than that the
    // opening failed.
    switch (failure.error) {
    case QAudio::IOError:
        return QStringLiteral("Reading from the microphone failed — check that it is still connected.");
    case QAudio::UnderrunError:
        return QStringLiteral("The microphone stopped delivering sound — check that it is still connected.");
    case QAudio::FatalError:
        return QStringLiteral("The microphone failed — check that it is connected and try again.");
    case QAudio::OpenError:
    case QAudio::NoError:
        break;
    }
    return QStringLiteral(
        "The microphone could not be opened — another program may be using it, or it was unplugged.");
}

} // namespace

std::exception_ptr micOpenError(const MicOpenFailure& failure) {
    // A refused microphone can also look like a missing device or an unsupported format, so
    // the privacy settings are asked first.
    if (failure.accessDenied)
        return std::make_exception_ptr(MicPermissionException());
    return std::make_exception_ptr(std::runtime_error(sentenceFor(failure).toStdString()));
}

// One denial at any level is enough. A missing entry arrives as an empty string and does not count
// as a denial.
bool microphoneConsentDenied(QStringView device, QStringView userApps, QStringView desktopApps) {
    const auto denies = [](QStringView value) {
        return value.compare(QStringLiteral("Deny"), Qt::CaseInsensitive) == 0;
    };
    return denies(device) || denies(userApps) || denies(desktopApps);
}
