#include "batch/Build4DJob.h"

#include "batch/DetrendedVolumesOrigin.h"
#include "core/NumberedSeries.h"
#include "core/SeriesGrid.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectSeries.h"
#include "core/SubjectOutputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"

#include <memory>

namespace {

struct Build4DRun {
    KVQ_NIFTI_IO io;
    LeftOutImagesNote leftOut;   // the images beside each series stacked
    EarlierOutputsNote earlier;  // the earlier series removed, or left
    UnknownDetrendedOriginNote unknownOrigin;  // the subjects stacked of detrended volumes no record vouches for
};

const char* RootOf(Build4DVariant variant) {
    switch (variant) {
        case Build4DVariant::ViewJob: return "D:\\DetrendCoved4D";
        case Build4DVariant::DocumentCopy: return "D:\\3DTO4D";
        case Build4DVariant::DocumentBatch: return "D:\\FunNetwork";
    }
    return "D:\\DetrendCoved4D";
}

// The series 3D to 4D stacks: the detrended volumes where they lie beside the volumes they were made of.
SubjectSeries SeriesToStack(const FileTable& table) {
    return TakeSubjectSeries(table.seriesImages, {PairListedBy::Header, DetrendedBesideInput::StackDetrended});
}

// Whether the series taken is the detrended one beside the volumes it was made of.
bool StacksDetrended(const SubjectSeries& taken) {
    // Compared in place: "D" + a naming draws a false -Wrestrict from GCC 12.
    const std::string naming = taken.series.Naming();
    if (naming.empty() || naming.front() != 'D') return false;
    for (const NumberedSeries& other : taken.leftOut)
        if (naming.compare(1, std::string::npos, other.Naming()) == 0) return true;
    return false;
}

}  // namespace

std::string FourDSeriesName(int position) { return "W4D0" + std::to_string(position) + ".nii"; }

OutputNumbering FourDSeriesNumbering() { return OutputNumbering{"W4D0", {".nii"}, 1, 1}; }

BatchCaptions Build4DCaptions(Build4DVariant variant) {
    BatchCaptions captions;
    if (variant == Build4DVariant::ViewJob) {
        captions.running = QStringLiteral("Procedure is running, please wait ....");
        captions.firstPosition = 1;
        captions.scale = ProgressScale::FiveToHundred;
        captions.finished = QStringLiteral(
            "Constructing 4D data is completed.\n Constructed data are stored in the directory: D:\\DetrendCoved4D");
    } else {
        captions.useProgressWindow = false;
        captions.finished = QStringLiteral("File transform and copy finish");
    }
    return captions;
}

BatchWork Build4DWork(KVQ_fMRIProcessing& processing, Build4DVariant variant) {
    auto run = std::make_shared<Build4DRun>();
    BatchWork work;
    work.what = QStringLiteral("construct the 4D series");
    work.listItems = SubjectFolderItems;
    work.outputFolders = [variant](const std::filesystem::path&) {
        return std::vector<std::filesystem::path>{DataRootPath(RootOf(variant))};
    };
    work.outputSubjectFoldersMadeByThePerson = variant == Build4DVariant::DocumentBatch;
    // A folder of 4D series (ConstructionZQV, whose W4D01.nii is one numbered image) holds none.
    work.reads = {"3D volumes to stack (numbered image files of one name, a volume each)",
                  [run](const BatchItem& subject) {
                      // A subject holding volumes holds what the batch reads, also where their numbers leave
                      // a gap or repeat, or they form two series: its own refusal names why.
                      const FileTable table = ListFolderVolumes(subject.path);
                      const SubjectSeries taken = SeriesToStack(table);
                      if (taken.Outcome() == SeriesOutcome::Nothing) return false;
                      const std::filesystem::path first =
                          taken.series.volumes.empty() ? table.seriesImages.front() : taken.series.volumes.front();
                      nifti_image* header = run->io.nifti_image_read(first.string(), 0);
                      if (header == nullptr) return true;  // the step names why it cannot be read
                      const bool oneVolume = header->nt <= 1 && (header->ndim <= 3 || header->dim[4] <= 1);
                      run->io.ReleaseImage(header);
                      return oneVolume;
                  }};
    work.begin = LeaseOnBegin(processing);
    // The series name counts the subjects in list order, whether or not an earlier one was skipped.
    auto position = std::make_shared<int>(0);
    work.step = [run, position, variant, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const int number = ++*position;
        const std::filesystem::path output = DataRootPath(RootOf(variant)) / SubjectOutputName(subject.path);
        // A subject that fails leaves no folder of its own behind. The series is the subject's one:
        // once it is in place, a regular file "W4D0" + another position + ".nii" that the person may
        // write and that is none of the volumes read goes, and nothing else: "W4D1.nii",
        // "W4D002.nii", a read-only or linked "W4D07.nii" and every other file stay (FunNetwork's
        // folders hold the person's files beside the series).
        SubjectOutputs outputs({FourDSeriesNumbering()}, subject.earlierRuns);
        std::string error;
        if (variant == Build4DVariant::DocumentBatch) {
            if (!std::filesystem::is_directory(output)) return "no folder " + output.string();
        } else if (!outputs.MakeFolder(output, error)) {
            return error;
        }
        const FileTable table = ListFolderVolumes(subject.path);
        if (std::string refusal = table.NotTimePointsProblem("3D to 4D"); !refusal.empty()) return refusal;
        outputs.KeepFiles(table.seriesImages);  // the volumes read are never an earlier run's series
        // One naming, one volume per number: a folder holding the split volumes beside their
        // detrended copies stacks the detrended ones, never both interleaved; two series of other
        // names, two volumes of one number and a gap are refused.
        const SubjectSeries taken = SeriesToStack(table);
        if (std::string why = taken.WhyNoSeries("no numbered volumes"); !why.empty()) return why;
        const std::vector<std::filesystem::path>& volumes = taken.series.volumes;
        const int count = static_cast<int>(volumes.size());
        DetrendedOrigin origin;
        if (StacksDetrended(taken)) {
            origin = DetrendedVolumesOrigin(subject.path, volumes);
            if (!origin.refusal.empty()) return origin.refusal;
        }
        // The subject's motion table, when its folder holds one, has a row per volume of the series:
        // a set short of volumes (a run that stopped part-way) is no series of this subject.
        for (const auto& file : ListFolderSorted(subject.path, ListingKind::Files)) {
            const std::string fileName = file.filename().string();
            if (fileName.rfind("rp_", 0) != 0 || fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".txt") != 0)
                continue;
            std::vector<MOTIONPAR> motion;
            std::string why;
            if (!ReadMotionTableOfSeries(file, count, motion, why))
                return DescribeSeries(taken.series) + " does not match its motion table: " + why;
        }

        // The grids from the headers first: a volume the others do not match is named wherever it
        // sorts, before any is stacked.
        std::vector<VolumeGrid> grids;
        for (const std::filesystem::path& volume : volumes) {
            nifti_image* header = run->io.nifti_image_read(volume.string(), 0);
            if (header == nullptr) return volume.filename().string() + " could not be read: " + run->io.LastReadFailure();
            grids.emplace_back(*header);
            run->io.ReleaseImage(header);
        }
        if (std::string odd = VolumesOffTheSeriesGrid(volumes, grids); !odd.empty()) return odd;

        processing.Uninitialize();  // this subject's series alone
        nifti_image* series = nullptr;
        const int datatype = grids.front().datatype;
        for (int k = 0; k < count; ++k) {
            SubjectImage volume = ReadSubjectImage(run->io, volumes[static_cast<size_t>(k)], error);
            if (!volume) return error;
            if (VolumeGrid(*volume) != grids[static_cast<size_t>(k)])
                return volumes[static_cast<size_t>(k)].filename().string() + " changed while the series was read";
            if (volume->nt > 1 || (volume->ndim > 3 && volume->dim[4] > 1))
                return volumes[static_cast<size_t>(k)].filename().string() + " is a 4D series of " +
                       std::to_string(volume->nt) + " volumes, not one volume";
            if (datatype != DT_INT16_CODE && datatype != DT_FLOAT32_CODE) return "the volumes are neither int16 nor float32";
            series = processing.Obtain4DNiftiImageNew(volume.get(), k, count);
            if (series == nullptr) return "the series could not be assembled";
        }
        const std::string name = (output / FourDSeriesName(number)).string();
        run->io.ChangeFilePath(series, name, name);
        series->nifti_type = 1;
        if (!outputs.WriteImage(run->io, *series, error) || !outputs.Commit(error)) return error;
        run->earlier.Add(outputs.EarlierRemoval());
        processing.Uninitialize();
        run->leftOut.Add(subject.name, taken);
        if (!origin.known) run->unknownOrigin.Add(subject.name);
        return {};
    };
    work.end = [&processing] {
        processing.Uninitialize();
    };
    work.closingNote = [run] { return run->unknownOrigin.Below(run->leftOut.Text()); };
    work.removedNote = [run] { return run->earlier.Text(); };
    work.notDone = [run] { return run->earlier.AnyLeft(); };
    return work;
}
