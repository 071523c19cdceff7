#include "batch/NuisanceRegressionBatches.h"

#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <memory>

namespace {

struct Prefixes {
    const char* series;
    const char* mask;
    const char* segment1;
    const char* segment2;
    const char* motion;
};

Prefixes PrefixesOf(NuisanceRegression kind) {
    switch (kind) {
    case NuisanceRegression::Covariates: return {"DrrW", "Brai", "c2rc", "c3rc", "rp_W"};
    case NuisanceRegression::PrincipalComponents: return {"Dswr", "Brai", "mwc2", "mwc3", "rp_W"};
    case NuisanceRegression::MotionParameters: break;
    }
    return {"DrrW", "Brai", "c1rc", "c3rc", "rp_W"};
}

struct RegressionRun {
    KVQ_NIFTI_IO io;
};

}  // namespace

BatchCaptions NuisanceRegressionCaptions(NuisanceRegression kind) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished = kind == NuisanceRegression::MotionParameters
                            ? QStringLiteral("Regression of motion parameters finish")
                            : QStringLiteral("Regression of covaribles finish");
    return captions;
}

BatchWork NuisanceRegressionWork(KVQ_fMRIProcessing& processing, NuisanceRegression kind) {
    auto run = std::make_shared<RegressionRun>();
    BatchWork work;
    work.what = kind == NuisanceRegression::MotionParameters ? QStringLiteral("regress out the motion parameters")
                                                             : QStringLiteral("regress out the covariates");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.step = [run, &processing, kind](const BatchItem& subject, JobContext&) -> std::string {
        const Prefixes prefixes = PrefixesOf(kind);
        const FileTable files =
            ListFilesByPrefixes(subject.path, prefixes.series, prefixes.mask, prefixes.segment1, prefixes.segment2,
                                prefixes.motion);
        const int volumes = files.count;
        if (volumes == 0) return std::string("no series volumes (") + prefixes.series + "...)";
        const FILEINFOPAR& singles = files.entries[0];
        if (singles.slotPath[1].empty()) return std::string("no brain mask (") + prefixes.mask + "...)";
        if (singles.slotPath[3].empty()) return std::string("no segment ") + prefixes.segment1 + "...";
        if (kind != NuisanceRegression::MotionParameters && singles.slotPath[4].empty())
            return std::string("no segment ") + prefixes.segment2 + "...";
        if (singles.slotPath[5].empty()) return std::string("no motion file (") + prefixes.motion + "...)";

        std::string error;
        SubjectImage mask = ReadSubjectImage(run->io, singles.slotPath[1], error);
        if (!mask) return error;
        SubjectImage segment1 = ReadSubjectImage(run->io, singles.slotPath[3], error);
        if (!segment1) return error;
        SubjectImage segment2;
        if (kind != NuisanceRegression::MotionParameters) {
            segment2 = ReadSubjectImage(run->io, singles.slotPath[4], error);
            if (!segment2) return error;
        }
        // Exactly one motion row per volume: the library reads row t for volume t.
        std::vector<MOTIONPAR> motion;
        if (!ReadMotionTable(singles.slotPath[5], volumes, motion, error)) return error;
        if (kind == NuisanceRegression::PrincipalComponents) AbsoluteMotionWithSums(motion);

        const auto volumePath = [&files](int t) { return files.entries[static_cast<size_t>(t)].slotPath[2]; };
        // The covariate and principal-component regressions take int16 volumes only; another series
        // is named here rather than refused by the library volume after volume.
        const bool needsInt16 = kind != NuisanceRegression::MotionParameters;

        // First pass: the library accumulates every volume and solves at the last one. The volumes
        // are kept for the second pass instead of being read again (one subject's series at a time).
        std::vector<SubjectImage> series;
        series.reserve(static_cast<size_t>(volumes));
        REGRESSPAR* coefficients = nullptr;
        for (int t = 0; t < volumes; ++t) {
            series.push_back(ReadSubjectImage(run->io, volumePath(t), error));
            const SubjectImage& volume = series.back();
            if (!volume) return error;
            if (needsInt16 && volume->datatype != DT_INT16_CODE)
                return volumePath(t).filename().string() + " is not int16";
            switch (kind) {
            case NuisanceRegression::Covariates:
                processing.ObtainRegressCoef(volume.get(), mask.get(), segment1.get(), segment2.get(), t, volumes,
                                             motion.data(), &coefficients);
                break;
            case NuisanceRegression::PrincipalComponents:
                processing.CorrelationMatrix(volume.get(), mask.get(), segment1.get(), segment2.get(), t, volumes,
                                             motion.data(), &coefficients);
                break;
            case NuisanceRegression::MotionParameters:
                processing.ObtainGrayRegressCoef(volume.get(), mask.get(), segment1.get(), t, volumes, motion.data(),
                                                 &coefficients);
                break;
            }
        }
        if (coefficients == nullptr) {
            processing.RegressUninitialize();
            return "the regression could not be fitted";
        }

        // Second pass: one corrected volume per input, "C" before its name, in the same folder.
        std::string failure;
        for (int t = 0; t < volumes && failure.empty(); ++t) {
            SubjectImage volume = std::move(series[static_cast<size_t>(t)]);  // released after its output
            nifti_image* corrected = nullptr;
            switch (kind) {
            case NuisanceRegression::Covariates:
                corrected = processing.RegressOutCov(volume.get(), mask.get(), segment1.get(), segment2.get(), t,
                                                     motion.data(), coefficients);
                break;
            case NuisanceRegression::PrincipalComponents:
                corrected = processing.PCARegressOutCov(volume.get(), mask.get(), segment1.get(), segment2.get(), t,
                                                        motion.data(), coefficients);
                break;
            case NuisanceRegression::MotionParameters:
                corrected = processing.RegressOutMotionPar(volume.get(), mask.get(), segment1.get(), t, motion.data(),
                                                           coefficients);
                break;
            }
            if (corrected == nullptr)
                failure = "the regression could not be removed from " + volumePath(t).filename().string();
            else if (run->io.nifti_image_write(corrected) != 1)
                failure = "could not write " + ImageFileOf(*corrected).string() + ": " + run->io.LastOperationFailure();
        }
        processing.RegressUninitialize();
        return failure;
    };
    work.end = [&processing] {
        processing.RegressUninitialize();
    };
    return work;
}
