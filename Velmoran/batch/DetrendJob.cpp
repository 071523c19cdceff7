#include "batch/DetrendJob.h"

#include "core/DetrendRecord.h"
#include "core/EarlierOutputs.h"
#include "core/FileStamp.h"
#include "core/RecordedCommit.h"
#include "core/SeriesGrid.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "core/SubjectSeries.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/run_stop.h"

#include <algorithm>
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

// The files of `volume` (both files of a pair).
std::vector<std::filesystem::path> FilesOfVolume(const std::filesystem::path& volume) {
    std::vector<std::filesystem::path> files{volume};
    if (volume.extension() == ".hdr") files.push_back(std::filesystem::path(volume).replace_extension(".img"));
    return files;
}

// Each file of `volume` with the digest of its bytes, just before the volume is read; why not, where
// one cannot be read, or went or changed while it was hashed.
std::string StampBeforeRead(const std::filesystem::path& volume, std::vector<RecordedFile>& stamps) {
    for (const auto& file : FilesOfVolume(volume)) {
        const std::string name = file.filename().string();
        const std::optional<RecordedFile> stamp = StampWithDigestOf(file, name);
        if (stamp) {
            stamps.push_back(*stamp);
            continue;
        }
        if (!StampOf(file)) return name + " went while it was read";
        const std::string unreadable = UnreadableReason(file);
        return name + (unreadable.empty() ? " changed while it was read" : " could not be read: " + unreadable);
    }
    return {};
}

// Why `volume` is no longer the one stamped just before it was read (its length or time moved while
// it was read, or, where its time has no part below the second, its bytes: the detrended volume would
// not be of the bytes its record states); empty when it is.
std::string ChangedWhileRead(const std::filesystem::path& volume, const std::vector<RecordedFile>& stamps) {
    for (const auto& file : FilesOfVolume(volume)) {
        const std::string name = file.filename().string();
        const auto stamped = std::find_if(stamps.rbegin(), stamps.rend(),
                                          [&name](const RecordedFile& stamp) { return stamp.name == name; });
        const std::optional<RecordedFile> now = StampOf(file, name);
        if (!now) return name + " went while it was read";
        if (stamped == stamps.rend() || now->bytes != stamped->bytes || now->written != stamped->written)
            return name + " changed while it was read";
        // A time of whole seconds cannot tell a file written again within its second: the bytes do.
        std::string digest;
        if (IsWholeSecond(now->written) && (!DigestOfFile(file, digest) || digest != stamped->digest))
            return name + " changed while it was read";
    }
    return {};
}

// The record of `outputs`' staged files, made of `read`: each with the digest of its bytes as written
// (from the page cache), its time moved past that of the file it replaces where both are of one length
// and one time but of other bytes, so the record never vouches for that one.
bool RecordOfStaged(const SubjectOutputs& outputs, std::vector<RecordedFile> read, DetrendRecord& record,
                    std::string& error) {
    record.read = std::move(read);
    for (const auto& [target, staged] : outputs.StagedFiles()) {
        std::optional<RecordedFile> stamp = StampWithDigestOf(staged, target.filename().string());
        if (!stamp) {
            error = "could not write " + target.string() + ": its staged file could not be read back";
            return false;
        }
        if (!KeepStampApart(staged, *stamp, target)) {
            error = "could not write " + target.string() + ": the time of last modification of its staged file "
                    "could not be set apart from that of the earlier file of its name, as long and as old";
            return false;
        }
        record.wrote.push_back(std::move(*stamp));
    }
    return true;
}

// Reads the subject's series for the fit, each file stamped for the record before it is read.
StageResult ReadDetrendSubject(DetrendRun& run, DetrendSubject& carry) {
    const SubjectSeries& taken = carry.folder.taken;
    if (std::string why = taken.WhyNoSeries("no volumes (.hdr or .nii)"); !why.empty()) return why;
    carry.files = taken.series.volumes;
    const int count = static_cast<int>(carry.files.size());
    StageResult failure;
    std::vector<VolumeGrid> grids;
    for (int k = 0; k < count; ++k) {
        const std::filesystem::path& file = carry.files[static_cast<size_t>(k)];
        // The record states the bytes read: each volume hashed just before it is read, and its stamp
        // looked at again after (a stat), so a volume written meanwhile skips the subject.
        if (std::string why = StampBeforeRead(file, carry.read); !why.empty()) return why;
        SubjectImage volume = ReadStageImage(run.readerIo, file, failure);
        if (!volume) return failure;
        if (std::string why = ChangedWhileRead(file, carry.read); !why.empty()) return why;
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
            std::string recordCause;
            const RecordedCommitFailure failure = CommitWithRecordBeside(
                DetrendRecordPath(subject.path), DetrendRecordText(record),
                [&detrendedVolumes, &error] { return PutInPlaceOf(detrendedVolumes, error); }, recordCause);
            if (failure == RecordedCommitFailure::Record) return DetrendRecordNotWritten(subject.path, recordCause);
            if (failure != RecordedCommitFailure::None) return error;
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
