// Files that are missing, cut short or malformed: the reader returns null, keeps nothing and says why.

#include "parvane/KVQ_NIFTI_IO.h"
#include "gzip_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace parvane_test;

namespace {

// Header, four extender bytes, then `voxelBytes` bytes of voxels.
std::vector<char> OneFile(const nifti_1_header& h, size_t voxelBytes) {
    // The whole buffer starts as 1s, so the voxel bytes need no step of their own. With voxelBytes
    // = 48 the file is 400 bytes long and its voxels fill bytes 352 to 399.
    std::vector<char> bytes(352 + voxelBytes, 1);
    std::memcpy(bytes.data(), &h, sizeof(h));
    // In NIfTI-1 a nonzero first extender byte announces header extensions, so the fill value 1
    // must not stay here.
    std::memset(bytes.data() + 348, 0, 4);
    return bytes;
}

// The bytes as a gzip stream (see GzipMember for `flushAfter`).
std::vector<char> Gzip(const std::vector<char>& bytes, size_t flushAfter = 0, size_t* restStartsAt = nullptr) {
    // With flushAfter at 0 the position of the voxels in the stream is not asked for; a case that
    // must hit the voxels passes both arguments.
    return GzipMember(bytes.data(), bytes.size(), 6, flushAfter, restStartsAt);
}

// A block header byte of 0xFF declares the reserved block type 3, which no inflater accepts.
constexpr char kInvalidDeflateBlock = static_cast<char>(0xFF);

// One row of the table. The name becomes part of the gtest test name, so it must be unique and
// made of letters, digits and underscores. The make function runs inside the test, once that
// test's own folder exists.
struct BadCase {
    const char* name;
    // Writes the case's files into the folder and returns the path to read.
    std::function<std::string(const TempFolder&)> make;
    // The reason the reader gives, whole, or its beginning when it ends in "...".
    const char* reason;
};

// Returning the full path lets a case end with this call and hand its result straight to the
// reader.
std::string Write(const TempFolder& folder, const std::string& name, const std::vector<char>& bytes) {
    WriteBytes(folder / name, bytes.data(), bytes.size());
    return folder / name;
}

// Builds a case whose fault lies in the header alone: a sound header, one change, then a file of
// the sound length.
std::string WithHeader(const TempFolder& folder, const std::function<void(nifti_1_header&)>& change) {
    nifti_1_header h = SoundOneFileHeader();
    change(h);
    // The file holds 48 voxel bytes (24 voxels of two bytes) whatever the changed header claims. A
    // header asking for 8000000000 voxels must therefore be refused for its dimensions, as the
    // expected reason checks.
    return Write(folder, "case.nii", OneFile(h, 4 * 3 * 2 * 2));
}

// The header file pair.hdr of a pair whose 48 voxel bytes start at byte 0 of its image file.
std::string WritePairHeader(const TempFolder& folder) {
    // Writes the header half only. The caller puts pair.img or pair.img.gz, sound or spoilt, into
    // the same folder, or leaves it out to get the missing-file refusal.
    nifti_1_header h = SoundOneFileHeader();
    // The magic "ni1" marks a header whose voxels are in a separate file; vox_offset then counts
    // from the start of that file, hence 0 instead of 352.
    std::memcpy(h.magic, "ni1\0", 4);
    h.vox_offset = 0;
    std::vector<char> bytes(352, 0);
    std::memcpy(bytes.data(), &h, sizeof(h));
    return Write(folder, "pair.hdr", bytes);
}

// The lambdas capture nothing and are only stored here, so building the table touches no file.
// Reasons are compared character by character, so rewording a message in the reader means changing
// its row as well.
const BadCase kBadCases[] = {
    {"missing_file", [](const TempFolder& f) { return f / "absent.nii"; }, "the file does not exist"},
    {"empty_path", [](const TempFolder&) { return std::string(); }, "no file name was given"},
    {"folder_not_file", [](const TempFolder& f) { return f.path().string(); }, "it is not a file"},
    {"empty_file", [](const TempFolder& f) { return Write(f, "empty.nii", {}); },
     "the file is shorter than a header (0 of 348 bytes)"},
    {"header_cut_short",
     [](const TempFolder& f) {
         std::vector<char> bytes = OneFile(SoundOneFileHeader(), 48);
         // Cuts the 400-byte file inside the 348-byte header, so even the header cannot be read
         // whole.
         bytes.resize(200);
         return Write(f, "short.nii", bytes);
     },
     "the file is shorter than a header (200 of 348 bytes)"},
    {"voxels_cut_short", [](const TempFolder& f) { return Write(f, "cut.nii", OneFile(SoundOneFileHeader(), 47)); },
     "the file is shorter than its header says (47 of the 48 voxel bytes from byte 352 are there)"},
    {"gzip_cut_short",
     [](const TempFolder& f) {
         std::vector<char> gz = Gzip(OneFile(SoundOneFileHeader(), 48));
         // How much content half of the compressed bytes yields depends on the compressor, so the
         // expected reason stops before the part that could vary.
         gz.resize(gz.size() / 2);
         return Write(f, "cut.nii.gz", gz);
     },
     "the file is shorter than ..."},
    {"not_nifti",
     [](const TempFolder& f) {
         // Four 'x' bytes (0x78) read as an int32 give 0x78787878 = 2021161080 in either byte
         // order, the number in the reason. 600 bytes are more than a header, so the file is not
         // refused as too short.
         std::vector<char> text(600, 'x');
         return Write(f, "text.nii", text);
     },
     "it is not a NIfTI-1 or ANALYZE 7.5 file (its header size field is 2021161080, not 348)"},
    {"zero_dimension", [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.dim[2] = 0; }); },
     "the header is invalid: dim[2] is 0"},
    {"negative_dimension", [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.dim[3] = -2; }); },
     "the header is invalid: dim[3] is -2"},
    {"no_dimensions", [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.dim[0] = 0; }); },
     "the header is invalid: dim[0] is 0 (the number of dimensions, 1 to 7)"},
    {"too_many_dimensions", [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.dim[0] = 9; }); },
     "the header is invalid: dim[0] is 9 (the number of dimensions, 1 to 7)"},
    {"voxel_count_beyond_32_bits",
     [](const TempFolder& f) {
         // 2000^3 = 8e9 voxels: more than a 32-bit count holds (and far more than the file has).
         return WithHeader(f, [](nifti_1_header& h) { h.dim[1] = h.dim[2] = h.dim[3] = 2000; h.datatype = 2; h.bitpix = 8; });
     },
     "the header is invalid: its dimensions give 8000000000 voxels, more than 2147483647"},
    {"voxel_count_wraps_to_small",
     [](const TempFolder& f) {
         // 65536 * 65536 wraps to 0 in 32 bits; 32767^2 * 4 overflows as well.
         return WithHeader(f, [](nifti_1_header& h) { h.dim[1] = 32767; h.dim[2] = 32767; h.dim[3] = 4; });
     },
     "the header is invalid: its dimensions give 4294705156 voxels, more than 2147483647"},
    {"unknown_datatype", [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.datatype = 3; }); },
     "the header is invalid: datatype 3 is not a NIfTI-1 voxel type"},
    {"binary_datatype", [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.datatype = 1; h.bitpix = 1; }); },
     "the header is invalid: datatype 1 (one bit per voxel) is not read"},
    {"header_without_image_file", [](const TempFolder& f) { return WritePairHeader(f); },
     "its image file pair.img is missing"},
    // A pair's voxel refusals name its image file, which is at fault, not the header read.
    {"image_file_cut_short",
     [](const TempFolder& f) {
         // One byte less than the 48 the header asks for, the smallest possible shortfall.
         Write(f, "pair.img", std::vector<char>(47, 0));
         return WritePairHeader(f);
     },
     "its image file pair.img is shorter than its header says (47 of the 48 voxel bytes from byte 0 are there)"},
    {"compressed_image_file_cut_short",
     [](const TempFolder& f) {
         std::vector<char> gz = Gzip(std::vector<char>(48, 1));
         // Halving the stream loses its end, so the reason speaks of the gzip stream and gives no
         // byte count.
         gz.resize(gz.size() / 2);
         Write(f, "pair.img.gz", gz);
         return WritePairHeader(f);
     },
     "its image file pair.img.gz is shorter than its header says (its gzip stream breaks off)"},
    {"compressed_image_file_damaged",
     [](const TempFolder& f) {
         std::vector<char> gz = Gzip(std::vector<char>(48, 1));
         // The stream keeps its full length, so this case tests damage and not a stream that
         // breaks off.
         gz[10] = kInvalidDeflateBlock;
         Write(f, "pair.img.gz", gz);
         return WritePairHeader(f);
     },
     "the gzip stream of its image file pair.img.gz is damaged (invalid block type)"},
    {"image_file_without_its_header",
     [](const TempFolder& f) { return Write(f, "pair.img", std::vector<char>(48, 0)); },
     "its header file (.hdr) is missing"},
    {"gzip_damaged_in_the_header",
     [](const TempFolder& f) {
         std::vector<char> gz = Gzip(OneFile(SoundOneFileHeader(), 48));
         gz[10] = kInvalidDeflateBlock;  // the first block, right after gzip's 10-byte header
         return Write(f, "damaged.nii.gz", gz);
     },
     "the gzip stream is damaged (invalid block type)"},
    {"gzip_damaged_in_the_voxels",
     [](const TempFolder& f) {
         size_t voxelsStart = 0;
         // The flush after 352 bytes ends the deflate block that holds header and extender, so the
         // voxels begin a new block, and voxelsStart receives its position in the compressed
         // bytes.
         std::vector<char> gz = Gzip(OneFile(SoundOneFileHeader(), 48), 352, &voxelsStart);
         // Overwriting the first byte of that later block leaves the header readable, so the
         // damage is met only when the voxels are inflated.
         gz[voxelsStart] = kInvalidDeflateBlock;
         return Write(f, "damaged.nii.gz", gz);
     },
     "the gzip stream is damaged (invalid block type)"},
    {"negative_voxel_offset",
     [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.vox_offset = -4.0f; }); },
     "the header is invalid: vox_offset is -4"},
    {"one_file_voxels_inside_the_header",
     [](const TempFolder& f) { return WithHeader(f, [](nifti_1_header& h) { h.vox_offset = 100.0f; }); },
     "the header is invalid: vox_offset is 100 (a .nii file keeps its voxels at byte 352 or later)"},
    {"voxel_size_not_a_number",
     [](const TempFolder& f) {
         // NaN compares unequal to 0, so a test for zero alone would let it through; this case
         // holds the reader to refusing it too.
         return WithHeader(f, [](nifti_1_header& h) { h.pixdim[2] = std::numeric_limits<float>::quiet_NaN(); });
     },
     "the header is invalid: pixdim[2] is NaN (the voxel size along dim[2] must be a finite number other than 0)"},
    {"nifti2_header",
     [](const TempFolder& f) {
         std::vector<char> bytes(600, 0);
         // A NIfTI-2 header is 540 bytes long and begins with that size, followed by an eight-byte
         // magic at byte 4. Both are set so that the file gets the NIfTI-2 reason, not the general
         // one about a wrong header size.
         const int32_t size = 540;
         std::memcpy(bytes.data(), &size, 4);
         std::memcpy(bytes.data() + 4, "n+2\0\r\n\032\n", 8);
         return Write(f, "two.nii", bytes);
     },
     "NIfTI-2 files are not read (only NIfTI-1 and ANALYZE 7.5)"},
};

// gtest finds this overload through the namespace of BadCase and prints the case name in failures;
// without it the struct would appear as raw bytes.
inline void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Empty because the fixture only supplies GetParam(); folder and reader are created afresh in the
// test body.
class BadInput : public testing::TestWithParam<BadCase> {};

}  // namespace

// Runs once per row of kBadCases, asking for the voxels too (second argument 1), since some faults
// show only there.
TEST_P(BadInput, ReadGivesNullAndKeepsNothing) {
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    KVQ_NIFTI_IO io;
    EXPECT_EQ(nullptr, io.nifti_image_read(path, 1));
    // Images that are read stay owned by the reader, so a refused read must not leave a half-built
    // one behind.
    EXPECT_EQ(0u, io.OwnedImageCount());
    const std::string expected = GetParam().reason;
    const std::string& reason = io.LastReadFailure();
    // A trailing "..." limits the comparison to the text before it: "the file is shorter than ..."
    // has 28 characters, so the first 25 must agree. The size check keeps the subtraction from
    // wrapping and a bare "..." from matching everything.
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
        EXPECT_EQ(expected.substr(0, expected.size() - 3), reason.substr(0, expected.size() - 3)) << reason;
    else
        EXPECT_EQ(expected, reason);
}

// The prefix makes the suite "Parvane/BadInput", apart from the plain TEST cases named BadInput
// below; gtest does not allow different fixture classes in one suite.
INSTANTIATE_TEST_SUITE_P(Parvane, BadInput, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The sound header the cases start from does read, so each case fails for its own fault.
TEST(BadInput, TheSoundStartingPointReads) {
    TempFolder folder;
    const std::string path = Write(folder, "sound.nii", OneFile(SoundOneFileHeader(), 48));
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(path, 1);
    ASSERT_NE(nullptr, image);
    // 24 voxels of datatype 4 (int16) take the 48 bytes written above.
    EXPECT_EQ(24, image->nvox);
    EXPECT_EQ(4, image->datatype);
    std::vector<char> gz = Gzip(OneFile(SoundOneFileHeader(), 48));
    EXPECT_NE(nullptr, io.nifti_image_read(Write(folder, "sound.nii.gz", gz), 1));
    // Neither image was released, so the reader still owns both.
    EXPECT_EQ(2u, io.OwnedImageCount());
}

// A header from memory goes through the same checks.
TEST(BadInput, HeaderFromMemoryWithBadDimensionsGivesNull) {
    KVQ_NIFTI_IO io;
    nifti_1_header h = SoundOneFileHeader();
    h.dim[1] = 0;
    // Only the header is handed over, so no file is needed at this path.
    EXPECT_EQ(nullptr, io.nifti_hdr_read(h, "/tmp/x.nii"));
    EXPECT_EQ("the header is invalid: dim[1] is 0", io.LastReadFailure());
    // Starting again from a sound header removes the zero dimension, so the next refusal can only
    // come from the size field.
    h = SoundOneFileHeader();
    h.sizeof_hdr = 12;
    EXPECT_EQ(nullptr, io.nifti_hdr_read(h, "/tmp/x.nii"));
    EXPECT_EQ("it is not a NIfTI-1 or ANALYZE 7.5 file (its header size field is 12, not 348)", io.LastReadFailure());
    EXPECT_EQ(0u, io.OwnedImageCount());
}
