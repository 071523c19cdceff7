#pragma once
// The zoomed network and six-area views' rows of quorvel_network_bench (zoomed_network_bench.cpp).

#include <string>

// Runs the row `mode` names and returns the program's exit status, or -1 when the mode is none of
// these rows: zoom-warm, zoom-onepass, six-area.
int RunZoomedNetworkBench(const std::string& mode, int repeats);
