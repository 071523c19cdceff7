#pragma once
// FolderMergeBatches: two commands that work on the files of one chosen folder, run in the batch
// frame (BatchJob) on a worker with the progress window.
//
// 32809 joins every file of the folder, in the order of the number their names carry, into one raw
// file "FileZScores.dat" in that folder: the plain concatenation, no header, separator or padding.
// The number is made of all decimal digits of the name without its four-character extension (no
// digits: 0), compared by value however long it is. The output is never one of its own inputs, so
// merging the same folder again gives the same bytes; it is written whole under a temporary name
// and renamed, so a failed merge keeps an earlier "FileZScores.dat" and says why instead of the
// completion text.
//
// 32827 rewrites the volumes of the folder as "Wr" + three-digit position + ".nii" beside them, in the
// order of the three characters ten to eight places from the end of the name (s_002_01.nii -> 2,
// so it becomes Wr002.nii when 001 is the only smaller one). Of files with the same number in a row
// (a .hdr/.img pair) only the first is rewritten. A name too short for those three characters, or
// without three digits there (the command's own Wr001.nii on a second run), is skipped and named.

#include "batch/BatchCommandJobs.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

// The digits of a file name without its four-character extension, leading zeros dropped ("" for
// none, the number 0): the merge's key as text, so no length overflows.
std::string MergeKeyOf(const std::string& fileName);
// Whether key a is smaller than key b as numbers.
bool MergeKeyLess(const std::string& a, const std::string& b);
// The files of `folder` that 32809 joins, in merge order ("FileZScores.dat" and its temporaries
// excluded).
std::vector<std::filesystem::path> MergeOrder(const std::filesystem::path& folder);
// Joins the files into `folder`/"FileZScores.dat"; false with why in `error` (nothing written).
bool MergeFolderFiles(const std::filesystem::path& folder, std::string& error);

// The renumbering key of a file name: the three characters ten to eight places from its end as a
// number, or nothing when the name is too short or they are not three digits.
std::optional<int32_t> RenumberKeyOf(const std::string& fileName);

BatchCaptions MergeFilesCaptions();
BatchWork MergeFilesWork();
BatchCaptions RenumberVolumesCaptions();
BatchWork RenumberVolumesWork();

class FolderMergeCommands : public QObject {
    Q_OBJECT
public:
    FolderMergeCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    BatchCommandJobs m_jobs;
};
