/*
 * Builds the fibre connection files of a study: whole-brain matrices over 84 or 116 regions,
 * voxel-by-voxel matrices for each of 84 areas, or voxel distance matrices for areas 78 to 84. Run
 * rejects an unknown mode, then checks the inputs of all subjects, and only then creates output.
 * The tracking library turns each subject's images into tracks and matrices, which are appended as
 * headerless records in subject order, so a record's position tells whose it is. Output stays
 * under temporary names until the last record is written, and the first failure ends the run.
 */
#include "network/FibreConnectivityBuilder.h"

#include "core/StudyFolders.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/staged_file.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The side of the whole-brain matrix in mode 0 and the number of areas in mode 2. AreaDistances
// repeats the 84 as a literal in its progress formula, so the two must change together.
constexpr int kBrodmannRegions = 84;
constexpr int kAalRegions = 116;
// Mode 3 covers this area up to kBrodmannRegions, both included: 78 to 84, seven files.
constexpr int kFirstDistanceArea = 78;

// The two characters at the sixth and fifth places from the end of a full path.
// A path in double quotes, as the messages name files.
std::string Quoted(const fs::path& path) {
    std::string text(1, '"');
    text += path.string();
    text += '"';
    return text;
}

// Compares the two characters in front of a four-character extension, with case: "xaal.nii" has 8
// characters, so positions 2 and 3 give 'a' and 'l'. A name ending ".nii.gz" does not match on its
// stem, because the places counted then fall inside the extension. The size test keeps the
// subtraction from wrapping around on a short path.
bool EndsWithPair(const std::string& path, char first, char second) {
    return path.size() >= 6 && path[path.size() - 6] == first && path[path.size() - 5] == second;
}

// A record file written under a temporary name; Commit renames it onto its final name.
class StagedRecordFile {
public:
    // Only the pointer to the failure text is kept, so the text must outlive the object; the
    // callers here pass named constants.
    StagedRecordFile(const fs::path& target, const char* creationFailure)
        : m_staged(target), m_creationFailure(creationFailure) {}

    bool Create(MessageSink* messages) {
        m_stream.open(m_staged.Path(), std::ios::binary | std::ios::trunc);
        if (!m_stream) return Fail(messages);
        return true;
    }
    // Zero bytes write nothing, so an empty matrix is accepted, but the stream's state is still
    // tested. Writes are buffered, so success here does not prove that the bytes are on disk;
    // Close finds out.
    bool Append(const void* data, size_t bytes, MessageSink* messages) {
        if (bytes > 0) m_stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        if (!m_stream) return Fail(messages);
        return true;
    }
    // Closes the temporary file; false (after the message) when its last bytes could not be written.
    bool Close(MessageSink* messages) {
        // Closing flushes the buffer, which makes this the last point where a full disk can show
        // up before the rename.
        m_stream.close();
        if (m_stream.fail()) return Fail(messages);
        return true;
    }
    bool Commit(MessageSink* messages) {
        if (m_staged.Commit()) return true;
        return Fail(messages);
    }

private:
    // Every failure, not just one at creation, is shown under the file's creation text with the
    // final path, plus the staging cause when there is one. It returns false so that callers can
    // pass the result straight on.
    bool Fail(MessageSink* messages) {
        const std::string cause = m_staged.Failure().empty() ? std::string() : ": " + m_staged.Failure();
        ShowMessageThrough(messages, std::string(m_creationFailure) + "\n" + m_staged.Target().string() + cause,
                           MessageSeverity::Error);
        return false;
    }

    // Declared before the stream, so it is destroyed after it: the temporary file is already
    // closed when the staging object goes.
    StagedFile m_staged;
    const char* m_creationFailure;
    std::ofstream m_stream;
};

fs::path TemplateFile(const std::string& name) {
    return DataRootPath(R"(D:\WorkSpace\Template)") / name;
}

// Closes every file, then renames every one; false after the first failure's message.
bool CloseAndCommit(std::vector<std::unique_ptr<StagedRecordFile>>& files, MessageSink* messages) {
    // Two separate passes, so that a write error in any file is found before the first one takes
    // its final name. A rename that fails in the second pass leaves the files before it already
    // renamed.
    for (auto& file : files)
        if (!file->Close(messages)) return false;
    for (auto& file : files)
        if (!file->Commit(messages)) return false;
    return true;
}

struct Subject {
    fs::path folder;
    FibreSubjectFiles files;
};

bool IsIntegerDatatype(int32_t datatype) {
    switch (datatype) {
        case DT_UINT8_CODE:
        case DT_INT16_CODE:
        case DT_INT32_CODE:
        case 256:
        case 512:
        case 768:
        case 1024:
        case 1280:  // int8, uint16, uint32, int64, uint64
            return true;
        default:
            return false;
    }
}

// Whether every voxel of a label image holds a whole number: its value, stored x scl_slope +
// scl_inter where the header scales it, as the tracking reads it.
bool HoldsWholeNumberLabels(const nifti_image& image) {
    // Scaling is looked at first because it can turn whole stored numbers into fractions: a stored
    // 3 with a slope of 0.5 is 1.5. Only unscaled integers can be accepted without reading a
    // voxel.
    const bool scaled = IsScaled(image);
    if (IsIntegerDatatype(image.datatype) && !scaled) return true;
    if (!scaled) {
        const auto whole = [&](const auto* values) {
            // The finite test is needed for infinity, which equals its own floor and would
            // otherwise pass as a whole number.
            for (int64_t v = 0; v < image.nvox; ++v)
                if (!std::isfinite(values[v]) || std::floor(values[v]) != values[v]) return false;
            return true;
        };
        if (image.datatype == DT_FLOAT32_CODE) return whole(static_cast<const float*>(image.data));
        if (image.datatype == DT_FLOAT64_CODE) return whole(static_cast<const double*>(image.data));
        // An unscaled type that is neither an integer nor a real of 32 or 64 bits is refused as a
        // label image.
        return false;
    }
    // Block by block through the one conversion of stored voxels to values.
    constexpr int64_t kBlock = 4096;
    // The buffer is no larger than the image, and a negative voxel count gives an empty one. With
    // 10000 voxels the loop below converts 4096, 4096 and then 1808.
    std::vector<float> values(static_cast<size_t>(std::min<int64_t>(kBlock, std::max<int64_t>(image.nvox, 0))));
    for (int64_t first = 0; first < image.nvox; first += kBlock) {
        const int64_t count = std::min(kBlock, static_cast<int64_t>(image.nvox) - first);
        if (!VoxelsAsFloat(image, first, count, values.data())) return false;
        for (int64_t v = 0; v < count; ++v)
            if (!std::isfinite(values[v]) || std::floor(values[v]) != values[v]) return false;
    }
    return true;
}

bool IsNiftiName(const fs::path& path) {
    std::string name = path.filename().string();
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which a plain char can hold in a non-ASCII name.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* ending : {".nii", ".hdr", ".img", ".nii.gz"})
        if (name.size() >= std::strlen(ending) &&
            name.compare(name.size() - std::strlen(ending), std::string::npos, ending) == 0)
            return true;
    return false;
}

// Why a tracking input does not fit a grid of `voxels` voxels, empty when it does: a NIfTI image
// must have the label image's nx, ny, nz and `volumes` volumes (directions: 3, or the 6 of a
// tensor); a raw file must be that many float32 volumes.
std::string TrackingInputProblem(const fs::path& path, const nifti_image& labels, bool directions) {
    // Dimensions below 1 count as 1, so that a flat image keeps a usable voxel count. A 64 x 64 x
    // 40 grid has 163840 voxels; directions then need 491520 or 983040 values, and an FA image
    // exactly 163840.
    const int64_t voxels =
        static_cast<int64_t>(std::max(labels.nx, 1)) * std::max(labels.ny, 1) * std::max(labels.nz, 1);
    const auto volumesFit = [&](int64_t count) {
        return directions ? count == 3 * voxels || count == 6 * voxels : count == voxels;
    };
    if (!IsNiftiName(path)) {
        std::error_code error;
        const auto bytes = fs::file_size(path, error);
        if (error) return "cannot be read";
        // A raw file has no header, so its length is the only evidence of its shape. On the
        // 163840-voxel grid one float32 volume is 655360 bytes and three are 1966080.
        if (bytes % 4 != 0 || !volumesFit(static_cast<int64_t>(bytes / 4)))
            return "is not " + std::string(directions ? "three" : "one") +
                   " float32 volume(s) on the label image's grid";
        return {};
    }
    KVQ_NIFTI_IO io;
    nifti_image* header = io.nifti_image_read(path.string(), 0);
    if (header == nullptr) return "cannot be read: " + io.LastReadFailure();
    const bool sameGrid = header->nx == labels.nx && std::max(header->ny, 1) == std::max(labels.ny, 1) &&
                          std::max(header->nz, 1) == std::max(labels.nz, 1);
    // The total voxel count is compared rather than a particular dimension, so it does not matter
    // which of the higher dimensions the header uses for the three or six direction components.
    const bool fits = sameGrid && volumesFit(header->nvox);
    io.ReleaseImage(header);
    if (!fits) return "does not lie on the label image's grid";
    return {};
}

// The subjects of the study with their inputs, each checked; false after a message naming the
// subject and the file.
bool FindAndCheckSubjects(int mode, const fs::path& studyFolder, std::vector<Subject>& subjects,
                          MessageSink* messages) {
    const auto refuse = [&](const fs::path& folder, const std::string& what) {
        ShowMessageThrough(messages, "Subject " + Quoted(folder) + ": " + what + "; nothing was written.",
                           MessageSeverity::Error);
        return false;
    };
    // Stops at the first subject with a problem. A study without subject folders passes with an
    // empty list, and the modes then run their loops zero times.
    for (const FOLDERINFOPAR& folder : ListSubjectFolders(studyFolder)) {
        Subject subject{folder.folderPath, FindFibreSubjectFiles(folder.folderPath, mode)};
        const FibreSubjectFiles& f = subject.files;
        if (f.labels.empty())
            return refuse(subject.folder, mode == 1 ? "no AAL label image (a name ending \"aal.nii\")"
                                                    : "no label image (a name ending \"Mask.nii\")");
        if (mode != 3 && f.fa.empty()) return refuse(subject.folder, "no FA image (a name ending \"FA.nii\")");
        if (mode != 3 && f.vectors.empty())
            return refuse(subject.folder, "no direction image (a name ending \"_0.nii\")");
        KVQ_NIFTI_IO io;
        // The voxels are read too, not just the header, because the label values are checked next.
        // The image is also the grid that the FA and direction files are measured against.
        nifti_image* labels = io.nifti_image_read(f.labels.string(), 1);
        if (labels == nullptr)
            return refuse(subject.folder,
                          "the label image " + Quoted(f.labels) + " cannot be read: " + io.LastReadFailure());
        if (!HoldsWholeNumberLabels(*labels))
            return refuse(subject.folder, "the label image " + Quoted(f.labels) + " does not hold whole-number labels");
        // Mode 3 measures distances from the labels alone, so it neither looks for nor checks
        // tracking inputs.
        if (mode != 3) {
            for (const auto& [path, directions] : {std::pair{f.fa, false}, std::pair{f.vectors, true}}) {
                const std::string problem = TrackingInputProblem(path, *labels, directions);
                if (!problem.empty()) return refuse(subject.folder, Quoted(path) + " " + problem);
            }
        }
        io.ReleaseImage(labels);
        // The label image was only needed for the checks; modes 2 and 3 read it again from its
        // path, which keeps memory use to one subject at a time.
        subjects.push_back(std::move(subject));
    }
    return true;
}

// The steady clock's minutes between two points.
float MinutesBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    // Fractions are kept: 90 seconds give 1.5.
    return static_cast<float>(std::chrono::duration<double, std::ratio<60>>(to - from).count());
}

// One run of the builder. It holds references only, so the libraries and the reports must outlive
// it. The progress, calculating, estimate and caption callbacks may be empty, but `now` is called
// without a test and must be callable.
class Job {
public:
    Job(KVQ_DTIProcessing& dti, KVQ_fMRIProcessing& processing, const FibreBuildReports& reports)
        : m_dti(dti), m_processing(processing), m_reports(reports) {}

    FibreBuildOutcome Run(int mode, const fs::path& studyFolder) {
        if (mode < 0 || mode > 3) return FibreBuildOutcome::UnknownMode;
        std::vector<Subject> subjects;
        // This has to come before the switch: the message of a refused subject promises that
        // nothing was written, which holds because no output has been created yet.
        if (!FindAndCheckSubjects(mode, studyFolder, subjects, m_reports.messages)) return FibreBuildOutcome::Failed;
        std::error_code error;
        fs::create_directories(TemplateFile(""), error);  // a missing folder shows up as a file that cannot be created
        bool done = false;
        switch (mode) {
            case 0:
            case 1:
                done = WholeBrain(mode, subjects);
                break;
            case 2:
                done = LocalAreas(subjects);
                break;
            default:
                done = AreaDistances(subjects);
                break;
        }
        return done ? FibreBuildOutcome::Finished : FibreBuildOutcome::Failed;
    }

private:
    void StartTexts() {
        Progress(5);
        if (m_reports.calculating) m_reports.calculating();
    }
    void Progress(int position) {
        if (m_reports.progress) m_reports.progress(position);
    }
    // Assumes that each remaining step takes as long as the one just finished: 1.5 minutes with 4
    // steps left reports 6, and the last step reports 0.
    void Estimate(float stepMinutes, int64_t stepsLeft) {
        if (m_reports.estimate) m_reports.estimate(stepMinutes * static_cast<float>(stepsLeft));
    }
    void Caption(const char* text) {
        if (m_reports.caption) m_reports.caption(text);
    }
    MessageSink* Messages() const { return m_reports.messages; }

    // The direction field and grid size that FACTTrack also hands back are dropped; the callers
    // need only the tracks and treat null as a failure.
    const TRACKPAR* Track(const FibreSubjectFiles& files) {
        float* directions = nullptr;
        int nx = 0, ny = 0, nz = 0;
        return m_dti.FACTTrack(files.fa.string(), files.vectors.string(), files.labels.string(), &directions, nx, ny,
                               nz);
    }

    // Modes 0 and 1.
    bool WholeBrain(int mode, const std::vector<Subject>& subjects) {
        const int regions = mode == 0 ? kBrodmannRegions : kAalRegions;
        std::vector<std::unique_ptr<StagedRecordFile>> files;
        files.push_back(std::make_unique<StagedRecordFile>(TemplateFile(mode == 0 ? "BAConn.dat" : "AALConn.dat"),
                                                           kCreatingConnFailed));
        if (mode == 0)
            files.push_back(std::make_unique<StagedRecordFile>(TemplateFile("BAEuclDist.dat"), kCreatingDistFailed));
        for (auto& file : files)
            if (!file->Create(Messages())) return false;
        StartTexts();
        // Ends the library's connection series on every way out, early returns included. The
        // initialization is called in mode 0 only, and the closing call is made only if it
        // returned 1; otherwise the run goes on without a series.
        struct Series {
            KVQ_DTIProcessing& dti;
            bool begun;
            ~Series() {
                if (begun) dti.FACTFibreConnUninitialize();
            }
        } series{m_dti, mode == 0 && m_dti.FACTFibreConnInitialize(kBrodmannRegions) == 1};
        const int n = static_cast<int>(subjects.size());
        // Serves both files, since a float distance is as wide as an int32 count. A subject takes
        // 84 x 84 x 4 = 28224 bytes in mode 0 and 116 x 116 x 4 = 53824 in mode 1, so subject i
        // (from 0) starts at i times that size.
        const size_t bytes = sizeof(int32_t) * regions * regions;
        for (int i = 0; i < n; ++i) {
            const auto start = m_reports.now();
            const TRACKPAR* tracks = Track(subjects[i].files);
            if (tracks == nullptr) return false;  // the library has said why
            float* distances = nullptr;
            const int* counts =
                m_dti.ObtainFACTFibreConnInfo(subjects[i].files.labels.string(), regions, tracks, &distances);
            if (counts == nullptr) return false;
            if (!files[0]->Append(counts, bytes, Messages())) return false;
            if (mode == 0 && !files[1]->Append(distances, bytes, Messages())) return false;
            Estimate(MinutesBetween(start, m_reports.now()), n - 1 - i);
            // The first 5 positions belong to StartTexts. With 4 subjects the integer division
            // gives 28, 52, 76 and 100.
            Progress((i + 1) * 95 / n + 5);
        }
        if (!CloseAndCommit(files, Messages())) return false;
        Caption(kFibreConnFinished);
        return true;
    }

    // Mode 2: each subject's labels are read and its fibres tracked once for all 84 areas.
    bool LocalAreas(const std::vector<Subject>& subjects) {
        std::vector<std::unique_ptr<StagedRecordFile>> files;  // BA1Conn, BA1Pixels, BA2Conn, ...
        // Two files per area, 168 open at once. Area k has its counts at index 2(k-1) and its
        // voxel counts right after, so area 3 uses 4 and 5; the Append calls below rely on this
        // order.
        for (int k = 1; k <= kBrodmannRegions; ++k) {
            files.push_back(std::make_unique<StagedRecordFile>(TemplateFile("BA" + std::to_string(k) + "Conn.dat"),
                                                               kCreatingConnFailed));
            files.push_back(std::make_unique<StagedRecordFile>(TemplateFile("BA" + std::to_string(k) + "Pixels.dat"),
                                                               kCreatingPixelsFailed));
        }
        for (auto& file : files)
            if (!file->Create(Messages())) return false;
        const int n = static_cast<int>(subjects.size());
        // The voxel counts, area by area: the subject count, then one count per subject.
        std::vector<std::vector<int32_t>> pixels(kBrodmannRegions, std::vector<int32_t>{n});
        // Held until the function returns, because ObtainLocalBAInfo is called on the shared
        // processing library for every subject and area.
        TavelonJobLease lease(m_processing);
        if (!lease.Held()) return false;  // the library has said it is busy
        StartTexts();
        for (int i = 0; i < n; ++i) {
            const auto start = m_reports.now();
            const FibreSubjectFiles& f = subjects[i].files;
            KVQ_NIFTI_IO io;  // its images go with it, at the end of the subject
            nifti_image* labels = io.nifti_image_read(f.labels.string(), 1);
            if (labels == nullptr) {
                ShowMessageThrough(Messages(), Quoted(f.labels) + " cannot be read: " + io.LastReadFailure(),
                                   MessageSeverity::Error);
                return false;
            }
            const TRACKPAR* tracks = Track(f);
            if (tracks == nullptr) return false;
            for (int k = 1; k <= kBrodmannRegions; ++k) {
                BAMASKPAR* area = m_processing.ObtainLocalBAInfo(labels, k);
                if (area == nullptr) return false;
                // The counting call below gets no label image, so the grid size travels in the
                // reserved fields of the first element. They must be set before that call.
                area[0].nReserved[0] = labels->nx;
                area[0].nReserved[1] = std::max(labels->ny, 1);
                area[0].nReserved[2] = std::max(labels->nz, 1);
                const int m = area[0].nVoxels;
                const int* counts = m_dti.ObtainLocalBAFACTFibreConnInfo(area, m, k, tracks);
                if (counts == nullptr) return false;
                const size_t bytes = sizeof(int32_t) * static_cast<size_t>(m) * static_cast<size_t>(m);
                if (!files[2 * (k - 1)]->Append(counts, bytes, Messages())) return false;
                // The matrix side differs between subjects, so a reader needs these counts to find
                // the records. Areas of 10, 12 and 11 voxels give 3, 10, 12, 11 here and 100 + 144
                // + 121 = 365 counts in the matching Conn file.
                pixels[k - 1].push_back(m);
            }
            Estimate(MinutesBetween(start, m_reports.now()), n - 1 - i);
            Progress((i + 1) * 95 / n + 5);
        }
        for (int k = 1; k <= kBrodmannRegions; ++k)
            if (!files[2 * (k - 1) + 1]->Append(pixels[k - 1].data(), pixels[k - 1].size() * sizeof(int32_t),
                                                Messages()))
                return false;
        if (!CloseAndCommit(files, Messages())) return false;
        Caption(kFibreLocalFinished);
        return true;
    }

    // Mode 3, area by area.
    bool AreaDistances(const std::vector<Subject>& subjects) {
        const int n = static_cast<int>(subjects.size());
        std::vector<std::unique_ptr<StagedRecordFile>> files;
        // Each area's file is created when its turn comes but stays under its temporary name until
        // the last area is done, so a failure in area 84 leaves none of the seven renamed.
        for (int k = kFirstDistanceArea; k <= kBrodmannRegions; ++k) {
            files.push_back(std::make_unique<StagedRecordFile>(TemplateFile("BA" + std::to_string(k) + "EulerDist.dat"),
                                                               kCreatingConnFailed));
            if (!files.back()->Create(Messages())) return false;
            StartTexts();
            for (int i = 0; i < n; ++i) {
                const auto start = m_reports.now();
                KVQ_NIFTI_IO io;
                const fs::path& labelPath = subjects[i].files.labels;
                nifti_image* labels = io.nifti_image_read(labelPath.string(), 1);
                if (labels == nullptr) {
                    ShowMessageThrough(Messages(), Quoted(labelPath) + " cannot be read: " + io.LastReadFailure(),
                                       MessageSeverity::Error);
                    return false;
                }
                float* distances = nullptr;
                int m = 0;
                if (m_dti.ObtainDTILocalEurlaAdjMatrix(labels, k, &distances, m) != 1) return false;
                // The side m comes from the library and can differ by subject; it is not stored in
                // this file.
                const size_t bytes = sizeof(float) * static_cast<size_t>(m) * static_cast<size_t>(m);
                if (!files.back()->Append(distances, bytes, Messages())) return false;
                // Counts the subjects of all later areas plus the rest of this one: at area 78
                // with 10 subjects, the first leaves 6 x 10 + 9 = 69 steps.
                Estimate(MinutesBetween(start, m_reports.now()),
                         static_cast<int64_t>(kBrodmannRegions - k) * n + (n - 1 - i));
                Progress(static_cast<int>(static_cast<int64_t>(i + 1) * 95 * k / (static_cast<int64_t>(n) * 84) + 5));
            }
        }
        if (!CloseAndCommit(files, Messages())) return false;
        Caption(kFibreEulerFinished);
        return true;
    }

    KVQ_DTIProcessing& m_dti;
    KVQ_fMRIProcessing& m_processing;
    const FibreBuildReports& m_reports;
};

}  // namespace

// Accepts the same range as Run, so a caller can refuse a mode with a text before starting.
// `error` is left untouched when the mode is valid.
bool CheckDtiMode(int mode, std::string& error) {
    if (mode >= 0 && mode <= 3) return true;
    error = "DTI mode choice: " + std::to_string(mode) +
            " is none of 0 to 3 (0=BAMask, 1=AALMask, 2=LocalBA, 3=EurlaDist). Nothing was read or written.";
    return false;
}

// Matches by name only and opens nothing. When several files fit, the last in the sorted listing
// wins; a kind without a match stays an empty path, which FindAndCheckSubjects reports if the mode
// needs it.
FibreSubjectFiles FindFibreSubjectFiles(const fs::path& subjectFolder, int mode) {
    FibreSubjectFiles files;
    const char labelFirst = mode == 1 ? 'a' : 's', labelSecond = mode == 1 ? 'l' : 'k';
    for (const fs::path& file : ListFolderSorted(subjectFolder, ListingKind::Files)) {
        const std::string path = file.string();
        if (mode != 3 && EndsWithPair(path, 'F', 'A')) files.fa = file;
        if (mode != 3 && EndsWithPair(path, '_', '0')) files.vectors = file;
        if (EndsWithPair(path, labelFirst, labelSecond)) files.labels = file;
    }
    return files;
}

FibreBuildOutcome BuildFibreConnectivity(int mode, const fs::path& studyFolder, KVQ_DTIProcessing& dti,
                                         KVQ_fMRIProcessing& processing, const FibreBuildReports& reports) {
    return Job(dti, processing, reports).Run(mode, studyFolder);
}
