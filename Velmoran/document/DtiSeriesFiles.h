#pragma once
// The files of a diffusion series folder and what they hold: the b-value file (name ending "bval"
// or "bvals"), the b-vector file ("bvec" or "bvecs") and the volumes "<name>_<k>.hdr" numbered from
// 1 (k read from the file name, never from the folder's path), with their ".img" beside them.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

struct DtiSeriesFiles {
    std::filesystem::path bvalFile;                // empty when the folder has none
    std::filesystem::path bvecFile;                // empty when the folder has none
    std::vector<std::filesystem::path> volumes;    // volume k at index k - 1
};

// Orders a folder's files (as listed, any order). False with a message for the person when a volume
// number is below 1, repeated or missing (a gap), a ".hdr" file carries no "_<number>" at the end of
// its name, or there is no volume at all.
bool OrderDTIFiles(const std::vector<std::filesystem::path>& files, DtiSeriesFiles& series, std::string& problem);

struct DtiGradients {
    std::vector<float> bValues;     // one per volume, in volume order
    std::vector<float> directions;  // x, y, z per volume; NaN (the b0 volumes' "nan") read as 0
    int nB0 = 0;                    // volumes with b <= 50 (unweighted)
    int nB1000 = 0;                 // every other volume (weighted)
};

// Reads the b-values: numbers in any form ("1000", "9.92e+02") separated by white space. Each value
// up to 50 counts as unweighted, any other as weighted; the value 100 ends the reading, and at most
// 230 values are read. False with a message when the file cannot be opened ("Opening file *.BVAL
// failed") or holds something that is not a number.
bool ReadBValues(const std::filesystem::path& file, DtiGradients& gradients, std::string& problem);

// Reads the b-vectors of the values read: 3 lines of n numbers (all x, all y, all z) or n lines of 3
// numbers. False with a message when the file cannot be opened ("Opening file *.BVEC failed") or
// holds another count or layout. With 3 b-values both layouts fit; the 3 lines are then read as runs.
bool ReadBVectors(const std::filesystem::path& file, DtiGradients& gradients, std::string& problem);
