// FACT tracking on dipy's small_64D against a numpy restatement of the method, and the tracking
// and conversion images built on it. The fixtures in testdata/dti/fact are written by
// testdata/dti/make_fact_reference.py (dipy TensorModel FA and principal directions, the numpy
// tracks and the expected tracking images).
#include "dti/fact_tracking.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VELMORAN_TEST_DATA) / "dti" / "fact";

template <typename T>
std::vector<T> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<T> values(fs::file_size(path) / sizeof(T));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    return values;
}

void WriteRaw(const fs::path& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

using Points = std::vector<std::array<int, 3>>;

Points AsPoints(const BACOORdPAR* points, int count) {
    Points out;
    for (int i = 0; i < count; ++i) out.push_back({points[i].x, points[i].y, points[i].z});
    return out;
}

// The numpy tracks: one line per voxel, "index count x y z ...".
std::vector<Points> ExpectedTracks() {
    std::ifstream in(kFixtures / "small64d_tracks.txt");
    std::vector<Points> tracks;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        size_t index = 0;
        int count = 0;
        fields >> index >> count;
        EXPECT_EQ(index, tracks.size());
        Points track(static_cast<size_t>(count));
        for (auto& p : track) fields >> p[0] >> p[1] >> p[2];
        tracks.push_back(track);
    }
    return tracks;
}

// A header-only template of a grid (1 mm, sform translation), with the datatype given.
nifti_image Template(int nx, int ny, int nz, int32_t datatype = DT_RGB24_CODE) {
    nifti_image header;
    header.ndim = 3;
    header.nx = header.dim[1] = nx;
    header.ny = header.dim[2] = ny;
    header.nz = header.dim[3] = nz;
    header.dim[0] = 3;
    header.nt = header.nu = header.nv = header.nw = 1;
    for (int d = 4; d < 8; ++d) header.dim[d] = 1;
    header.dx = header.dy = header.dz = 1.0f;
    for (float& p : header.pixdim) p = 1.0f;
    header.nvox = nx * ny * nz;
    header.datatype = datatype;
    header.nbyper = datatype == DT_RGB24_CODE ? 3 : 4;
    header.sform_code = 1;
    header.sto_xyz[0][0] = header.sto_xyz[1][1] = header.sto_xyz[2][2] = header.sto_xyz[3][3] = 1.0f;
    header.sto_xyz[0][3] = -5.0f;
    return header;
}

std::vector<uint8_t> Bytes(const nifti_image* image) {
    const uint8_t* data = static_cast<const uint8_t*>(image->data);
    return {data, data + NiftiDataBytes(image)};
}

struct CollectingSink : MessageSink {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
};

class FactImages : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("fact_images_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        dti_.SetMessageSink(&sink_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Dipy(const char* name) const { return (kFixtures / name).string(); }

    fs::path folder_;
    KVQ_DTIProcessing dti_;
    CollectingSink sink_;
};

TEST_F(FactImages, EverySeedsTrackOnDipySmall64DEqualsTheNumpyRule) {
    const std::vector<float> fa = ReadRaw<float>(Dipy("small64d_fa.dat"));
    const std::vector<float> directions = ReadRaw<float>(Dipy("small64d_dirs.dat"));
    ASSERT_EQ(fa.size(), 1000u);
    ASSERT_EQ(directions.size(), 3000u);
    const std::vector<Points> expected = ExpectedTracks();
    ASSERT_EQ(expected.size(), 1000u);

    const nifti_image header = Template(10, 10, 10);
    nifti_image* image = dti_.FibreFactTrack(Dipy("small64d_fa.dat"), &header, Dipy("small64d_dirs.dat"));
    ASSERT_NE(image, nullptr) << (sink_.texts.empty() ? "" : sink_.texts.front());
    const ostrel::FactFields direct{fa.data(), directions.data(), nullptr, 10, 10, 10};
    const auto all = ostrel::FactTrackAll(direct);
    size_t seeds = 0, longTracks = 0;
    for (size_t v = 0; v < all.size(); ++v) {
        EXPECT_EQ(AsPoints(all[v].data(), static_cast<int>(all[v].size())), expected[v]) << "voxel " << v;
        seeds += !expected[v].empty();
        longTracks += expected[v].size() > 10;
    }
    EXPECT_EQ(seeds, 783u);  // FA >= 0.2 in dipy's fit
    EXPECT_GT(longTracks, 50u);

    EXPECT_EQ(image->datatype, DT_RGB24_CODE);
    EXPECT_EQ(image->nx * image->ny * image->nz, 1000);
    EXPECT_EQ(Bytes(image), ReadRaw<uint8_t>(Dipy("small64d_rgb.dat")));
    EXPECT_EQ(Utf16ToUtf8(std::u16string(image->fname, static_cast<size_t>(image->fname_len))),
              (kFixtures / "FACTTrack.nii").string());

    nifti_image* weighted = dti_.ShowVecfAFibreFactTrack(Dipy("small64d_fa.dat"), &header, Dipy("small64d_dirs.dat"));
    ASSERT_NE(weighted, nullptr);
    EXPECT_EQ(Bytes(weighted), ReadRaw<uint8_t>(Dipy("small64d_farg.dat")));
    // The first image is still there after the second tracking; each goes when released.
    EXPECT_EQ(Bytes(image), ReadRaw<uint8_t>(Dipy("small64d_rgb.dat")));
    EXPECT_EQ(dti_.ReleaseImage(image), 1);
    EXPECT_EQ(dti_.ReleaseImage(image), 0);
    EXPECT_EQ(dti_.ReleaseImage(weighted), 1);
    EXPECT_TRUE(sink_.texts.empty());
}

// A tube along x at (y, z) = (2, 2) from x = 1 to 11 (11 voxels: kept) and one at (2, 4) from
// x = 1 to 10 (10 voxels: noise), FA 0.5, on a 14 x 5 x 6 grid.
struct Tubes {
    static constexpr int nx = 14, ny = 5, nz = 6;
    std::vector<float> fa = std::vector<float>(nx * ny * nz, 0.0f);
    std::vector<float> directions = std::vector<float>(3 * nx * ny * nz, 0.0f);
    static int Index(int x, int y, int z) { return x + nx * (y + ny * z); }
    Tubes() {
        for (int x = 1; x <= 11; ++x) Set(x, 2, 2);
        for (int x = 1; x <= 10; ++x) Set(x, 2, 4);
    }
    void Set(int x, int y, int z) {
        fa[Index(x, y, z)] = 0.5f;
        // Along x; not of unit length, so the colour shows the stored component (a direction has no sign).
        directions[Index(x, y, z)] = x % 2 ? 0.96f : -0.96f;
    }
};

TEST_F(FactImages, TrackingImageColoursTracksLongerThanTenPointsOnly) {
    const Tubes tubes;
    WriteRaw(folder_ / "fa.dat", tubes.fa);
    WriteRaw(folder_ / "dirs.dat", tubes.directions);
    const nifti_image header = Template(Tubes::nx, Tubes::ny, Tubes::nz);
    for (bool timesFa : {false, true}) {
        SCOPED_TRACE(timesFa ? "times FA" : "direction");
        nifti_image* image =
            timesFa ? dti_.ShowVecfAFibreFactTrack((folder_ / "fa.dat").string(), &header, (folder_ / "dirs.dat").string())
                    : dti_.FibreFactTrack((folder_ / "fa.dat").string(), &header, (folder_ / "dirs.dat").string());
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> expected(3 * Tubes::nx * Tubes::ny * Tubes::nz, 0);
        // By hand: 0.96 * 255 = 244.8 -> 245; times FA 0.5: 122.4 -> 122.
        for (int x = 1; x <= 11; ++x) expected[3 * Tubes::Index(x, 2, 2)] = timesFa ? 122 : 245;
        EXPECT_EQ(Bytes(image), expected);
        EXPECT_EQ(image->sto_xyz[0][3], -5.0f);  // the template's orientation
    }
}

TEST_F(FactImages, NewTrackingSeedsInTheChosenImageOnItsGridAndReadsNiftiFields) {
    const Tubes tubes;
    KVQ_NIFTI_IO io;
    // FA as a float32 image; the directions as the six-volume tensor whose principal axis they are, and
    // as a three-volume image.
    const auto writeImage = [&](const std::string& name, int volumes, int32_t datatype, const void* values) {
        nifti_image header = Template(Tubes::nx, Tubes::ny, Tubes::nz, datatype);
        header.nbyper = datatype == DT_UINT8_CODE ? 1 : 4;
        if (volumes > 1) {
            header.ndim = header.dim[0] = 4;
            header.nt = header.dim[4] = volumes;
        }
        header.nvox = Tubes::nx * Tubes::ny * Tubes::nz * volumes;
        header.data = const_cast<void*>(values);
        const std::u16string path = Utf8ToUtf16((folder_ / name).string());
        header.fname = const_cast<char16_t*>(path.data());
        header.iname = const_cast<char16_t*>(path.data());
        header.fname_len = header.iname_len = static_cast<int32_t>(path.size());
        header.nifti_type = 1;
        ASSERT_EQ(io.nifti_image_write(&header), 1);
    };
    const int voxels = Tubes::nx * Tubes::ny * Tubes::nz;
    std::vector<float> tensor(6 * voxels, 0.0f);  // Dxx Dxy Dyy Dxz Dyz Dzz
    for (int v = 0; v < voxels; ++v) {
        if (tubes.fa[v] == 0.0f) continue;
        tensor[v] = 1.0f;
        tensor[2 * voxels + v] = 0.2f;
        tensor[5 * voxels + v] = 0.2f;
    }
    std::vector<uint8_t> seeds(voxels, 0);
    seeds[Tubes::Index(6, 2, 2)] = 1;  // one seed on the long tube
    seeds[Tubes::Index(0, 0, 0)] = 1;  // and one where FA is 0
    writeImage("fa.nii", 1, DT_FLOAT32_CODE, tubes.fa.data());
    writeImage("tensor.nii", 6, DT_FLOAT32_CODE, tensor.data());
    writeImage("dirs.nii", 3, DT_FLOAT32_CODE, tubes.directions.data());
    writeImage("seeds.nii", 1, DT_UINT8_CODE, seeds.data());
    WriteRaw(folder_ / "dirs.dat", tubes.directions);

    for (const char* directions : {"tensor.nii", "dirs.nii", "dirs.dat"}) {
        SCOPED_TRACE(directions);
        nifti_image* image = dti_.NewFibreFactTrack((folder_ / "fa.nii").string(), (folder_ / directions).string(),
                                                    (folder_ / "seeds.nii").string());
        ASSERT_NE(image, nullptr) << (sink_.texts.empty() ? "" : sink_.texts.back());
        EXPECT_EQ(image->datatype, DT_RGB24_CODE);
        const std::vector<uint8_t> rgb = Bytes(image);
        int coloured = 0;
        for (int v = 0; v < voxels; ++v) coloured += rgb[3 * v] != 0;
        EXPECT_EQ(coloured, 11);  // the one seed's track, the whole long tube
        // The tensor's principal axis is of unit length; the file's direction is 0.96 long.
        EXPECT_EQ(rgb[3 * Tubes::Index(1, 2, 2)], std::string(directions) == "tensor.nii" ? 255 : 245);
        EXPECT_EQ(rgb[3 * Tubes::Index(1, 2, 4)], 0);  // not seeded
    }
    // A chosen image on another grid than the files is refused, naming the file and its size.
    std::vector<uint8_t> small((Tubes::nx - 1) * Tubes::ny * Tubes::nz, 1);
    nifti_image smallHeader = Template(Tubes::nx - 1, Tubes::ny, Tubes::nz, DT_UINT8_CODE);
    smallHeader.nbyper = 1;
    smallHeader.data = small.data();
    const std::u16string smallPath = Utf8ToUtf16((folder_ / "small.nii").string());
    smallHeader.fname = smallHeader.iname = const_cast<char16_t*>(smallPath.data());
    smallHeader.fname_len = smallHeader.iname_len = static_cast<int32_t>(smallPath.size());
    smallHeader.nifti_type = 1;
    ASSERT_EQ(io.nifti_image_write(&smallHeader), 1);
    sink_.texts.clear();
    EXPECT_EQ(dti_.NewFibreFactTrack((folder_ / "fa.nii").string(), (folder_ / "dirs.dat").string(),
                                     (folder_ / "small.nii").string()),
              nullptr);
    ASSERT_EQ(sink_.texts.size(), 1u);
    EXPECT_NE(sink_.texts[0].find("fa.nii"), std::string::npos) << sink_.texts[0];
    EXPECT_NE(sink_.texts[0].find("390 "), std::string::npos) << sink_.texts[0];  // 13 x 5 x 6 voxels wanted
}

TEST_F(FactImages, ConversionsGiveFaAndDirectionColoursNamedByTheOutputPath) {
    const Tubes tubes;
    WriteRaw(folder_ / "fa.dat", tubes.fa);
    WriteRaw(folder_ / "dirs.dat", tubes.directions);
    const nifti_image header = Template(Tubes::nx, Tubes::ny, Tubes::nz, DT_FLOAT32_CODE);
    const int voxels = Tubes::nx * Tubes::ny * Tubes::nz;

    nifti_image* fa = dti_.DTIDatToNIm((folder_ / "fa.dat").string(), &header, (folder_ / "out.hdr").string());
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(fa->datatype, DT_FLOAT32_CODE);
    EXPECT_EQ(fa->nifti_type, 2);
    EXPECT_EQ(std::vector<float>(static_cast<float*>(fa->data), static_cast<float*>(fa->data) + voxels), tubes.fa);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(fa->iname, static_cast<size_t>(fa->iname_len))), (folder_ / "out.img").string());

    nifti_image* rgb = dti_.DTIRGBDatToNIm((folder_ / "dirs.dat").string(), &header, (folder_ / "colours").string());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->datatype, DT_RGB24_CODE);
    EXPECT_EQ(rgb->nifti_type, 1);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(rgb->fname, static_cast<size_t>(rgb->fname_len))),
              (folder_ / "colours.nii").string());
    const std::vector<uint8_t> bytes = Bytes(rgb);
    // Every voxel with a direction is coloured, track or not: the 10-voxel tube too.
    EXPECT_EQ(bytes[3 * Tubes::Index(1, 2, 4)], 245);
    EXPECT_EQ(bytes[3 * Tubes::Index(1, 2, 4) + 1], 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_TRUE(sink_.texts.empty());

    // The direction file given as FA (three times too large) and FA given as the directions.
    EXPECT_EQ(dti_.DTIDatToNIm((folder_ / "dirs.dat").string(), &header, (folder_ / "x.nii").string()), nullptr);
    EXPECT_EQ(dti_.DTIRGBDatToNIm((folder_ / "fa.dat").string(), &header, (folder_ / "y.nii").string()), nullptr);
    ASSERT_EQ(sink_.texts.size(), 2u);
    EXPECT_NE(sink_.texts[0].find("dirs.dat\" is 5040 bytes, not the 1680 bytes"), std::string::npos) << sink_.texts[0];
    EXPECT_NE(sink_.texts[1].find("fa.dat\" is 1680 bytes, not the 5040 bytes"), std::string::npos) << sink_.texts[1];
    EXPECT_EQ(dti_.DTIDatToNIm((folder_ / "fa.dat").string(), nullptr, (folder_ / "z.nii").string()), nullptr);
    EXPECT_EQ(sink_.texts.size(), 3u);
}

}  // namespace
