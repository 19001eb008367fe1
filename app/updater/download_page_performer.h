#pragma once

#include "update_performer.h"

// Where the platform installs packages itself: the update opens the release's download page
// in the browser.
class DownloadPagePerformer : public UpdatePerformer {
public:
    QString actionLabel() const override;
    bool installsInApp() const override { return false; }
    // Opens the entry's https address; any other address is refused, since a manifest must not
    // be able to make the launcher run a local file or another program.
    QCoro::Task<> perform(PlatformRelease platformRelease, ProgressCallback onProgress = {}) override;
};
