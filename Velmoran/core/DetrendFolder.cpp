#include "core/DetrendFolder.h"

#include "core/EarlierOutputs.h"
#include "core/NumberedSeries.h"
#include "core/StudyFolders.h"
#include "core/VolumeFileNames.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Detrend's outputs among the images of a folder it can read, in either format, under any padding:
// the files its record says it wrote, "D" + another image's name (with any image ending, one it cannot
// read included: "Dswr_001.nii" beside "swr_001.nii.gz"), or "D" + the naming of a series of the
// folder, or a name "D" + a series' naming gives (EarlierOutputs.h: PrefixedNumberings).
std::set<std::filesystem::path> DetrendOutputsAmong(const std::vector<std::filesystem::path>& readable,
                                                    const std::vector<std::filesystem::path>& unreadable,
                                                    const std::set<std::string>& recorded) {
    std::set<std::string> bases;  // every image's name without its ending
    for (const auto& file : readable) bases.insert(ImageFileStem(file.filename().string()));
    for (const auto& file : unreadable) bases.insert(ImageFileStem(file.filename().string()));
    std::set<std::string> outputBases;
    std::vector<std::filesystem::path> unrecorded;
    for (const auto& file : readable)
        if (recorded.count(file.filename().string()) > 0) outputBases.insert(ImageFileStem(file.filename().string()));
        else unrecorded.push_back(file);
    // Namings from the shortest: the volumes of a naming are known before "D" + that naming is met, so
    // a name is an output only of volumes that are themselves no output.
    std::map<size_t, std::vector<NumberedSeries>> byNamingLength;
    for (NumberedSeries& series : GroupVolumesIntoSeries(unrecorded))
        byNamingLength[series.Naming().size()].push_back(std::move(series));
    std::set<std::string> volumeNamings;
    std::vector<std::filesystem::path> volumes;  // found so far
    for (const auto& [length, group] : byNamingLength) {
        const std::vector<OutputNumbering> numberings = PrefixedNumberings("D", volumes);
        std::vector<const NumberedSeries*> found;
        for (const NumberedSeries& series : group) {
            const std::string naming = series.Naming();
            const bool outputs = series.Numbered() && naming.size() > 1 && naming[0] == 'D' &&
                                 volumeNamings.count(naming.substr(1)) > 0;
            bool anyVolume = false;
            for (const auto& file : series.volumes) {
                const std::string name = file.filename().string(), base = ImageFileStem(name);
                const auto numbered = [&name](const OutputNumbering& numbering) { return numbering.Names(name); };
                const bool output =
                    outputs || (name.size() > 1 && name[0] == 'D' &&
                                (bases.count(base.substr(1)) > 0 ||
                                 std::any_of(numberings.begin(), numberings.end(), numbered)));
                if (output) {
                    outputBases.insert(base);
                } else {
                    volumes.push_back(file);
                    anyVolume = true;
                }
            }
            if (anyVolume) found.push_back(&series);
        }
        for (const NumberedSeries* series : found) volumeNamings.insert(series->Naming());
    }
    // Both files of a pair go with its name.
    std::set<std::filesystem::path> outputs;
    for (const auto& file : readable)
        if (outputBases.count(ImageFileStem(file.filename().string())) > 0) outputs.insert(file);
    return outputs;
}

// What Detrend says of its earlier outputs whose volumes are no longer there, beside a subject it skips.
std::string EarlierOutputsOfVolumesGone(const std::vector<std::filesystem::path>& outputs,
                                        const std::vector<std::filesystem::path>& readable) {
    std::set<std::string> stems;
    for (const auto& file : readable) stems.insert(ImageFileStem(file.filename().string()));
    std::vector<std::filesystem::path> orphans;  // a pair by its header
    for (const auto& file : outputs) {
        const std::string name = file.filename().string();
        if (file.extension() != ".img" && stems.count(ImageFileStem(name).substr(1)) == 0) orphans.push_back(file);
    }
    if (orphans.empty()) return {};
    std::vector<std::string> groups;
    for (const NumberedSeries& series : GroupVolumesIntoSeries(orphans)) groups.push_back(DescribeSeries(series));
    const bool one = orphans.size() == 1;
    return NamedList(groups, groups.size()) + (one ? " is Detrend's earlier output of a volume" : " are Detrend's "
           "earlier outputs of volumes") + " no longer there: " + (one ? "it stays" : "they stay") +
           " until Detrend writes the subject again, and Cov Out and the regressions refuse the subject meanwhile; "
           "mend what is named and run Detrend again, which replaces " + (one ? "it" : "them") +
           " (or move " + (one ? "it" : "them") + " out of the folder)";
}

}  // namespace

DetrendFolder TakeDetrendFolder(const std::filesystem::path& subjectFolder) {
    DetrendFolder folder;
    folder.record = ReadDetrendRecord(subjectFolder);
    std::set<std::string> recorded;
    if (folder.record)
        for (const RecordedFile& file : folder.record->wrote) recorded.insert(file.name);
    std::vector<std::filesystem::path> images, readable, unreadable;
    for (const auto& file : ListFolderAsRead(subjectFolder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        if (!IsImageFileName(name)) continue;
        images.push_back(file);
        // Compressed, or its extension not in lower case: never an output of Detrend's.
        (IsTimePointFileName(name) ? readable : unreadable).push_back(file);
    }
    const std::set<std::filesystem::path> outputs = DetrendOutputsAmong(readable, unreadable, recorded);
    folder.outputs.assign(outputs.begin(), outputs.end());
    images.erase(std::remove_if(images.begin(), images.end(),
                                [&outputs](const std::filesystem::path& file) { return outputs.count(file) > 0; }),
                 images.end());
    readable.erase(std::remove_if(readable.begin(), readable.end(),
                                  [&outputs](const std::filesystem::path& file) { return outputs.count(file) > 0; }),
                   readable.end());
    SubjectSeries& taken = folder.taken;
    taken = TakeSubjectSeries(images);
    if (taken.Outcome() == SeriesOutcome::Taken) {
        // An image of the series left unread would be a time point missing from it, its trend fitted
        // without it; one of another name is left out as any other image is.
        std::set<std::string> timePoints;
        for (const auto& volume : taken.series.volumes) timePoints.insert(ImageFileStem(volume.filename().string()));
        std::vector<std::filesystem::path> unreadableTimePoints;
        for (const auto& file : unreadable)
            if (timePoints.count(ImageFileStem(file.filename().string())) > 0) unreadableTimePoints.push_back(file);
        taken.refusal = NotTimePointsProblem("Detrend", unreadableTimePoints);
    }
    // Its own outputs of volumes gone are named as such, never read as a series beside the volumes.
    folder.outputsOfVolumesGone = EarlierOutputsOfVolumesGone(folder.outputs, readable);
    if (taken.Outcome() != SeriesOutcome::Taken && !folder.outputsOfVolumesGone.empty())
        taken.refusal = (taken.refusal.empty() ? std::string("the folder holds no volumes Detrend reads")
                                               : taken.refusal) + ". " + folder.outputsOfVolumesGone;
    return folder;
}

SubjectSeries TakeDetrendSeries(const std::filesystem::path& subjectFolder) {
    return TakeDetrendFolder(subjectFolder).taken;
}
