/*
 * Runs an update check on behalf of a widget and turns the outcome into a message, a dialog or
 * silence. maybePromptForUpdate awaits the service, picks a widget that is still visible, and
 * either speaks through the nearest message bar or passes the release to showUpdateDialog; a
 * skipped version is then saved in the settings. Widgets can be destroyed during each wait, so
 * they are held in QPointers and tested again afterwards.
 */
#include "update_coordinator.h"

#include "models/settings.h"
#include "screens/message_bar.h"
#include "update_performer.h"
#include "update_service.h"

#include <QPointer>
#include <QWidget>

namespace {

// The message bar of the context or of the nearest widget around it that has one.
MessageBar* _messageHost(QWidget* context) {
    // Looks at direct children only, one ancestor at a time, so the closest bar wins and one
    // buried inside a neighbouring widget is not picked up.
    for (QWidget* widget = context; widget; widget = widget->parentWidget())
        if (auto* bar = widget->findChild<MessageBar*>(QString(), Qt::FindDirectChildrenOnly))
            return bar;
    return nullptr;
}

} // namespace

QCoro::Task<std::optional<UpdateDialogResult>> showUpdateDialog(QWidget* context, bool automatic,
                                                                std::shared_ptr<UpdatePerformer> performer,
                                                                PlatformRelease platformRelease,
                                                                ReleaseInfo release) {
    auto* dialog = new UpdateDialog(std::move(release), QStringLiteral(QUILLORY_VERSION),
                                    std::move(platformRelease), std::move(performer), automatic, context);
    auto running = dialog->run();
    const std::optional<UpdateDialogResult> result = co_await std::move(running);
    co_return result;
}

// settingsStore is a reference used after both waits, so it must outlive the task; service is
// shared and kept alive by the coroutine.
QCoro::Task<> maybePromptForUpdate(QWidget* context, std::shared_ptr<UpdateService> service,
                                   SettingsStore& settingsStore, bool manual) {
    const QPointer<QWidget> asking(context);
    // The user may leave the screen that asked before the answer comes: a manual check then
    // answers over whichever screen the widget around it shows by then.
    const QPointer<QWidget> around(manual ? context->parentWidget() : nullptr);
    auto checking = service->check();
    const UpdateCheck check = co_await std::move(checking);
    // A QPointer turns null when its widget is destroyed, so a deleted widget counts as not
    // visible.
    const auto visible = [](const QPointer<QWidget>& widget) { return widget && widget->isVisible(); };
    // The asking screen comes first, then the widget around it. For a launch check around is null,
    // so a hidden or deleted screen ends the check without a word.
    const QPointer<QWidget> shown(visible(asking) ? asking : visible(around) ? around : QPointer<QWidget>());
    if (!shown)
        co_return;
    // Null for a launch check, which makes every say() below do nothing.
    MessageBar* const messages = manual ? _messageHost(shown) : nullptr;
    const auto say = [messages](const QString& text) {
        if (messages)
            messages->showMessage(text);
    };
    switch (check.status) {
    case UpdateStatus::devBuild:
        say(QStringLiteral("Updates are only available in production builds (this is a dev build)."));
        co_return;
    case UpdateStatus::upToDate:
        say(QStringLiteral("You are up to date (%1).").arg(service->currentVersion()));
        co_return;
    case UpdateStatus::failed:
        say(QStringLiteral("Update check failed: ") + check.message);
        co_return;
    case UpdateStatus::available:
        break;
    }
    // UpdateService::check() fills release for this status, and the dereference relies on that.
    const ReleaseInfo& release = *check.release;
    // Compared as exact text: skipping "1.2" does not silence "1.2.0", though compareVersions
    // calls them equal.
    if (!manual && settingsStore.settings().skippedUpdateVersion == release.version)
        co_return;
    const std::optional<PlatformRelease> platformRelease = release[platformName()];
    if (!platformRelease) {
        say(QStringLiteral("Version %1 is published, but not for this platform yet.").arg(release.version));
        co_return;
    }
    auto prompting = showUpdateDialog(shown, !manual, performerForPlatform(), *platformRelease, release);
    const std::optional<UpdateDialogResult> result = co_await std::move(prompting);
    // An empty result differs from skipped too, so a dialog that ends without an answer changes no
    // settings.
    if (result != UpdateDialogResult::skipped || !shown)
        co_return;
    settingsStore.settings().skippedUpdateVersion = release.version;
    auto saving = settingsStore.save();
    co_await std::move(saving);
}
