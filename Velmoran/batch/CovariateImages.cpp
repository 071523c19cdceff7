/*
 * Turns a subject's three tissue segments and one covariate value into a written image. The value
 * is checked and cut to a byte, FindSubjectSegments fills the record of segment paths, and
 * WriteCovariateImage reads those files, has the NIfTI library combine them and writes the result.
 * The steps that can fail return their reason as text, empty meaning success, and nothing is kept
 * here between calls.
 */
#include "batch/CovariateImages.h"

#include "core/StudyFolders.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"

#include <cmath>
#include <cstdio>

std::filesystem::path CovariateWorkbookPath() { return DataRootPath("D:\\WorkSpace\\Template\\Edu.xlsx"); }

std::filesystem::path CovariateOutputFolder() { return DataRootPath("D:\\LeftRightDeafNorm31Conn\\Edu\\"); }

bool CovariateFitsByte(float value) { return value >= 0.0f && value <= 255.0f; }  // false for NaN

uint8_t CovariateByte(float value) {
    // The range check has to come first, since casting a float whose whole part a uint8_t cannot
    // hold is undefined. 255.5 and -0.5 are refused although truncation would bring them into
    // range. The fallback 0 is also a valid result, so only CovariateFitsByte tells the two apart.
    return CovariateFitsByte(value) ? static_cast<uint8_t>(std::trunc(value)) : uint8_t{0};
}

std::string CovariateOutsideByte(float value, const std::string& cell, const std::filesystem::path& workbook) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return std::string("its covariate ") + text + " (cell " + cell + " of " + workbook.string() +
           ") lies outside 0 to 255, the values the covariate image's voxels hold; no image was written";
}

std::string FindSubjectSegments(const std::filesystem::path& subjectFolder, SubjectSegments& segments) {
    segments = SubjectSegments{};
    const char* prefixes[3] = {"wc1", "wc2", "wc3"};
    std::vector<NameRuleMatches> matches;
    // One entry per prefix in the same order as `prefixes`, so index k below means the same prefix
    // in both and in `segments`.
    for (const char* prefix : prefixes)
        matches.push_back({std::string("begin with ") + prefix + " and end in hdr", {}});
    for (const std::filesystem::path& file : ListFolderSorted(subjectFolder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        // The length test keeps size() - 3 from wrapping round on names under three characters.
        // Case counts: "wc1a.HDR" is passed over.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, "hdr") != 0) continue;
        for (size_t k = 0; k < 3; ++k) {
            if (name.compare(0, 3, prefixes[k]) != 0) continue;
            // With several matches the last in sorted order stays here, while `matches` collects
            // every one for the refusal at the end.
            segments.segment[k] = file;
            matches[k].files.push_back(file);
        }
    }
    // A missing segment is reported before duplicates: two wc1 files and no wc2 give the wc2
    // message. `segments` may then be partly filled.
    for (int k = 0; k < 3; ++k)
        if (segments.segment[k].empty()) return std::string("no ") + prefixes[k] + "*.hdr segment";
    return SeveralFilesRefusal(matches);
}

std::string WriteCovariateImage(KVQ_NIFTI_IO& nifti, const SubjectSegments& segments, int subject, uint8_t value,
                                const std::filesystem::path& outputFolder, std::filesystem::path& written) {
    nifti_image* images[3] = {nullptr, nullptr, nullptr};
    struct Release {  // every image of the subject goes before the next subject's
        KVQ_NIFTI_IO& nifti;
        nifti_image** images;
        nifti_image* made = nullptr;
        // Runs on every return path. If the second read fails, only images[0] is set, so the null
        // tests skip the rest.
        ~Release() {
            for (int k = 0; k < 3; ++k)
                if (images[k] != nullptr) nifti.ReleaseImage(images[k]);
            if (made != nullptr) nifti.ReleaseImage(made);
        }
    } release{nifti, images};
    for (int k = 0; k < 3; ++k) {
        images[k] = nifti.nifti_image_read(segments.segment[k].string(), 1);
        if (images[k] == nullptr)
            return segments.segment[k].filename().string() + " cannot be read (" + nifti.LastReadFailure() + ")";
    }
    release.made = nifti.ObtainCovariantNIm(images[0], images[1], images[2], outputFolder.string(), subject, value);
    if (release.made == nullptr) return "its covariate image cannot be made (" + nifti.LastOperationFailure() + ")";
    // The name is UTF-16 with its length held apart, so it is built from both. `written` is set
    // before the write and so holds a path even when the write fails.
    written = Utf16ToUtf8(std::u16string(release.made->fname, static_cast<size_t>(release.made->fname_len)));
    if (nifti.nifti_image_write(release.made) != 1) return written.string() + " cannot be written (" + nifti.LastOperationFailure() + ")";
    return {};
}
