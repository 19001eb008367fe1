/*
 * Native is empty but complete, so unique_ptr can delete it.
 */
#include "platform_host.h"

struct PlatformHost::Native {};

PlatformHost::PlatformHost() = default;
PlatformHost::~PlatformHost() = default;

void PlatformHost::windowCreated(QWidget&) {}
