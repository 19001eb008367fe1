#include "win32_console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// Points a standard stream at the new console; when that fails, the descriptor is made a copy of
// standard output so that writes still land somewhere visible.
void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

} // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!IsDebuggerPresent() || !AllocConsole())
        return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    // The C++ streams were bound to the old descriptors before the console existed.
    std::ios::sync_with_stdio();
}
