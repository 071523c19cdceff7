/*
 * Turns a loaded DICOM file into a derived image and saves it under a new name. The dataset is
 * edited in memory first: matrix size, pixel data, spacing, then identity. The edits share one
 * status, so the first failure skips the later insertions and is reported once. Only then is the
 * file saved to a staged name and committed.
 */
#include "derived_dicom_writer.h"

#include "velmoran_common/staged_file.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>

namespace harnoch {

namespace {

// Ten significant digits hide binary rounding noise and keep ordinary spacings within the 16
// characters DICOM allows for a decimal string.
std::string SpacingText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

// Changes source even when it fails, so load the file afresh for each derived image; a second call
// would scale the spacing again.
bool WriteDerivedDicom(DcmFileFormat& source, const DerivedImage& image, const std::filesystem::path& target,
                       std::string& reason) {
    DcmDataset& dataset = *source.getDataset();
    Uint16 bitsAllocated = 16;
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    const size_t count = static_cast<size_t>(image.rows) * image.columns;
    // Rows and Columns are unsigned 16-bit elements, hence the limit of 65535.
    if (image.stored.size() != count || image.rows < 1 || image.columns < 1 || image.rows > 65535 ||
        image.columns > 65535) {
        reason = "the derived image has no valid size";
        return false;
    }

    OFCondition status = dataset.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.rows));
    if (status.good()) status = dataset.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.columns));
    if (status.good()) {
        if (bitsAllocated == 8) {
            std::vector<Uint8> bytes(count);
            // Keeps the low 8 bits, so a signed -5 is stored as 251 and reads back as -5 through
            // sign extension.
            for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<Uint8>(image.stored[i]);
            status = dataset.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(count));
        } else {
            std::vector<Uint16> words(count);
            for (size_t i = 0; i < count; ++i) words[i] = static_cast<Uint16>(image.stored[i]);
            status = dataset.putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(count));
        }
    }
    Float64 rowSpacing = 0, columnSpacing = 0;
    // Both spacing values must be readable; otherwise the element is left as it is. The backslash
    // separates row from column spacing: 0.5 and 0.5 at scale 2 become "1\1".
    if (status.good() && dataset.findAndGetFloat64(DCM_PixelSpacing, rowSpacing, 0).good() &&
        dataset.findAndGetFloat64(DCM_PixelSpacing, columnSpacing, 1).good()) {
        const std::string text =
            SpacingText(rowSpacing * image.spacingScale) + "\\" + SpacingText(columnSpacing * image.spacingScale);
        status = dataset.putAndInsertString(DCM_PixelSpacing, text.c_str());
    }
    // The old extremes and frame count describe the source matrix, not this one.
    dataset.findAndDeleteElement(DCM_SmallestImagePixelValue);
    dataset.findAndDeleteElement(DCM_LargestImagePixelValue);
    dataset.findAndDeleteElement(DCM_NumberOfFrames);

    char uid[100];
    dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
    if (status.good()) status = dataset.putAndInsertString(DCM_SOPInstanceUID, uid);
    // The file header repeats the dataset's SOP Instance UID, and the two must agree.
    if (status.good()) status = source.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid);
    if (status.bad()) {
        reason = std::string("the derived image could not be made (") + status.text() + ")";
        return false;
    }

    // DCMTK writes to a file name, so the image goes to a staged name in the target's folder and
    // is renamed over the target only when complete.
    std::error_code error;
    // This overload reports through error instead of throwing. The value is not read here; the
    // staged file's own check follows.
    std::filesystem::create_directories(target.parent_path(), error);
    StagedFile staged(target);
    if (!staged.Failure().empty()) {
        reason = "it could not be written (" + staged.Failure() + ")";
        return false;
    }
    // Group lengths are recalculated because the edits above changed the size of the elements.
    status = source.saveFile(staged.Path().string().c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength,
                             EGL_recalcGL, EPD_noChange, 0, 0, EWM_fileformat);
    if (status.bad()) {
        reason = std::string("it could not be written (") + status.text() + ")";
        return false;
    }
    if (!staged.Commit()) {
        reason = "it could not be written (" + staged.Failure() + ")";
        return false;
    }
    return true;
}

}  // namespace harnoch
