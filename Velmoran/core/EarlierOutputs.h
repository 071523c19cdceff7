#pragma once
// What an earlier run of a batch wrote for a subject under numbers this run does not write again,
// and its removal once this run's outputs are in place.
//
// A batch numbers a subject's outputs by a rule of its own, an OutputNumbering: 3D to 4D names the
// series "W4D0" + the subject's place ("W4D01.nii", "W4D012.nii"), Transform to NewData "Wr" + the
// volume's number in three digits at least ("Wr007.nii", "Wr1000.nii"), Detrend and Cov Out "D" or
// "C" + the name of each volume read ("Dswr_007.nii", "DswrfMQ0123-0005-00007-000007-01.nii"). Run
// again, a batch may number the subject's set otherwise (the subject's place changed, volumes were
// taken out, the volumes were made again in the other format); a file of the earlier set that the
// new one does not replace would be read beside it as a second series or as more volumes.
//
// RemoveEarlierOutputs removes, from the folders of the files a subject's step wrote, a file only
// when all of these hold:
//   * its name is one the batch's numbering gives: "W4D1.nii", "W4D002.nii" and "W4D001.nii" are
//     never 3D to 4D's, nor "Wr1.nii" NewData's;
//   * it is a regular file: a symbolic link, a folder or a named pipe stays, unnamed (the person's);
//   * this user may write it, and its mode lets someone write it: a read-only file stays, as every
//     write of the program leaves one, also for the superuser, who could write it;
//   * it is none of the files the step wrote or read, judged by device and inode however its path
//     is spelt (a hard link to a volume read, a volume reached through a link);
//   * the folder lies in none of the fixed folders whose record, the run was told, named no earlier
//     run when it took them (EarlierRunFolders::noEarlierRun): there, as in FunNetwork's subject
//     folders on its first run, no run of the program wrote anything, and every file is the person's.
// Each file removed is named; one of the numbering that stays because it is read-only or this user
// may not write it is named with why, and so is one that could not be removed, with the system's
// reason: beside the new outputs, a later batch would read it as one of them, so the run is not done.
// Each is named as what is known of it, a file of the batch's numbering, wherever it lies: for most
// batches no record says which files a run wrote, and one the person put in a subject folder a run
// made (a W4D05.nii copied into DetrendCoved4D/Sub01) is not what an earlier run wrote. Cov Out keeps
// such a record (core/CovOutRecord.h): its residuals of volumes since renamed go by it, never a file
// of another name it did not write ("CDsmine_001.nii").

#include "core/fixedfolders/EarlierRunFolders.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The names a batch gives a subject's numbered outputs: stem, number, ending ("W4D0", 12, ".nii"); a
// name numbered in more than one place has the text between its numbers and after the last
// ("DswrfMQ0123-0005-", 7, "-", 7, "-01", ".nii").
struct OutputNumbering {
    OutputNumbering(std::string stem, std::vector<std::string> endings, int width, int64_t lowest,
                    std::vector<std::string> between = {}, std::string tail = {})
        : stem(std::move(stem)), endings(std::move(endings)), width(width), lowest(lowest),
          between(std::move(between)), tail(std::move(tail)) {}

    std::string stem;
    std::vector<std::string> endings;  // ".nii", ".hdr" (which brings its ".img")
    // Each number is written with at least this many digits, zeros in front ("%03d": "007", "1000");
    // 0: under any padding ("7", "07", "007").
    int width = 1;
    int64_t lowest = 0;  // no number below it is written (3D to 4D counts places from 1)
    std::vector<std::string> between;  // the text after each number that another number follows
    std::string tail;                  // the text after the last number, before the ending

    // Whether `fileName` is a name this numbering gives.
    bool Names(const std::string& fileName) const;
};

// The numberings of a batch that writes each volume it reads under the volume's own name with
// `prefix` in front (Detrend "D", Cov Out "C"): per series of `volumes` (NumberedSeries.h), the prefix
// and the series' name with the numbers that count its volumes under any padding ("CDswr_5",
// "CDswr_005", "CDswr_0005" beside a run of "Dswr_5" ...), and in either format, ".nii" or a
// ".hdr" with its ".img": a series numbered again ("swr_005" ... renamed "swr_5" ...), or made again
// in the other format, leaves the earlier run's outputs under the earlier names, which would be read
// beside this run's as more volumes or a second series. A volume without a number gives none: its
// output keeps one name, written again by every run.
std::vector<OutputNumbering> PrefixedNumberings(const std::string& prefix,
                                                const std::vector<std::filesystem::path>& volumes);

// What one removal did: the files removed, each file that could not be, with the system's reason, and
// each left on purpose, with why ("it is read-only").
struct EarlierOutputsRemoval {
    std::vector<std::filesystem::path> removed;
    std::vector<std::pair<std::filesystem::path, std::string>> left;
    std::vector<std::pair<std::filesystem::path, std::string>> kept;
};

// Removes the earlier outputs beside `written` as the header says; the files of `read` (and the
// ".img" of a ".hdr" among them) are never touched, nor anything in `earlierRuns.noEarlierRun`.
// `recorded`: files a record of the batch's own says an earlier run wrote there (Cov Out's,
// core/CovOutRecord.h), which go by the same rules as those of a numbering whatever names the record
// gives them, each by that name alone: another name of the same file, a hard link a person made beside
// a recorded file ("ln CDswr_001.nii mycopy.nii"), is no file the record states, and stays.
EarlierOutputsRemoval RemoveEarlierOutputs(const std::vector<OutputNumbering>& numberings,
                                           const std::vector<std::filesystem::path>& written,
                                           const std::vector<std::filesystem::path>& read,
                                           const EarlierRunFolders& earlierRuns,
                                           const std::vector<std::filesystem::path>& recorded = {});

// What a run's removals did, subject after subject, for its closing message; added to by the
// threads that write subjects.
class EarlierOutputsNote {
public:
    void Add(const EarlierOutputsRemoval& removal);
    // One line per folder files were removed from, then one per file that stays, kept or not
    // removed ("" when there is none).
    std::string Text() const;
    // A file of the numbering that stays beside the new outputs: the run is not done.
    bool AnyLeft() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_removed;
    std::vector<std::pair<std::filesystem::path, std::string>> m_left;
    std::vector<std::pair<std::filesystem::path, std::string>> m_kept;
};
