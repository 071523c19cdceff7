#pragma once
// The numbered 3D volumes of one subject folder, grouped into series by the stem of their names,
// and the one series a 3D-to-4D batch stacks.
//
// A volume's name is its stem, its number and its extension: "DW4D02_0017.nii" is stem "DW4D02_",
// number 17. A series is built from the volumes of one stem only, numbered without gap or repeat.
// A folder often holds more than one stem: the volumes split from a series beside the series
// itself ("W4D02_0001.nii" ... beside "W4D02.nii"), and after Detrend its outputs, which carry a
// "D" in front of each input's name, beside the inputs. The stem stacked is the one with the most
// volumes; among stems of as many volumes, the detrended one ("D" + another stem of that size), as
// the 3D-to-4D batch joins the detrended volumes into the "DetrendCoved4D" series. Any other tie is
// refused, as is a stem whose count does not match its numbering.
//
// Two numbered series of different stems (more than one volume each) are no one series of a subject:
// the volumes renamed (swr_* to swrf_*) beside an earlier run's outputs of the old names (Dswr_*,
// CDswr_*). Every batch that reads a subject's series of volumes refuses such a folder, naming both
// (MoreThanOneSeriesProblem); only the detrended volumes beside the volumes they were made of
// ("D" + the other stem) are stacked as above.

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

// Why the groups are no one series: empty when at most one stem numbers more than one volume; else
// "the folder holds 2 numbered series of different names, Dswr_* (16 volumes) and swrf_* (16 volumes),
// where one series of the subject was expected: move ... out of the folder, then run again".
std::string MoreThanOneSeriesProblem(const std::vector<NumberedSeries>& groups);

struct SeriesChoice {
    bool chosen = false;
    std::filesystem::path firstVolume;     // the first volume of the series taken, or of the first of
                                           // two series refused; empty when there is none
    NumberedSeries series;                 // the series to stack, when chosen
    std::vector<NumberedSeries> leftOut;   // the other stems of the folder
    std::string refusal;                   // why nothing is stacked, when not chosen
};

// The one series to stack from a folder's volumes, as the header says.
SeriesChoice ChooseSeriesToStack(const std::vector<std::filesystem::path>& volumes);

// "W4D02_* (230 volumes)", or the file's name for a stem of one volume ("W4D02.nii").
std::string DescribeSeries(const NumberedSeries& series);
