#pragma once

#include <windows.h>

// Gives the window a dark title bar when the user chose dark apps in the Windows colour settings
// ("AppsUseLightTheme" 0) and a light one otherwise. Leaves the title bar alone when the choice
// cannot be read.
void applyTitleBarTheme(HWND window);

// True for the message Windows sends when the user changes the colour settings, after which the
// theme is applied again.
bool isColourisationChange(UINT message);
