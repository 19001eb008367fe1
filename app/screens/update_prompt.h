#pragma once

#include "update_dialog.h"
#include "updater/release_info.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QWidget;
class SettingsStore;
class UpdatePerformer;
class UpdateService;

// Shows the update dialog over the context as a modal dialog and completes with the way it
// closed, or none.
QCoro::Task<std::optional<UpdateDialogResult>> showUpdateDialog(QWidget* context, bool automatic,
                                                                std::shared_ptr<UpdatePerformer> performer,
                                                                PlatformRelease platformRelease,
                                                                ReleaseInfo release);

// Checks for a newer release and offers it in the update dialog over the context. A manual
// check (the user asked) answers every outcome in the context's message bar, or, when the
// context was left while the check ran, over whichever screen the widget around it then shows.
// The launch check speaks only when there is something to install and respects a skipped
// version. While the window shows the prompter, the dialog waits for it to close (DialogGate). A manifest
// value of the wrong type and a failed save of the skipped version are thrown.
QCoro::Task<> maybePromptForUpdate(QWidget* context, std::shared_ptr<UpdateService> service,
                                   SettingsStore& settingsStore, bool manual = false);
