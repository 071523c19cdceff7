#include "batch/BandPassJob.h"

#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"

#include <memory>

namespace {

int BinOffset(float repetitionTime, float frequency) {
    return static_cast<int>(static_cast<double>(repetitionTime) * 512.0 * static_cast<double>(frequency) + 0.5);
}

// What one run holds on its worker thread.
struct BandPassRun {
    KVQ_NIFTI_IO io;
    BANDPASSPAR bins;
};

}  // namespace

BANDPASSPAR BandPassBins(const BandPassSettings& settings) {
    const int low = BinOffset(settings.repetitionTime, settings.lowFrequency);
    const int high = BinOffset(settings.repetitionTime, settings.highFrequency);
    BANDPASSPAR bins;
    bins.nBand1Start = 256 - high;
    bins.nBand1End = 256 - low;
    bins.nBand2Start = 256 + low;
    bins.nBand2End = 256 + high;
    return bins;
}

BatchCaptions BandPassCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished =
        QStringLiteral("Image filter is over.\n Filtered images are stored in the directory:D:\\ ConstructionZQV");
    return captions;
}

BatchWork BandPassWork(KVQ_fMRIProcessing& processing, BandPassSettings settings) {
    auto run = std::make_shared<BandPassRun>();
    run->bins = BandPassBins(settings);
    BatchWork work;
    work.what = QStringLiteral("filter the series");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing, [&processing](JobContext&) {
        processing.FilterInitialize();
        return true;
    });
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const std::filesystem::path series = FindSeriesImage(subject.path).entries[1].slotPath[2];
        if (series.empty()) return "no W4D series";
        std::string error;
        SubjectImage image = ReadSubjectImage(run->io, series, error);
        if (!image) return error;
        if (processing.BandPassFilter(image.get(), &run->bins) == nullptr) return "the series was not filtered";

        const std::filesystem::path output = DataRootPath("D:\\ConstructionZQV") / SubjectOutputName(subject.path);
        if (!CreateFolderPath(output)) return "could not create " + output.string();
        const std::filesystem::path templates = DataRootPath("D:\\ZQV\\NormTemplate");
        std::string templateError;
        for (const char* name : {"WBA.nii", "WAAL.nii"})
            if (!CopyFileKeepingExisting(templates / name, output / name, error) && templateError.empty())
                templateError = error;

        if (!MoveImageNamesInto(run->io, *image, output)) return "the series has no file names";
        if (run->io.nifti_image_write(image.get()) != 1) return "could not write " + ImageFileOf(*image).string();
        return templateError;
    };
    work.end = [&processing] {
        processing.FilterUninitialize();
    };
    return work;
}
