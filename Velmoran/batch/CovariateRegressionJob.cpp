#include "batch/CovariateRegressionJob.h"

#include "batch/CovariateRegressionInput.h"
#include "batch/DetrendedVolumesOrigin.h"
#include "batch/RegressionSubject.h"
#include "batch/SubjectMessages.h"
#include "core/CovOutRecord.h"
#include "core/MotionTableRange.h"
#include "core/NumberedSeries.h"
#include "core/SeriesGrid.h"
#include "core/StudyFolders.h"
#include "core/SubjectSeries.h"
#include "core/VolumeFileNames.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"

#include <memory>

namespace {

// The run's image readers and the covariates it removes. A subject's segments are its white
// matter (segment1) and CSF (segment2); its outputs are the residuals.
struct CovariateRun : RegressionRun {
    REGINFO covariates;
    EarlierOutputsNote earlier;  // the earlier residuals removed, or left
    LeftOutImagesNote leftOut;   // the images beside a series written that are no time point of it
    UnknownDetrendedOriginNote unknownOrigin;  // the subjects written of volumes no record vouches for
};

// One subject on its way, with the series taken from its folder.
struct CovariateSubject : RegressionSubject {
    SubjectSeries taken;
    bool originKnown = true;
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
    auto run = std::make_shared<CovariateRun>();
    run->covariates = covariates;
    BatchWork work;
    work.what = QStringLiteral("regress out the covariates");
    work.listItems = SubjectFolderItems;
    work.outputFolders = [](const std::filesystem::path&) {
        return std::vector<std::filesystem::path>{DataRootPath("D:\\DetrendCoved")};
    };
    work.reads = CovariateRegressionInput();
    work.begin = LeaseOnBegin(processing);
    work.stages = MakeBatchStages<CovariateSubject>(
        [run](const BatchItem& subject, CovariateSubject& carry) -> StageResult {
            const FileTable files = ListFilesByShortPrefixes(subject.path, "Dswr", "c2rw", "c3rw", "rp_a");
            if (std::string why = files.NotTimePointsProblem("Cov Out"); !why.empty()) return why;
            // Row k of the motion table goes with the k-th volume of one series: two series (Detrend's
            // outputs of the volumes before a rename beside those after it), two volumes of one number
            // and a gap are none. A pair is listed by its image, as the residuals are named after it.
            carry.taken = TakeSubjectSeries(files.seriesImages, {PairListedBy::Image});
            if (std::string why = carry.taken.WhyNoSeries("no series volumes (Ds...)"); !why.empty()) return why;
            const std::vector<std::filesystem::path>& series = carry.taken.series.volumes;
            const DetrendedOrigin origin = DetrendedVolumesOrigin(subject.path, series);
            if (!origin.refusal.empty()) return origin.refusal;
            carry.originKnown = origin.known;
            const int volumes = static_cast<int>(series.size());
            if (files.FirstSegment().empty()) return "no white-matter segment (c2...)";
            if (files.SecondSegment().empty()) return "no CSF segment (c3...)";
            if (files.MotionFile().empty()) return "no motion file (rp...)";
            if (std::string several =
                    files.SeveralFilesProblem({files.FirstSegment(), files.SecondSegment(), files.MotionFile()});
                !several.empty())
                return several;

            StageResult failure;
            const std::filesystem::path mask = DataRootPath("D:\\ZQV\\Mask\\BrainMask.img");
            carry.mask = ReadStageImage(run->readerIo, mask, failure);
            if (!carry.mask)
                return StageResult::Failure("brain mask in " + mask.parent_path().string() + ": " + failure.Reason(),
                                           failure.RanOutOfMemory());
            carry.segment1 = ReadStageImage(run->readerIo, files.FirstSegment(), failure);
            if (!carry.segment1) return failure;
            carry.segment2 = ReadStageImage(run->readerIo, files.SecondSegment(), failure);
            if (!carry.segment2) return failure;
            std::string error;
            // One motion row per volume of this subject: a table of another length belongs to another series.
            if (!ReadMotionTableOfSeries(files.MotionFile(), volumes, carry.motion, error)) return error;
            // Refused before its volumes are read when the fit cannot take it.
            if (run->covariates.nMotion == 1)
                if (std::string problem = LeastSquaresMotionProblem(files.MotionFile(), carry.motion); !problem.empty())
                    return problem;
            // The volumes are read once, for the fit, and kept for the residuals.
            std::vector<VolumeGrid> grids;
            for (int t = 0; t < volumes; ++t) {
                carry.files.push_back(series[static_cast<size_t>(t)]);
                carry.volumes.push_back(ReadStageImage(run->readerIo, carry.files.back(), failure));
                if (!carry.volumes.back()) return failure;
                carry.finite.Add(*carry.volumes.back());
                grids.emplace_back(*carry.volumes.back());
            }
            // A volume on another grid is named here, not met by the library as a mask off its grid.
            return VolumesOffTheSeriesSize(carry.files, grids);
        },
        [run, &processing](const BatchItem&, CovariateSubject& carry, JobContext&) -> StageResult {
            const int volumes = static_cast<int>(carry.volumes.size());
            SubjectMessages messages(processing, SubjectMessages::Notes::Kept);
            REGINFO* covariates = &run->covariates;
            REGRESSPAR* coefficients = nullptr;
            for (int t = 0; t < volumes; ++t) {
                processing.ObtainRegressCoefNew(covariates, carry.volumes[static_cast<size_t>(t)].get(), carry.mask.get(),
                                                carry.segment1.get(), carry.segment2.get(), t, volumes, carry.motion.data(),
                                                &coefficients);
                if (!messages.Failure().empty()) return messages.FailureResult();
            }
            if (coefficients == nullptr) return "the regression could not be fitted";
            for (int t = 0; t < volumes; ++t) {
                SubjectImage& volume = carry.volumes[static_cast<size_t>(t)];
                nifti_image* residual =
                    processing.RegressOutCovNew(covariates, volume.get(), carry.mask.get(), carry.segment1.get(),
                                                carry.segment2.get(), t, carry.motion.data(), coefficients);
                if (residual == nullptr || !messages.Failure().empty())
                    return messages.Failure().empty()
                               ? StageResult("the covariates could not be removed from " +
                                             ImageFileOf(*volume).filename().string())
                               : messages.FailureResult();
                if (std::string problem = carry.finite.ProblemOf(*volume, *residual); !problem.empty())
                    return problem;
                carry.outputs.emplace_back(std::move(volume), *residual);
            }
            processing.RegressUninitialize();
            carry.notes = messages.KeptNotes();
            return {};
        },
        [run](const BatchItem& subject, CovariateSubject& carry) -> std::string {
            const std::filesystem::path output = DataRootPath("D:\\DetrendCoved") / SubjectOutputName(subject.path);
            // The residuals are put in place together once the last is written; residuals an earlier
            // run wrote of volumes this series no longer has ("C" + the series' naming, its numbers under
            // any padding, in either format: "CDswr_005" of a series since numbered "Dswr_5" ...) go then.
            // So do those its record says it wrote of a series it read under other names, since renamed.
            SubjectOutputs residuals(PrefixedNumberings("C", carry.files), subject.earlierRuns);
            residuals.KeepFiles(carry.files);
            std::string error;
            if (!residuals.MakeFolder(output, error)) return error;
            for (KeptOutput& residual : carry.outputs) {
                // Written straight into the output folder, never beside the input.
                if (!MoveImageNamesInto(run->writerIo, residual.Image(), output)) return "a residual has no file names";
                if (!residuals.WriteImage(run->writerIo, residual.Image(), error)) return error;
            }
            std::vector<std::string> names;
            for (const auto& [target, staged] : residuals.StagedFiles()) names.push_back(target.filename().string());
            if (!CommitCovOutResiduals(output, residuals, CovOutEarlierOutputs(output, names), error)) return error;
            run->earlier.Add(residuals.EarlierRemoval());
            run->KeepNotes(subject.name, carry.notes);
            run->leftOut.Add(subject.name, carry.taken);
            if (!carry.originKnown) run->unknownOrigin.Add(subject.name);
            return {};
        },
        2);  // the worker holds a series of its own: the next subject is read once the last is written
    work.end = [&processing] {
        processing.RegressUninitialize();
    };
    // The images left out beside a series; per subject, a regressor that carried nothing and was left
    // out of its fit; the subjects whose detrended volumes no record vouched for.
    work.closingNote = [run] {
        const std::string leftOut = run->leftOut.Text(), notes = run->ClosingNote();
        return run->unknownOrigin.Below(leftOut + (leftOut.empty() || notes.empty() ? "" : "\n") + notes);
    };
    work.removedNote = [run] { return run->earlier.Text(); };
    work.notDone = [run] { return run->earlier.AnyLeft(); };
    return work;
}
