#include "batch/SubjectTransformBatches.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/MadeSubjectFolder.h"
#include "core/SubjectOutputs.h"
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
#include <optional>
#include <set>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An image file's name split into its stem and its extension (any case): ".nii", ".hdr", ".img",
// each optionally followed by ".gz". Nothing for every other file.
struct ImageName {
    std::string stem;
    std::string extension;  // lower case, with its dot: ".nii", ".img.gz", ...
};
std::optional<ImageName> SplitImageName(const std::string& name) {
    const std::string lower = Lower(name);
    for (const char* extension : {".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img"}) {
        const std::string tail = extension;
        if (EndsWith(lower, tail) && lower.size() > tail.size())
            return ImageName{name.substr(0, name.size() - tail.size()), tail};
    }
    return std::nullopt;
}

// The first listed files of a scanner's table (slot 2 of entries 0 .. count - 1).
std::vector<std::filesystem::path> ListedFiles(const FileTable& table) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < table.count; ++i)
        if (std::filesystem::path file = table.ListedFile(static_cast<size_t>(i)); !file.empty()) files.push_back(file);
    return files;
}

// Resamples `volume` onto `reference`'s grid (nearest neighbour or trilinear) and writes it to `output`.
std::string TransformAndWrite(KVQ_NIFTI_IO& io, const std::filesystem::path& volume, const nifti_image& reference,
                              const std::filesystem::path& output, bool trilinear) {
    std::string error;
    SubjectImage image = ReadSubjectImage(io, volume, error);
    if (!image) return error;
    nifti_image* made = trilinear ? io.NiftiImageTransformTrilinearInter(image.get(), &reference, output.string(), "nii")
                                  : io.NiftiImageTransform(image.get(), &reference, output.string(), ".nii");
    SubjectImage moved(made, ImageReleaser{&io});
    if (!moved) return volume.filename().string() + " could not be transformed: " + io.LastOperationFailure();
    if (io.nifti_image_write(moved.get()) != 1) return "could not write " + output.string() + ": " + io.LastOperationFailure();
    return {};
}

// Resamples volumes[v] onto `reference`'s grid and writes it to outputs[v], several volumes at once:
// each runs on its own reader, so no two threads share a reader's buffers, and the reasons of the
// volumes that failed come back in volume order, as one thread would give them.
std::string TransformVolumes(const std::vector<std::filesystem::path>& volumes, const nifti_image& reference,
                             const std::vector<std::filesystem::path>& outputs, bool trilinear) {
    std::vector<std::string> failures(volumes.size());
    ParallelFor(
        static_cast<int64_t>(volumes.size()),
        [&](int64_t begin, int64_t end) {
            KVQ_NIFTI_IO io;
            for (int64_t v = begin; v < end; ++v)
                failures[static_cast<size_t>(v)] = TransformAndWrite(io, volumes[static_cast<size_t>(v)], reference,
                                                                     outputs[static_cast<size_t>(v)], trilinear);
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
    const std::optional<ImageName> name = SplitImageName(output.filename().string());
    output.replace_filename((name ? name->stem : output.stem().string()) + ".hdr");
    return output;
}

std::string TransformSubjectToReference(KVQ_NIFTI_IO& io, const std::filesystem::path& subjectFolder,
                                        const std::filesystem::path& outputRoot, EarlierOutputsNote& earlier) {
    const FileTable table = ListFolderVolumes(subjectFolder);
    if (std::string why = table.NotTimePointsProblem("Transform to NewData"); !why.empty()) return why;
    const std::filesystem::path wba = table.BrodmannAtlas();
    if (wba.empty()) return "no WBA image (WBA...)";
    const std::vector<std::filesystem::path> volumes = ListedFiles(table);
    if (volumes.empty()) return "no volumes";
    std::string error;
    SubjectImage reference = ReadGrid(io, wba, error);
    if (!reference) return error;

    const std::filesystem::path folder = outputRoot / subjectFolder.filename();
    MadeSubjectFolder made;  // a subject that fails leaves no empty folder of its own
    if (!made.Make(folder)) return made.Failure();
    std::vector<std::filesystem::path> outputs;
    for (size_t j = 0; j < volumes.size(); ++j) outputs.push_back(folder / NumberedOutputName(static_cast<int>(j) + 1));
    std::string failures = TransformVolumes(volumes, *reference, outputs, false);
    // The subject's volumes are these: an earlier run's numbered beyond them go once all are written.
    if (failures.empty()) {
        std::vector<std::filesystem::path> read = volumes;
        read.push_back(wba);
        earlier.Add(RemoveEarlierOutputs({NumberedOutputNumbering()}, outputs, read));
    }
    return failures;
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
    auto io = std::make_shared<KVQ_NIFTI_IO>();  // the job's own: no other thread touches it
    BatchWork work;
    work.what = QStringLiteral("transform the images");
    work.listItems = SubjectFolderItems;
    work.step = [io](const BatchItem& subject, JobContext&) -> std::string {
        const std::vector<std::filesystem::path> firsts = ListedFiles(ScanFirstSeriesFiles(subject.path));
        if (firsts.empty()) return "no reference volume (..._01)";
        const std::vector<std::filesystem::path> volumes = ListedFiles(ScanA2Files(subject.path));
        if (volumes.empty()) return "no a2 volumes (a2...)";
        std::string error;
        SubjectImage reference = ReadGrid(*io, firsts.back(), error);
        if (!reference) return error;
        std::vector<std::filesystem::path> outputs;
        for (size_t k = 0; k < volumes.size(); ++k)
            outputs.push_back(subject.path / NumberedOutputName(static_cast<int>(k) + 1));
        return TransformVolumes(volumes, *reference, outputs, true);
    };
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
                          return SplitImageName(file.filename().string()).has_value();
                      });
                  }};
    work.listItems = [run](const std::filesystem::path& chosen) {
        run->study = chosen;
        run->notImages = 0;
        return SubjectFolderItems(chosen);
    };
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        // The subject's mirror folder, refused where it is a link (it would lead the copies over what
        // the link reaches), and gone again when the subject writes nothing into it.
        MadeSubjectFolder made;
        if (!made.Make(FunTransfHeaderPath(run->study, subject.path / "volume.nii").parent_path()))
            return made.Failure();
        const std::vector<std::filesystem::path> files = ListedFiles(ListFolderFiles(subject.path));
        std::set<std::string> names;
        for (const auto& file : files) names.insert(file.filename().string());
        std::set<std::filesystem::path> written;
        std::vector<std::string> failures;
        int images = 0;
        for (const auto& file : files) {
            const std::optional<ImageName> image = SplitImageName(file.filename().string());
            if (!image) {
                ++run->notImages;
                continue;
            }
            ++images;
            // The image file of a .hdr/.img pair: its header has brought it along.
            if (image->extension.rfind(".img", 0) == 0) {
                const std::string gz = image->extension == ".img.gz" ? ".gz" : "";
                if (names.count(image->stem + ".hdr" + gz) != 0 || names.count(image->stem + ".HDR" + gz) != 0) continue;
            }
            const std::filesystem::path header = FunTransfHeaderPath(run->study, file);
            // Two inputs with one stem (rest.nii beside rest.hdr) would share the output pair.
            if (!written.insert(header).second) {
                failures.push_back(file.filename().string() + " would overwrite " + header.filename().string());
                continue;
            }
            std::string error;
            SubjectImage read = ReadSubjectImage(run->io, file, error);
            if (!read) {
                failures.push_back(error);
                continue;
            }
            std::filesystem::path data = header;
            data.replace_extension(".img");
            run->io.ChangeFilePath(read.get(), header.string(), data.string());
            read->nifti_type = 2;  // header and voxels in two files
            if (!CreateFolderPath(header.parent_path())) {
                failures.push_back("could not make the folder " + header.parent_path().string());
                continue;
            }
            if (run->io.nifti_image_write(read.get()) != 1) failures.push_back("could not write " + header.string() + ": " + run->io.LastOperationFailure());
        }
        if (images == 0) return "no images";
        return NamedList(failures);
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
        return TransformSubjectToReference(run->io, subject.path, DataRootPath("D:\\NewData"), run->earlier);
    };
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
