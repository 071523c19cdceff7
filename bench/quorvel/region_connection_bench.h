#pragma once
// The region connection views' rows of quorvel_network_bench (region_connection_bench.cpp).

#include <string>

// Runs the row `mode` names and returns the program's exit status, or -1 when the mode is none of
// these rows: bae-sup, bae-highx, bae-r255, cast-bae-sup, cast-bae-highx.
int RunRegionConnectionBench(const std::string& mode, int repeats);
