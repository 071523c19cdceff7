#include "batch/CovariateRegressionInput.h"

#include "core/NumberedSeries.h"
#include "core/StudyFolders.h"
#include "core/VolumeFileNames.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"

namespace {

// The numbered series a subject holds in place of the "Ds..." volumes: the detrended ones of other
// names ("Dvol_* (24 volumes)"), else any of more than one volume (segments and masks are none);
// empty when it holds none.
std::string SeriesHeldInstead(const std::filesystem::path& subject) {
    std::vector<std::filesystem::path> images;
    for (const std::filesystem::path& file : ListFolderAsRead(subject, ListingKind::Files))
        if (IsImageFileName(file.filename().string())) images.push_back(file);
    std::vector<std::string> detrended, others;
    for (const NumberedSeries& series : GroupVolumesByStem(images)) {
        if (series.volumes.size() < 2) continue;
        (series.stem.starts_with("D") ? detrended : others).push_back(DescribeSeries(series));
    }
    return NamedList(detrended.empty() ? others : detrended);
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
    input.whatToDo =
        "Give the volumes names beginning \"s\" before Detrend (smoothed normalised volumes are named \"swr...\"), "
        "move what Detrend wrote of the old names (\"D\" and the old name) out of the subject folders, and run "
        "Detrend and Cov Out again.";
    return input;
}
