#pragma once

#include <QCoroTask>

#include <optional>

// System-wide CPU load in percent, or none when no source answers. Never fails.
QCoro::Task<std::optional<double>> systemCpuPercent();
