/*
 * Helpers that batch steps use to name a subject's output, read its motion table and images, and
 * copy or redirect files. The readers and the copy report trouble through an error string beside a
 * false or null result, which a step can pass on as its reason. Images travel as SubjectImage,
 * whose releaser hands them back to the reader that made them, so that reader must outlive them.
 */
#include "batch/SubjectInputs.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

// Only the case of the first letter is evened out: "sub07" gives "Sub07", while "SUB07" and
// "Patient3" stay as they are.
std::string SubjectOutputName(const std::filesystem::path& subjectFolder) {
    std::filesystem::path folder = subjectFolder;
    if (!folder.has_filename()) folder = folder.parent_path();  // "…/Sub1/" names Sub1
    const std::string name = folder.filename().string();
    if (name.size() >= 3 && (name[0] == 'S' || name[0] == 's') && name[1] == 'u' && name[2] == 'b')
        return "Sub" + name.substr(3);
    return name;
}

// Numbers are taken word by word, so line breaks do not matter and anything after the last wanted
// row is ignored. With rows = 5 and 15 numbers in the file, the third row breaks off and the error
// says 2 rows. On failure the table may be partly filled; zero or negative rows give an empty
// table and true.
bool ReadMotionTable(const std::filesystem::path& file, int rows, std::vector<MOTIONPAR>& table, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot open " + file.filename().string();
        return false;
    }
    table.assign(static_cast<size_t>(std::max(rows, 0)), MOTIONPAR{});
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 6; ++column) {
            std::string word;
            if (!(in >> word)) {
                error = file.filename().string() + " holds " + std::to_string(row) + " rows of six numbers, not " +
                        std::to_string(rows);
                return false;
            }
            std::istringstream number(word);
            double value = 0;
            // The whole word must be used up: "1.5mm" yields 1.5 but stops before the end, so it
            // is refused.
            if (!(number >> value) || !number.eof() || !std::isfinite(value)) {
                error = file.filename().string() + " holds \"" + word + "\" where a number belongs";
                return false;
            }
            table[static_cast<size_t>(row)].dbValue[column] = value;
        }
    }
    return true;
}

void AbsoluteMotionWithSums(std::vector<MOTIONPAR>& table) {
    for (MOTIONPAR& row : table) {
        double a[6];
        // All six values are copied first, since slots 0 and 1 are overwritten by the sums. A row
        // 1, -2, 3, -0.1, 0.2, 0.3 becomes 6, 0.6, 3, 0.1, 0.2, 0.3. The first two originals are
        // lost, so a second pass would give different sums.
        for (int k = 0; k < 6; ++k) a[k] = std::fabs(row.dbValue[k]);
        row.dbValue[0] = a[0] + a[1] + a[2];
        row.dbValue[1] = a[3] + a[4] + a[5];
        for (int k = 2; k < 6; ++k) row.dbValue[k] = a[k];
    }
}

void ImageReleaser::operator()(nifti_image* image) const {
    if (io != nullptr && image != nullptr) io->ReleaseImage(image);
}

SubjectImage ReadSubjectImage(KVQ_NIFTI_IO& io, const std::filesystem::path& path, std::string& error) {
    if (path.empty()) {
        error = "no image";
        return SubjectImage(nullptr, ImageReleaser{&io});
    }
    nifti_image* image = io.nifti_image_read(path.string(), 1);
    if (image == nullptr) error = path.filename().string() + " could not be read: " + io.LastReadFailure();
    return SubjectImage(image, ImageReleaser{&io});
}

bool CopyFileKeepingExisting(const std::filesystem::path& source, const std::filesystem::path& target,
                             std::string& error) {
    std::error_code ec;
    // An existing target counts as success before the source is even looked at.
    if (std::filesystem::exists(target, ec)) return true;
    if (!std::filesystem::is_regular_file(source, ec)) {
        error = source.string() + " is missing";
        return false;
    }
    // The copy grows under a hidden name in the target's own folder and is then renamed, so a
    // half-written file never bears the target's name.
    const std::filesystem::path temporary = target.parent_path() / ("." + target.filename().string() + ".copying");
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        error = "could not copy " + source.filename().string() + " to " + target.parent_path().string();
        return false;
    }
    return true;
}

std::filesystem::path ImageFileOf(const nifti_image& image) {
    return std::filesystem::path(Utf16ToUtf8(image.iname, image.iname_len));
}

bool MoveImageNamesInto(KVQ_NIFTI_IO& io, nifti_image& image, const std::filesystem::path& folder) {
    const std::filesystem::path header(Utf16ToUtf8(image.fname, image.fname_len));
    const std::filesystem::path voxels = ImageFileOf(image);
    // Both names are checked before either is changed, so an image that lacks one is refused with
    // its names intact.
    if (header.filename().empty() || voxels.filename().empty()) return false;
    return io.ChangeFilePath(&image, (folder / header.filename()).string(), (folder / voxels.filename()).string()) == 1;
}
