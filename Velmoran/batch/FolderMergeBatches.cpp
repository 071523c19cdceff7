#include "batch/FolderMergeBatches.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "core/SubjectInputs.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/nifti_image.h"

#include <QWidget>

#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

const char kMergedFileName[] = "FileZScores.dat";

// The exchange rule every folder table is sorted with: for each position p, each later position q
// in turn is exchanged with p when its key is smaller. Equal keys end in the order this rule leaves.
template <typename Entry, typename Less>
void ExchangeSort(std::vector<Entry>& entries, Less less) {
    for (size_t p = 0; p < entries.size(); ++p)
        for (size_t q = p + 1; q < entries.size(); ++q)
            if (less(entries[q], entries[p])) std::swap(entries[p], entries[q]);
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The one folder a folder command works on, as its only item.
std::vector<BatchItem> ChosenFolderItem(const std::filesystem::path& chosen) {
    return {BatchItem{chosen, chosen.filename().string()}};
}

}  // namespace

std::string MergeKeyOf(const std::string& fileName) {
    const std::string stem = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
    std::string digits;
    for (char c : stem) {
        if (!IsDigit(c)) continue;
        if (digits.empty() && c == '0') continue;  // leading zeros do not change the number
        digits += c;
    }
    return digits;
}

bool MergeKeyLess(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<std::filesystem::path> MergeOrder(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (const auto& file : ListFolderSorted(folder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        // The output (and a temporary of an interrupted write of it) is never an input.
        if (name.rfind(kMergedFileName, 0) == 0) continue;
        files.emplace_back(MergeKeyOf(name), file);
    }
    ExchangeSort(files, [](const auto& a, const auto& b) { return MergeKeyLess(a.first, b.first); });
    std::vector<std::filesystem::path> order;
    for (auto& file : files) order.push_back(std::move(file.second));
    return order;
}

bool MergeFolderFiles(const std::filesystem::path& folder, std::string& error) {
    const std::vector<std::filesystem::path> order = MergeOrder(folder);
    const std::filesystem::path output = folder / kMergedFileName;
    std::filesystem::path failed;
    std::string cause;
    const bool written = WriteFileAtomically(output, [&](std::FILE* out) {
        for (const auto& file : order) {
            if (!AppendFile(file, out)) {
                failed = file;
                return false;
            }
        }
        return true;
    }, &cause);
    if (written) return true;
    error = failed.empty() ? "Opening FileZScores write failed " + output.string() + ": " + cause
                           : "Opening file read failed " + failed.string();
    return false;
}

std::optional<int32_t> RenumberKeyOf(const std::string& fileName) {
    const size_t length = fileName.size();
    if (length < 10) return std::nullopt;
    const size_t first = length - 10;
    int32_t key = 0;
    for (size_t i = first; i < first + 3; ++i) {
        if (!IsDigit(fileName[i])) return std::nullopt;
        key = key * 10 + (fileName[i] - '0');
    }
    return key;
}

BatchCaptions MergeFilesCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Merging documents, please wait ....");
    captions.finished = QStringLiteral("Merging documents are complete");
    captions.itemsNoun = QStringLiteral("folders");
    return captions;
}

BatchWork MergeFilesWork() {
    BatchWork work;
    work.what = QStringLiteral("merge the documents");
    work.listItems = ChosenFolderItem;
    work.step = [](const BatchItem& folder, JobContext&) -> std::string {
        std::string error;
        // A failed merge ends the job with its reason, and the completion text is not shown.
        if (!MergeFolderFiles(folder.path, error)) throw std::runtime_error(error);
        return {};
    };
    return work;
}

BatchCaptions RenumberVolumesCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Renumbering volumes, please wait ....");
    // No message box when all went well: the progress window's step line says it is done.
    captions.finished = QStringLiteral("Renumbering volumes is completed");
    captions.finishedAsCaption = true;
    captions.itemsNoun = QStringLiteral("files");
    return captions;
}

BatchWork RenumberVolumesWork() {
    // The job's own: no other thread touches the reader or the positions while it runs.
    struct Run {
        KVQ_NIFTI_IO io;
        std::map<std::filesystem::path, int> positions;  // 1-based output number of each listed file
    };
    auto run = std::make_shared<Run>();
    BatchWork work;
    work.what = QStringLiteral("renumber the volumes");
    work.listItems = [run](const std::filesystem::path& chosen) {
        std::vector<std::pair<int32_t, std::filesystem::path>> listed;
        std::vector<BatchItem> unnumbered;
        for (const auto& file : ListFolderSorted(chosen, ListingKind::Files)) {
            const std::string name = file.filename().string();
            const std::optional<int32_t> key = RenumberKeyOf(name);
            if (!key) {
                unnumbered.push_back({file, name});
                continue;
            }
            // The second file of a pair (same number as the one just listed) is not listed.
            if (!listed.empty() && listed.back().first == *key) continue;
            listed.emplace_back(*key, file);
        }
        ExchangeSort(listed, [](const auto& a, const auto& b) { return a.first < b.first; });
        run->positions.clear();
        std::vector<BatchItem> items;
        for (size_t k = 0; k < listed.size(); ++k) {
            run->positions[listed[k].second] = static_cast<int>(k) + 1;
            items.push_back({listed[k].second, listed[k].second.filename().string()});
        }
        items.insert(items.end(), unnumbered.begin(), unnumbered.end());
        return items;
    };
    work.step = [run](const BatchItem& file, JobContext&) -> std::string {
        const auto position = run->positions.find(file.path);
        if (position == run->positions.end()) return "no three-digit number ten to eight places from the end of its name";
        std::string error;
        SubjectImage image = ReadSubjectImage(run->io, file.path, error);
        if (!image) return error;
        char name[32];
        std::snprintf(name, sizeof name, "Wr%03d.nii", position->second);
        const std::string output = (file.path.parent_path() / name).string();
        run->io.ChangeFilePath(image.get(), output, output);
        image->nifti_type = 1;  // one .nii file
        if (run->io.nifti_image_write(image.get()) != 1)
            return "could not write " + output + ": " + run->io.LastOperationFailure();
        return {};
    };
    return work;
}

FolderMergeCommands::FolderMergeCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_jobs(doc, view) {}

void FolderMergeCommands::AddCommands(CommandTable& table) {
    m_jobs.Add(table, ID_MERGE_FILES, "merge the documents", MergeFilesCaptions(), [] { return MergeFilesWork(); });
    m_jobs.Add(table, ID_RENUMBER_VOLUMES, "renumber the volumes", RenumberVolumesCaptions(),
               [] { return RenumberVolumesWork(); });
}
