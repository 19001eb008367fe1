/*
 * Reads the user's choice of light or dark apps from the registry and passes it to the window
 * manager.
 */
#include "title_bar_theme.h"

#include <dwmapi.h>

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD immersiveDarkModeAttribute = 20;

} // namespace

void applyTitleBarTheme(HWND window) {
    DWORD appsUseLightTheme = 0;
    DWORD size = sizeof(appsUseLightTheme);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &appsUseLightTheme, &size);
    // A missing value or one that is not a DWORD also ends here.
    if (status != ERROR_SUCCESS)
        return;
    // The two flags are opposites: a stored 0 gives TRUE, a stored 1 gives FALSE.
    const BOOL dark = appsUseLightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
}

bool isColourisationChange(UINT message) {
    return message == WM_DWMCOLORIZATIONCOLORCHANGED;
}
