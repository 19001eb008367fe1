#pragma once

#include <QtGlobal>

#include <optional>

// Resident memory (the working set on Windows) of this process in bytes.
std::optional<qint64> residentMemoryBytes();
