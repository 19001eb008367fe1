#pragma once

#include <vector>

// CPU time of the calling thread in milliseconds. The machine is shared, so wall time would
// also count waiting for a core.
double threadCpuMs();

// The value at fraction p (0 … 1) of the sorted values, nearest rank; 0 for none.
double percentile(std::vector<double> values, double p);
