#pragma once

#include <QString>

// One audio input device as offered to the user.
struct InputDeviceInfo {
    // The recorder's identifier of the device; stored in the setting micDeviceId.
    QString id;
    QString label;

    bool operator==(const InputDeviceInfo&) const = default;
};
