/*
 * Builds the work and captions of two folder batches and registers them as commands. Each step
 * takes one subject folder, passes its images through KVQ_NIFTI_IO one at a time and stages the
 * results in a SubjectOutputs, committed only after the last image; the string it returns is empty
 * on success and otherwise the reason. The float32 conversion needs only the folder, while the
 * coregistration first asks for a workbook, whose matrices travel into the job. There the listing
 * must run before the steps, because it records the subject order that selects each matrix.
 */
#include "batch/ImageBatches.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "core/StudyFolders.h"
#include "core/SubjectOutputs.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/UserPrompts.h"

#include <QWidget>

#include <algorithm>
#include <set>

namespace {

const QString kExcelFilter = QStringLiteral("Excel files(*.xlsx)|*.xlsx|All Files(*.*)|*.*||");

// The listed files (slot 2) of a scanner's table.
std::vector<std::filesystem::path> ListedFiles(const FileTable& table) {
    // Entries without a path are dropped, so callers can open every path returned, and the result
    // may be shorter than table.count.
    std::vector<std::filesystem::path> files;
    for (int e = 0; e < table.count; ++e)
        if (std::filesystem::path file = table.ListedFile(static_cast<size_t>(e)); !file.empty()) files.push_back(file);
    return files;
}

// Case-sensitive. The size test comes first because the subtraction is unsigned and would wrap for
// a name shorter than the suffix.
bool HasSuffix(const std::string& name, const char* suffix) {
    const std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

BatchCaptions ConvertDataTypeCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Converting images, please wait ....");
    captions.finished = QStringLiteral("Outputting images with new nifti data type finish");
    return captions;
}

BatchWork ConvertDataTypeWork() {
    auto io = std::make_shared<KVQ_NIFTI_IO>();  // the job's own: no other thread touches it
    BatchWork work;
    work.what = QStringLiteral("convert the images");
    work.listItems = SubjectFolderItems;
    work.step = [io](const BatchItem& subject, JobContext&) -> std::string {
        const std::vector<std::filesystem::path> files = ListedFiles(ListFolderFiles(subject.path));
        // Lets the loop look up the partner of a pair: s_01.img is passed over when s_01.hdr is
        // listed, so the pair is converted once, while an .img without its header still goes to
        // the reader.
        std::set<std::string> names;
        for (const auto& file : files) names.insert(file.filename().string());
        SubjectOutputs converted;  // put in place together once the subject's last image is written
        std::string error;
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            // The voxel file of a pair comes with its header.
            if (HasSuffix(name, ".img") && names.count(name.substr(0, name.size() - 4) + ".hdr") > 0) continue;
            nifti_image* image = io->nifti_image_read(file.string(), 1);
            if (image == nullptr) continue;  // not an image
            // Float32 images need no conversion (and an earlier run's outputs are float32).
            if (image->datatype == DT_FLOAT32_CODE) {
                io->ReleaseImage(image);
                continue;
            }
            nifti_image* copy = io->NImDataTypeConvert(image);
            // The source is released before the null test, so it is freed whether or not a
            // converted copy came back.
            io->ReleaseImage(image);
            if (copy == nullptr) continue;  // RGB or complex: no float32 form
            const bool written = converted.WriteImage(*io, *copy, error);
            io->ReleaseImage(copy);
            if (!written) return "could not write the float32 copy of " + name + " (" + error + ")";
        }
        // Also reached when no image needed converting, with nothing staged. A write failure
        // returns earlier, leaving the subject's outputs uncommitted.
        if (!converted.Commit(error)) return error;
        return {};
    };
    return work;
}

BatchCaptions CoregisterByMatrixCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Coregistering images, please wait ....");
    captions.finished = QStringLiteral("Coregistration of images by transforming  finish");
    return captions;
}

BatchWork CoregisterByMatrixWork(std::vector<TMATRIXPAR> matrices) {
    // State shared by listItems and step through one shared pointer: the listing fills subjects
    // and the steps read it, so it lives as long as either lambda does.
    struct Run {
        KVQ_NIFTI_IO io;
        std::vector<TMATRIXPAR> matrices;
        std::vector<std::filesystem::path> subjects;
    };
    auto run = std::make_shared<Run>();
    run->matrices = std::move(matrices);
    BatchWork work;
    work.what = QStringLiteral("coregister the images");
    work.listItems = [run](const std::filesystem::path& chosen) {
        std::vector<BatchItem> items = SubjectFolderItems(chosen);
        // A path's position here is the position of its matrix, so this order must stay that of
        // the items.
        for (const BatchItem& item : items) run->subjects.push_back(item.path);
        return items;
    };
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        // The workbook's matrices pair with the subjects by position.
        const size_t index = static_cast<size_t>(std::find(run->subjects.begin(), run->subjects.end(), subject.path) - run->subjects.begin());
        // With two matrices and three subjects, the third has index 2 and is refused. Searching by
        // path keeps the pairing right even when an earlier subject was skipped.
        if (index >= run->matrices.size()) return "no matrix in the workbook for this subject";
        const TMATRIXPAR matrix = run->matrices[index];
        const FileTable table = ListSeriesFiles(subject.path);
        if (std::string why = table.NotTimePointsProblem("the coregistration"); !why.empty()) return why;
        if (table.ReferenceHeader().empty()) return "no reference header (_01.hdr)";
        if (std::string several = table.SeveralFilesProblem({table.ReferenceHeader()}); !several.empty())
            return several;
        // Read with 0, the header alone. From here on the reference must be released, so failures
        // in the loop below set problem and break instead of returning.
        nifti_image* reference = run->io.nifti_image_read(table.ReferenceHeader().string(), 0);
        if (reference == nullptr) return "the reference header could not be read";
        const std::vector<std::filesystem::path> files = ListedFiles(table);
        std::set<std::string> names;
        for (const auto& file : files) names.insert(file.filename().string());
        std::string problem;
        SubjectOutputs coregistered;  // put in place together once the subject's last image is written
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            // rs_01.nii is skipped when s_01.nii is listed too, so a second run does not
            // coregister its own results; rest.nii stays an input unless est.nii exists.
            if (name.size() > 1 && name[0] == 'r' && names.count(name.substr(1)) > 0) continue;  // an earlier output
            nifti_image* image = run->io.nifti_image_read(file.string(), 1);
            if (image == nullptr) {
                problem = name + " could not be read";
                break;
            }
            nifti_image* moved = run->io.NImCoregTransform(image, reference, &matrix);
            run->io.ReleaseImage(image);
            std::string error;
            // A null result short-circuits, so nothing is dereferenced or written for it.
            const bool written = moved != nullptr && coregistered.WriteImage(run->io, *moved, error);
            run->io.ReleaseImage(moved);
            if (!written) {
                // The pointer is only compared with null here; its image has already been
                // released.
                problem = moved == nullptr ? run->io.LastOperationFailure()
                                           : "could not write the coregistered " + name + " (" + error + ")";
                break;
            }
        }
        // Commits only if every image was written. A failed commit puts its reason in problem,
        // which becomes the step's result after the reference is released.
        if (problem.empty()) coregistered.Commit(problem);
        run->io.ReleaseImage(reference);
        return problem;
    };
    return work;
}

// The window is the QObject parent, so Qt deletes this object along with it.
ImageBatchCommands::ImageBatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_doc(doc), m_jobs(doc, view) {}

void ImageBatchCommands::AddCommands(CommandTable& table) {
    m_jobs.Add(table, ID_CONVERT_NIFTI_DATA_TYPE, "convert the images to float32", ConvertDataTypeCaptions(),
               [] { return ConvertDataTypeWork(); });
    // Unlike the conversion, this factory may return no work, when the questions yield no
    // matrices.
    m_jobs.Add(table, ID_COREGISTER_BY_EXCEL_MATRIX, "coregister the images by the workbook's matrix",
               CoregisterByMatrixCaptions(), [this] { return CoregisterByExcelMatrix(); });
}

std::optional<BatchWork> ImageBatchCommands::CoregisterByExcelMatrix() {
    UserPrompts& prompts = m_doc.Prompts();
    prompts.ShowMessage(QStringLiteral("please read excel file"), MessageSeverity::Information);
    const QString workbook = prompts.ChooseOpenFile(kExcelFilter);
    // Without a workbook there are no matrices to apply: the command ends (a workbook that cannot
    // be read has said why through the spreadsheet layer's message).
    if (workbook.isEmpty()) return std::nullopt;
    TMATRIXPAR* matrices = nullptr;
    int count = 0;
    if (m_doc.m_pExcel->ReadExcelCoregCoef(workbook.toStdString(), &matrices, count) != 1) return std::nullopt;
    // The read succeeded but gave no rows, a case reported here. It also guards the pointer range
    // copied below.
    if (count <= 0 || matrices == nullptr) {
        prompts.ShowMessage(QStringLiteral("%1 holds no coregistration matrix").arg(workbook));
        return std::nullopt;
    }
    // The vector holds its own count elements, so the job does not depend on the reader's array
    // once this function returns.
    std::vector<TMATRIXPAR> copied(matrices, matrices + count);
    prompts.ShowMessage(QStringLiteral("please input coregistration images"), MessageSeverity::Information);
    return CoregisterByMatrixWork(std::move(copied));
}
