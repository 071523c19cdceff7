#pragma once
// The size and type every volume of one series shares, and the volumes that do not share it. A folder
// read as a series may hold a stray file (a segment copied in beside the volumes): the odd one out is
// the volume whose grid most of the others do not share, wherever it sorts.

#include <filesystem>
#include <string>
#include <vector>

struct nifti_image;

struct VolumeGrid {
    int nx = 0, ny = 0, nz = 0, datatype = 0;
    VolumeGrid() = default;
    explicit VolumeGrid(const nifti_image& image);
    bool operator==(const VolumeGrid& other) const {
        return nx == other.nx && ny == other.ny && nz == other.nz && datatype == other.datatype;
    }
    bool operator!=(const VolumeGrid& other) const { return !(*this == other); }
    bool SameSize(const VolumeGrid& other) const { return nx == other.nx && ny == other.ny && nz == other.nz; }
    // "61x73x61 int16"
    std::string Text() const;
    // "61x73x61"
    std::string SizeText() const;
};

// Empty when every volume has one grid; else names the volumes off the grid most of them share and
// says how each differs ("c2rwT1.nii differs from the other volumes in size or type: it is 121x145x121
// float32, the other 24 are 61x73x61 int16").
// `files` and `grids` run in parallel.
std::string VolumesOffTheSeriesGrid(const std::vector<std::filesystem::path>& files,
                                    const std::vector<VolumeGrid>& grids);

// The same for a series whose volumes may differ in type, each read as numbers of its own (the
// regressions): only the size counts ("Dswr_005.nii differs from the other volumes in size: it is
// 12x9x8, the other 19 are 10x9x8").
std::string VolumesOffTheSeriesSize(const std::vector<std::filesystem::path>& files,
                                    const std::vector<VolumeGrid>& grids);
