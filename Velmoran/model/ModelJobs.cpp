#include "model/ModelJobs.h"

#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/fixedfolders/FixedFolderLock.h"
#include "core/fixedfolders/FixedFolderStudy.h"
#include "core/fixedfolders/FolderIdentity.h"
#include "model/ModelResultOrigins.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "tavelon/tavelon_records.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/run_stop.h"

#include <QString>

#include <functional>
#include <vector>

namespace {

const char* const kCausalFolder = "D:\\ZQV\\CausalConnectivity\\";
const char* const kRegressionFolder = "D:\\ZQV\\RegressCoefficient\\";

// "subject 2 (Sub2): <fault>"
std::string SubjectFault(int index, const std::filesystem::path& folder, const std::string& fault) {
    return "subject " + std::to_string(index + 1) + " (" + folder.filename().string() + "): " + fault;
}

// The series file of the subject folder `folder` as a record keeps it: its path below the study,
// "Sub1/W4D.nii", which names it however the study folder is reached.
std::string SeriesBelowStudy(const std::filesystem::path& folder, const std::filesystem::path& series) {
    return (folder.filename() / series.filename()).string();
}

// The series `file` stamped with its digest just before it is read (the bytes come from the page
// cache again). Where a causal step's record states it at this length and time (`known`), the digest
// is that record's and no byte is read for it.
std::optional<StampedFile> SeriesStampBeforeRead(const std::filesystem::path& file, const std::string& name,
                                                 const StampedFile* known) {
    if (known != nullptr && known->name == name && !known->digest.empty()) {
        std::optional<StampedFile> stamp = StampOf(file, name);
        if (stamp && stamp->bytes == known->bytes && stamp->written == known->written) {
            stamp->digest = known->digest;
            return stamp;
        }
    }
    return StampWithDigestOf(file, name);
}

// One subject's label volume of the atlas and its series, read for this subject only.
struct SubjectModelImages {
    SubjectImage labels;
    SubjectImage series;
    StampedFile seriesRead;  // the series file as it was when read, named by its path below the study
};

bool ReadSubjectModelImages(KVQ_NIFTI_IO& io, const std::filesystem::path& folder, ModelAtlas atlas,
                            const StampedFile* knownSeries, SubjectModelImages& images, std::string& fault) {
    const FileTable found = FindSubjectImages(folder);
    const bool brodmann = atlas == ModelAtlas::Brodmann;
    const std::filesystem::path labelPath = brodmann ? found.SubjectBrodmannLabels() : found.SubjectAalLabels();
    const std::filesystem::path seriesPath = found.SubjectFourDSeries();
    if (labelPath.empty()) {
        fault = brodmann ? "no \"WBA\" label volume" : "no \"WAA\" label volume";
        return false;
    }
    if (seriesPath.empty()) {
        fault = "no \"W4D\" series";
        return false;
    }
    if (std::string refusal = found.MoreThanOneFourDSeries(); !refusal.empty()) {
        fault = refusal;
        return false;
    }
    if (std::string refusal = found.SeveralFilesProblem({labelPath}); !refusal.empty()) {
        fault = refusal;
        return false;
    }
    images.labels = ReadSubjectImage(io, labelPath, fault);
    if (!images.labels) return false;
    // Stamped before it is read: a series written again meanwhile is not the one the record names.
    const std::optional<StampedFile> stamp =
        SeriesStampBeforeRead(seriesPath, SeriesBelowStudy(folder, seriesPath), knownSeries);
    images.series = ReadSubjectImage(io, seriesPath, fault);
    if (images.series && !stamp) fault = seriesPath.filename().string() + " could not be read: it is no regular file";
    if (!images.series || !stamp) return false;
    images.seriesRead = *stamp;
    return true;
}

// Subject s's images read and its region table made, for either job: the series checked first by
// `seriesFault` (the job's own need of it; empty when the series will do), its stamp taken as
// SeriesStampBeforeRead takes it. Null, with `why`, when a step fails; the images are the subject's
// until the next one.
BAMASKPAR* ReadSubjectRegions(KVQ_NIFTI_IO& io, KVQ_fMRIProcessing& processing, const ModelJobSettings& settings,
                              int s, const std::filesystem::path& folder,
                              const std::function<std::string(const nifti_image& series)>& seriesFault,
                              const StampedFile* knownSeries, SubjectModelImages& images, std::string& why) {
    std::string fault;
    if (!ReadSubjectModelImages(io, folder, settings.atlas, knownSeries, images, fault)) {
        why = SubjectFault(s, folder, fault);
        return nullptr;
    }
    if (const std::string unfit = seriesFault(*images.series); !unfit.empty()) {
        why = SubjectFault(s, folder, unfit);
        return nullptr;
    }
    BAMASKPAR* regions = processing.ObtainMaskInfo(images.labels.get(), RegionCount(settings.atlas));
    if (regions == nullptr) why = SubjectFault(s, folder, "the label volume gave no region table");
    return regions;
}

bool ListStudy(const ModelJobSettings& settings, std::vector<FOLDERINFOPAR>& folders, std::string& failure) {
    folders = ListSubjectFolders(settings.study);
    if (folders.empty()) {
        failure = "no subject folder in " + settings.study.string();
        return false;
    }
    return true;
}

// The study a run on `folder` reads, spelled as the batches record one: a fixed folder of the data
// root is read as "<folder> from <the study written into it>".
std::string StudyOfModelRun(const std::filesystem::path& folder) {
    const std::filesystem::path fixed = FixedFolderOf(folder);
    std::filesystem::path below;
    const bool isFixedFolder = !fixed.empty() && FolderWithin(folder, fixed, below) && below.empty();
    return StudyOfRun(folder, isFixedFolder ? RecordedStudy(FixedFolderLock::TextOf(fixed)) : std::string());
}

std::vector<std::string> SubjectNames(const std::vector<FOLDERINFOPAR>& folders) {
    std::vector<std::string> names;
    for (const FOLDERINFOPAR& folder : folders) names.push_back(folder.folderPath.filename().string());
    return names;
}

// Each subject's series as it is now, without its digest; none for a subject without one (the run
// names it).
std::vector<std::optional<StampedFile>> SeriesNow(const std::vector<FOLDERINFOPAR>& folders) {
    std::vector<std::optional<StampedFile>> series;
    for (const FOLDERINFOPAR& folder : folders) {
        const std::filesystem::path file = FindSubjectImages(folder.folderPath).SubjectFourDSeries();
        series.push_back(file.empty() ? std::nullopt : StampOf(file, SeriesBelowStudy(folder.folderPath, file)));
    }
    return series;
}

// A failure the run's stop caused is no fault of the subject: the run says "Stopped." itself.
bool Failed(std::string& failure) {
    if (RunStopRequested()) failure.clear();
    return false;
}

QString ShownFolder(const char* windowsFolder) {
    return QString::fromStdString(DataRootPath(windowsFolder).string()) + QLatin1Char('/');
}

void Notify(const std::function<void(int)>& report, int value) {
    if (report) report(value);
}

}  // namespace

std::string ModelJobSettingsProblem(const ModelJobSettings& settings, bool causalConnectivity) {
    if (!causalConnectivity) {
        if (settings.correct > 0.0f && settings.correct < 1.0f) return {};
        return "Correct: " + QString::number(settings.correct).toStdString() +
               " is no significance level; the level lies between 0 and 1 (0.05 is usual). Nothing was read or "
               "written.";
    }
    // The shortest series of the study, from the headers.
    KVQ_NIFTI_IO io;
    int shortest = -1;
    std::filesystem::path shortestFolder;
    for (const FOLDERINFOPAR& folder : ListSubjectFolders(settings.study)) {
        const FileTable found = FindSubjectImages(folder.folderPath);
        const std::filesystem::path series = found.SubjectFourDSeries();
        if (series.empty() || !found.MoreThanOneFourDSeries().empty()) continue;  // the run names what is wrong
        nifti_image* header = io.nifti_image_read(series.string(), 0);
        if (header == nullptr) continue;  // the run says why it cannot be read
        const int volumes = header->nt;
        io.ReleaseImage(header);
        if (shortest < 0 || volumes < shortest) {
            shortest = volumes;
            shortestFolder = folder.folderPath;
        }
    }
    // The range that runs: a correlation needs kMinCorrelationTimePoints volumes, and no series may be
    // shorter than what is read of it.
    const std::string least = std::to_string(kMinCorrelationTimePoints);
    const std::string range = shortest < 0 ? least + " or more" : least + " to " + std::to_string(shortest);
    const std::string nothing = ". Nothing was read or written.";
    if (shortest >= 0 && shortest < kMinCorrelationTimePoints)
        return "Time Points: the series of " + shortestFolder.filename().string() + " holds " +
               Counted(shortest, "volume") + ", too few for a correlation, which needs at least " + least +
               nothing;
    if (settings.timePoints < kMinCorrelationTimePoints)
        return "Time Points: " + Counted(settings.timePoints, "volume") +
               (settings.timePoints == 1 ? " is" : " are") + " too few for a correlation, which "
               "needs at least " + least + "; Time Points may be " + range + nothing;
    if (shortest < 0 || settings.timePoints <= shortest) return {};
    return "Time Points: " + std::to_string(settings.timePoints) + " is above the series of " +
           shortestFolder.filename().string() + ", which holds " + std::to_string(shortest) +
           " volumes; the study's series hold at least " + std::to_string(shortest) + " volumes, so Time Points may be " +
           range + nothing;
}

bool RunCausalConnectivityJob(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                              const ModelJobReports& reports, std::string& failure) {
    const int n = RegionCount(settings.atlas);
    std::vector<FOLDERINFOPAR> folders;
    if (!ListStudy(settings, folders, failure)) return false;
    const TavelonJobLease lease(processing);
    if (!lease.Held()) {
        failure = "the processing library is busy with another job";
        return false;
    }
    processing.fMRIProcessingInitialize(settings.timePoints);
    KVQ_NIFTI_IO io;
    const int subjects = static_cast<int>(folders.size());
    Notify(reports.started, subjects);

    // The series needs the Time Points volumes the library was set up for.
    const auto tooShort = [&](const nifti_image& series) -> std::string {
        if (series.nt >= settings.timePoints) return {};
        return "the series has " + Counted(series.nt, "volume") + ", fewer than the " +
               std::to_string(settings.timePoints) + " Time Points";
    };
    std::vector<StampedFile> series;
    const auto block = [&](int s, std::string& why) -> const PBCONNPR* {
        Notify(reports.subjectBegins, s);
        const std::filesystem::path& folder = folders[static_cast<size_t>(s)].folderPath;
        SubjectModelImages images;
        BAMASKPAR* regions = ReadSubjectRegions(io, processing, settings, s, folder, tooShort, nullptr, images, why);
        if (regions == nullptr) return nullptr;
        PBCONNPR* matrix = nullptr;
        int size = 0;
        const int done = settings.kind == CausalKind::Synchronous
                             ? processing.ObtainSynchCausalConn(images.series.get(), regions, &matrix, size)
                             : processing.ObtainAsynCausalConn(images.series.get(), regions, &matrix, size);
        if (done != 1 || matrix == nullptr || size != n) {
            why = SubjectFault(s, folder, "the processing library refused the series");
            return nullptr;
        }
        series.push_back(images.seriesRead);
        Notify(reports.subjectDone, s);
        return matrix;  // the library's; the writer copies it before the next subject
    };
    ModelOrigin origin;
    origin.step = "Obtain  Causal Connectivity";
    origin.study = StudyOfModelRun(settings.study);
    origin.subjects = SubjectNames(folders);
    origin.atlas = settings.atlas;
    origin.timePoints = settings.timePoints;
    origin.settings = {{"Mode Choice", settings.kind == CausalKind::Synchronous ? "Synchronous" : "Asynchronous"}};
    // The series are known once every subject was read, before the file is committed.
    const ModelFileCommit commit = [&origin, &series](StagedFile& staged, std::string& error) {
        origin.series = series;
        return CommitWithRecord(staged, origin, error);
    };
    std::string error;
    if (!WriteCausalConnectivityFile(CausalConnectivityPath(settings.atlas, settings.kind), n, subjects, block,
                                     error, commit)) {
        failure = error;
        return Failed(failure);
    }
    return true;
}

bool RunRegressionCoefficientJob(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                                 const ModelJobReports& reports, std::string& failure, std::string* note) {
    const int n = RegionCount(settings.atlas);
    std::vector<FOLDERINFOPAR> folders;
    if (!ListStudy(settings, folders, failure)) return false;
    const TavelonJobLease lease(processing);
    if (!lease.Held()) {
        failure = "the processing library is busy with another job";
        return false;
    }
    const int subjects = static_cast<int>(folders.size());
    Notify(reports.started, subjects);

    // Both causal connectivity files whole: the synchronous one says how many subjects the model has.
    const std::filesystem::path synchronousFile = CausalConnectivityPath(settings.atlas, CausalKind::Synchronous);
    const std::filesystem::path asynchronousFile = CausalConnectivityPath(settings.atlas, CausalKind::Asynchronous);
    int fileSubjects = 0, asynchronousSubjects = 0;
    if (!CountSubjects(synchronousFile, CausalBlockBytes(n), fileSubjects, failure) ||
        !CountSubjects(asynchronousFile, CausalBlockBytes(n), asynchronousSubjects, failure))
        return false;
    if (asynchronousSubjects < fileSubjects) {
        failure = asynchronousFile.string() + " holds " + std::to_string(asynchronousSubjects) +
                  " subjects, fewer than the " + std::to_string(fileSubjects) + " of " + synchronousFile.string();
        return false;
    }
    if (subjects > fileSubjects) {
        // Subject i of the folder is block i of the files: more folders would read lists of no one.
        failure = Counted(subjects, "subject folder") + ", but " + synchronousFile.string() + " holds " +
                  Counted(fileSubjects, "subject") + ": choose the folder the causal connectivity was obtained for";
        return false;
    }
    // Both files of the folder's study, of one run: subject i of the folder is block i of each.
    const ModelResultFile synchronousResult = ReadModelResult(settings.atlas, ModelResult::Synchronous);
    const ModelResultFile asynchronousResult = ReadModelResult(settings.atlas, ModelResult::Asynchronous);
    const std::string study = StudyOfModelRun(settings.study);
    failure = CausalFilesOfTheFolderProblem(synchronousResult, asynchronousResult, settings.study, study,
                                            SubjectNames(folders), SeriesNow(folders));
    if (!failure.empty()) return false;
    const SubjectSlice all{0, fileSubjects};
    std::vector<PBCONNPR> synchronous, asynchronous;
    if (!ReadCausalConnectivity(synchronousFile, n, all, synchronous, failure) ||
        !ReadCausalConnectivity(asynchronousFile, n, all, asynchronous, failure))
        return false;

    CORRECTPAR correct;
    correct.nRegionCount = n;
    correct.fAlpha = settings.correct;
    correct.fGrpAlpha = settings.correct;
    correct.nCorrectMethod = settings.correctionMethod;
    correct.nGrpCorrectMethod = settings.correctionMethod;
    correct.nGrpSize[0] = fileSubjects;
    correct.nGrpSize[1] = correct.nGrpSize[2] = correct.nGrpSize[3] = 0;
    const DCMIOBAENCODEPAR* encoded = processing.SingleIOBAEncodePar(n, synchronous.data(), asynchronous.data(), 1, &correct);
    if (encoded == nullptr) {
        failure = "the processing library made no region lists from the causal connectivity files";
        return false;
    }
    // The library's buffer may be replaced by the calls that follow: keep the lists of the folder's subjects.
    const std::vector<DCMIOBAENCODEPAR> lists(encoded, encoded + static_cast<size_t>(subjects) * n);
    synchronous = {};
    asynchronous = {};

    KVQ_NIFTI_IO io;
    std::vector<DCMIOBAENCODEPAR> subjectLists(static_cast<size_t>(n));
    const auto notFloat32 = [](const nifti_image& series) -> std::string {
        if (series.datatype == DT_FLOAT32_CODE && series.nbyper == 4) return {};
        return "the series is not float32, which the regression needs";
    };
    // Of the folder's study only when both causal files are known to be; of the series it read only
    // when both name theirs.
    const auto studyKnown = [](const ModelResultFile& r) { return r.origin && !r.origin->study.empty(); };
    const auto seriesKnown = [&](const ModelResultFile& r) { return studyKnown(r) && !r.origin->series.empty(); };
    const bool seriesNamed = seriesKnown(synchronousResult) && seriesKnown(asynchronousResult);
    // The series the causal connectivity was checked to be made from, whose digests are known.
    const std::vector<StampedFile> none;
    const std::vector<StampedFile>& checked = seriesNamed ? synchronousResult.origin->series : none;
    std::vector<StampedFile> series;
    const auto block = [&](int s, std::string& why) -> const MLREGPAR* {
        Notify(reports.subjectBegins, s);
        const std::filesystem::path& folder = folders[static_cast<size_t>(s)].folderPath;
        SubjectModelImages images;
        const StampedFile* known = static_cast<size_t>(s) < checked.size() ? &checked[static_cast<size_t>(s)] : nullptr;
        BAMASKPAR* regions = ReadSubjectRegions(io, processing, settings, s, folder, notFloat32, known, images, why);
        if (regions == nullptr) return nullptr;
        series.push_back(images.seriesRead);
        std::copy(lists.begin() + static_cast<ptrdiff_t>(s) * n, lists.begin() + static_cast<ptrdiff_t>(s + 1) * n,
                  subjectLists.begin());
        const MLREGPAR* records = processing.MLREGParMethodOne(n, regions, images.series.get(), subjectLists.data());
        if (records == nullptr) {
            why = SubjectFault(s, folder, "the processing library refused the series");
            return nullptr;
        }
        Notify(reports.subjectDone, s);
        return records;
    };
    ModelOrigin origin;
    origin.step = "Obtain Regress Coefficient";
    origin.atlas = settings.atlas;
    if (studyKnown(synchronousResult) && studyKnown(asynchronousResult)) {
        origin = OriginMadeFrom(synchronousResult, origin.step);
        origin.study = study;
        origin.subjects = SubjectNames(folders);
        origin.series.clear();
    }
    origin.settings = CorrectionSettings(settings.correct, settings.correctionMethod);
    // The series are known once every subject was read, before the file is committed.
    const ModelFileCommit commit = [&origin, &series, seriesNamed](StagedFile& staged, std::string& error) {
        if (seriesNamed) origin.series = series;
        return CommitWithRecord(staged, origin, error);
    };
    std::string error;
    if (!WriteRegressionMatrixFile(RegressionMatrixPath(settings.atlas), n, subjects, block, error, commit)) {
        failure = error;
        return Failed(failure);
    }
    if (note != nullptr)
        *note = MadeFromNote({synchronousResult, asynchronousResult}, RegressionMatrixPath(settings.atlas));
    return true;
}

QString CausalConnectivityCompletedCaption(CausalKind kind) {
    return kind == CausalKind::Synchronous ? QStringLiteral("Outputing file MatrixSynCConn.dat is completed")
                                           : QStringLiteral("Outputing file MatrixAsynCConn.dat is completed");
}

QString CausalConnectivityCompletedMessage(CausalKind kind) {
    return CausalConnectivityCompletedCaption(kind) + QStringLiteral(".The file is stored in the directory:") +
           ShownFolder(kCausalFolder);
}

QString RegressionCoefficientCompletedMessage(const std::string& note) {
    const QString message =
        QStringLiteral("Writing file RegressMatrix.dat is over.This file is stored in the directory:") +
        ShownFolder(kRegressionFolder);
    return note.empty() ? message : message + QLatin1Char('\n') + QString::fromStdString(note);
}

QString ModelJobStoppedCaption(const std::string& failure) {
    return QStringLiteral("Stopped: %1").arg(QString::fromStdString(failure));
}

QString ModelJobStoppedMessage(const std::filesystem::path& file, const std::string& failure) {
    return QStringLiteral("The job stopped: %1.\n%2 was left as it was.")
        .arg(QString::fromStdString(failure), QString::fromStdString(file.string()));
}
