#pragma once
// The covariate images of a study, without widgets: for every subject folder, the covariate value of
// the subject (column A of the fixed covariate workbook, one value per subject folder in subject
// order) on the subject's brain, made by the NIfTI library's ObtainCovariantNIm from the subject's
// three tissue segments "wc1*.hdr", "wc2*.hdr" and "wc3*.hdr" and written as
// "Covariant<subject>.nii" (subject from 1) into the fixed output folder.

#include <cstdint>
#include <filesystem>
#include <string>

class KVQ_NIFTI_IO;

// "D:\WorkSpace\Template\Edu.xlsx" and "D:\LeftRightDeafNorm31Conn\Edu\" under the data root.
std::filesystem::path CovariateWorkbookPath();
std::filesystem::path CovariateOutputFolder();

// The byte an image holds for a covariate: the value truncated toward zero (12.9 -> 12). The image's
// voxels are unsigned bytes, so a value below 0 or above 255 (a z-score, an age in months) has no
// byte: CovariateFitsByte is false and the subject is refused (CovariateOutsideByte) rather than
// given another number.
bool CovariateFitsByte(float value);
uint8_t CovariateByte(float value);  // for a value that fits
// Why a subject whose covariate does not fit gets no image, naming the value and its cell:
// "its covariate 300 (cell A3 of /r/WorkSpace/Template/Edu.xlsx) lies outside 0 to 255, the
// values the covariate image's voxels hold; no image was written".
std::string CovariateOutsideByte(float value, const std::string& cell, const std::filesystem::path& workbook);

// A subject's three segments: the files whose names begin "wc1", "wc2", "wc3" and end "hdr"
// (exactly so), one file each.
struct SubjectSegments {
    std::filesystem::path segment[3];
};
// Empty when all three were found, one each; otherwise why not ("no wc2*.hdr segment", or the
// files where several match one name: core/StudyFolders' SeveralFilesRefusal).
std::string FindSubjectSegments(const std::filesystem::path& subjectFolder, SubjectSegments& segments);

// Reads the three segments with `nifti`, makes the subject's covariate image and writes it; every
// image is released before the call returns. Empty when written (its path in `written`), otherwise
// why not.
std::string WriteCovariateImage(KVQ_NIFTI_IO& nifti, const SubjectSegments& segments, int subject, uint8_t value,
                                const std::filesystem::path& outputFolder, std::filesystem::path& written);
