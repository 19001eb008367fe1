/*
 * Keeps the denial text in message(), which the constructor also converts to UTF-8 for what().
 */
#include "audio/mic_permission_exception.h"

MicPermissionException::MicPermissionException() : std::runtime_error(message().toStdString()) {}

QString MicPermissionException::message() {
    return QStringLiteral(
        "Microphone access denied. Allow microphone access in Windows Privacy settings, then "
        "try again.");
}
