#pragma once
// The one rule every batch asks for a subject's series: from the images of a subject folder that the
// batch reads, exactly one series, one volume per number, and nothing else.
//
// A series is the volumes of one naming, numbered ("swr_001.nii" ... "swr_230.nii", unpadded "swr_1.nii"
// ... "swr_230.nii", SPM's "swrfMQ0123-0005-00001-000001-01.nii" ...; NumberedSeries.h reads the names
// and says which part of them counts the volumes). What the rule decides:
//   * An image of a naming no other image shares (a realignment's mean image "meanswr_001.nii", a
//     copy "swr_copy_001.nii", a reference "WBA.nii", a segment "c2rwT1.nii", a 4D series beside its
//     split volumes) is no time point of the series: it is left out, and the batch names it in its
//     closing message. An image whose name carries no number ("rest.nii" beside "rest0000.nii" ...) is
//     never a time point, and hides no gap. Only when the folder holds no series of two or more volumes
//     is its one numbered image a series of one volume; images none of which is numbered are refused,
//     naming them, and so are single images only, saying how a series is named.
//   * Two series of different namings are refused, naming each and the single images left beside them
//     (the volumes renamed swr_* to swrf_* beside an earlier run's outputs of the old names; rest_*,
//     arest_* and swarest_* of every preprocessing stage lying together; two echoes of one run). Only
//     3D to 4D takes the detrended volumes beside the volumes they were made of ("D" + the other
//     naming, the same numbers): it stacks the detrended ones.
//   * Two volumes of one number are refused, naming both: two paddings side by side ("swr_5.nii" beside
//     "swr_005.nii"), or a ".nii" beside a ".hdr" of the same name. The only two files of one volume are
//     a ".hdr" and its ".img"; an ".img" without its ".hdr" is a volume that cannot be read, and refused.
//   * A numbering with a gap is refused: the series would miss a time point (a volume deleted or not
//     yet copied). Numbers need not start at 1 (dummy scans dropped from the front), nor count by one: a
//     number counts the volumes by its common step (image numbers that count every slice: 1, 37, 73 ..
//     for 36 slices), and a gap is a step other than that one, which names the volumes missing in it.
//     Where two numbers rise together, a step by its common step in either is no gap.
//   * A refusal names the first few images or series and how many more; the closing note of what was
//     left out names each.

#include "core/NumberedSeries.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// Which file of a ".hdr"/".img" pair stands for the volume in the series taken.
enum class PairListedBy { Header, Image };

// Whether the detrended volumes beside the volumes they were made of are one series (3D to 4D) or two.
enum class DetrendedBesideInput { TwoSeries, StackDetrended };

// What the rule made of a folder: a series taken, a refusal, or nothing (no image the batch reads).
enum class SeriesOutcome { Taken, Refused, Nothing };

struct SubjectSeries {
    NumberedSeries series;                // the volumes taken, in number order
    std::vector<NumberedSeries> leftOut;  // the folder's other images, no time point of it, by naming
    std::string refusal;                  // why the folder holds no one series; empty when it does

    SeriesOutcome Outcome() const {
        if (!refusal.empty()) return SeriesOutcome::Refused;
        return series.volumes.empty() ? SeriesOutcome::Nothing : SeriesOutcome::Taken;
    }
    bool Taken() const { return Outcome() == SeriesOutcome::Taken; }
    // Why a batch has no series of the subject to read: the refusal, or `nothing` when the folder held
    // no image; empty when a series is taken.
    std::string WhyNoSeries(const std::string& nothing) const {
        return Outcome() == SeriesOutcome::Refused ? refusal : Outcome() == SeriesOutcome::Nothing ? nothing : "";
    }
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
