#pragma once

#include <QString>

#include <optional>

// Windows' own programs are started by their full path: a bare name is looked up in the
// application's folder and the current folder before the system's, so a program of the same
// name planted there would run in their place.

// The folder Windows is installed in (for example "C:\Windows"), as the system reports it;
// none where there is no Windows or when the system cannot tell.
std::optional<QString> windowsFolder();

// The full path of a file below the Windows folder, with backslashes:
// windowsPath("C:\\Windows", "System32\\wscript.exe") is "C:\\Windows\\System32\\wscript.exe".
QString windowsPath(const QString& windowsFolder, const QString& relative);
