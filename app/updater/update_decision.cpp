/*
 * Works out what the outcome of an update check calls for, without showing anything itself, and
 * stores the version a user skips. decideOnUpdate answers with a message, with a release and its
 * platform entry, or with an empty decision; the version kept by rememberSkippedVersion is what a
 * later launch check can pass in as skippedVersion.
 */
#include "update_decision.h"

#include "models/settings.h"
#include "update_performer.h"

UpdateDecision decideOnUpdate(const UpdateCheck& check, const QString& currentVersion,
                              const std::optional<QString>& skippedVersion, bool manual) {
    // A launch check drops the text here, so its result equals an empty decision.
    const auto say = [manual](const QString& text) {
        return UpdateDecision{manual ? text : QString(), {}, {}};
    };
    switch (check.status) {
    case UpdateStatus::devBuild:
        return say(QStringLiteral("Updates are only available in production builds (this is a dev build)."));
    case UpdateStatus::upToDate:
        return say(QStringLiteral("You are up to date (%1).").arg(currentVersion));
    case UpdateStatus::failed:
        return say(QStringLiteral("Update check failed: ") + check.message);
    case UpdateStatus::available:
        break;
    }
    const ReleaseInfo& release = *check.release;
    // An empty skippedVersion equals no version, so nothing is held back until the user has
    // skipped one.
    if (!manual && skippedVersion == release.version)
        return {};
    const std::optional<PlatformRelease> platformRelease = release[platformName()];
    if (!platformRelease)
        return say(
            QStringLiteral("Version %1 is published, but not for this platform yet.").arg(release.version));
    return {QString(), release, platformRelease};
}

QCoro::Task<> rememberSkippedVersion(SettingsStore& settingsStore, QString version) {
    // The capture by reference holds because version is the coroutine's own parameter and lives
    // until the save has been awaited.
    auto saving = settingsStore.change(
        [&version](Settings& settings) { settings.skippedUpdateVersion = std::move(version); });
    co_await std::move(saving);
}
