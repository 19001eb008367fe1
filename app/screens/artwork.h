#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own pictures and icons, compiled in as resources (drawn by tools/artwork).
namespace artwork {

QString titleScreenPath();
QString bannerPath();

// The picture at a path, decoded once per run; null when it cannot be loaded.
QPixmap picture(const QString& path);

// A button icon by name: "folder", "link", "note", "gear", "bin", "back", "close", "mic",
// "stop", "update", "mail", "check", "send".
QIcon icon(const QString& name);

} // namespace artwork
