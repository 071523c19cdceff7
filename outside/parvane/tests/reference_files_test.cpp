// Real files that no one here wrote (Debian's mricron-data and python3-nibabel test data), compared
// with what nibabel reports for them (testdata/parvane/expected.txt, made by make_expected.py).

#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"

#include <gtest/gtest.h>

using namespace parvane_test;

namespace {

struct ExpectedReference {
    std::string root, name;
    int dim[8];
    int datatype;
    double pixdim[7];
    std::string sum;
    double first[3], last[3];
};

std::vector<ExpectedReference> LoadExpected() {
    std::vector<ExpectedReference> all;
    std::ifstream in(std::string(VELMORAN_TEST_DATA) + "/parvane/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w = Words(line);
        if (w.size() != 2 + 8 + 1 + 7 + 1 + 6) {
            ADD_FAILURE() << "bad line: " << line;
            continue;
        }
        ExpectedReference e;
        size_t at = 0;
        e.root = w[at++];
        e.name = w[at++];
        for (int& d : e.dim) d = std::stoi(w[at++]);
        e.datatype = std::stoi(w[at++]);
        for (double& p : e.pixdim) p = std::stod(w[at++]);
        e.sum = w[at++];
        for (double& v : e.first) v = std::stod(w[at++]);
        for (double& v : e.last) v = std::stod(w[at++]);
        all.push_back(e);
    }
    return all;
}

std::string PathOf(const ExpectedReference& e) {
    const std::string folder = e.root == "mricron" ? "/usr/share/mricron/templates"
                                                   : "/usr/lib/python3/dist-packages/nibabel/tests/data";
    return folder + "/" + e.name;
}

inline void PrintTo(const ExpectedReference& e, std::ostream* os) { *os << e.name; }

class ReferenceFile : public testing::TestWithParam<ExpectedReference> {};

}  // namespace

TEST(ReferenceFiles, ExpectedValuesCoverEveryFile) {
    EXPECT_EQ(6u, LoadExpected().size());
}

TEST_P(ReferenceFile, MatchesWhatNibabelReports) {
    const ExpectedReference& e = GetParam();
    const bool hasVoxels = e.sum != "none";  // analyze.hdr comes without its .img
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(PathOf(e), hasVoxels ? 1 : 0);
    ASSERT_NE(nullptr, image) << PathOf(e);

    for (int d = 0; d < 8; ++d) EXPECT_EQ(e.dim[d], image->dim[d]) << "dim " << d;
    EXPECT_EQ(e.dim[1], image->nx);
    EXPECT_EQ(e.dim[2], image->ny);
    EXPECT_EQ(e.dim[3], image->nz);
    EXPECT_EQ(e.datatype, image->datatype);
    for (int d = 0; d < 7; ++d) {
        // nifticlib gives a used dimension with a stored spacing of 0 the spacing 1 (analyze.hdr's
        // time step); nibabel reports the stored 0.
        const bool used = d + 1 <= e.dim[0];
        const float expected = used && e.pixdim[d] == 0.0 ? 1.0f : static_cast<float>(e.pixdim[d]);
        EXPECT_FLOAT_EQ(expected, image->pixdim[d + 1]) << "pixdim " << d + 1;
    }
    if (hasVoxels) {
        EXPECT_DOUBLE_EQ(std::stod(e.sum), StoredSum(image));
    } else {
        EXPECT_EQ(nullptr, image->data);
        EXPECT_EQ(0, image->nifti_type);  // ANALYZE 7.5
    }

    // For NIfTI-1 files the expected corners are nibabel's affine. An ANALYZE 7.5 header has no
    // transform a NIfTI-1 reader shares with nibabel, so for analyze.hdr the expected corners are
    // the NIfTI-1 rule for a file without one (voxel index times spacing), which is the rule the
    // reader applies itself: there they confirm that rule and the spacing, not an independent
    // reader's coordinates. Its dims, type and spacing above do come from nibabel.
    float x, y, z;
    io.NiftiCoordijkToXyz(image, 0, 0, 0, x, y, z);
    EXPECT_NEAR(e.first[0], x, 1e-3);
    EXPECT_NEAR(e.first[1], y, 1e-3);
    EXPECT_NEAR(e.first[2], z, 1e-3);
    io.NiftiCoordijkToXyz(image, image->nx - 1, image->ny - 1, image->nz - 1, x, y, z);
    EXPECT_NEAR(e.last[0], x, 1e-3);
    EXPECT_NEAR(e.last[1], y, 1e-3);
    EXPECT_NEAR(e.last[2], z, 1e-3);

    // And back: the world position of each corner voxel maps to that voxel.
    int i, j, k;
    EXPECT_EQ(1, io.NiftiCoordxyzToIjk(image, x, y, z, i, j, k));
    EXPECT_EQ(image->nx - 1, i);
    EXPECT_EQ(image->ny - 1, j);
    EXPECT_EQ(image->nz - 1, k);
}

INSTANTIATE_TEST_SUITE_P(Parvane, ReferenceFile, testing::ValuesIn(LoadExpected()),
                         [](const testing::TestParamInfo<ExpectedReference>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// The record edge case of a one-file image: nifti_type 1, both names the full path.
TEST(ReferenceFiles, OneFileImageIsNamedByItsPath) {
    const std::string path = "/usr/lib/python3/dist-packages/nibabel/tests/data/functional.nii";
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(path, 1);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(1, image->nifti_type);
    EXPECT_EQ(static_cast<int>(path.size()), image->fname_len);
    EXPECT_EQ(static_cast<int>(path.size()), image->iname_len);
    EXPECT_EQ(Utf8ToUtf16(path), NameOf(image->fname, image->fname_len));
    EXPECT_EQ(Utf8ToUtf16(path), NameOf(image->iname, image->iname_len));
    EXPECT_EQ(352, image->iname_offset);  // vox_offset 352: the voxels right after the extender bytes
}

// anatomical.nii is stored big-endian: its voxels arrive in native order (the sum above agrees with
// nibabel's), and the record still tells the byte order on disk.
TEST(ReferenceFiles, BigEndianFileIsSwappedToNativeOrder) {
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read("/usr/lib/python3/dist-packages/nibabel/tests/data/anatomical.nii", 1);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(2, image->swapsize);
    EXPECT_EQ(2 /* MSB first */, image->byteorder);
}
