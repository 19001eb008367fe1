/*
 * Takes an update check from the request to its result: it waits for the service, turns the answer
 * into a message, an offer, both or nothing, and runs the dialog for an offer. Each wait gives
 * control back to the event loop, where widgets can vanish, so they are held in QPointer and
 * tested again afterwards. A skipped offer is stored in the settings at the end.
 */
#include "update_prompt.h"

#include "dialog_gate.h"
#include "message_bar.h"
#include "models/settings.h"
#include "updater/update_decision.h"
#include "updater/update_performer.h"
#include "updater/update_service.h"

#include <QPointer>
#include <QWidget>

namespace {

// The message bar of the context or of the nearest widget around it that has one.
MessageBar* _messageHost(QWidget* context) {
    // Searching direct children level by level finds the nearest bar; a full-depth search could
    // return one that belongs to a nested widget.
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
    // No delete follows, because the dialog deletes itself once its run is over.
    auto* dialog = new UpdateDialog(std::move(release), QStringLiteral(QUILLORY_VERSION),
                                    std::move(platformRelease), std::move(performer), automatic, context);
    auto running = dialog->run();
    const std::optional<UpdateDialogResult> result = co_await std::move(running);
    co_return result;
}

QCoro::Task<> maybePromptForUpdate(QWidget* context, std::shared_ptr<UpdateService> service,
                                   SettingsStore& settingsStore, bool manual) {
    const QPointer<QWidget> asking(context);
    // The user may leave the screen that asked before the answer comes: a manual check then
    // answers over whichever screen the widget around it shows by then.
    const QPointer<QWidget> around(manual ? context->parentWidget() : nullptr);
    auto checking = service->check();
    const UpdateCheck check = co_await std::move(checking);
    const auto visible = [](const QPointer<QWidget>& widget) { return widget && widget->isVisible(); };
    // The asking widget wins while visible, then the one around it. A launch check has no second
    // choice, so it ends silently when its widget is hidden or destroyed.
    const QPointer<QWidget> shown(visible(asking) ? asking : visible(around) ? around : QPointer<QWidget>());
    if (!shown)
        co_return;
    const UpdateDecision decision = decideOnUpdate(check, service->currentVersion(),
                                                   settingsStore.settings().skippedUpdateVersion, manual);
    if (!decision.message.isEmpty())
        if (MessageBar* messages = _messageHost(shown))
            messages->showMessage(decision.message);
    if (!decision.release)
        co_return;
    // Not over a running prompter: the offer waits for it to close.
    auto waiting = DialogGate::untilOpen(shown);
    co_await std::move(waiting);
    // The wait may have outlasted the widget or seen it hidden, so the earlier test no longer
    // counts.
    if (!visible(shown))
        co_return;
    auto prompting = showUpdateDialog(shown, !manual, performerForPlatform(), *decision.platformRelease,
                                      *decision.release);
    const std::optional<UpdateDialogResult> result = co_await std::move(prompting);
    // An empty result also differs from skipped, so closing with Escape stores nothing.
    if (result != UpdateDialogResult::skipped || !shown)
        co_return;
    auto remembering = rememberSkippedVersion(settingsStore, decision.release->version);
    co_await std::move(remembering);
}
