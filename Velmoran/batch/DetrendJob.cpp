#include "batch/DetrendJob.h"

#include "core/EarlierOutputs.h"
#include "core/NumberedSeries.h"
#include "core/SeriesGrid.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "core/SubjectSeries.h"
#include "core/VolumeFileNames.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

// Each stage its own image reader.
struct DetrendRun {
    KVQ_NIFTI_IO readerIo;
    KVQ_NIFTI_IO writerIo;
    EarlierOutputsNote earlier;  // the earlier outputs removed, or left
    LeftOutImagesNote leftOut;   // the images beside a series written that are no time point of it
};

// One subject on its way: its series, its volumes as read, then their detrended volumes (kept: the
// library keeps each output in one buffer of its own, which the next volume's output takes).
struct DetrendSubject {
    SubjectSeries taken;
    std::vector<std::filesystem::path> files;
    std::vector<SubjectImage> volumes;
    std::vector<KeptOutput> detrended;
};

// Detrend's outputs among the images of a folder it can read, in either format, under any padding:
// "D" + another image's name (with any image ending), or "D" + the naming of a series of the folder,
// or a name "D" + a series' naming gives (EarlierOutputs.h: PrefixedNumberings).
std::set<std::filesystem::path> DetrendOutputsAmong(const std::vector<std::filesystem::path>& readable) {
    std::set<std::string> bases;  // every image's name without its ending
    for (const auto& file : readable) bases.insert(ImageFileStem(file.filename().string()));
    // Namings from the shortest: the volumes of a naming are known before "D" + that naming is met, so
    // a name is an output only of volumes that are themselves no output.
    std::map<size_t, std::vector<NumberedSeries>> byNamingLength;
    for (NumberedSeries& series : GroupVolumesIntoSeries(readable))
        byNamingLength[series.Naming().size()].push_back(std::move(series));
    std::set<std::string> volumeNamings;
    std::vector<std::filesystem::path> volumes;  // found so far
    std::set<std::string> outputBases;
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

}  // namespace

SubjectSeries TakeDetrendSeries(const std::filesystem::path& subjectFolder) {
    std::vector<std::filesystem::path> images, readable, unreadable;
    for (const auto& file : ListFolderAsRead(subjectFolder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        if (!IsImageFileName(name)) continue;
        images.push_back(file);
        // Compressed, or its extension not in lower case: never an output of Detrend's.
        (IsTimePointFileName(name) ? readable : unreadable).push_back(file);
    }
    const std::set<std::filesystem::path> outputs = DetrendOutputsAmong(readable);
    images.erase(std::remove_if(images.begin(), images.end(),
                                [&outputs](const std::filesystem::path& file) { return outputs.count(file) > 0; }),
                 images.end());
    SubjectSeries taken = TakeSubjectSeries(images);
    if (taken.Outcome() != SeriesOutcome::Taken) return taken;
    // An image of the series left unread would be a time point missing from it, its trend fitted
    // without it; one of another name is left out as any other image is.
    std::set<std::string> timePoints;
    for (const auto& volume : taken.series.volumes) timePoints.insert(ImageFileStem(volume.filename().string()));
    std::vector<std::filesystem::path> unreadableTimePoints;
    for (const auto& file : unreadable)
        if (timePoints.count(ImageFileStem(file.filename().string())) > 0) unreadableTimePoints.push_back(file);
    taken.refusal = NotTimePointsProblem("Detrend", unreadableTimePoints);
    return taken;
}

BatchCaptions DetrendCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please wait ....");
    captions.firstPosition = 1;
    captions.scale = ProgressScale::FiveToHundred;
    captions.finished = QStringLiteral("Detrend is completed");
    captions.finishedAsCaption = true;
    return captions;
}

BatchWork DetrendWork(KVQ_fMRIProcessing& processing) {
    auto run = std::make_shared<DetrendRun>();
    BatchWork work;
    work.what = QStringLiteral("detrend the volumes");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.stages = MakeBatchStages<DetrendSubject>(
        [run](const BatchItem& subject, DetrendSubject& carry) -> StageResult {
            carry.taken = TakeDetrendSeries(subject.path);
            if (std::string why = carry.taken.WhyNoSeries("no volumes (.hdr or .nii)"); !why.empty()) return why;
            carry.files = carry.taken.series.volumes;
            const int count = static_cast<int>(carry.files.size());
            StageResult failure;
            std::vector<VolumeGrid> grids;
            for (int k = 0; k < count; ++k) {
                const std::filesystem::path& file = carry.files[static_cast<size_t>(k)];
                SubjectImage volume = ReadStageImage(run->readerIo, file, failure);
                if (!volume) return failure;
                // A 4D series named as a volume of the series is no time point of it.
                if (volume->nt > 1)
                    return file.filename().string() + " is a 4D series of " + std::to_string(volume->nt) +
                           " volumes; Detrend reads a folder of 3D volumes, so move the series out of it";
                grids.emplace_back(*volume);
                carry.volumes.push_back(std::move(volume));
            }
            // Every volume is read before the grids are compared: a stray file is named wherever it sorts.
            return VolumesOffTheSeriesGrid(carry.files, grids);
        },
        [&processing](const BatchItem&, DetrendSubject& carry, JobContext&) -> std::string {
            const int count = static_cast<int>(carry.volumes.size());
            // The series of this subject alone: the library's series buffer starts afresh.
            processing.Uninitialize();
            nifti_image* series = nullptr;
            for (int k = 0; k < count; ++k) {
                series = processing.Obtain4DNiftiImageNew(carry.volumes[static_cast<size_t>(k)].get(), k, count);
                if (series == nullptr) return "the series could not be assembled";
            }
            const int datatype = carry.volumes.front()->datatype;
            if (datatype != DT_INT16_CODE && datatype != DT_FLOAT32_CODE) return "the volumes are neither int16 nor float32";
            short* trendBuffer = nullptr;
            LINEARTRENDPAR* trend = nullptr;
            if (processing.ObtainDetrendInfo(series, &trendBuffer, &trend) != 1 || trend == nullptr)
                return "no trend could be fitted";
            // Each volume is detrended as read for the fit, so a volume replaced on disk meanwhile is no
            // part of this subject's outputs; its detrended volume takes its place.
            for (int k = 0; k < count; ++k) {
                SubjectImage& volume = carry.volumes[static_cast<size_t>(k)];
                // A float32 series stays float32: rounding it to int16 would lose its values.
                nifti_image* detrended = datatype == DT_FLOAT32_CODE ? processing.Detrendfloat(volume.get(), k, trend)
                                                                     : processing.Detrend(volume.get(), k, trend);
                if (detrended == nullptr)
                    return carry.files[static_cast<size_t>(k)].filename().string() + " was not detrended";
                carry.detrended.emplace_back(std::move(volume), *detrended);
            }
            processing.Uninitialize();
            return {};
        },
        [run](const BatchItem& subject, DetrendSubject& carry) -> std::string {
            // The detrended volumes are put in place together once the last is written; an earlier
            // run's outputs of volumes this series no longer has go then.
            std::string error;
            SubjectOutputs detrendedVolumes(PrefixedNumberings("D", carry.files));
            detrendedVolumes.KeepFiles(carry.files);  // an input named like an output stays an input
            for (KeptOutput& volume : carry.detrended)
                if (!detrendedVolumes.WriteImage(run->writerIo, volume.Image(), error)) return error;
            if (!detrendedVolumes.Commit(error)) return error;
            run->earlier.Add(detrendedVolumes.EarlierRemoval());
            run->leftOut.Add(subject.name, carry.taken);
            return {};
        },
        2);  // the worker holds a series of its own: the next subject is read once the last is written
    work.end = [&processing] {
        processing.Uninitialize();
    };
    work.closingNote = [run] { return run->leftOut.Text(); };
    work.removedNote = [run] { return run->earlier.Text(); };
    work.notDone = [run] { return run->earlier.AnyLeft(); };
    return work;
}
