#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

struct FollowRun;
struct FollowScore;

// A picture of one followed reading: against time, the line being spoken and the line under
// the guide band, with the stretches where the reader left the script shaded: asides and long
// pauses (no script word for a while) and skips (script words the alignment of the recording
// does not find: skipped by the reader, or not made out).
QImage plotFollow(const QString& title, const FollowRun& run, const FollowScore& score,
                  const QList<std::optional<double>>& wordEnds);
