// Region tables of the real AAL and Brodmann atlases (181 x 217 x 181, 1 mm): every labelled voxel
// is listed once, in its own region, in storage order, with the per-label counts that nibabel and
// numpy find in the same file. The data root's render templates are used when present, else the
// atlases Debian's mricron-data ships.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/python_reference.h"
#include "QZ_fMRIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/data_root.h"

namespace {

std::string AtlasPath(const std::string& renderTemplate, const std::string& debianFile) {
    const std::filesystem::path fromDataRoot = DataRootPath("D:\\ZQV\\RenderTemplate\\" + renderTemplate);
    if (std::filesystem::exists(fromDataRoot)) return fromDataRoot.string();
    return "/usr/share/mricron/templates/" + debianFile;
}

// Voxels per label 0..maxLabel of the atlas's first volume, as numpy counts them.
std::vector<double> ReferenceCounts(const std::string& path, int maxLabel) {
    const std::string script =
        "import sys, numpy as np, nibabel as nib\n"
        "img = nib.load('" + path + "')\n"
        "d = np.asanyarray(img.dataobj)\n"
        "d = d.reshape(d.shape[:3] + (-1,))[..., 0] if d.ndim > 3 else d\n"
        "labels = np.rint(d.astype(np.float64)).astype(np.int64).ravel()\n"
        "labels = labels[(labels >= 0) & (labels <= " + std::to_string(maxLabel) + ")]\n"
        "np.bincount(labels, minlength=" + std::to_string(maxLabel + 1) + ").astype(np.float64).tofile(sys.argv[2])\n";
    return RunPythonReference(script, {0.0});
}

uint8_t LabelAt(const nifti_image* image, const BACOORdPAR& c) {
    const int64_t index = c.x + static_cast<int64_t>(image->nx) * (c.y + static_cast<int64_t>(image->ny) * c.z);
    return static_cast<const uint8_t*>(image->data)[index];
}

// Checks slot s of `table` for label s + shift and returns its voxel count.
int64_t CheckSlot(const nifti_image* image, const BAMASKPAR* table, int slot, int label, double expected) {
    const BAMASKPAR& r = table[slot];
    EXPECT_EQ(r.nVoxels, static_cast<int32_t>(expected)) << "label " << label;
    EXPECT_NE(r.pstVoxels, nullptr) << "label " << label;
    int64_t previous = -1;
    for (int k = 0; k < r.nVoxels; ++k) {
        const BACOORdPAR& c = r.pstVoxels[k];
        const int64_t index = c.x + static_cast<int64_t>(image->nx) * (c.y + static_cast<int64_t>(image->ny) * c.z);
        if (LabelAt(image, c) != label || index <= previous) {
            ADD_FAILURE() << "label " << label << " voxel " << k << " out of place";
            break;
        }
        previous = index;
    }
    return r.nVoxels;
}

class AtlasTables : public ::testing::Test {
protected:
    // The reader owns the images it returns and releases them with itself.
    nifti_image* Read(const std::string& path) { return io.nifti_image_read(path); }
    KVQ_NIFTI_IO io;
};

}  // namespace

TEST_F(AtlasTables, AalTableHoldsEveryLabelledVoxelOnce) {
    const std::string path = AtlasPath("AALMNI2multi181217181Mask.nii", "aal.nii.gz");
    nifti_image* atlas = Read(path);
    ASSERT_NE(atlas, nullptr) << path;
    ASSERT_EQ(atlas->datatype, DT_UINT8_CODE);
    const std::vector<double> counts = ReferenceCounts(path, 116);
    ASSERT_EQ(counts.size(), 117u);

    QZ_fMRIProcessing q;
    const BAMASKPAR* aal = q.ObtainAALInfo(atlas, 116);
    ASSERT_NE(aal, nullptr);
    EXPECT_EQ(aal[0].pstVoxels, nullptr);
    int64_t listed = 0, expectedTotal = 0;
    for (int label = 1; label <= 116; ++label) {
        listed += CheckSlot(atlas, aal, label, label, counts[label]);
        expectedTotal += static_cast<int64_t>(counts[label]);
    }
    EXPECT_EQ(listed, expectedTotal);
    EXPECT_GT(expectedTotal, 1000000);  // the atlas covers the brain, not a few voxels

    const BAMASKPAR* mask = q.ObtainMaskInfo(atlas, 116);
    for (int label = 1; label <= 116; label += 23) CheckSlot(atlas, mask, label - 1, label, counts[label]);
}

TEST_F(AtlasTables, BrodmannTableHoldsEveryLabelledVoxelOnceAndItsEmptyAreas) {
    const std::string path = AtlasPath("BAMNI2mut181217181Mask.nii", "brodmann.nii.gz");
    nifti_image* atlas = Read(path);
    ASSERT_NE(atlas, nullptr) << path;
    ASSERT_EQ(atlas->datatype, DT_UINT8_CODE);
    const std::vector<double> counts = ReferenceCounts(path, 84);
    ASSERT_EQ(counts.size(), 85u);

    QZ_fMRIProcessing q;
    const BAMASKPAR* ba = q.ObtainBAInfo(atlas);
    int64_t listed = 0, expectedTotal = 0;
    int emptyAreas = 0;
    for (int label = 1; label <= 84; ++label) {
        listed += CheckSlot(atlas, ba, label, label, counts[label]);
        expectedTotal += static_cast<int64_t>(counts[label]);
        emptyAreas += counts[label] == 0.0;
    }
    EXPECT_EQ(listed, expectedTotal);
    EXPECT_GT(emptyAreas, 0);  // some areas are missing from the atlas: their slots are empty lists

    // The running minimum of the per-area network command: over every area it is 0, since empty
    // areas count; over the present areas only it is the smallest of numpy's non-zero counts.
    int smallest = 100000;
    QZ_fMRIProcessing everyArea, presentAreas;
    for (int label = 1; label <= 84; ++label) {
        everyArea.obtainLocalBAMinPixels(atlas, 84, label);
        if (counts[label] == 0.0) continue;
        smallest = std::min(smallest, static_cast<int>(counts[label]));
        presentAreas.obtainLocalBAMinPixels(atlas, 84, label);
    }
    EXPECT_EQ(everyArea.nMinPixels, 0);
    EXPECT_GT(smallest, 0);
    EXPECT_LT(smallest, 100000);
    EXPECT_EQ(presentAreas.nMinPixels, smallest);
    for (int label = 1; label <= 84; label += 11) {
        const BAMASKPAR* local = q.ObtainLocalBAInfo(atlas, label);
        CheckSlot(atlas, local, 0, label, counts[label]);
    }
}
