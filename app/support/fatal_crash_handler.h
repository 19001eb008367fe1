#pragma once

// The platform part of fatal_crash: the handler itself and what it reads.

#include "fatal_crash.h"

namespace fatal_crash::handler {

// Installs the platform's handler once.
void install();

// The prepared pieces; stable from install() on.
const QByteArray& logsFolder();
const LogFrame& frame();
// The newest context section; the previous one stays readable while a new one is prepared.
const QByteArray& context();

} // namespace fatal_crash::handler
