#pragma once
// The one writer of derived DICOM images (the halved matrix today; filtered, sampled and mirrored
// images use it too): it takes a loaded file whose pixel data was decoded, puts in the new stored
// values and geometry, gives the image a new SOP Instance UID and writes it whole, in explicit
// little endian, under the target name. The target appears only complete; the source file on disk
// is never touched.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harnoch {

struct DerivedImage {
    int rows = 0;
    int columns = 0;
    std::vector<int32_t> stored;  // rows x columns stored values, row after row
    double spacingScale = 1.0;    // Pixel Spacing is multiplied by this
};

// Writes `source` (changed in memory) with the derived image to target. False with a reason when the
// values do not fit the file's bits or the file cannot be written.
bool WriteDerivedDicom(DcmFileFormat& source, const DerivedImage& image, const std::filesystem::path& target,
                       std::string& reason);

}  // namespace harnoch
