#include "harnoch/KVQ_Harnoch.h"

#include "derived_dicom_writer.h"
#include "dicom_frame.h"
#include "matrix_halving.h"

#include "velmoran_common/message_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>

KVQ_Harnoch::KVQ_Harnoch() { harnoch::RegisterDicomDecoders(); }

void KVQ_Harnoch::Refuse(const std::string& text) const {
    ShowMessageThrough(m_sink, text, MessageSeverity::Warning);
}

int KVQ_Harnoch::DICOMReadBuffer(const std::string& path, DICOMIMAGEINFHEAD** header, char** description,
                                 int** storedValues, int** pixels) {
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
        m_stored = std::move(frame.stored);
        m_pixels.resize(m_stored.size());
        for (size_t i = 0; i < m_stored.size(); ++i) m_pixels[i] = harnoch::RescaledValue(frame, m_stored[i]);
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "read the DICOM file " + path));
        return 0;
    }

    const auto [lowest, highest] = std::minmax_element(m_pixels.begin(), m_pixels.end());
    DICOMIMAGEINFHEAD info;
    info.nBitsAllocated = frame.bitsAllocated;
    info.nBitsStored = frame.bitsStored;
    info.nRows = frame.rows;
    info.nColumns = frame.columns;
    info.nMinValue = *lowest;
    info.nMaxValue = *highest;
    if (frame.hasWindow) {
        info.nWindowCenter = static_cast<int32_t>(std::clamp(std::nearbyint(frame.windowCentre), -2.0e9, 2.0e9));
        info.nWindowWidth = static_cast<int32_t>(std::clamp(std::nearbyint(frame.windowWidth), 1.0, 2.0e9));
    } else {
        // Without a window in the file, the whole range of values is shown.
        const int64_t sum = static_cast<int64_t>(info.nMinValue) + info.nMaxValue;
        info.nWindowCenter = static_cast<int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
        info.nWindowWidth = static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(info.nMaxValue) - info.nMinValue, 1, INT32_MAX));
    }
    info.fRowSpacing = static_cast<float>(frame.rowSpacing);
    info.fColumnSpacing = static_cast<float>(frame.columnSpacing);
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

int KVQ_Harnoch::DICOMFileTransfer(const std::string& path) {
    std::string reason;
    try {
        DcmFileFormat file;
        harnoch::DicomFrame frame;
        if (!harnoch::LoadDicomFile(path, file, reason) || !harnoch::ReadFirstFrame(file, frame, reason)) {
            Refuse(path + " was not halved: " + reason + ".");
            return 0;
        }
        if (frame.frames > 1) {
            Refuse(path + " was not halved: it holds " + std::to_string(frame.frames) +
                   " frames; only single-frame images are halved.");
            return 0;
        }
        harnoch::DerivedImage halved;
        halved.rows = (frame.rows + 1) / 2;
        halved.columns = (frame.columns + 1) / 2;
        halved.stored = harnoch::HalveByBlockMeans(frame.stored, frame.rows, frame.columns);
        halved.spacingScale = 2.0;
        const std::filesystem::path source(path);
        const std::filesystem::path target = source.parent_path() / "128" / source.filename();
        if (!harnoch::WriteDerivedDicom(file, halved, target, reason)) {
            Refuse(target.string() + " was not written: " + reason + ".");
            return 0;
        }
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "halve the DICOM file " + path));
        return 0;
    }
    return 1;
}
