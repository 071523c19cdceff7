#pragma once
// The one rule every batch asks for a subject's series: from the images of a subject folder that the
// batch reads, exactly one series, one volume per number, and nothing else.
//
// A series is the volumes of one name stem, numbered ("swr_001.nii" ... "swr_230.nii", or unpadded
// "swr_1.nii" ... "swr_230.nii"; NumberedSeries.h splits the names). What the rule decides:
//   * An image of a name stem no other image shares (a realignment's mean image "meanswr_001.nii", a
//     copy "swr_copy_001.nii", a reference "WBA.nii", a segment "c2rwT1.nii", a 4D series beside its
//     split volumes) is no time point of the series: it is left out, and the batch names it in its
//     closing message. Only when the folder holds no series of two or more volumes is its one numbered
//     image a series of one volume; images none of which is numbered ("rest.nii", a 4D series) are
//     refused, naming them.
//   * Two series of different stems are refused, naming each and the single images left beside them
//     (the volumes renamed swr_* to swrf_* beside an earlier run's outputs of the old names; rest_*,
//     arest_* and swarest_* of every preprocessing stage lying together). Only 3D to 4D takes the
//     detrended volumes beside the volumes they were made of ("D" + the other stem, the same numbers):
//     it stacks the detrended ones.
//   * Two volumes of one number are refused, naming both: two paddings side by side ("swr_5.nii" beside
//     "swr_005.nii"), or a ".nii" beside a ".hdr" of the same name. The only two files of one volume are
//     a ".hdr" and its ".img"; an ".img" without its ".hdr" is a volume that cannot be read, and refused.
//   * A numbering with a gap is refused: the series would miss a time point (a volume deleted or not
//     yet copied). Numbers need not start at 1 (dummy scans dropped from the front).

#include "core/NumberedSeries.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// Which file of a ".hdr"/".img" pair stands for the volume in the series taken.
enum class PairListedBy { Header, Image };

// Whether the detrended volumes beside the volumes they were made of are one series (3D to 4D) or two.
enum class DetrendedBesideInput { TwoSeries, StackDetrended };

struct SubjectSeries {
    NumberedSeries series;                // the volumes taken, in number order
    std::vector<NumberedSeries> leftOut;  // the folder's other images, no time point of it, by stem
    std::string refusal;                  // why the folder holds no one series; empty when it does

    bool Taken() const { return refusal.empty() && !series.volumes.empty(); }
};

struct SeriesRule {
    PairListedBy pairListedBy = PairListedBy::Header;
    DetrendedBesideInput detrended = DetrendedBesideInput::TwoSeries;
};

// The subject's series among `images` (the image files of one folder the batch reads, in any order;
// both files of a pair included), as the header says. No image gives neither series nor refusal.
SubjectSeries TakeSubjectSeries(const std::vector<std::filesystem::path>& images, SeriesRule rule = {});

// What a run left out, subject by subject, for its closing message; added to by the threads that
// read subjects.
class LeftOutImagesNote {
public:
    // Notes the images `taken` left out beside the series of `subject`, if any.
    void Add(const std::string& subject, const SubjectSeries& taken);
    // "Left out, as no time point of the subject's series: Sub01: meanswr_001.nii (beside swr_* (24
    // volumes)); Sub02: ..."; empty when nothing was left out.
    std::string Text() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_notes;
};
