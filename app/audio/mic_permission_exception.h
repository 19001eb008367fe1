#pragma once

#include <QString>

#include <stdexcept>

// Access to the microphone was refused. Its text is ready to show to the user.
class MicPermissionException : public std::runtime_error {
public:
    MicPermissionException();

    static QString message();
};
