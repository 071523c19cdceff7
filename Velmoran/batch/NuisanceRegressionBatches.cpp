#include "batch/NuisanceRegressionBatches.h"

#include "batch/DetrendedVolumesOrigin.h"
#include "batch/RegressionSubject.h"
#include "batch/SubjectMessages.h"
#include "core/MotionTableRange.h"
#include "core/SeriesGrid.h"
#include "core/StudyFolders.h"
#include "core/SubjectSeries.h"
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

// The notes of the run, with the images left out beside a series written.
struct NuisanceRun : RegressionRun {
    LeftOutImagesNote leftOut;
    UnknownDetrendedOriginNote unknownOrigin;  // the subjects written of volumes no record vouches for
};

// One subject on its way, with the series taken from its folder.
struct NuisanceSubject : RegressionSubject {
    SubjectSeries taken;
    bool originKnown = true;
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
    auto run = std::make_shared<NuisanceRun>();
    BatchWork work;
    work.what = kind == NuisanceRegression::MotionParameters ? QStringLiteral("regress out the motion parameters")
                                                             : QStringLiteral("regress out the covariates");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.stages = MakeBatchStages<NuisanceSubject>(
        [run, kind](const BatchItem& subject, NuisanceSubject& carry) -> StageResult {
            const Prefixes prefixes = PrefixesOf(kind);
            const FileTable files = ListFilesByPrefixes(subject.path, prefixes.series, prefixes.mask, prefixes.segment1,
                                                        prefixes.segment2, prefixes.motion);
            if (std::string why = files.NotTimePointsProblem("the regression"); !why.empty()) return why;
            // Row t of the motion table goes with volume t of one series (a pair listed by its image,
            // as the corrected volumes are named after it); another image of the prefix is left out.
            carry.taken = TakeSubjectSeries(files.seriesImages, {PairListedBy::Image});
            const std::string noSeries = std::string("no series volumes (") + prefixes.series + "...)";
            if (std::string why = carry.taken.WhyNoSeries(noSeries); !why.empty()) return why;
            const std::vector<std::filesystem::path>& series = carry.taken.series.volumes;
            // The series prefixes are Detrend's outputs ("D" + the volumes' names).
            const DetrendedOrigin origin = DetrendedVolumesOrigin(subject.path, series);
            if (!origin.refusal.empty()) return origin.refusal;
            carry.originKnown = origin.known;
            const int volumes = static_cast<int>(series.size());
            if (files.MaskImage().empty()) return std::string("no brain mask (") + prefixes.mask + "...)";
            if (files.FirstSegment().empty()) return std::string("no segment ") + prefixes.segment1 + "...";
            if (kind != NuisanceRegression::MotionParameters && files.SecondSegment().empty())
                return std::string("no segment ") + prefixes.segment2 + "...";
            if (files.MotionFile().empty()) return std::string("no motion file (") + prefixes.motion + "...)";
            std::vector<std::filesystem::path> singleFiles = {files.MaskImage(), files.FirstSegment(),
                                                              files.MotionFile()};
            if (kind != NuisanceRegression::MotionParameters) singleFiles.push_back(files.SecondSegment());
            if (std::string several = files.SeveralFilesProblem(singleFiles); !several.empty()) return several;

            StageResult failure;
            carry.mask = ReadStageImage(run->readerIo, files.MaskImage(), failure);
            if (!carry.mask) return failure;
            carry.segment1 = ReadStageImage(run->readerIo, files.FirstSegment(), failure);
            if (!carry.segment1) return failure;
            if (kind != NuisanceRegression::MotionParameters) {
                carry.segment2 = ReadStageImage(run->readerIo, files.SecondSegment(), failure);
                if (!carry.segment2) return failure;
            }
            std::string error;
            // Exactly one motion row per volume: the library reads row t for volume t.
            if (!ReadMotionTableOfSeries(files.MotionFile(), volumes, carry.motion, error)) return error;
            if (kind == NuisanceRegression::PrincipalComponents) AbsoluteMotionWithSums(carry.motion);
            // Refused before its volumes are read when the regression cannot take it.
            const std::string beyondReach = kind == NuisanceRegression::PrincipalComponents
                                                ? CorrelationMotionProblem(files.MotionFile(), carry.motion)
                                                : LeastSquaresMotionProblem(files.MotionFile(), carry.motion);
            if (!beyondReach.empty()) return beyondReach;

            // The covariate and principal-component regressions take int16 volumes only; another series
            // is named here rather than refused by the library volume after volume. The volumes are
            // kept for the second pass instead of being read again.
            const bool needsInt16 = kind != NuisanceRegression::MotionParameters;
            carry.volumes.reserve(static_cast<size_t>(volumes));
            std::vector<VolumeGrid> grids;
            for (int t = 0; t < volumes; ++t) {
                carry.files.push_back(series[static_cast<size_t>(t)]);
                carry.volumes.push_back(ReadStageImage(run->readerIo, carry.files.back(), failure));
                const SubjectImage& volume = carry.volumes.back();
                if (!volume) return failure;
                carry.finite.Add(*volume);
                if (needsInt16 && volume->datatype != DT_INT16_CODE)
                    return carry.files.back().filename().string() + " is not int16";
                grids.emplace_back(*volume);
            }
            // A volume on another grid is named here, not met by the library as a mask or map off its grid.
            return VolumesOffTheSeriesSize(carry.files, grids);
        },
        [&processing, kind](const BatchItem&, NuisanceSubject& carry, JobContext&) -> StageResult {
            const int volumes = static_cast<int>(carry.volumes.size());
            // The library's failure (a fit beyond its precision, memory) is the subject's reason.
            SubjectMessages messages(processing, SubjectMessages::Notes::Kept);
            nifti_image* mask = carry.mask.get();
            nifti_image* segment1 = carry.segment1.get();
            nifti_image* segment2 = carry.segment2.get();
            MOTIONPAR* motion = carry.motion.data();
            // First pass: the library accumulates every volume and solves at the last one.
            REGRESSPAR* coefficients = nullptr;
            for (int t = 0; t < volumes; ++t) {
                nifti_image* volume = carry.volumes[static_cast<size_t>(t)].get();
                switch (kind) {
                case NuisanceRegression::Covariates:
                    processing.ObtainRegressCoef(volume, mask, segment1, segment2, t, volumes, motion, &coefficients);
                    break;
                case NuisanceRegression::PrincipalComponents:
                    processing.CorrelationMatrix(volume, mask, segment1, segment2, t, volumes, motion, &coefficients);
                    break;
                case NuisanceRegression::MotionParameters:
                    processing.ObtainGrayRegressCoef(volume, mask, segment1, t, volumes, motion, &coefficients);
                    break;
                }
                if (!messages.Failure().empty()) {
                    processing.RegressUninitialize();
                    return messages.FailureResult();
                }
            }
            if (coefficients == nullptr) {
                processing.RegressUninitialize();
                return "the regression could not be fitted";
            }

            // Second pass: one corrected volume per input, "C" before its name, in the same folder.
            StageResult failure;
            for (int t = 0; t < volumes && failure.Done(); ++t) {
                SubjectImage volume = std::move(carry.volumes[static_cast<size_t>(t)]);  // its output takes its place
                nifti_image* corrected = nullptr;
                switch (kind) {
                case NuisanceRegression::Covariates:
                    corrected = processing.RegressOutCov(volume.get(), mask, segment1, segment2, t, motion, coefficients);
                    break;
                case NuisanceRegression::PrincipalComponents:
                    corrected =
                        processing.PCARegressOutCov(volume.get(), mask, segment1, segment2, t, motion, coefficients);
                    break;
                case NuisanceRegression::MotionParameters:
                    corrected = processing.RegressOutMotionPar(volume.get(), mask, segment1, t, motion, coefficients);
                    break;
                }
                if (!messages.Failure().empty())
                    failure = messages.FailureResult();
                else if (corrected == nullptr)
                    failure = "the regression could not be removed from " +
                              carry.files[static_cast<size_t>(t)].filename().string();
                else if (std::string problem = carry.finite.ProblemOf(*volume, *corrected); !problem.empty())
                    failure = problem;
                else
                    carry.outputs.emplace_back(std::move(volume), *corrected);
            }
            processing.RegressUninitialize();
            carry.notes = messages.KeptNotes();
            return failure;
        },
        [run](const BatchItem& subject, NuisanceSubject& carry) -> std::string {
            // Put in place together once the last is written.
            std::string failure;
            SubjectOutputs corrections;
            for (KeptOutput& corrected : carry.outputs)
                if (!corrections.WriteImage(run->writerIo, corrected.Image(), failure))
                    return failure.empty() ? "could not write " + ImageFileOf(corrected.Image()).string() : failure;
            if (corrections.Commit(failure)) {
                run->KeepNotes(subject.name, carry.notes);
                run->leftOut.Add(subject.name, carry.taken);
                if (!carry.originKnown) run->unknownOrigin.Add(subject.name);
            }
            return failure;
        },
        2);  // the worker holds a series of its own: the next subject is read once the last is written
    work.end = [&processing] {
        processing.RegressUninitialize();
    };
    // The images left out beside a series; per subject, a regressor that carried nothing and was left
    // out of its fit; for the principal components, the voxels written as read.
    work.closingNote = [run] {
        const std::string leftOut = run->leftOut.Text(), notes = run->ClosingNote();
        return run->unknownOrigin.Below(leftOut + (leftOut.empty() || notes.empty() ? "" : "\n") + notes);
    };
    // The principal-component removal's one note counts the voxels of a subject in which no component
    // could be removed: a run that wrote such a subject is not done.
    if (kind == NuisanceRegression::PrincipalComponents) work.notDone = [run] { return run->HasNotes(); };
    return work;
}
