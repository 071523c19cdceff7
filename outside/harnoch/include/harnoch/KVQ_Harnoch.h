#pragma once
// Harnoch, the DICOM layer: reads the first frame of a grey DICOM image into buffers the object
// owns, and writes derived images (the halved matrix) beside the input, never over it.
//
// Every buffer a method hands out belongs to the object and stays valid until the next call of the
// same method; callers never free it. One object serves one thread at a time.
//
// A call that fails returns 0, sets its outputs to null and gives one message to the sink its owner
// installed (standard error without one).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MessageSink;
namespace harnoch {
struct DicomFrame;
struct DerivedImage;
}

// What DICOMReadBuffer tells about an image. The callers rely on rows, columns and the window at
// fixed offsets, so the layout is pinned.
struct DICOMIMAGEINFHEAD {
    int32_t nBitsAllocated = 0;    // 0: bits per stored value in the file (8 or 16)
    int32_t nBitsStored = 0;       // 4: significant bits of a stored value
    int32_t nRows = 0;             // 8: image height in pixels
    int32_t nColumns = 0;          // 12: image width in pixels
    int32_t nMinValue = 0;         // 16: smallest pixel value (modality rescale applied)
    int32_t nMaxValue = 0;         // 20: largest pixel value (modality rescale applied)
    int32_t nWindowCenter = 0;     // 24: the file's first Window Center, else (min + max) / 2
    int32_t nWindowWidth = 1;      // 28: the file's first Window Width, else max - min; at least 1
    float fRowSpacing = 0.0f;      // 32: Pixel Spacing between rows in mm (0 when absent)
    float fColumnSpacing = 0.0f;   // 36: Pixel Spacing between columns in mm (0 when absent)
    int32_t nFrames = 1;           // 40: frames in the file (only the first is read)
    int32_t nPixelRepresentation = 0;  // 44: 0 unsigned, 1 signed stored values
};
static_assert(offsetof(DICOMIMAGEINFHEAD, nRows) == 8);
static_assert(offsetof(DICOMIMAGEINFHEAD, nColumns) == 12);
static_assert(offsetof(DICOMIMAGEINFHEAD, nWindowCenter) == 24);
static_assert(offsetof(DICOMIMAGEINFHEAD, nWindowWidth) == 28);
static_assert(sizeof(DICOMIMAGEINFHEAD) == 48);

class KVQ_Harnoch {
public:
    // Registers DCMTK's RLE, JPEG and JPEG-LS decoders (once per process).
    KVQ_Harnoch();
    KVQ_Harnoch(const KVQ_Harnoch&) = delete;
    KVQ_Harnoch& operator=(const KVQ_Harnoch&) = delete;

    void SetMessageSink(MessageSink* sink) { m_sink = sink; }
    MessageSink* GetMessageSink() const { return m_sink; }

    // Reads the first frame of a grey DICOM file (path in UTF-8): *header = the record above;
    // *description = a zero-terminated line such as "64 x 64, 16 bits, MONOCHROME2"; *storedValues
    // = rows x columns stored values as the file holds them; *pixels = rows x columns values with the
    // modality rescale applied (the values a person reads), row after row. Returns 1; 0 with null
    // outputs and a message for files that are not DICOM, truncated, colour, or compressed in a form
    // this layer cannot decode (JPEG 2000).
    int DICOMReadBuffer(const std::string& path, DICOMIMAGEINFHEAD** header, char** description,
                        int** storedValues, int** pixels);

    // Halves the matrix of a grey single-frame DICOM image: each output pixel is the mean of a 2 x 2
    // block of stored values (rounded to the nearest, ties to even; an odd last row or column is
    // averaged over what it has), Rows and Columns halved (rounded up), Pixel Spacing doubled, a new
    // SOP Instance UID, explicit little endian. The result goes whole to the subfolder "128" of the
    // file's folder under the same name; the input is never changed. Returns 1; 0 and a message when
    // the file cannot be read or the result cannot be written.
    int DICOMFileTransfer(const std::string& path);

    // The three tools of the network dialog, read as the halving reads a file and written the same
    // way (whole, new SOP Instance UID, explicit little endian) into a subfolder of the file's folder
    // under the same name, the input never changed. Single-frame grey images of 8 or 16 bits, signed
    // or not; a multi-frame, colour, undecodable or non-DICOM file is left alone. Each returns 1, or 0
    // with one message and LastReason() saying why.
    //   * DICOMFilterTransfer: "Filtered", each pixel the mean of the (2 x size + 1)^2 window around
    //     it, edges repeated, rounded to the nearest (ties to even); size 0 copies, size < 0 is refused.
    //   * DICOMSampleTransf: "Sampled", every step-th row and column from the first, Rows, Columns
    //     and Pixel Spacing (times step) updated; step < 1 is refused.
    //   * DICOMMirror: "Mirrored", each row reversed, the geometry kept.
    int DICOMFilterTransfer(const std::string& path, int size);
    int DICOMSampleTransf(const std::string& path, int step);
    int DICOMMirror(const std::string& path);

    // Why the last conversion left its file alone, in a few words ("it is not a DICOM file"); empty
    // after one that succeeded.
    const std::string& LastReason() const { return m_lastReason; }

private:
    void Refuse(const std::string& text) const;
    // Reads the file, makes the derived image with `convert` and writes it to subfolder/<name>;
    // `done` ("filtered") words the messages.
    using Conversion = std::function<void(const harnoch::DicomFrame&, harnoch::DerivedImage&)>;
    int ConvertFile(const std::string& path, const char* subfolder, const char* done, const Conversion& convert);
    int Fail(const std::string& lead, const std::string& reason);
    std::string m_lastReason;

    MessageSink* m_sink = nullptr;
    DICOMIMAGEINFHEAD m_header;
    std::string m_description;
    std::vector<int32_t> m_stored;
    std::vector<int32_t> m_pixels;
};
