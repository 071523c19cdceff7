#include "batch/BandPassJob.h"

#include "batch/Build4DJob.h"
#include "batch/SubjectMessages.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "tavelon/band_pass.h"
#include "velmoran_common/data_root.h"

#include <cmath>
#include <memory>

namespace {

QString Hz(double value) { return QString::number(value, 'g', 6) + QStringLiteral(" Hz"); }

// A positive limit shown to six significant digits, rounded to the side it allows (a lower limit
// up, an upper limit down), so that the value the message states is one the check accepts.
QString HzLimit(double value, bool lower) {
    const double scale = std::pow(10.0, 5 - static_cast<int>(std::floor(std::log10(value))));
    return Hz((lower ? std::ceil(value * scale) : std::floor(value * scale)) / scale);
}

// What one run holds: the reader thread's image reader and the band. (Each write has its own image
// writer: two subjects are written at once.)
struct BandPassRun {
    KVQ_NIFTI_IO readerIo;
    BANDPASSPAR bins;
    EarlierOutputsNote earlier;  // the earlier series removed, or left
};

// One subject on its way: its series, filtered in place.
struct BandPassSubject {
    std::filesystem::path input;
    SubjectImage series;
};

BandPassBinsResult BandPassBinsOf(const BandPassSettings& settings) {
    return BandPassBinsFromHertz(settings.lowFrequency, settings.highFrequency, settings.repetitionTime);
}

}  // namespace

std::optional<BandPassRefusal> BandPassSettingsProblem(const BandPassSettings& settings) {
    const double low = settings.lowFrequency, high = settings.highFrequency, tr = settings.repetitionTime;
    const BandPassBinsResult band = BandPassBinsOf(settings);
    switch (band.problem) {
    case BandPassBinsProblem::None:
        return std::nullopt;
    case BandPassBinsProblem::NegativeLowFrequency:
        return BandPassRefusal{BandPassField::LowFrequency,
                               QStringLiteral("Low frequency must be 0 Hz or more; it is %1.").arg(Hz(low))};
    case BandPassBinsProblem::HighNotAboveLow:
        return BandPassRefusal{BandPassField::HighFrequency,
                               QStringLiteral("High frequency must be more than Low frequency (%1); it is %2.")
                                   .arg(Hz(low), Hz(high))};
    case BandPassBinsProblem::RepetitionTimeNotPositive:
        return BandPassRefusal{BandPassField::RepetitionTime,
                               QStringLiteral("TR must be more than 0 seconds; it is %1 s.").arg(tr)};
    case BandPassBinsProblem::HighPastSpectrumEnd:
        return BandPassRefusal{BandPassField::HighFrequency,
                               QStringLiteral("High frequency must be below %1 at TR %2 s, where the 512-point "
                                              "spectrum ends; it is %3.")
                                   .arg(HzLimit(band.limitHz, false))
                                   .arg(tr)
                                   .arg(Hz(high))};
    case BandPassBinsProblem::NoBinAboveZeroFrequency:
        return BandPassRefusal{BandPassField::HighFrequency,
                               QStringLiteral("High frequency must be at least %1 at TR %2 s: the band from %3 to %4 "
                                              "keeps no bin of the 512-point spectrum above 0 Hz.")
                                   .arg(HzLimit(band.limitHz, true))
                                   .arg(tr)
                                   .arg(Hz(low), Hz(high))};
    }
    return std::nullopt;
}

BANDPASSPAR BandPassBins(const BandPassSettings& settings) { return BandPassBinsOf(settings).bins; }

std::string SeriesTooShortForBand(const nifti_image& series, const std::string& name,
                                  const BandPassSettings& settings) {
    const int timePoints = BandPassTimePoints(series);
    if (timePoints > kBandPassSpectrumPoints || BandKeepsAFrequencyOfSeries(BandPassBins(settings), timePoints))
        return {};  // a series too long for the filter is refused by the filter itself
    const QString band = QStringLiteral("the band %1 to %2 at TR %3 s")
                             .arg(QString::number(settings.lowFrequency, 'g', 6), Hz(settings.highFrequency))
                             .arg(settings.repetitionTime);
    if (timePoints == 1)
        return QStringLiteral("%1 has 1 time point: it holds no frequency above 0 Hz, so %2 would leave it all "
                              "zeros; band-pass a series of more time points")
            .arg(QString::fromStdString(name), band)
            .toStdString();
    return QStringLiteral("%1 has %2 time points: none of its frequencies (multiples of %3) lies on a bin of %4, "
                          "so the filter would leave nothing of the series; band-pass a series of more time points, "
                          "or a band that holds one of its frequencies")
        .arg(QString::fromStdString(name))
        .arg(timePoints)
        .arg(Hz(1.0 / (timePoints * static_cast<double>(settings.repetitionTime))), band)
        .toStdString();
}

void HoldBandPassFilter(BatchWork& work, KVQ_fMRIProcessing& processing) {
    work.begin = LeaseOnBegin(processing, [&processing](JobContext&) {
        processing.FilterInitialize();
        return true;
    });
    work.end = [&processing] {
        processing.FilterUninitialize();
    };
}

StageResult FilterSeries(KVQ_fMRIProcessing& processing, nifti_image& series, BANDPASSPAR bins) {
    // The library's failure becomes the subject's reason, of its kind, so that a pipelined run can
    // tell memory running out (the subject is read again alone) from a series that cannot be filtered.
    SubjectMessages messages(processing);
    if (processing.BandPassFilter(&series, &bins) != nullptr) return {};
    return messages.Failure().empty() ? StageResult("the series was not filtered") : messages.FailureResult();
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
    work.outputFolders = [](const std::filesystem::path&) {
        return std::vector<std::filesystem::path>{DataRootPath("D:\\ConstructionZQV")};
    };
    work.reads = {"a W4D series (a file whose name begins with W4D)",
                  [](const BatchItem& subject) { return !FindSeriesImage(subject.path).fourDSeriesFiles.empty(); }};
    HoldBandPassFilter(work, processing);
    work.stages = MakeBatchStages<BandPassSubject>(
        [run, settings](const BatchItem& subject, BandPassSubject& carry) -> StageResult {
            const FileTable found = FindSeriesImage(subject.path);
            const std::filesystem::path series = found.SeriesImage();
            if (series.empty()) return "no W4D series";
            if (std::string refusal = found.MoreThanOneFourDSeries(); !refusal.empty()) return refusal;
            StageResult failure;
            carry.input = series;
            carry.series = ReadStageImage(run->readerIo, series, failure);
            if (!failure.Done()) return failure;
            return SeriesTooShortForBand(*carry.series, series.filename().string(), settings);
        },
        [run, &processing](const BatchItem&, BandPassSubject& carry, JobContext&) {
            return FilterSeries(processing, *carry.series, run->bins);
        },
        [run](const BatchItem& subject, BandPassSubject& carry) -> std::string {
            // The atlas templates and the filtered series are put in place together: a subject that
            // fails on any of them (a full disk, a missing template) is skipped with none of them.
            std::string error;
            const std::filesystem::path output = DataRootPath("D:\\ConstructionZQV") / SubjectOutputName(subject.path);
            // The series replaces the one an earlier run filtered under another number (3D to 4D's
            // numbering, whose names the band-pass keeps); the input itself stays (band-pass in place
            // on ConstructionZQV reads the folder it writes).
            SubjectOutputs outputs({FourDSeriesNumbering()}, subject.earlierRuns);
            outputs.KeepFiles({carry.input});
            if (!outputs.MakeFolder(output, error)) return error;
            const std::filesystem::path templates = DataRootPath("D:\\ZQV\\NormTemplate");
            for (const char* name : {"WBA.nii", "WAAL.nii"})
                if (!outputs.CopyUnlessPresent(templates / name, output / name, error)) return error;
            nifti_image& image = *carry.series;
            KVQ_NIFTI_IO writer;
            if (!MoveImageNamesInto(writer, image, output)) return "the series has no file names";
            if (!outputs.WriteImage(writer, image, error) || !outputs.Commit(error)) return error;
            run->earlier.Add(outputs.EarlierRemoval());
            return {};
        },
        3, 2);  // writing a series takes longer than filtering it: two subjects are written at once
    work.removedNote = [run] { return run->earlier.Text(); };
    work.notDone = [run] { return run->earlier.AnyLeft(); };
    return work;
}
