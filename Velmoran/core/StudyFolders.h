#pragma once
// A study folder holds one folder per subject; each subject folder holds the subject's images under
// fixed name prefixes or a series of numbered volumes. These scanners turn such folders into tables.
//
// Folders are listed in the order their names read (common/folder_listing: ListFolderAsRead), subject
// folders and a subject's files alike, so a subject's volumes come in the order of their numbers,
// padded or not (swr_1 .. swr_16 as swr_001 .. swr_016, swr_999 before swr_1000), never in the order
// the file system returns. Tables grow with what they find and keep paths of any length. Each call
// returns a fresh table, so a slot that nothing in this folder matched is empty, never a leftover of
// an earlier folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One subject folder: its full path.
struct FOLDERINFOPAR {
    std::filesystem::path folderPath;
};

// One entry of a file table: six path slots (an empty path is an unused slot) and the number taken
// from the file name by the scanners that sort. Slot 2 holds listed files; the other slots hold
// single named files at fixed entries.
struct FILEINFOPAR {
    std::filesystem::path slotPath[6];
    int32_t nNumber = 0;
};

// The slots of an entry by what the scanners put in them.
namespace file_slot {
constexpr int kAalLabels = 0;       // FindSubjectImages: the warped AAL labels
constexpr int kSingleFile = 1;      // a scanner's one named file: labels, mask, reference, atlas, parameters
constexpr int kListed = 2;          // the listed files, one per entry; also a series or segment at a fixed entry
constexpr int kFirstSegment = 3;    // ListFilesByPrefixes, ListFilesByShortPrefixes: the two segments
constexpr int kSecondSegment = 4;
constexpr int kMotion = 5;          // ... and the motion parameters
}  // namespace file_slot

// The fixed entries of the scanners that name their files.
namespace file_entry {
constexpr size_t kSubjectImages = 0;   // FindSubjectImages: its one entry
constexpr size_t kSeries = 1;          // FindSeriesImage, ScanW4DSeries: the 4D series
constexpr size_t kBrodmannAtlas = 0;   // ListFolderVolumes: the atlas images
constexpr size_t kAalAtlas = 1;
constexpr size_t kWarpedAalAtlas = 2;
constexpr size_t kSingleFiles = 0;             // the prefix, series and normalisation scanners' single files
constexpr size_t kNormalisationReference = 1;  // ListNormalisationFiles: the reference image
constexpr size_t kTissueMap = 1;               // ScanGrayMatterFiles, ScanWhiteMatterFiles: the map measured
constexpr size_t kGreyMatterAalAtlas = 4;      // ScanGrayMatterFiles: the AAL atlas
}  // namespace file_entry

// The files of a subject folder that one name rule matched where a reader takes one file by it: the
// rule as a message says it ("begin with rp") and the files, in the order the names read.
struct NameRuleMatches {
    std::string rule;
    std::vector<std::filesystem::path> files;
};

// Why a subject is refused for the single named files a reader takes by `rules`: every rule that
// matched more than one file (a ".hdr" and its ".img" are one file, named by the first met), each
// file named, and what to do: "2 files begin with rp (rp_aswr.txt and rp_aswr_old.txt), where one
// such file is read: ...". Empty when each rule matched one file or none. No file is ever taken of
// several: which is the subject's (an earlier run's, a copy, an editor's backup "rp_aswr.txt~", a
// segment of another space beside the normalised one) no name tells.
std::string SeveralFilesRefusal(const std::vector<NameRuleMatches>& rules);

// A scanner's table with its count: the entries filled, or for FindSubjectImages the number of
// matching files met. Fixed slots may lie in entries at and beyond the count.
struct FileTable {
    std::vector<FILEINFOPAR> entries;
    int count = 0;
    // FindSubjectImages, FindSeriesImage, ScanW4DSeries: every file whose name begins "W4D", in the
    // order the names read. The series slot holds the last of them; a reader refuses more than one
    // series among them (MoreThanOneFourDSeries).
    std::vector<std::filesystem::path> fourDSeriesFiles;

    // The scanners of a subject's volumes (ListFolderVolumes, ListSeriesFiles, ListNormalisationFiles,
    // ListFilesByPrefixes, ListFilesByShortPrefixes, ListPrefixedImages): the files their rule takes
    // for volumes that are images no batch reads as a time point (core/VolumeFileNames.h:
    // rest_005.NII, rest_005.nii.gz), in the order the names read, whether or not their rule also
    // lists them.
    std::vector<std::filesystem::path> notTimePoints;
    // The same scanners and ScanA2Files: every image file their rule takes for a volume of the series,
    // both files of a ".hdr"/".img" pair and a volume whose number repeats an earlier one's, in the
    // order the names read. A batch takes its series from these (core/SubjectSeries.h: one naming, one
    // volume per number, single images left out), not from the listed slots, which keep one file per
    // number as the scanners have always listed them.
    std::vector<std::filesystem::path> seriesImages;
    // Every fixed slot of a single named file a scanner filled (the series slots of the "W4D" scanners
    // aside: fourDSeriesFiles), with every file its rule matched. The slot holds the last of them; a
    // reader of the slot refuses the subject when there are more (SeveralFilesProblem).
    struct SingleFileSlot {
        size_t entry;
        int slot;
        NameRuleMatches matched;
    };
    std::vector<SingleFileSlot> singleFileSlots;

    // FindSubjectImages, FindSeriesImage, ScanW4DSeries: why the folder holds no one 4D series, as the
    // free function below says it; empty when it holds one or none.
    std::string MoreThanOneFourDSeries() const;
    // The scanners of a subject's volumes: why `batch` refuses the folder's volumes for holding images
    // it cannot read as time points (NotTimePointsProblem); empty when every volume is one.
    std::string NotTimePointsProblem(const std::string& batch) const;
    // Why a reader of the single named files `read` (the paths it took from this table's accessors;
    // empty ones pass) refuses the subject: SeveralFilesRefusal of their slots. Empty when each slot
    // matched one file.
    std::string SeveralFilesProblem(const std::vector<std::filesystem::path>& read) const;

    // The path in `slot` of `entry`; empty when the table has no such entry.
    std::filesystem::path PathAt(size_t entry, int slot) const;
    // The i-th listed file.
    std::filesystem::path ListedFile(size_t i) const { return PathAt(i, file_slot::kListed); }
    // FindSeriesImage, ScanW4DSeries: the subject's 4D series.
    std::filesystem::path SeriesImage() const { return PathAt(file_entry::kSeries, file_slot::kListed); }
    // FindSubjectImages: the subject's AAL labels, Brodmann labels and 4D series.
    std::filesystem::path SubjectAalLabels() const { return PathAt(file_entry::kSubjectImages, file_slot::kAalLabels); }
    std::filesystem::path SubjectBrodmannLabels() const {
        return PathAt(file_entry::kSubjectImages, file_slot::kSingleFile);
    }
    std::filesystem::path SubjectFourDSeries() const {
        return PathAt(file_entry::kSubjectImages, file_slot::kListed);
    }
    // ListFolderVolumes: the Brodmann ("WBA"), AAL ("aal") and warped AAL ("WAA") atlas images. The
    // Brodmann atlas also of ScanCovariateSegments, ScanGrayMatterFiles and ScanWhiteMatterFiles.
    std::filesystem::path BrodmannAtlas() const { return PathAt(file_entry::kBrodmannAtlas, file_slot::kSingleFile); }
    std::filesystem::path AalAtlas() const { return PathAt(file_entry::kAalAtlas, file_slot::kSingleFile); }
    std::filesystem::path WarpedAalAtlas() const { return PathAt(file_entry::kWarpedAalAtlas, file_slot::kSingleFile); }
    // ListFilesByPrefixes, ListPrefixedImages: the mask. ListFilesByPrefixes, ListFilesByShortPrefixes: the
    // two segments and the motion parameters.
    std::filesystem::path MaskImage() const { return PathAt(file_entry::kSingleFiles, file_slot::kSingleFile); }
    std::filesystem::path FirstSegment() const { return PathAt(file_entry::kSingleFiles, file_slot::kFirstSegment); }
    std::filesystem::path SecondSegment() const { return PathAt(file_entry::kSingleFiles, file_slot::kSecondSegment); }
    std::filesystem::path MotionFile() const { return PathAt(file_entry::kSingleFiles, file_slot::kMotion); }
    // ListSeriesFiles: the reference header ("..._01.hdr").
    std::filesystem::path ReferenceHeader() const { return PathAt(file_entry::kSingleFiles, file_slot::kSingleFile); }
    // ListNormalisationFiles: the parameter file ("..._sn.mat") and the reference image ("rrW...").
    std::filesystem::path NormalisationParameters() const {
        return PathAt(file_entry::kSingleFiles, file_slot::kSingleFile);
    }
    std::filesystem::path NormalisationReference() const {
        return PathAt(file_entry::kNormalisationReference, file_slot::kSingleFile);
    }
    // ScanCovariateSegments, ScanGrayMatterFiles: segment n (1 grey matter, 2 white matter, 3 CSF).
    std::filesystem::path Segment(size_t n) const { return PathAt(n, file_slot::kListed); }
    // ScanGrayMatterFiles, ScanWhiteMatterFiles: the tissue map measured ("c1w...", "c2w...").
    std::filesystem::path TissueMap() const { return PathAt(file_entry::kTissueMap, file_slot::kListed); }
    // ScanGrayMatterFiles: the AAL atlas ("WAA...").
    std::filesystem::path GreyMatterAalAtlas() const {
        return PathAt(file_entry::kGreyMatterAalAtlas, file_slot::kSingleFile);
    }
};

// Reads a decimal number as the C library's atoi does: leading blanks, an optional sign, then
// digits up to the first non-digit; no digits give 0. Saturates at the int32 range.
int32_t ReadLeadingNumber(const std::string& text);

// The subject folders of `studyFolder`: its subfolders but the take-out's own (IsTakeOutFolder), in
// the order their own names read (velmoran_common/name_order.h): left to right, case folded, a run
// of digits against a run of digits by its value (leading zeros add nothing), then by the bytes of
// the names, the order of a subject's volumes too. So Sub2 comes before Sub10, S1..S12 and
// 001..012 run by value, HC01..HC03 before PT01..PT03, control_2 before control_10 before
// patient_1. The order is total: the same folders always come in the same order, whatever order
// the file system gives them in. Every reader of a study lists its subjects here. A missing folder
// gives an empty list.
std::vector<FOLDERINFOPAR> ListSubjectFolders(const std::filesystem::path& studyFolder);

// The images of one subject folder by their first three characters, case-sensitively, into entry 0:
// "WAA" (AAL labels) slot 0, "WBA" (Brodmann labels) slot 1, "W4D" (4D series) slot 2. A later
// match of the same prefix replaces an earlier one; the labels' matches are kept in singleFileSlots,
// the "W4D" files in fourDSeriesFiles. The count is the number of matching files.
FileTable FindSubjectImages(const std::filesystem::path& subjectFolder);

// The atlas images and numbered volumes of one folder. Names beginning "aal" go to slot 1 of entry
// 1, "WBA" to slot 1 of entry 0, "WAA" to slot 1 of entry 2. Files that are not images
// (IsImageFileName: .nii, .hdr, .img in any case, also with .gz) and the warped atlas "Waa..."
// (Waal.nii) are no volumes and are passed over (the atlases' matches kept in singleFileSlots); every
// other image is a volume (one no batch reads as a time point also kept in notTimePoints), listed in
// slot 2, in the order the names read, with its number: the digits of the three characters after a
// "_" eight places from the end of the name (rest_012.nii -> 12), else the digits of the whole name
// for the first volume and of the name without its four-character extension for the others. A volume
// whose number equals the previous listed one is skipped (the ".img" of a ".hdr"/".img" pair, which
// reads just after its header). The atlas slots stay in the first three entries, which always exist.
FileTable ListFolderVolumes(const std::filesystem::path& folder);

// Every file of a folder, in the order the names read, with the number its name without its
// four-character extension reads as (12.nii -> 12, s12.nii -> 0), listed in slot 2, skipping one
// whose number equals the previous listed one.
FileTable ListNumberedVolumes(const std::filesystem::path& folder);

// Why the series files of one subject folder, all beginning with `prefix`, are no one series: empty
// for one file or none, else "2 series files begin with W4D: W4D01.nii and W4D02.nii; one 4D series
// was expected" (a ".hdr" and its ".img" are one series; past the fourth, only how many more).
// Every reader that takes one series per subject refuses such a folder with it: the series an
// earlier run numbered by another place of the subject is never taken for this run's.
std::string MoreThanOneFourDSeries(const std::vector<std::filesystem::path>& files, const std::string& prefix);

// ---- name-pattern scanners of one subject folder ----------------------------------------------
// Each tests the file names (directories never count) exactly and case-sensitively, at fixed
// positions from the start or from the end of the name; tests before the extension assume a
// four-character one (".nii", ".hdr", ".img", ".mat"), so "the fifth from the end" is the last
// character before the dot. Files are met in the order their names read. A listed file goes to slot 2
// of entry `count` (count += 1); a single named file goes to a fixed entry and slot, the last match
// winning, and every match is kept in singleFileSlots for the reader to refuse more than one. Every
// path is the folder joined with the file name.

// "W4D..." (the 4D series) -> entry 1 slot 2 and fourDSeriesFiles; the count is the number of matches.
FileTable FindSeriesImage(const std::filesystem::path& folder);
// "W4D..." -> entry 1 slot 2 and fourDSeriesFiles; count 0.
FileTable ScanW4DSeries(const std::filesystem::path& folder);
// Lists names whose two characters before the extension are "01" (rest01.nii, rest01.hdr).
FileTable ScanFirstVolumeFiles(const std::filesystem::path& folder);
// Lists "...seg_sn.mat".
FileTable ScanSegSnMatFiles(const std::filesystem::path& folder);
// Lists names beginning "aa" whose two characters before the extension are "al" (aal.nii, aal.img).
FileTable ScanAALFiles(const std::filesystem::path& folder);
// Lists every file.
FileTable ListFolderFiles(const std::filesystem::path& folder);
// A series' volumes: "..._01.hdr" (the reference header) -> entry 0 slot 1, other "_01" files
// ignored; every other ".hdr" or ".nii" file is listed. Every image of the folder is one of the
// series: one no batch reads as a time point goes to notTimePoints.
FileTable ListSeriesFiles(const std::filesystem::path& folder);
// "..._sn.mat" -> entry 0 slot 1; "rrW....nii/.hdr" (the reference) -> entry 1 slot 1; "C....hdr/.nii"
// volumes listed, another "C..." image to notTimePoints.
FileTable ListNormalisationFiles(const std::filesystem::path& folder);
// Lists "a2..." files numbered by the three characters before the extension (a2_001.hdr -> 1),
// skipping one numbered as the previous listed one (0 before the first): the ".img" of a pair.
FileTable ScanA2Files(const std::filesystem::path& folder);
// Lists names whose three characters before the extension are "_01".
FileTable ScanFirstSeriesFiles(const std::filesystem::path& folder);
// Five prefixes, their first four characters compared with the name's: the first lists its files
// (except ".hdr" headers, so a .hdr/.img pair is listed once, by its image; its images no batch
// reads as a time point also go to notTimePoints); the others name single files: entry 0 slots 1,
// 3, 4, 5. Prefixes are at least four characters long.
FileTable ListFilesByPrefixes(const std::filesystem::path& folder, const std::string& series,
                              const std::string& mask, const std::string& segment1, const std::string& segment2,
                              const std::string& motion);
// Four prefixes, their first two characters compared: the series (listed, headers excepted; its
// images no batch reads as a time point also in notTimePoints), then entry 0 slots 3, 4 and 5 (slot 1
// stays empty).
FileTable ListFilesByShortPrefixes(const std::filesystem::path& folder, const std::string& series,
                                   const std::string& segment1, const std::string& segment2,
                                   const std::string& motion);
// Whole prefixes: the series' ".nii" and ".hdr" files listed (its other images to notTimePoints); the
// mask -> entry 0 slot 1.
FileTable ListPrefixedImages(const std::filesystem::path& folder, const std::string& series, const std::string& mask);
// "c1r...A.*" -> entry 1 slot 2, "c2r...A.*" entry 2, "c3r...A.*" entry 3; "WBA...k.*" -> entry 0
// slot 1. Count 0.
FileTable ScanCovariateSegments(const std::filesystem::path& folder);
// "c1w" -> entry 1 slot 2, "c2w" entry 2, "c3w" entry 3; "WBA" -> entry 0 slot 1; "WAA" -> entry 4
// slot 1. Count 0.
FileTable ScanGrayMatterFiles(const std::filesystem::path& folder);
// "c2w" -> entry 1 slot 2; "WBA...k.*" -> entry 0 slot 1. Count 0.
FileTable ScanWhiteMatterFiles(const std::filesystem::path& folder);

// ---- output folders ----------------------------------------------------------------------------

// The characters of `text` from `start` to its end; empty when start is at or past the end.
std::string GetStringTail(const std::string& text, size_t start);

// Makes the folder and every missing folder above it; an existing folder is left as it is. Returns
// whether the folder exists afterwards.
bool CreateFolderPath(const std::filesystem::path& folder);
