#pragma once
// Reading a DICOM file with DCMTK and taking the stored values of its first frame. Compressed pixel
// data is decoded with the codecs RegisterDicomDecoders installs; anything this layer cannot show
// as one grey picture comes back as a reason in plain words.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harnoch {

// Registers DCMTK's RLE, JPEG and JPEG-LS decoders for the whole process (the first call only).
// Also sends the DICOM library's log to a collector instead of the terminal (see TakeDicomLibraryLog).
void RegisterDicomDecoders();
// The DICOM library's error lines logged on this thread since the last call, joined by "; ", and
// forgets them. A failing call adds them to its reason.
std::string TakeDicomLibraryLog();

struct DicomFrame {
    int rows = 0;
    int columns = 0;
    int bitsAllocated = 0;
    int bitsStored = 0;
    int pixelRepresentation = 0;  // 1: signed stored values
    int frames = 1;
    std::string photometric;
    double slope = 1.0;  // modality rescale: value = stored * slope + intercept
    double intercept = 0.0;
    bool hasWindow = false;
    double windowCentre = 0.0;
    double windowWidth = 0.0;
    double rowSpacing = 0.0;  // 0 when the file has no Pixel Spacing
    double columnSpacing = 0.0;
    std::vector<int32_t> stored;  // rows x columns stored values of the first frame, row after row
};

// Loads a DICOM file (with or without its meta header). False with a reason when it cannot be read.
bool LoadDicomFile(const std::string& path, DcmFileFormat& file, std::string& reason);

// Decodes the pixel data of a loaded file to explicit little endian and takes the first frame.
// False with a reason for colour images, unknown or undecodable compression (JPEG 2000), bit depths
// other than 8 or 16, and pixel data shorter than the first frame.
bool ReadFirstFrame(DcmFileFormat& file, DicomFrame& frame, std::string& reason);

// The modality rescale of one stored value, rounded to the nearest and kept inside int32.
int32_t RescaledValue(const DicomFrame& frame, int32_t stored);

}  // namespace harnoch
