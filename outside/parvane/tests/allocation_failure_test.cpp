// Copies whose voxel buffer cannot be made fail and say so, instead of writing through a null
// buffer. A header claiming 2^30 voxels of 2^22 bytes each asks calloc for 4.5 PB, which no
// allocator hands out (the voxel count is 32-bit, so the size is made large through the bytes per
// voxel).
// Its own test program: under AddressSanitizer the allocator must be told to return null for such a
// request (below) instead of ending the program with a report, and that option is per program.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// An image record whose header claims far more voxels than its small buffer holds; nothing may read
// the buffer, because every copy must fail before it would.
struct ClaimedHugeImage {
    std::vector<float> voxels = std::vector<float>(8, 1.0f);
    nifti_image image;
    ClaimedHugeImage() {
        image.nx = image.ny = image.nz = 1 << 17;
        image.nvox = int32_t{1} << 30;
        image.nbyper = int32_t{1} << 22;
        image.datatype = DT_FLOAT32_CODE;
        image.data = voxels.data();
    }
    ~ClaimedHugeImage() { image.data = nullptr; }  // not ours to free
};

}  // namespace

TEST(AllocationFailure, HeaderAndFullCopiesGiveNullWhenTheVoxelsCannotBeMade) {
    ClaimedHugeImage huge;
    nifti_image* slot = nullptr;
    EXPECT_EQ(HeaderCopyInto(slot, &huge.image), nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->data, nullptr);
    EXPECT_EQ(FullCopyInto(slot, &huge.image), nullptr);
    EXPECT_EQ(slot->data, nullptr);
    FreeNiftiImage(slot);
}

TEST(AllocationFailure, NiftiImageCopyFailsAndLeavesTheTargetAsItWas) {
    ClaimedHugeImage huge;
    KVQ_NIFTI_IO io;
    nifti_image target;
    target.nx = 3;
    target.nvox = 3;
    target.nbyper = 1;
    EXPECT_EQ(io.NiftiImageCopy(&target, &huge.image), 0);
    EXPECT_EQ(target.nx, 3);
    EXPECT_EQ(target.nvox, 3);
    EXPECT_EQ(target.data, nullptr);
}
