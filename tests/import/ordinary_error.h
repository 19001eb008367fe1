#pragma once

#include <functional>

// True when the call fails with an error that is not an ImportException: a failure the importers
// do not anticipate, which the library hands on to the crash reporter.
bool raisesOrdinaryError(const std::function<void()>& call);
