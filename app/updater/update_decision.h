#pragma once

#include "release_info.h"
#include "update_service.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class SettingsStore;

// What the outcome of an update check calls for: a sentence for the user, a release to offer in
// the update dialog, or nothing.
struct UpdateDecision {
    // Empty when nothing is to be said.
    QString message;
    std::optional<ReleaseInfo> release;
    // The release's build for this platform; set with release.
    std::optional<PlatformRelease> platformRelease;
};

// A manual check (the user asked) answers every outcome. The launch check speaks only when there
// is something to install, and not of a version the user skipped (skippedVersion).
UpdateDecision decideOnUpdate(const UpdateCheck& check, const QString& currentVersion,
                              const std::optional<QString>& skippedVersion, bool manual);

// Remembers that the user skipped version, so that the launch check no longer offers it. A failed
// save is thrown.
QCoro::Task<> rememberSkippedVersion(SettingsStore& settingsStore, QString version);
