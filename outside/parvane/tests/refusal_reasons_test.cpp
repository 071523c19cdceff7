// Refusals that need more than a hand-made header: NIfTI-2 files written by nibabel, and headers that
// claim far more voxels than their file holds, which are refused before memory is spent on them; and
// what reading a compressed image that is sound costs in memory.

#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "shell_quoted.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/run_stop.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace parvane_test;

namespace {

const char* const kNifti2Reason = "NIfTI-2 files are not read (only NIfTI-1 and ANALYZE 7.5)";

// Runs the probe on `path`: its peak memory in KiB, whether it read the file, and the reason.
struct ProbeResult {
    long peakKiB = -1;
    bool read = true;
    std::string reason;
};

ProbeResult ReadInFreshProcess(const std::string& path) {
    ProbeResult result;
    const std::string command = ShellQuoted(PARVANE_CLAIMED_SIZE_PROBE) + " " + ShellQuoted(path);
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
        EXPECT_EQ(0, ::pclose(pipe)) << command;
    }
    std::istringstream in(output);
    int read = 1;
    in >> result.peakKiB >> read;
    result.read = read != 0;
    std::getline(in >> std::ws, result.reason);
    return result;
}

// A one-file header of 1000 x 1000 x 700 float32 voxels: 2.8 GB of voxels after byte 352.
nifti_1_header ClaimingHeader(const char (&magic)[4]) {
    nifti_1_header h;
    std::memset(&h, 0, sizeof(h));
    h.sizeof_hdr = 348;
    h.dim[0] = 3;
    h.dim[1] = 1000; h.dim[2] = 1000; h.dim[3] = 700;
    for (int d = 4; d < 8; ++d) h.dim[d] = 1;
    h.datatype = 16;
    h.bitpix = 32;
    for (int d = 0; d < 8; ++d) h.pixdim[d] = 1.0f;
    h.vox_offset = magic[1] == '+' ? 352.0f : 0.0f;
    std::memcpy(h.magic, magic, 4);
    return h;
}

void WriteGzip(const std::string& path, const void* bytes, size_t size) {
    gzFile file = ::gzopen(path.c_str(), size > (1u << 20) ? "wb1" : "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(static_cast<int>(size), ::gzwrite(file, bytes, static_cast<unsigned>(size)));
    ASSERT_EQ(Z_OK, ::gzclose(file));
}

}  // namespace

TEST(RefusalReasons, NiftiTwoWrittenByNibabelIsRefusedAsSuch) {
    TempFolder folder;
    const std::string path = folder / "nifti2.nii";
    RunPythonScript("nibabel_fixtures.py", "nifti2 " + path);
    KVQ_NIFTI_IO io;
    EXPECT_EQ(nullptr, io.nifti_image_read(path, 1));
    EXPECT_EQ(kNifti2Reason, io.LastReadFailure());
    EXPECT_EQ(0u, io.OwnedImageCount());
}

// nibabel's own NIfTI-2 samples: a compressed one-file image and a header of a pair.
TEST(RefusalReasons, NibabelsNiftiTwoSamplesAreRefusedAsSuch) {
    KVQ_NIFTI_IO io;
    for (const char* name : {"example_nifti2.nii.gz", "nifti2.hdr"}) {
        const std::string path = std::string("/usr/lib/python3/dist-packages/nibabel/tests/data/") + name;
        EXPECT_EQ(nullptr, io.nifti_image_read(path, 0)) << name;
        EXPECT_EQ(kNifti2Reason, io.LastReadFailure()) << name;
    }
}

// A success clears the previous failure's reason.
TEST(RefusalReasons, ASuccessfulReadLeavesNoReason) {
    KVQ_NIFTI_IO io;
    EXPECT_EQ(nullptr, io.nifti_image_read("/nonexistent/x.nii", 1));
    EXPECT_EQ("the file does not exist", io.LastReadFailure());
    ASSERT_NE(nullptr, io.nifti_image_read("/usr/lib/python3/dist-packages/nibabel/tests/data/functional.nii", 1));
    EXPECT_EQ("", io.LastReadFailure());
}

// A read the run's stop reaches gives no image and says the run was stopped, blaming no image, and
// shows nothing: the run tells its stop itself. Once the stop is forgotten the object reads again.
TEST(RefusalReasons, AReadTheStopReachesSaysTheRunWasStoppedAndShowsNothing) {
    const std::string functional = "/usr/lib/python3/dist-packages/nibabel/tests/data/functional.nii";
    KVQ_NIFTI_IO io;
    RecordingSink messages;
    io.SetMessageSink(&messages);
    RequestRunStop();
    nifti_image* stopped = io.nifti_image_read(functional, 1);
    ClearRunStopRequest();
    EXPECT_EQ(nullptr, stopped);
    EXPECT_EQ("The run was stopped.", io.LastReadFailure());
    EXPECT_FALSE(io.LastReadRanOutOfMemory());
    EXPECT_TRUE(messages.messages.empty()) << messages.LastText();
    nifti_image* image = io.nifti_image_read(functional, 1);
    EXPECT_NE(nullptr, image) << io.LastReadFailure();
}

// A header that claims 2.8 GB of voxels in a file of 348 bytes (and in the other forms a file can
// take) is refused with its reason, and reading it costs no more than a few megabytes of memory: the
// size is checked against the file, or the gzip stream is followed, before memory is spent on it.
TEST(RefusalReasons, ClaimedGigabytesBeyondTheFileAreRefusedWithinFiftyMegabytes) {
    TempFolder folder;
    const nifti_1_header oneFile = ClaimingHeader("n+1");
    const nifti_1_header pair = ClaimingHeader("ni1");
    WriteBytes(folder / "claim.nii", &oneFile, sizeof(oneFile));  // 348 bytes, not even the extender
    WriteGzip(folder / "claim.nii.gz", &oneFile, sizeof(oneFile));
    WriteBytes(folder / "claim.hdr", &pair, sizeof(pair));
    WriteBytes(folder / "claim.img", "voxels", 6);
    ASSERT_EQ(348u, std::filesystem::file_size(folder / "claim.nii"));

    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"claim.nii", "the file is shorter than its header says (0 of the 2800000000 voxel bytes from byte 352 are there)"},
        {"claim.nii.gz", "the file is shorter than its header says (0 of the 2800000000 voxel bytes from byte 352 are there)"},
        {"claim.hdr", "its image file claim.img is shorter than its header says (6 of the 2800000000 voxel bytes from byte 0 are there)"},
    };
    for (const auto& c : cases) {
        const ProbeResult result = ReadInFreshProcess(folder / c.name);
        EXPECT_FALSE(result.read) << c.name;
        EXPECT_EQ(c.reason, result.reason) << c.name;
        EXPECT_GT(result.peakKiB, 0) << c.name;
        EXPECT_LT(result.peakKiB, 50 * 1024) << c.name << ": peak memory " << result.peakKiB << " KiB";
    }
}

// A compressed image that is read costs no more memory than its compressed file and its image (and
// the probe's own few megabytes): 32 MiB of int16 voxels whose gzip file is a few megabytes.
TEST(RefusalReasons, ACompressedImageCostsItsFileAndItsImage) {
    TempFolder folder;
    nifti_1_header h = ClaimingHeader("n+1");
    h.dim[1] = 256; h.dim[2] = 256; h.dim[3] = 256;
    h.datatype = 4;
    h.bitpix = 16;
    const size_t voxelBytes = size_t{256} * 256 * 256 * 2;
    std::vector<char> bytes(352 + voxelBytes, 0);
    std::memcpy(bytes.data(), &h, sizeof(h));
    for (size_t v = 0; v < voxelBytes / 2; ++v) {
        const auto value = static_cast<uint16_t>(v * 7919u);
        std::memcpy(bytes.data() + 352 + 2 * v, &value, 2);
    }
    const std::string path = folder / "image.nii.gz";
    WriteGzip(path, bytes.data(), bytes.size());

    const ProbeResult result = ReadInFreshProcess(path);
    EXPECT_TRUE(result.read) << result.reason;
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's allocator holds freed blocks in quarantine and copies on realloc
    const long compressedKiB = static_cast<long>(std::filesystem::file_size(path) / 1024);
    const long imageKiB = static_cast<long>(voxelBytes / 1024);
    EXPECT_LT(result.peakKiB, compressedKiB + imageKiB + 12 * 1024)
        << "file " << compressedKiB << " KiB, image " << imageKiB << " KiB";
#endif
}
