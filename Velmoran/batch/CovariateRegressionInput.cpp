#include "batch/CovariateRegressionInput.h"

#include "core/NumberedSeries.h"
#include "core/StudyFolders.h"
#include "core/VolumeFileNames.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"

namespace {

// Volumes of other names than Detrend needs: named anew, detrended, and Cov Out run on them.
const char* const kNameThemAnew =
    "Give the volumes names beginning \"s\" before Detrend (smoothed normalised volumes are named \"swr...\"), "
    "move what Detrend wrote of the old names (\"D\" and the old name) out of the subject folders, and run "
    "Detrend and Cov Out again.";
// Volumes of other names that Detrend has not detrended: nothing of Detrend's to move.
const char* const kNameThemBeforeDetrend =
    "Give the volumes names beginning \"s\" before Detrend (smoothed normalised volumes are named \"swr...\"), "
    "then run Detrend and Cov Out.";
// Two runs in one subject folder ("run1_*" beside "run2_*"): Detrend takes one series a subject.
const char* const kOneRunPerFolder =
    "A subject folder holds the series of one run: move each other run's volumes into a subject folder of its own.";
// Volumes named as Detrend needs that it has not detrended: it was not run on them, or it skipped the
// subject naming why.
const char* const kDetrendThemAgain =
    "Those volumes' names begin \"s\" as Detrend's need to, but Detrend has not written their detrended volumes: "
    "run Detrend on the study (where it skips a subject, mend what it names and run it again), then Cov Out.";

// The numbered series a subject holds in place of the "Ds..." volumes: the detrended ones of other
// names ("Dvol_* (24 volumes)"), else any of more than one volume (segments and masks are none);
// nothing when it holds none.
BatchWork::HeldInstead SeriesHeldInstead(const std::filesystem::path& subject) {
    std::vector<std::filesystem::path> images;
    for (const std::filesystem::path& file : ListFolderAsRead(subject, ListingKind::Files))
        if (IsImageFileName(file.filename().string())) images.push_back(file);
    std::vector<std::string> detrended, others;
    bool othersBeginS = true;
    for (const NumberedSeries& series : GroupVolumesIntoSeries(images)) {
        if (series.volumes.size() < 2) continue;
        const std::string naming = series.Naming();
        if (naming.starts_with("D")) {
            detrended.push_back(DescribeSeries(series));
        } else {
            others.push_back(DescribeSeries(series));
            othersBeginS = othersBeginS && naming.starts_with("s");
        }
    }
    if (!detrended.empty()) return {NamedList(detrended), kNameThemAnew};
    if (others.empty()) return {};
    const std::string advice = othersBeginS ? kDetrendThemAgain : kNameThemBeforeDetrend;
    return {NamedList(others), others.size() > 1 ? std::string(kOneRunPerFolder) + " " + advice : advice};
}

}  // namespace

BatchWork::ItemInput CovariateRegressionInput() {
    BatchWork::ItemInput input;
    input.description =
        "detrended volumes whose names begin \"Ds\" (Detrend writes them from volumes whose names begin \"s\")";
    input.heldBy = [](const BatchItem& subject) {
        return ListFilesByShortPrefixes(subject.path, "Dswr", "c2rw", "c3rw", "rp_a").count > 0;
    };
    input.heldInstead = [](const BatchItem& subject) { return SeriesHeldInstead(subject.path); };
    return input;
}
