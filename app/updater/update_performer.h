#pragma once

#include "release_info.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// An update failure the user should read; message() is the ready-to-show sentence.
class UpdateException : public std::runtime_error {
public:
    explicit UpdateException(const QString& message);
    QString message() const;
};

// Receives the downloaded fraction, from 0 to 1.
using ProgressCallback = std::function<void(double fraction)>;

// How a platform installs a release.
class UpdatePerformer {
public:
    virtual ~UpdatePerformer() = default;

    // The text of the update dialog's main button.
    virtual QString actionLabel() const = 0;
    // True when the application downloads and starts the installer itself; false when the
    // platform installs and perform() only hands over.
    virtual bool installsInApp() const = 0;
    // Throws UpdateException for every failure the user should read.
    virtual QCoro::Task<> perform(PlatformRelease platformRelease, ProgressCallback onProgress = {}) = 0;
};

// The manifest's name for the running platform: "windows" or "linux".
QString platformName();

// The performer of the running platform, built with its defaults.
std::shared_ptr<UpdatePerformer> performerForPlatform();
