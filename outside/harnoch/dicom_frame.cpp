#include "dicom_frame.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/regular_file.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace harnoch {

namespace {

// What the DICOM library logged on this thread since the last TakeDicomLibraryLog.
thread_local std::string t_libraryLog;

// Takes the DICOM library's log lines instead of its console: its errors are kept for the reason
// of the failing call, which reaches the person through the message seam; nothing of it is
// written to the terminal.
class LibraryLogCollector : public dcmtk::log4cplus::Appender {
public:
    ~LibraryLogCollector() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
        if (event.getLogLevel() < OFLogger::ERROR_LOG_LEVEL) return;  // its warnings say nothing the reasons miss
        if (!t_libraryLog.empty()) t_libraryLog += "; ";
        t_libraryLog += event.getMessage().c_str();
    }
};

}  // namespace

std::string TakeDicomLibraryLog() { return std::exchange(t_libraryLog, std::string()); }

void RegisterDicomDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
        root.removeAllAppenders();
        root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new LibraryLogCollector()));
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        // The decoders live until the process ends; handing them back then keeps the leak checker quiet.
        std::atexit([] {
            DJLSDecoderRegistration::cleanup();
            DJDecoderRegistration::cleanup();
            DcmRLEDecoderRegistration::cleanup();
        });
    });
}

bool LoadDicomFile(const std::string& path, DcmFileFormat& file, std::string& reason) {
    TakeDicomLibraryLog();  // what an earlier call left is not this file's
    // The library's own open would wait on a FIFO put among a folder's files.
    const int descriptor = OpenRegularFileForReading(path, reason);
    if (descriptor < 0) return false;
    ::close(descriptor);
    const OFCondition status = file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect);
    const std::string logged = TakeDicomLibraryLog();
    if (status.bad()) {
        reason = std::string("it is not a readable DICOM file (") + status.text() + (logged.empty() ? "" : ": ") +
                 logged + ")";
        return false;
    }
    return true;
}

namespace {

// 512 MiB: far beyond any grey series a thumbnail is made of.
constexpr double kMaxDecodedBytes = 512.0 * 1024 * 1024;

double FirstNumber(DcmDataset& dataset, const DcmTagKey& tag, double fallback, bool* found = nullptr) {
    Float64 value = 0;
    const bool ok = dataset.findAndGetFloat64(tag, value, 0).good() && std::isfinite(value);
    if (found) *found = ok;
    return ok ? value : fallback;
}

int IntegerTag(DcmDataset& dataset, const DcmTagKey& tag, int fallback) {
    Uint16 value = 0;
    if (dataset.findAndGetUint16(tag, value).good()) return value;
    return fallback;
}

// Stored value of sample i: little-endian bytes, masked to the stored bits and sign-extended for
// signed data.
int32_t StoredValue(const Uint8* bytes, size_t i, int bitsAllocated, int bitsStored, bool isSigned) {
    uint32_t raw = bitsAllocated == 8 ? bytes[i] : static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    const uint32_t mask = bitsStored >= 32 ? 0xFFFFFFFFu : ((1u << bitsStored) - 1u);
    raw &= mask;
    if (isSigned && bitsStored < 32 && (raw & (1u << (bitsStored - 1))) != 0) raw |= ~mask;
    return static_cast<int32_t>(raw);
}

}  // namespace

bool ReadFirstFrame(DcmFileFormat& file, DicomFrame& frame, std::string& reason) {
    DcmDataset& dataset = *file.getDataset();
    const int rows = IntegerTag(dataset, DCM_Rows, 0);
    const int columns = IntegerTag(dataset, DCM_Columns, 0);
    if (rows < 1 || columns < 1 || !dataset.tagExists(DCM_PixelData)) {
        reason = "it holds no image";
        return false;
    }
    const int samples = IntegerTag(dataset, DCM_SamplesPerPixel, 1);
    OFString photometric;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (samples != 1 || (photometric.length() > 0 && photometric.compare(0, 10, "MONOCHROME") != 0)) {
        reason = "it is a colour image (" + std::string(photometric.c_str()) + "); only grey images are shown";
        return false;
    }
    const int bitsAllocated = IntegerTag(dataset, DCM_BitsAllocated, 0);
    const int bitsStored = IntegerTag(dataset, DCM_BitsStored, bitsAllocated);
    if ((bitsAllocated != 8 && bitsAllocated != 16) || bitsStored < 1 || bitsStored > bitsAllocated) {
        reason = "its pixels have " + Counted(bitsAllocated, "bit") + " (" + std::to_string(bitsStored) +
                 " stored); only 8 and 16 bits are read";
        return false;
    }

    const DcmXfer original(dataset.getOriginalXfer());
    if (original.isEncapsulated()) {
        // The decoders make room for every frame the header claims before they look at the data, so
        // a damaged header must not make them ask for gigabytes.
        Sint32 claimedFrames = 1;
        if (dataset.findAndGetSint32(DCM_NumberOfFrames, claimedFrames).bad() || claimedFrames < 1) claimedFrames = 1;
        const double decodedBytes = static_cast<double>(rows) * columns * (bitsAllocated / 8) * claimedFrames;
        if (decodedBytes > kMaxDecodedBytes) {
            reason = "its compressed pixel data would decode to " + std::to_string(static_cast<long long>(decodedBytes)) +
                     " bytes, more than this program reads";
            return false;
        }
        if (dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            !dataset.canWriteXfer(EXS_LittleEndianExplicit)) {
            reason = std::string("its pixel data is compressed as ") + original.getXferName() +
                     ", which this program cannot decode";
            return false;
        }
    }

    DcmElement* pixelElement = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, pixelElement).bad() || pixelElement == nullptr) {
        reason = "it holds no image";
        return false;
    }
    // Pixel data held as OW is in the machine's byte order after loading; this layer runs on
    // little-endian machines only, so the bytes read the same for OB and OW.
    static_assert(std::endian::native == std::endian::little);
    Uint8* bytes = nullptr;
    if (pixelElement->getUint8Array(bytes).bad() || bytes == nullptr) {
        Uint16* words = nullptr;
        if (pixelElement->getUint16Array(words).bad() || words == nullptr) {
            reason = "its pixel data cannot be read";
            return false;
        }
        bytes = reinterpret_cast<Uint8*>(words);
    }
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    const size_t needed = count * static_cast<size_t>(bitsAllocated / 8);
    if (pixelElement->getLength() < needed) {
        reason = "its pixel data is truncated (" + std::to_string(pixelElement->getLength()) + " of " +
                 std::to_string(needed) + " bytes)";
        return false;
    }

    frame.rows = rows;
    frame.columns = columns;
    frame.bitsAllocated = bitsAllocated;
    frame.bitsStored = bitsStored;
    frame.pixelRepresentation = IntegerTag(dataset, DCM_PixelRepresentation, 0);
    frame.photometric = photometric.c_str();
    Sint32 frames = 1;
    frame.frames = dataset.findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 0 ? frames : 1;
    frame.slope = FirstNumber(dataset, DCM_RescaleSlope, 1.0);
    frame.intercept = FirstNumber(dataset, DCM_RescaleIntercept, 0.0);
    bool hasCentre = false, hasWidth = false;
    frame.windowCentre = FirstNumber(dataset, DCM_WindowCenter, 0.0, &hasCentre);
    frame.windowWidth = FirstNumber(dataset, DCM_WindowWidth, 0.0, &hasWidth);
    frame.hasWindow = hasCentre && hasWidth;
    Float64 spacing = 0;
    frame.rowSpacing = dataset.findAndGetFloat64(DCM_PixelSpacing, spacing, 0).good() ? spacing : 0.0;
    frame.columnSpacing = dataset.findAndGetFloat64(DCM_PixelSpacing, spacing, 1).good() ? spacing : 0.0;

    frame.stored.resize(count);
    const bool isSigned = frame.pixelRepresentation == 1;
    for (size_t i = 0; i < count; ++i) frame.stored[i] = StoredValue(bytes, i, bitsAllocated, bitsStored, isSigned);
    return true;
}

int32_t RescaledValue(const DicomFrame& frame, int32_t stored) {
    if (frame.slope == 1.0 && frame.intercept == 0.0) return stored;
    const double value = std::nearbyint(stored * frame.slope + frame.intercept);
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace harnoch
