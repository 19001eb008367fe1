#pragma once

#include <QAudio>
#include <QStringView>

#include <exception>

// What is known when a recording from the microphone could not be started or broke off.
struct MicOpenFailure {
    // The system's privacy settings refuse this program the microphone.
    bool accessDenied = false;
    // There is an input device to record from.
    bool deviceFound = true;
    // The device can record in the format asked for.
    bool formatSupported = true;
    int sampleRate = 16000;
    int channelCount = 1;
    // What the recording itself reported.
    QAudio::Error error = QAudio::NoError;
};

// The failure the user reads: MicPermissionException only for a real denial of access, and
// otherwise a sentence that says what happened.
std::exception_ptr micOpenError(const MicOpenFailure& failure);

// Whether Windows' privacy settings deny a desktop program the microphone, from the "Value"
// entries of its consent store: for the whole device, for this user's apps and for this
// user's desktop apps. Each is "Allow", "Deny" or missing.
bool microphoneConsentDenied(QStringView device, QStringView userApps, QStringView desktopApps);
