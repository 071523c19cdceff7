#pragma once
// The per-area files the voxel-network rows read: written once into a folder of the benchmark data
// by testdata/network/make_area_networks.py (seed 52) from the prepared data root's 3 mm Brodmann
// atlas, then read by our side and by the peer.

#include "core/StructuralConnectivityFiles.h"

#include <filesystem>

// Writes `records` records of Brodmann area `area` into `folder` unless the area's `marker` file is
// there already. False, after saying why on standard error, when the files cannot be had.
bool EnsureAreaFiles(const std::filesystem::path& folder, int area, int records, AreaFile marker);
