#include "batch/DetrendJob.h"

#include "core/DetrendRecord.h"
#include "core/EarlierOutputs.h"
#include "core/FileStamp.h"
#include "core/NumberedSeries.h"
#include "core/SeriesGrid.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "core/SubjectSeries.h"
#include "core/VolumeFileNames.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/run_stop.h"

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
    DetrendFolder folder;
    std::vector<RecordedFile> read;  // each file of the volumes as it was before it was read
    std::vector<std::filesystem::path> files;
    std::vector<SubjectImage> volumes;
    std::vector<KeptOutput> detrended;
};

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

namespace {

// Notes in the subject's record why this run skipped it, where it holds an earlier run's outputs (or
// a record of them): they stay, and no later batch takes them as the result of the volumes there now.
// Empty, or why the note could not be written.
std::string RecordSkip(const std::filesystem::path& subjectFolder, const DetrendFolder& folder,
                       const std::string& why) {
    if (RunStopRequested() || (!folder.record && folder.outputs.empty())) return {};
    DetrendRecord record = folder.record.value_or(DetrendRecord{});
    record.skipped = why;
    std::set<std::string> recorded;
    for (const RecordedFile& file : record.wrote) recorded.insert(file.name);
    for (const auto& output : folder.outputs)
        if (recorded.count(output.filename().string()) == 0)
            if (const std::optional<RecordedFile> stamp = RecordedStampOf(output)) record.wrote.push_back(*stamp);
    std::string error;
    return WriteDetrendRecord(subjectFolder, record, error) ? std::string() : error;
}

StageResult SkippedAndRecorded(const std::filesystem::path& subjectFolder, const DetrendFolder& folder,
                               StageResult result) {
    if (result.Done() || result.RanOutOfMemory()) return result;
    std::string why = result.Reason();
    // A volume that could not be read beside the outputs of volumes gone (renamed, then cut short).
    if (folder.taken.Taken() && !folder.outputsOfVolumesGone.empty()) why += ". " + folder.outputsOfVolumesGone;
    const std::string unrecorded = RecordSkip(subjectFolder, folder, why);
    return StageResult(unrecorded.empty() ? why : why + "; " + unrecorded);
}

// Both files of each volume as they are before they are read; false when one is not there.
bool StampVolumes(const std::vector<std::filesystem::path>& volumes, std::vector<RecordedFile>& stamps) {
    for (const auto& volume : volumes) {
        std::vector<std::filesystem::path> files{volume};
        if (volume.extension() == ".hdr") files.push_back(std::filesystem::path(volume).replace_extension(".img"));
        for (const auto& file : files) {
            const std::optional<RecordedFile> stamp = RecordedStampOf(file);
            if (!stamp) return false;
            stamps.push_back(*stamp);
        }
    }
    return true;
}

// The record of `outputs`' staged files, made of `read`; each staged file as long as the file it
// replaces and of its time is moved a nanosecond past it, so the record never vouches for that one.
bool RecordOfStaged(const SubjectOutputs& outputs, std::vector<RecordedFile> read, DetrendRecord& record,
                    std::string& error) {
    record.read = std::move(read);
    for (const auto& [target, staged] : outputs.StagedFiles()) {
        std::optional<RecordedFile> stamp = RecordedStampOf(staged);
        const std::optional<RecordedFile> earlier = RecordedStampOf(target);
        const auto sameAsEarlier = [&] {
            return stamp && earlier && stamp->bytes == earlier->bytes && stamp->written == earlier->written;
        };
        if (sameAsEarlier() && ModifiedJustAfter(staged, target)) stamp = RecordedStampOf(staged);
        if (!stamp || sameAsEarlier()) {
            error = "could not write " + target.string() + ": its time of last modification could not be told apart";
            return false;
        }
        stamp->name = target.filename().string();
        record.wrote.push_back(*stamp);
    }
    return true;
}

// Reads the subject's series for the fit, each file stamped for the record before it is read.
StageResult ReadDetrendSubject(DetrendRun& run, DetrendSubject& carry) {
    const SubjectSeries& taken = carry.folder.taken;
    if (std::string why = taken.WhyNoSeries("no volumes (.hdr or .nii)"); !why.empty()) return why;
    carry.files = taken.series.volumes;
    if (!StampVolumes(carry.files, carry.read)) return "a volume of its series went while it was read";
    const int count = static_cast<int>(carry.files.size());
    StageResult failure;
    std::vector<VolumeGrid> grids;
    for (int k = 0; k < count; ++k) {
        const std::filesystem::path& file = carry.files[static_cast<size_t>(k)];
        SubjectImage volume = ReadStageImage(run.readerIo, file, failure);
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
}

// Fits the trend and detrends every volume, keeping the outputs.
StageResult DetrendVolumes(KVQ_fMRIProcessing& processing, DetrendSubject& carry) {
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
}

}  // namespace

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
            carry.folder = TakeDetrendFolder(subject.path);
            return SkippedAndRecorded(subject.path, carry.folder, ReadDetrendSubject(*run, carry));
        },
        [&processing](const BatchItem& subject, DetrendSubject& carry, JobContext&) -> StageResult {
            return SkippedAndRecorded(subject.path, carry.folder, DetrendVolumes(processing, carry));
        },
        [run](const BatchItem& subject, DetrendSubject& carry) -> std::string {
            // The detrended volumes are put in place together once the last is written; an earlier
            // run's outputs of volumes this series no longer has go then. Their record is written for
            // the staged outputs just before: what they were made from goes with them, and the earlier
            // record comes back should they not be put in place.
            std::string error;
            std::vector<OutputNumbering> numberings = PrefixedNumberings("D", carry.files);
            if (carry.folder.record) {
                // The outputs of the volumes its record says it read, renamed or gone since, go too.
                std::vector<std::filesystem::path> readBefore;
                for (const RecordedFile& file : carry.folder.record->read)
                    if (!std::filesystem::path(file.name).extension().string().ends_with(".img"))
                        readBefore.push_back(subject.path / file.name);
                for (OutputNumbering& numbering : PrefixedNumberings("D", readBefore))
                    numberings.push_back(std::move(numbering));
            }
            SubjectOutputs detrendedVolumes(std::move(numberings));
            detrendedVolumes.KeepFiles(carry.files);  // an input named like an output stays an input
            for (KeptOutput& volume : carry.detrended)
                if (!detrendedVolumes.WriteImage(run->writerIo, volume.Image(), error)) return error;
            DetrendRecord record;
            if (!RecordOfStaged(detrendedVolumes, std::move(carry.read), record, error)) return error;
            std::string earlierRecord, unread;
            const bool hadRecord = ReadRegularFile(DetrendRecordPath(subject.path), earlierRecord, unread);
            if (!WriteDetrendRecord(subject.path, record, error)) return error;
            if (!detrendedVolumes.Commit(error)) {
                std::error_code ignored;
                if (!hadRecord ||
                    !WriteBytesAtomically(DetrendRecordPath(subject.path), earlierRecord.data(), earlierRecord.size()))
                    std::filesystem::remove(DetrendRecordPath(subject.path), ignored);
                return error;
            }
            run->earlier.Add(detrendedVolumes.EarlierRemoval());
            run->leftOut.Add(subject.name, carry.folder.taken);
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
