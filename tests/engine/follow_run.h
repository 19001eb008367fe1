#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One run of quillory-follow as a child process.
struct FollowRun {
    // -1 when it crashed or did not end in time.
    int exitCode = -1;
    QStringList lines;
    QString errors;

    // The lines as JSON objects.
    QList<QJsonObject> entries() const;
};

// Runs quillory-follow with the arguments and waits for it, killing it after waitMs.
FollowRun runFollow(const QStringList& arguments, int waitMs = 30'000);
