// Calls that run out of memory fail and say so, instead of writing through a null buffer or ending
// the program with an exception. A header claiming 2^31 - 1 voxels of 2^24 bytes each asks calloc
// for 32 PB, which no allocator hands out; a throw of operator new is injected where a call makes
// its first allocation (allocation_injection.h).
// Its own test program: under AddressSanitizer the allocator must be told to return null for such a
// request (below) instead of ending the program with a report, that option is per program, and the
// injection replaces operator new for the whole program.

#include "allocation_injection.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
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
        image.nx = image.ny = image.nz = 1290;
        image.nvox = INT32_MAX;
        image.nbyper = 1 << 24;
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

namespace {

struct RecordedMessages : MessageSink {
    std::vector<std::string> texts;
    std::vector<MessageSeverity> severities;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity severity) override {
        texts.push_back(text);
        severities.push_back(severity);
    }
};

const std::string kAnatomical = "/usr/lib/python3/dist-packages/nibabel/tests/data/anatomical.nii";

}  // namespace

// Every public call that makes anything stops an exception at its boundary: out of memory at its
// first allocation, it gives its failed result and exactly one message, and the object goes on.
TEST(AllocationFailure, ACallThatRunsOutOfMemoryGivesItsFailedResultAndOneMessage) {
    parvane_test::TempFolder folder;
    KVQ_NIFTI_IO io;
    RecordedMessages messages;
    io.SetMessageSink(&messages);
    nifti_image* image = io.nifti_image_read(kAnatomical, 1);
    ASSERT_NE(image, nullptr) << io.LastReadFailure();
    nifti_image target;  // receives a copy; freed below whatever the copy left in it
    unsigned char* bits = nullptr;
    int width = -1, height = -1;
    const std::string out = folder / "out.nii";
    const std::string parts[3] = {folder / "a1.dat", folder / "a2.dat", folder / "a3.dat"};
    const std::string noExtension;

    struct Case {
        const char* message;
        std::function<bool()> failed;       // the call, true when it gave its failed result
        const std::string* reason;          // the failure reason that must carry the message, if any
    };
    const Case cases[] = {
        {"Not enough memory to read the image.", [&] { return io.nifti_image_read(kAnatomical, 1) == nullptr; },
         &io.LastReadFailure()},
        {"Not enough memory to write the image.", [&] { return io.nifti_image_write(image) == 0; }, nullptr},
        {"Not enough memory to copy the image.", [&] { return io.NiftiImageCopy(&target, image) == 0; }, nullptr},
        {"Not enough memory to change the image file names.",
         [&] { return io.ChangeFilePath(&target, out, out) == 0; }, nullptr},
        {"Not enough memory to join the file parts.",
         [&] { return io.IntegerateFiles(parts[0], parts[1], parts[2]) == 0; }, nullptr},
        {"Not enough memory to make the axial slice picture.",
         [&] { return io.ObtainAxial24BitsBmp(image, 1, 1000, 500, &bits, width, height) == 0 && bits == nullptr &&
                      width == 0 && height == 0; }, nullptr},
        {"Not enough memory to put the image on the reference grid.",
         [&] { return io.NiftiImageTransform(image, image, out, noExtension) == nullptr; },
         &io.LastOperationFailure()},
        {"Not enough memory to convert the image to float32.",
         [&] { return io.NImDataTypeConvert(image) == nullptr; }, &io.LastOperationFailure()},
        {"Not enough memory to make the overlay.",
         [&] { return io.NiftiImageOverlayNew(image, image, 1.0f) == nullptr; }, &io.LastOperationFailure()},
        {"Not enough memory to resample the image.", [&] { return io.Resampling(image, out) == 0; },
         &io.LastOperationFailure()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        messages.texts.clear();
        messages.severities.clear();
        const size_t owned = io.OwnedImageCount();
        FailNextAllocation();
        EXPECT_TRUE(c.failed());
        EXPECT_FALSE(AllocationFailurePending());  // the call did reach an allocation
        EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
        EXPECT_EQ(messages.severities, std::vector<MessageSeverity>{MessageSeverity::Error});
        if (c.reason != nullptr) { EXPECT_EQ(*c.reason, c.message); }
        EXPECT_EQ(io.OwnedImageCount(), owned);  // nothing half-made was kept
    }
    std::free(target.data);
    target.data = nullptr;
    delete[] target.fname;
    delete[] target.iname;
    target.fname = target.iname = nullptr;

    // The object goes on: the same calls now succeed, without a message.
    messages.texts.clear();
    EXPECT_NE(io.nifti_image_read(kAnatomical, 1), nullptr);
    EXPECT_NE(io.NiftiImageTransform(image, image, out, noExtension), nullptr) << io.LastOperationFailure();
    EXPECT_EQ(io.ObtainAxial24BitsBmp(image, 1, 1000, 500, &bits, width, height), 1);
    EXPECT_TRUE(messages.texts.empty());
}
