#include "batch/SubjectTransformBatches.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "core/SubjectSeries.h"
#include "core/VolumeFileNames.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The first listed files of a scanner's table (slot 2 of entries 0 .. count - 1).
std::vector<std::filesystem::path> ListedFiles(const FileTable& table) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < table.count; ++i)
        if (std::filesystem::path file = table.ListedFile(static_cast<size_t>(i)); !file.empty()) files.push_back(file);
    return files;
}

// A subject's outputs staged by the threads that transform its volumes, one image at a time.
class SharedOutputs {
public:
    explicit SharedOutputs(SubjectOutputs& outputs) : m_outputs(outputs) {}
    // Empty when `image` was staged; else why it could not be (the subject's staged files are gone).
    std::string Write(KVQ_NIFTI_IO& io, nifti_image& image) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::string error;
        m_outputs.WriteImage(io, image, error);
        return error;
    }

private:
    SubjectOutputs& m_outputs;
    std::mutex m_mutex;
};

// Resamples `volume` onto `reference`'s grid (nearest neighbour or trilinear) and stages it for `output`.
std::string TransformAndWrite(KVQ_NIFTI_IO& io, const std::filesystem::path& volume, const nifti_image& reference,
                              const std::filesystem::path& output, bool trilinear, SharedOutputs& staged) {
    std::string error;
    SubjectImage image = ReadSubjectImage(io, volume, error);
    if (!image) return error;
    nifti_image* made = trilinear ? io.NiftiImageTransformTrilinearInter(image.get(), &reference, output.string(), "nii")
                                  : io.NiftiImageTransform(image.get(), &reference, output.string(), ".nii");
    SubjectImage moved(made, ImageReleaser{&io});
    if (!moved) return volume.filename().string() + " could not be transformed: " + io.LastOperationFailure();
    return staged.Write(io, *moved);
}

// Resamples volumes[v] onto `reference`'s grid and stages it in `staged` for targets[v], several
// volumes at once: each runs on its own reader, so no two threads share a reader's buffers, and the
// reasons of the volumes that failed come back in volume order, as one thread would give them. Every
// volume is tried, so that the reasons name each one that failed; the caller commits the staged
// volumes only when none did.
std::string TransformVolumes(const std::vector<std::filesystem::path>& volumes, const nifti_image& reference,
                             const std::vector<std::filesystem::path>& targets, bool trilinear,
                             SubjectOutputs& staged) {
    SharedOutputs shared(staged);
    std::vector<std::string> failures(volumes.size());
    ParallelFor(
        static_cast<int64_t>(volumes.size()),
        [&](int64_t begin, int64_t end) {
            KVQ_NIFTI_IO io;
            for (int64_t v = begin; v < end; ++v)
                failures[static_cast<size_t>(v)] = TransformAndWrite(io, volumes[static_cast<size_t>(v)], reference,
                                                                     targets[static_cast<size_t>(v)], trilinear, shared);
        },
        1);
    failures.erase(std::remove(failures.begin(), failures.end(), std::string()), failures.end());
    return NamedList(failures);
}

// Reads only the header of a reference image: its grid is all a transform needs.
SubjectImage ReadGrid(KVQ_NIFTI_IO& io, const std::filesystem::path& path, std::string& error) {
    nifti_image* header = io.nifti_image_read(path.string(), 0);
    if (header == nullptr) error = path.filename().string() + " could not be read: " + io.LastReadFailure();
    return SubjectImage(header, ImageReleaser{&io});
}

}  // namespace

std::string NumberedOutputName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "Wr%03d.nii", number);
    return name;
}

OutputNumbering NumberedOutputNumbering() { return OutputNumbering{"Wr", {".nii"}, 3, 1}; }

std::filesystem::path FunTransfHeaderPath(const std::filesystem::path& studyFolder, const std::filesystem::path& file) {
    std::filesystem::path study = studyFolder.lexically_normal();
    if (study.filename().empty()) study = study.parent_path();  // a chosen folder given with a final "/"
    const std::filesystem::path below = file.lexically_normal().lexically_relative(study);
    std::filesystem::path output = DataRootPath("D:\\FunTransf4") / study.filename() / below;
    const std::string stem = ImageFileStem(output.filename().string());
    output.replace_filename((stem.empty() ? output.stem().string() : stem) + ".hdr");
    return output;
}

std::string TransformSubjectToReference(KVQ_NIFTI_IO& io, const std::filesystem::path& subjectFolder,
                                        const std::filesystem::path& outputRoot, EarlierOutputsNote& earlier,
                                        LeftOutImagesNote& leftOut, const EarlierRunFolders& earlierRuns) {
    const FileTable table = ListFolderVolumes(subjectFolder);
    if (std::string why = table.NotTimePointsProblem("Transform to NewData"); !why.empty()) return why;
    const std::filesystem::path wba = table.BrodmannAtlas();
    if (wba.empty()) return "no WBA image (WBA...)";
    if (std::string several = table.SeveralFilesProblem({wba}); !several.empty()) return several;
    // The atlases are none of the images the series is taken from.
    const SubjectSeries taken = TakeSubjectSeries(table.seriesImages);
    if (std::string why = taken.WhyNoSeries("no volumes"); !why.empty()) return why;
    const std::vector<std::filesystem::path>& volumes = taken.series.volumes;
    std::string error;
    SubjectImage reference = ReadGrid(io, wba, error);
    if (!reference) return error;

    // The subject's volumes go in place together once all are written, and an earlier run's numbered
    // beyond them then; a subject that fails leaves the earlier run's volumes as they were, and no
    // empty folder of its own.
    const std::filesystem::path folder = outputRoot / subjectFolder.filename();
    SubjectOutputs outputs({NumberedOutputNumbering()}, earlierRuns);
    if (!outputs.MakeFolder(folder, error)) return error;
    std::vector<std::filesystem::path> read = table.seriesImages;
    read.push_back(wba);
    outputs.KeepFiles(read);
    std::vector<std::filesystem::path> targets;
    for (size_t j = 0; j < volumes.size(); ++j) targets.push_back(folder / NumberedOutputName(static_cast<int>(j) + 1));
    if (std::string failures = TransformVolumes(volumes, *reference, targets, false, outputs); !failures.empty())
        return failures;
    if (!outputs.Commit(error)) return error;
    earlier.Add(outputs.EarlierRemoval());
    leftOut.Add(subjectFolder.filename().string(), taken);
    return {};
}

BatchCaptions GroupTransformCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Transforming images, please wait ....");
    captions.finished = QStringLiteral(
        " Group nifti image transformation is completed, transformed images (Wr*.nii) were placed in the current "
        "directory");
    return captions;
}

BatchWork GroupTransformWork() {
    struct Run {
        KVQ_NIFTI_IO io;  // the job's own: no other thread touches it
        EarlierOutputsNote earlier;
        LeftOutImagesNote leftOut;
    };
    auto run = std::make_shared<Run>();
    BatchWork work;
    work.what = QStringLiteral("transform the images");
    work.listItems = SubjectFolderItems;
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        const std::vector<std::filesystem::path> firsts = ListedFiles(ScanFirstSeriesFiles(subject.path));
        if (firsts.empty()) return "no reference volume (..._01)";
        const FileTable table = ScanA2Files(subject.path);
        const SubjectSeries taken = TakeSubjectSeries(table.seriesImages);
        if (std::string why = taken.WhyNoSeries("no a2 volumes (a2...)"); !why.empty()) return why;
        const std::vector<std::filesystem::path>& volumes = taken.series.volumes;
        std::string error;
        SubjectImage reference = ReadGrid(run->io, firsts.back(), error);
        if (!reference) return error;
        // The subject's volumes go in place together once all are written, beside the volumes they
        // were made of; then the earlier run's numbered beyond them go (a2 volumes taken out since).
        // What the step read is never an earlier run's output.
        SubjectOutputs outputs({NumberedOutputNumbering()});
        std::vector<std::filesystem::path> read = table.seriesImages;
        read.push_back(firsts.back());
        outputs.KeepFiles(read);
        std::vector<std::filesystem::path> targets;
        for (size_t k = 0; k < volumes.size(); ++k)
            targets.push_back(subject.path / NumberedOutputName(static_cast<int>(k) + 1));
        if (std::string failures = TransformVolumes(volumes, *reference, targets, true, outputs); !failures.empty())
            return failures;
        if (!outputs.Commit(error)) return error;
        run->earlier.Add(outputs.EarlierRemoval());
        run->leftOut.Add(subject.name, taken);
        return {};
    };
    work.closingNote = [run] { return run->leftOut.Text(); };
    work.removedNote = [run] { return run->earlier.Text(); };
    work.notDone = [run] { return run->earlier.AnyLeft(); };
    return work;
}

BatchCaptions RenameToFunTransfCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Renaming images, please wait ....");
    captions.finished = QStringLiteral(
        "Renaming nifti image is completed, renamed files were placed in the directory D:\\FunTransf4");
    return captions;
}

BatchWork RenameToFunTransfWork() {
    struct Run {
        KVQ_NIFTI_IO io;
        std::filesystem::path study;
        std::atomic<int> notImages{0};
    };
    auto run = std::make_shared<Run>();
    BatchWork work;
    work.what = QStringLiteral("rename the images");
    work.outputFolders = [](const std::filesystem::path& chosen) {
        std::filesystem::path study = chosen.lexically_normal();
        if (study.filename().empty()) study = study.parent_path();
        return std::vector<std::filesystem::path>{DataRootPath("D:\\FunTransf4") / study.filename()};
    };
    work.reads = {"images (.nii, .hdr/.img)", [](const BatchItem& subject) {
                      const std::vector<std::filesystem::path> files = ListedFiles(ListFolderFiles(subject.path));
                      return std::any_of(files.begin(), files.end(), [](const std::filesystem::path& file) {
                          return IsImageFileName(file.filename().string());
                      });
                  }};
    work.listItems = [run](const std::filesystem::path& chosen) {
        run->study = chosen;
        run->notImages = 0;
        return SubjectFolderItems(chosen);
    };
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        // The subject's copies go in place together once all are written: a subject that fails leaves
        // the earlier run's copies as they were. Its mirror folder is refused where it is a link (it
        // would lead the copies over what the link reaches), and gone again when nothing is put into it.
        SubjectOutputs copies;
        std::string error;
        if (!copies.MakeFolder(FunTransfHeaderPath(run->study, subject.path / "volume.nii").parent_path(), error))
            return error;
        const std::vector<std::filesystem::path> files = ListedFiles(ListFolderFiles(subject.path));
        std::set<std::string> names;
        for (const auto& file : files) names.insert(file.filename().string());
        std::set<std::filesystem::path> written;
        std::vector<std::string> failures;
        int images = 0;
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            const std::string stem = ImageFileStem(name);
            if (stem.empty()) {
                ++run->notImages;
                continue;
            }
            ++images;
            // The image file of a .hdr/.img pair: its header has brought it along.
            const std::string ending = Lower(name.substr(stem.size()));
            if (ending.rfind(".img", 0) == 0) {
                const std::string gz = ending == ".img.gz" ? ".gz" : "";
                if (names.count(stem + ".hdr" + gz) != 0 || names.count(stem + ".HDR" + gz) != 0) continue;
            }
            const std::filesystem::path header = FunTransfHeaderPath(run->study, file);
            // Two inputs with one stem (rest.nii beside rest.hdr) would share the output pair.
            if (!written.insert(header).second) {
                failures.push_back(file.filename().string() + " would overwrite " + header.filename().string());
                continue;
            }
            SubjectImage read = ReadSubjectImage(run->io, file, error);
            if (!read) {
                failures.push_back(error);
                continue;
            }
            std::filesystem::path data = header;
            data.replace_extension(".img");
            run->io.ChangeFilePath(read.get(), header.string(), data.string());
            read->nifti_type = 2;  // header and voxels in two files
            if (!copies.WriteImage(run->io, *read, error)) failures.push_back(error);
        }
        if (images == 0) return "no images";
        if (!failures.empty()) return NamedList(failures);
        if (!copies.Commit(error)) return error;
        return {};
    };
    work.closingNote = [run]() -> std::string {
        const int count = run->notImages.load();
        if (count == 0) return {};
        return std::to_string(count) + (count == 1 ? " file that is not an image was" : " files that are not images were") +
               " skipped";
    };
    return work;
}

BatchCaptions TransformToNewDataCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Transforming images, please wait ....");
    captions.finished = QStringLiteral("Nifiti image transform finish");
    return captions;
}

BatchWork TransformToNewDataWork() {
    struct Run {
        KVQ_NIFTI_IO io;  // the job's own: no other thread touches it
        EarlierOutputsNote earlier;
        LeftOutImagesNote leftOut;
    };
    auto run = std::make_shared<Run>();
    BatchWork work;
    work.what = QStringLiteral("transform the images");
    work.outputFolders = [](const std::filesystem::path&) {
        return std::vector<std::filesystem::path>{DataRootPath("D:\\NewData")};
    };
    work.reads = {"a WBA image beside numbered volumes", [](const BatchItem& subject) {
                      const FileTable table = ListFolderVolumes(subject.path);
                      return !table.BrodmannAtlas().empty() && !ListedFiles(table).empty();
                  }};
    work.listItems = SubjectFolderItems;
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        return TransformSubjectToReference(run->io, subject.path, DataRootPath("D:\\NewData"), run->earlier,
                                           run->leftOut, subject.earlierRuns);
    };
    work.closingNote = [run] { return run->leftOut.Text(); };
    work.removedNote = [run] { return run->earlier.Text(); };
    work.notDone = [run] { return run->earlier.AnyLeft(); };
    return work;
}

SubjectTransformCommands::SubjectTransformCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_jobs(doc, view) {}

void SubjectTransformCommands::AddCommands(CommandTable& table) {
    m_jobs.Add(table, ID_GROUP_NIFTI_TRANSFORM, "transform the group's images", GroupTransformCaptions(),
               [] { return GroupTransformWork(); });
    m_jobs.Add(table, ID_RENAME_TO_FUNTRANSF, "mirror the images to FunTransf4", RenameToFunTransfCaptions(),
               [] { return RenameToFunTransfWork(); });
    m_jobs.Add(table, ID_NIFTI_TRANSFORM_TO_NEWDATA, "transform the images to NewData", TransformToNewDataCaptions(),
               [] { return TransformToNewDataWork(); });
}
