/*
 * Asks Windows for its installation folder and joins paths below it; built for another system, the
 * lookup gives none.
 */
#include "windows_folder.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#endif

std::optional<QString> windowsFolder() {
#ifdef Q_OS_WIN
    std::wstring folder(MAX_PATH, L'\0');
    UINT length = GetSystemWindowsDirectoryW(folder.data(), UINT(folder.size()));
    // Too small a buffer gives the size needed, with the closing null.
    if (length >= folder.size()) {
        folder.resize(length);
        length = GetSystemWindowsDirectoryW(folder.data(), UINT(folder.size()));
    }
    // Zero means the call failed; a length that still does not fit means the second call did not
    // fill the buffer.
    if (length == 0 || length >= folder.size())
        return std::nullopt;
    return QString::fromWCharArray(folder.data(), qsizetype(length));
#else
    return std::nullopt;
#endif
}

QString windowsPath(const QString& windowsFolder, const QString& relative) {
    return windowsFolder + u'\\' + relative;
}
