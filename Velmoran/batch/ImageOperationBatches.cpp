#include "batch/ImageOperationBatches.h"

#include "batch/DetrendedVolumesOrigin.h"
#include "core/InPlaceRewriteCommit.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "core/SubjectSeries.h"
#include "core/VolumeFileNames.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/counted_noun.h"

#include <memory>

namespace {

struct ImageRun {
    KVQ_NIFTI_IO io;
    LeftOutImagesNote leftOut;  // the images beside a series written that are no time point of it
    UnknownDetrendedOriginNote unknownOrigin;  // the subjects masked of volumes no record vouches for
};

BatchCaptions Captions(const QString& finished, const QString& itemsNoun = QStringLiteral("subjects")) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished = finished;
    captions.itemsNoun = itemsNoun;
    return captions;
}

// Stages one of a subject's outputs, which are put in place together once its last is written.
std::string Write(SubjectOutputs& outputs, KVQ_NIFTI_IO& io, nifti_image& image) {
    std::string error;
    return outputs.WriteImage(io, image, error) ? std::string() : error;
}

bool EndsWith(const std::string& name, const char* tail) {
    const std::string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
}

// The ".img" beside a ".hdr" of the same name: one image with its header.
bool IsImageOfAPair(const std::filesystem::path& file) {
    if (!EndsWith(file.filename().string(), ".img")) return false;
    std::filesystem::path header = file;
    header.replace_extension(".hdr");
    std::error_code ec;
    return std::filesystem::is_regular_file(header, ec);
}

}  // namespace

// ---- normalisation to individual space -----------------------------------------------------

BatchCaptions NormaliseToIndividualCaptions() {
    return Captions(QStringLiteral("nifti image normalized to individual space finish"));
}

BatchWork NormaliseToIndividualWork(KVQ_fMRIProcessing& processing) {
    auto run = std::make_shared<ImageRun>();
    BatchWork work;
    work.what = QStringLiteral("normalise the volumes");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        // A fresh table per subject: a missing file is missing, never the previous subject's.
        const FileTable files = ListNormalisationFiles(subject.path);
        if (std::string why = files.NotTimePointsProblem("the normalisation"); !why.empty()) return why;
        const std::filesystem::path matFile = files.NormalisationParameters();
        const std::filesystem::path reference = files.NormalisationReference();
        if (matFile.empty()) return "no parameter file (..._sn.mat)";
        if (reference.empty()) return "no reference image (rrW...)";
        if (std::string several = files.SeveralFilesProblem({matFile, reference}); !several.empty()) return several;
        // The "C..." images' one series; another image of the prefix is left out.
        const SubjectSeries taken = TakeSubjectSeries(files.seriesImages);
        if (std::string why = taken.WhyNoSeries("no volumes (C...)"); !why.empty()) return why;
        std::string error;
        SubjectImage referenceImage = ReadSubjectImage(run->io, reference, error);
        if (!referenceImage) return error;
        SubjectOutputs normalisedVolumes;
        for (const std::filesystem::path& path : taken.series.volumes) {
            SubjectImage volume = ReadSubjectImage(run->io, path, error);
            if (!volume) return error;
            nifti_image* normalised = processing.NImNormToIndiv(volume.get(), referenceImage.get(), matFile.string());
            if (normalised == nullptr) return path.filename().string() + " could not be normalised";
            // A new file beside the input, named by the library ("w" before the name).
            const std::string failure = Write(normalisedVolumes, run->io, *normalised);
            if (!failure.empty()) return failure;
        }
        if (!normalisedVolumes.Commit(error)) return error;
        run->leftOut.Add(subject.name, taken);
        return {};
    };
    work.closingNote = [run] { return run->leftOut.Text(); };
    return work;
}

// ---- masking -----------------------------------------------------------------------------------

BatchCaptions MaskVolumesCaptions() { return Captions(QStringLiteral("Masking nifti_images finish")); }

BatchWork MaskVolumesWork(KVQ_fMRIProcessing& processing) {
    auto run = std::make_shared<ImageRun>();
    BatchWork work;
    work.what = QStringLiteral("mask the volumes");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const FileTable files = ListFilesByPrefixes(subject.path, "DrrW", "Brai", "c1rc", "c3rc", "rp_W");
        if (std::string why = files.NotTimePointsProblem("the masking"); !why.empty()) return why;
        const std::filesystem::path maskPath = files.MaskImage();
        if (maskPath.empty()) return "no brain mask (Brai...)";
        if (std::string several = files.SeveralFilesProblem({maskPath}); !several.empty()) return several;
        // The "DrrW..." images' one series, a pair listed by its image; another image of the prefix is left out.
        const SubjectSeries taken = TakeSubjectSeries(files.seriesImages, {PairListedBy::Image});
        if (std::string why = taken.WhyNoSeries("no series volumes (DrrW...)"); !why.empty()) return why;
        const DetrendedOrigin origin = DetrendedVolumesOrigin(subject.path, taken.series.volumes);
        if (!origin.refusal.empty()) return origin.refusal;
        std::string error;
        SubjectImage mask = ReadSubjectImage(run->io, maskPath, error);
        if (!mask) return error;
        if (mask->datatype != DT_UINT8_CODE) return maskPath.filename().string() + " is not a uint8 mask";
        SubjectOutputs maskedVolumes;  // never a series masked part-way
        for (const std::filesystem::path& path : taken.series.volumes) {
            SubjectImage volume = ReadSubjectImage(run->io, path, error);
            if (!volume) return error;
            if (volume->nx != mask->nx || volume->ny != mask->ny || volume->nz != mask->nz)
                return path.filename().string() + " does not lie on the mask's grid";
            if (processing.MaskNIm(volume.get(), mask.get()) == nullptr)
                return path.filename().string() + " could not be masked";
            const std::string failure = Write(maskedVolumes, run->io, *volume);  // replaces the volume's file
            if (!failure.empty()) return failure;
        }
        // Detrend's record of the volumes masked states them as masked, so later batches still take them.
        if (!CommitInPlaceRewrites(subject.path, maskedVolumes, error)) return error;
        run->leftOut.Add(subject.name, taken);
        if (!origin.known) run->unknownOrigin.Add(subject.name);
        return {};
    };
    work.closingNote = [run] { return run->unknownOrigin.Below(run->leftOut.Text()); };
    return work;
}

// ---- float32 to int16 --------------------------------------------------------------------------

namespace {

// What a conversion run met in the study besides its items: the subject folders, the images it looked
// at, and those of another type than float32, which it leaves as they are.
struct ConversionRun {
    KVQ_NIFTI_IO io;
    std::filesystem::path study;
    size_t subjectFolders = 0;
    int images = 0;
    int otherTypes = 0;
};

// Whether the header of an image the batches read says another type than float32. Only the header is
// read; an image whose header cannot be read is no such image: it is the step's, which names why.
bool HeaderSaysOtherType(KVQ_NIFTI_IO& io, const std::filesystem::path& image) {
    const SubjectImage header(io.nifti_image_read(image.string(), 0), ImageReleaser{&io});
    return header && header->datatype != DT_FLOAT32_CODE;
}

// The items of a run: in each subject folder, every image (core/VolumeFileNames.h's rule of an image
// file; a .hdr/.img pair by its header) that may be float32. A file that is no image (a motion text,
// Detrend's record, a MAT file) is left out, and so is an image whose header says another type; both
// uncounted. An image the batches cannot read as such (compressed, an ending in capitals) and one
// whose header cannot be read stay items, for the step to name.
std::vector<BatchItem> ConversionItems(ConversionRun& run, const std::filesystem::path& chosen) {
    run.study = chosen;
    run.images = run.otherTypes = 0;
    std::vector<BatchItem> items;
    const std::vector<FOLDERINFOPAR> subjects = ListSubjectFolders(chosen);
    run.subjectFolders = subjects.size();
    for (const FOLDERINFOPAR& folder : subjects) {
        const FileTable files = ListFolderFiles(folder.folderPath);
        for (int f = 0; f < files.count; ++f) {
            const std::filesystem::path file = files.ListedFile(static_cast<size_t>(f));
            const std::string name = file.filename().string();
            if (!IsImageFileName(name) || IsImageOfAPair(file)) continue;
            ++run.images;
            if (IsTimePointFileName(name) && HeaderSaysOtherType(run.io, file)) {
                ++run.otherTypes;
                continue;
            }
            items.push_back({file, folder.folderPath.filename().string() + "/" + name});
        }
    }
    return items;
}

}  // namespace

BatchCaptions Float32ToInt16Captions() {
    BatchCaptions captions =
        Captions(QStringLiteral("datatype transform from float23 to int16 finish"), QStringLiteral("files"));
    // A study whose images are all of other types (converted by an earlier run) has nothing left to
    // convert: the run completes, its closing note saying what it left as it was.
    captions.emptyListFinishes = true;
    return captions;
}

BatchWork Float32ToInt16Work(KVQ_fMRIProcessing& processing) {
    auto run = std::make_shared<ConversionRun>();
    BatchWork work;
    work.what = QStringLiteral("convert the images");
    work.listItems = [run](const std::filesystem::path& chosen) { return ConversionItems(*run, chosen); };
    // A study without an image is refused as the frame refuses a folder without items.
    work.begin = LeaseOnBegin(processing, [run](JobContext& context) {
        if (run->images > 0) return true;
        const std::string refusal =
            run->subjectFolders == 0
                ? EmptyBatchText(QStringLiteral("subjects"), run->study).toStdString()
                : "No image in the subject folders of " + run->study.string();
        context.ShowMessage(refusal, std::string(), MessageSeverity::Warning);
        return false;
    });
    work.step = [run, &processing](const BatchItem& file, JobContext&) -> std::string {
        if (!IsTimePointFileName(file.path.filename().string()))
            return "an image the conversion cannot read: it reads uncompressed .nii and .hdr/.img files, named in "
                   "lower case; decompress or rename it";
        std::string error;
        SubjectImage image = ReadSubjectImage(run->io, file.path, error);
        if (!image) return error;
        if (image->datatype != DT_FLOAT32_CODE) return "not float32";  // changed since the study was listed
        if (processing.FLOAT32TOINT16(image.get()) == nullptr) return "could not be converted";
        // Replaces the image's file(s), a pair's both together; Detrend's record of them, where one
        // vouches for them, states them as converted (its outputs and the volumes it read alike).
        SubjectOutputs converted;
        if (!converted.WriteImage(run->io, *image, error)) return error;
        return CommitInPlaceRewrites(file.path.parent_path(), converted, error) ? std::string() : error;
    };
    work.closingNote = [run]() -> std::string {
        if (run->otherTypes == 0) return {};
        return Counted(run->otherTypes, "image") + " of another type than float32 left as " +
               (run->otherTypes == 1 ? "it is." : "they are.");
    };
    return work;
}
