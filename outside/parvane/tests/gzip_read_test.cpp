// Compressed images read both ways the reader has: a gzip member inflated whole (libdeflate) and
// the stream followed with zlib (for files over the memory limit, several members or damage). Each
// case runs under both limits and must give the bytes that were written, or the same refusal.

#include "format/voxel_reader.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "gzip_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace parvane_test;

namespace {

// A one-file header of an nx x ny x nz int16 image, voxels from byte 352.
nifti_1_header Int16Header(int nx, int ny, int nz) {
    nifti_1_header h;
    std::memset(&h, 0, sizeof(h));
    h.sizeof_hdr = 348;
    h.dim[0] = 3;
    h.dim[1] = static_cast<short>(nx);
    h.dim[2] = static_cast<short>(ny);
    h.dim[3] = static_cast<short>(nz);
    for (int d = 4; d < 8; ++d) h.dim[d] = 1;
    h.datatype = 4;
    h.bitpix = 16;
    for (int d = 0; d < 8; ++d) h.pixdim[d] = 1.0f;
    h.vox_offset = 352.0f;
    std::memcpy(h.magic, "n+1\0", 4);
    return h;
}

// Voxel v holds (v * 7919) mod 65536 as int16: every byte position differs from its neighbours.
std::vector<int16_t> Voxels(size_t count) {
    std::vector<int16_t> voxels(count);
    for (size_t v = 0; v < count; ++v) voxels[v] = static_cast<int16_t>(static_cast<uint16_t>(v * 7919u));
    return voxels;
}

std::vector<char> OneFile(const nifti_1_header& h, const std::vector<int16_t>& voxels) {
    std::vector<char> bytes(352 + voxels.size() * 2, 0);
    std::memcpy(bytes.data(), &h, sizeof(h));
    std::memcpy(bytes.data() + 352, voxels.data(), voxels.size() * 2);
    return bytes;
}

// One gzip member of `bytes` (at deflate's fastest level for large inputs).
std::vector<char> GzipForReading(const char* bytes, size_t size) { return GzipMember(bytes, size, size > (1u << 20) ? 1 : 6); }
std::vector<char> GzipForReading(const std::vector<char>& bytes) { return GzipForReading(bytes.data(), bytes.size()); }

constexpr int kNx = 40, kNy = 30, kNz = 20;  // 48000 voxel bytes
const std::vector<int16_t> kVoxels = Voxels(kNx * kNy * kNz);

struct GzipCase {
    const char* name;
    std::function<std::vector<char>()> file;
    const char* reason;  // empty: the read gives kVoxels
};

const GzipCase kCases[] = {
    {"one_member", [] { return GzipForReading(OneFile(Int16Header(kNx, kNy, kNz), kVoxels)); }, ""},
    // gzip allows members one after another; the reader sees their bytes joined.
    {"header_and_voxels_in_two_members",
     [] {
         const std::vector<char> bytes = OneFile(Int16Header(kNx, kNy, kNz), kVoxels);
         std::vector<char> file = GzipForReading(bytes.data(), 352);
         const std::vector<char> rest = GzipForReading(bytes.data() + 352, bytes.size() - 352);
         file.insert(file.end(), rest.begin(), rest.end());
         return file;
     },
     ""},
    // More bytes than the header asks for: the ones it asks for are read.
    {"stream_longer_than_the_header_says",
     [] {
         std::vector<char> bytes = OneFile(Int16Header(kNx, kNy, kNz), kVoxels);
         bytes.insert(bytes.end(), 1000, 'x');
         return GzipForReading(bytes);
     },
     ""},
    {"cut_in_the_middle",
     [] {
         std::vector<char> gz = GzipForReading(OneFile(Int16Header(kNx, kNy, kNz), kVoxels));
         gz.resize(gz.size() / 2);
         return gz;
     },
     "the file is shorter than its header says (its gzip stream breaks off)"},
    {"trailer_missing",
     [] {
         std::vector<char> gz = GzipForReading(OneFile(Int16Header(kNx, kNy, kNz), kVoxels));
         gz.resize(gz.size() - 8);
         return gz;
     },
     ""},  // every voxel byte is there before the trailer: zlib reads them all, as before
    {"stream_shorter_than_the_header_says",
     [] {
         std::vector<int16_t> fewer(kVoxels.begin(), kVoxels.end() - 10);
         return GzipForReading(OneFile(Int16Header(kNx, kNy, kNz), fewer));
     },
     "the file is shorter than its header says (47980 of the 48000 voxel bytes from byte 352 are there)"},
    {"checksum_wrong",
     [] {
         std::vector<char> gz = GzipForReading(OneFile(Int16Header(kNx, kNy, kNz), kVoxels));
         gz[gz.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
         return gz;
     },
     "the gzip stream is damaged (incorrect data check)"},
    {"recorded_length_wrong",
     [] {
         std::vector<char> gz = GzipForReading(OneFile(Int16Header(kNx, kNy, kNz), kVoxels));
         gz[gz.size() - 4] ^= 0x01;  // ISIZE, the member's length modulo 2^32
         return gz;
     },
     "the gzip stream is damaged (incorrect length check)"},
};

inline void PrintTo(const GzipCase& c, std::ostream* os) { *os << c.name; }

// The case runs inflated whole (the default limit) and streamed (a limit of one byte).
class GzipRead : public testing::TestWithParam<std::tuple<GzipCase, bool>> {
protected:
    void SetUp() override { parvane::SetWholeGzipLimit(std::get<1>(GetParam()) ? 1 : 0); }
    void TearDown() override { parvane::SetWholeGzipLimit(0); }
};

}  // namespace

TEST_P(GzipRead, GivesTheWrittenVoxelsOrTheStreamsRefusal) {
    const GzipCase& c = std::get<0>(GetParam());
    TempFolder folder;
    const std::vector<char> file = c.file();
    const std::string path = folder / "case.nii.gz";
    WriteBytes(path, file.data(), file.size());
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(path, 1);
    if (std::string(c.reason).empty()) {
        ASSERT_NE(nullptr, image) << io.LastReadFailure();
        ASSERT_EQ(static_cast<int64_t>(kVoxels.size()), image->nvox);
        EXPECT_EQ(0, std::memcmp(kVoxels.data(), image->data, kVoxels.size() * 2));
        io.ReleaseImage(image);
    } else {
        EXPECT_EQ(nullptr, image);
        EXPECT_EQ(c.reason, io.LastReadFailure());
    }
    EXPECT_EQ(0u, io.OwnedImageCount());
}

INSTANTIATE_TEST_SUITE_P(Parvane, GzipRead, testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<GzipCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_streamed" : "_whole");
                         });

// Around the limit: a file whose compressed bytes plus image are one byte over it is streamed, one
// exactly at it is inflated whole; both give the written voxels, byte swapped where the header is
// big-endian.
TEST(GzipRead, AtAndOverTheLimitTheVoxelsAreTheSameAndSwapped) {
    TempFolder folder;
    nifti_1_header h = Int16Header(kNx, kNy, kNz);
    std::vector<char> bytes = OneFile(h, kVoxels);
    // The same header and voxels in big-endian order.
    nifti_1_header big = h;
    for (char* field : {reinterpret_cast<char*>(&big.sizeof_hdr), reinterpret_cast<char*>(&big.vox_offset)})
        std::reverse(field, field + 4);
    for (short* dim = big.dim; dim != big.dim + 8; ++dim) *dim = static_cast<short>(__builtin_bswap16(*dim));
    big.datatype = static_cast<short>(__builtin_bswap16(big.datatype));
    big.bitpix = static_cast<short>(__builtin_bswap16(big.bitpix));
    for (float& pixdim : big.pixdim) std::reverse(reinterpret_cast<char*>(&pixdim), reinterpret_cast<char*>(&pixdim) + 4);
    std::vector<char> bigBytes = bytes;
    std::memcpy(bigBytes.data(), &big, sizeof(big));
    for (size_t v = 0; v < kVoxels.size(); ++v) std::swap(bigBytes[352 + 2 * v], bigBytes[352 + 2 * v + 1]);

    for (const std::vector<char>* source : {&bytes, &bigBytes}) {
        const std::vector<char> gz = GzipForReading(*source);
        const std::string path = folder / "limit.nii.gz";
        WriteBytes(path, gz.data(), gz.size());
        const uint64_t needs = gz.size() + source->size();
        for (uint64_t limit : {needs - 1, needs}) {
            parvane::SetWholeGzipLimit(limit);
            KVQ_NIFTI_IO io;
            nifti_image* image = io.nifti_image_read(path, 1);
            ASSERT_NE(nullptr, image) << io.LastReadFailure();
            EXPECT_EQ(0, std::memcmp(kVoxels.data(), image->data, kVoxels.size() * 2)) << "limit " << limit;
            io.ReleaseImage(image);
        }
    }
    parvane::SetWholeGzipLimit(0);
}

// A header whose voxels run to several megabytes, so the voxels are moved to the front of the
// buffer in several chunks at once: every voxel lands where one memmove would put it.
TEST(GzipRead, ALargeImageInflatedWholeKeepsEveryVoxel) {
    TempFolder folder;
    const int nx = 256, ny = 256, nz = 100;  // 12.5 MiB of voxels: two chunks of 8 MiB
    const std::vector<int16_t> voxels = Voxels(static_cast<size_t>(nx) * ny * nz);
    const std::vector<char> gz = GzipForReading(OneFile(Int16Header(nx, ny, nz), voxels));
    const std::string path = folder / "large.nii.gz";
    WriteBytes(path, gz.data(), gz.size());
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(path, 1);
    ASSERT_NE(nullptr, image) << io.LastReadFailure();
    ASSERT_EQ(static_cast<int64_t>(voxels.size()), image->nvox);
    EXPECT_EQ(0, std::memcmp(voxels.data(), image->data, voxels.size() * 2));
    io.ReleaseImage(image);
}
