#pragma once
// The numbered 3D volumes of one subject folder, grouped into series by the stem of their names.
//
// A volume's name is its stem, its number and its extension: "DW4D02_0017.nii" is stem "DW4D02_",
// number 17. A folder often holds more than one stem: the volumes split from a series beside the
// series itself ("W4D02_0001.nii" ... beside "W4D02.nii"), and after Detrend its outputs, which carry
// a "D" in front of each input's name, beside the inputs. Which of them is the subject's one series
// is core/SubjectSeries.h's to say.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct NumberedSeries {
    std::string stem;
    std::vector<std::filesystem::path> volumes;  // in number order
    std::vector<int64_t> numbers;                // the volumes' numbers, ascending
};

// Splits a file name into stem and number ("W4D02_0017.nii.gz" -> "W4D02_", 17). A name without
// digits before its extension has number -1.
void SplitVolumeName(const std::string& fileName, std::string& stem, int64_t& number);

// The volumes grouped by stem, each group in number order; the groups in stem order. The two files
// of a ".hdr"/".img" pair count as one volume (the first listed).
std::vector<NumberedSeries> GroupVolumesByStem(const std::vector<std::filesystem::path>& volumes);

// "W4D02_* (230 volumes)", or the file's name for a stem of one volume ("W4D02.nii").
std::string DescribeSeries(const NumberedSeries& series);
