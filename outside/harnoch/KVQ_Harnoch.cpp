/*
 * Reads a DICOM image for display and writes changed copies of it. DICOMReadBuffer decodes the
 * first frame into member buffers and lends out pointers to them. The four transforms each pass
 * ConvertFile a small function that fills a DerivedImage, and ConvertFile does the loading, the
 * writing into a subfolder beside the source and the error handling. Failures are shown as
 * warnings and return 0; the transforms also leave their reason in m_lastReason, which
 * DICOMReadBuffer does not touch.
 */
#include "harnoch/KVQ_Harnoch.h"

#include "derived_dicom_writer.h"
#include "dicom_frame.h"
#include "image_conversions.h"
#include "matrix_halving.h"

#include "velmoran_common/message_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>

// Compressed files can be decoded only after this registration. Constructing further objects is
// harmless because the registration runs once per process.
KVQ_Harnoch::KVQ_Harnoch() { harnoch::RegisterDicomDecoders(); }

void KVQ_Harnoch::Refuse(const std::string& text) const {
    ShowMessageThrough(m_sink, text, MessageSeverity::Warning);
}

// Any output pointer may be null if the caller does not need it. The pointers handed out refer to
// members, so they must not be used after the next call or once this object is gone.
int KVQ_Harnoch::DICOMReadBuffer(const std::string& path, DICOMIMAGEINFHEAD** header, char** description,
                                 int** storedValues, int** pixels) {
    // Cleared before anything can fail, so a refused file leaves null rather than pointers from an
    // earlier image.
    if (header) *header = nullptr;
    if (description) *description = nullptr;
    if (storedValues) *storedValues = nullptr;
    if (pixels) *pixels = nullptr;
    std::string reason;
    harnoch::DicomFrame frame;
    try {
        DcmFileFormat file;
        if (!harnoch::LoadDicomFile(path, file, reason) || !harnoch::ReadFirstFrame(file, frame, reason)) {
            Refuse(path + " could not be shown: " + reason + ".");
            return 0;
        }
        // The move empties frame.stored, so later steps read m_stored; the frame's other fields
        // stay usable.
        m_stored = std::move(frame.stored);
        m_pixels.resize(m_stored.size());
        for (size_t i = 0; i < m_stored.size(); ++i) m_pixels[i] = harnoch::RescaledValue(frame, m_stored[i]);
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "read the DICOM file " + path));
        return 0;
    }

    // Dereferencing these is valid because ReadFirstFrame refuses images with fewer than one row
    // or column.
    const auto [lowest, highest] = std::minmax_element(m_pixels.begin(), m_pixels.end());
    DICOMIMAGEINFHEAD info;
    info.nBitsAllocated = frame.bitsAllocated;
    info.nBitsStored = frame.bitsStored;
    info.nRows = frame.rows;
    info.nColumns = frame.columns;
    info.nMinValue = *lowest;
    info.nMaxValue = *highest;
    if (frame.hasWindow) {
        // Clamped while still a double, since converting a value outside the int32_t range is
        // undefined.
        info.nWindowCenter = static_cast<int32_t>(std::clamp(std::nearbyint(frame.windowCentre), -2.0e9, 2.0e9));
        info.nWindowWidth = static_cast<int32_t>(std::clamp(std::nearbyint(frame.windowWidth), 1.0, 2.0e9));
    } else {
        // Without a window in the file, the whole range of values is shown.
        const int64_t sum = static_cast<int64_t>(info.nMinValue) + info.nMaxValue;
        // Halves rounding down for either sign: a sum of 3 gives 1, and -3 gives -((3 + 1) / 2) =
        // -2.
        info.nWindowCenter = static_cast<int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
        // Subtracted in 64 bits because the difference can exceed int32_t. A uniform image gets
        // width 1, not 0.
        info.nWindowWidth = static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(info.nMaxValue) - info.nMinValue, 1, INT32_MAX));
    }
    info.fRowSpacing = static_cast<float>(frame.rowSpacing);
    info.fColumnSpacing = static_cast<float>(frame.columnSpacing);
    // This is the count the file states, although only the first frame was read.
    info.nFrames = frame.frames;
    info.nPixelRepresentation = frame.pixelRepresentation;
    m_header = info;
    m_description = std::to_string(frame.rows) + " x " + std::to_string(frame.columns) + ", " +
                    std::to_string(frame.bitsStored) + " bits, " + frame.photometric;

    if (header) *header = &m_header;
    if (description) *description = m_description.data();
    if (storedValues) *storedValues = m_stored.data();
    if (pixels) *pixels = m_pixels.data();
    return 1;
}

// The shared path of all transforms; done is the participle used in messages, such as "halved".
// The result keeps the source's file name: /a/x.dcm with subfolder "128" goes to /a/128/x.dcm.
// Exceptions from convert are caught here too.
int KVQ_Harnoch::ConvertFile(const std::string& path, const char* subfolder, const char* done,
                             const Conversion& convert) {
    m_lastReason.clear();
    std::string reason;
    try {
        DcmFileFormat file;
        harnoch::DicomFrame frame;
        if (!harnoch::LoadDicomFile(path, file, reason) || !harnoch::ReadFirstFrame(file, frame, reason)) {
            return Fail(path + " was not " + done + ": ", reason);
        }
        // Only the first frame is decoded and the writer drops the frame count, so the other
        // frames would be lost.
        if (frame.frames > 1) {
            return Fail(path + " was not " + done + ": ", "it holds " + std::to_string(frame.frames) +
                                                               " frames; only single-frame images are " + done);
        }
        harnoch::DerivedImage derived;
        convert(frame, derived);
        const std::filesystem::path source(path);
        const std::filesystem::path target = source.parent_path() / subfolder / source.filename();
        if (!harnoch::WriteDerivedDicom(file, derived, target, reason)) {
            return Fail(target.string() + " was not written: ", reason);
        }
    } catch (...) {
        // This text is already a whole message, so it is shown without the lead and full stop that
        // Fail adds.
        const std::string text = FailureMessageText(std::current_exception(), std::string("convert the DICOM file ") + path);
        m_lastReason = text;
        Refuse(text);
        return 0;
    }
    return 1;
}

// Keeps the bare reason in m_lastReason but shows it with its lead. It returns 0 so callers can
// return its result directly.
int KVQ_Harnoch::Fail(const std::string& lead, const std::string& reason) {
    m_lastReason = reason;
    Refuse(lead + reason + ".");
    return 0;
}

// Odd sizes round up: 5 rows become (5 + 1) / 2 = 3. The sizes set here must match the number of
// values returned, or the writer refuses the image.
int KVQ_Harnoch::DICOMFileTransfer(const std::string& path) {
    return ConvertFile(path, "128", "halved", [](const harnoch::DicomFrame& frame, harnoch::DerivedImage& halved) {
        halved.rows = (frame.rows + 1) / 2;
        halved.columns = (frame.columns + 1) / 2;
        halved.stored = harnoch::HalveByBlockMeans(frame.stored, frame.rows, frame.columns);
        halved.spacingScale = 2.0;
    });
}

// A size of 0 is accepted and passed on to the filter. Matrix size and pixel spacing stay as they
// were.
int KVQ_Harnoch::DICOMFilterTransfer(const std::string& path, int size) {
    if (size < 0) {
        m_lastReason.clear();
        return Fail(path + " was not filtered: ", "the filter size " + std::to_string(size) + " is below 0");
    }
    return ConvertFile(path, "Filtered", "filtered", [size](const harnoch::DicomFrame& frame, harnoch::DerivedImage& out) {
        out.rows = frame.rows;
        out.columns = frame.columns;
        out.stored = harnoch::WindowMeanFilter(frame.stored, frame.rows, frame.columns, size);
    });
}

// A step below 1 is refused first because the sizes are divided by it.
int KVQ_Harnoch::DICOMSampleTransf(const std::string& path, int step) {
    if (step < 1) {
        m_lastReason.clear();
        return Fail(path + " was not sampled: ", "the sampling step " + std::to_string(step) + " is below 1");
    }
    return ConvertFile(path, "Sampled", "sampled", [step](const harnoch::DicomFrame& frame, harnoch::DerivedImage& out) {
        // 64 bits keep the rounding-up sum from overflowing for a huge step. With step 3, 10 rows
        // give (10 + 2) / 3 = 4; a step beyond the image size gives 1.
        const int64_t s = step;
        out.rows = static_cast<int>((frame.rows + s - 1) / s);
        out.columns = static_cast<int>((frame.columns + s - 1) / s);
        out.stored = harnoch::SampleEveryStep(frame.stored, frame.rows, frame.columns, step);
        out.spacingScale = step;
    });
}

int KVQ_Harnoch::DICOMMirror(const std::string& path) {
    return ConvertFile(path, "Mirrored", "mirrored", [](const harnoch::DicomFrame& frame, harnoch::DerivedImage& out) {
        // Each row reversed and the geometry kept: the picture is meant to come out mirrored.
        out.rows = frame.rows;
        out.columns = frame.columns;
        out.stored = harnoch::MirrorRows(frame.stored, frame.rows, frame.columns);
    });
}
