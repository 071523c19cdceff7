#pragma once
// The numbered 3D volumes of one subject folder, grouped into series by their names read together.
//
// A volume's number is the part of its name that counts the volumes, wherever it stands: "swr_017.nii"
// is volume 17 of "swr_*"; SPM's import names "fMQ0123-0005-00017-000017-01.nii" count the volumes
// twice (the acquisition and the image number rise together) and share the patient id, the series
// number and the echo number, so they are volumes of "fMQ0123-0005-*-*-01.nii". Which digits count is
// decided over the folder's names, not name by name:
//   * A name is read as text and digit runs (ReadVolumeName). A digit run may count volumes only where
//     it ends the name or a '-', '_' or '.' follows it; one inside a word is part of the name ("c1rwT1":
//     the 1 before "rw"), so the segments c1rwT1, c2rwT1 and c3rwT1 are three names, no series.
//   * Names of the same text (the same "shape") may be one series. A digit run whose value is the same
//     in every name belongs to the series' name; of the runs that vary, the one of most distinct values
//     counts the volumes (of equal ones, the later). Another run that rises strictly with it orders the
//     volumes with it (SPM's acquisition number); one that does not (two echoes, -01 and -02, of each
//     image) splits the names into series by its value. Of several that do not, the one of fewest values
//     splits first, and each part is read again: two echoes counted across one image numbering (echo 1
//     on odd, echo 2 on even image numbers) are two series, the acquisition rising with each.
//   * Values count, not paddings: "swr_5" and "swr_005" are two volumes of one number.
//   * A name without a digit run that may count ("rest.nii", "WBA.nii", a 4D series) is never a volume
//     of a numbered series: it is a group of its own.
// A folder often holds more than one series: the volumes split from a series beside the series itself,
// after Detrend its outputs ("D" in front of each input's name) beside the inputs. Which of them is the
// subject's one series is core/SubjectSeries.h's to say.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A file name read as runs of text and of digits that may count volumes: text[0] digits[0] text[1] ...
// digits[n-1] text[n], then the image ending. A digit run within a word, or longer than 18 digits, is text.
struct VolumeName {
    std::vector<std::string> texts;   // one more than digits; the text runs, possibly empty
    std::vector<std::string> digits;  // the digit runs that may count volumes, as written
    std::string ending;               // ".nii", ".hdr", ".img", ".nii.gz" ...
};
VolumeName ReadVolumeName(const std::string& fileName);

struct NumberedSeries {
    // The series' name around the numbers that count its volumes: {"swr_", ""} for "swr_*",
    // {"fMQ0123-0005-", "-", "-01"} for "fMQ0123-0005-*-*-01"; a name without number whole ({"rest"}).
    std::vector<std::string> namingParts;
    std::vector<std::filesystem::path> volumes;  // in number order
    std::vector<int64_t> numbers;                // the volumes' numbers, ascending; -1 for a name without number
    // The other numbers that rise with them, each a number per volume (SPM's acquisition and image numbers):
    // a step by its common step in any of them is no gap.
    std::vector<std::vector<int64_t>> risingAlong;

    // The parts joined by '*': "swr_*", "fMQ0123-0005-*-*-01", "rest".
    std::string Naming() const;
    bool Numbered() const { return !numbers.empty() && numbers.front() >= 0; }
};

// The volumes grouped into series as the header says, each in number order; the groups in the order
// of their namings. The two files of a ".hdr"/".img" pair count as one volume (the first listed).
std::vector<NumberedSeries> GroupVolumesIntoSeries(const std::vector<std::filesystem::path>& volumes);

// "swr_*" for a naming whose number ends it; one whose number does not end it with the ending its volumes
// share: "swrfMQ0123-0005-*-*-01.nii", "s_*_01.nii".
std::string SeriesNaming(const NumberedSeries& series);

// "swr_* (230 volumes)", or the file's name for a group of one volume ("W4D02.nii").
std::string DescribeSeries(const NumberedSeries& series);
