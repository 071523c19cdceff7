#include "batch/CovariateRegressionJob.h"

#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"

#include <memory>

namespace {

struct RegressionRun {
    KVQ_NIFTI_IO io;
    REGINFO covariates;
};

}  // namespace

BatchCaptions CovariateRegressionCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished = QStringLiteral(
        "Covariate regression is completed.\n Processed files are stored in the directory:D:\\DetrendCoved");
    return captions;
}

BatchWork CovariateRegressionWork(KVQ_fMRIProcessing& processing, REGINFO covariates) {
    auto run = std::make_shared<RegressionRun>();
    run->covariates = covariates;
    BatchWork work;
    work.what = QStringLiteral("regress out the covariates");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const FileTable files = ListFilesByShortPrefixes(subject.path, "Dswr", "c2rw", "c3rw", "rp_a");
        const int volumes = files.count;
        if (volumes == 0) return "no series volumes (Ds...)";
        const FILEINFOPAR& singles = files.entries[0];
        if (singles.slotPath[3].empty()) return "no white-matter segment (c2...)";
        if (singles.slotPath[4].empty()) return "no CSF segment (c3...)";
        if (singles.slotPath[5].empty()) return "no motion file (rp...)";

        std::string error;
        SubjectImage mask = ReadSubjectImage(run->io, DataRootPath("D:\\ZQV\\Mask\\BrainMask.img"), error);
        if (!mask) return "brain mask: " + error;
        SubjectImage whiteMatter = ReadSubjectImage(run->io, singles.slotPath[3], error);
        if (!whiteMatter) return error;
        SubjectImage csf = ReadSubjectImage(run->io, singles.slotPath[4], error);
        if (!csf) return error;
        // One motion row per volume of this subject.
        std::vector<MOTIONPAR> motion;
        if (!ReadMotionTable(singles.slotPath[5], volumes, motion, error)) return error;

        REGINFO* covariates = &run->covariates;
        REGRESSPAR* coefficients = nullptr;
        for (int t = 0; t < volumes; ++t) {
            SubjectImage volume = ReadSubjectImage(run->io, files.entries[static_cast<size_t>(t)].slotPath[2], error);
            if (!volume) return error;
            processing.ObtainRegressCoefNew(covariates, volume.get(), mask.get(), whiteMatter.get(), csf.get(), t,
                                            volumes, motion.data(), &coefficients);
        }
        if (coefficients == nullptr) return "the regression could not be fitted";

        const std::filesystem::path output = DataRootPath("D:\\DetrendCoved") / SubjectOutputName(subject.path);
        if (!CreateFolderPath(output)) return "could not create " + output.string();
        for (int t = 0; t < volumes; ++t) {
            SubjectImage volume = ReadSubjectImage(run->io, files.entries[static_cast<size_t>(t)].slotPath[2], error);
            if (!volume) return error;
            nifti_image* residual = processing.RegressOutCovNew(covariates, volume.get(), mask.get(), whiteMatter.get(),
                                                                csf.get(), t, motion.data(), coefficients);
            if (residual == nullptr) return "the covariates could not be removed from " + ImageFileOf(*volume).filename().string();
            // Written straight into the output folder (replacing an older residual), never beside the input.
            if (!MoveImageNamesInto(run->io, *residual, output)) return "a residual has no file names";
            if (run->io.nifti_image_write(residual) != 1) return "could not write " + ImageFileOf(*residual).string() + ": " + run->io.LastOperationFailure();
        }
        processing.RegressUninitialize();
        return {};
    };
    work.end = [&processing] {
        processing.RegressUninitialize();
    };
    return work;
}
