// Files this user may not read or write: a refused read gives the system's reason, naming the file
// of a pair that is refused, never a fault of the file's name; a refused write of a pair names the
// file of the two that could not be written. Run as root, the reads and writes are made by the user
// "nobody" in a child process, so that permissions apply.

#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace parvane_test;

namespace {

// A folder the child's user may enter and write in.
void GiveToChild(const std::filesystem::path& path) {
    ::chmod(path.c_str(), 0777);
    if (::geteuid() == 0) {
        ASSERT_EQ(0, ::chown(path.c_str(), kNobodyUser, kNobodyUser)) << path;
    }
}

void WriteSmallImage(const std::string& fname, const std::string& iname) {
    KVQ_NIFTI_IO io;
    nifti_image* image = SmallImage(io, fname, iname);
    ASSERT_EQ(1, io.nifti_image_write(image)) << io.LastOperationFailure();
    FreeNiftiImage(image);
}

}  // namespace

TEST(FilePermissions, AFileThatMayNotBeReadSaysSoWithTheSystemsReason) {
    const struct {
        const char* opened;  // the name given to the reader
        const char* locked;  // the file made unreadable
        const char* reason;
    } cases[] = {
        {"one.nii", "one.nii", "Permission denied"},
        {"pair.hdr", "pair.hdr", "Permission denied"},
        {"pair.img", "pair.img", "Permission denied"},
        {"pair.img", "pair.hdr", "its header file pair.hdr could not be read: Permission denied"},
        {"pair.hdr", "pair.img", "its image file pair.img could not be read: Permission denied"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        GiveToChild(folder.path());
        WriteSmallImage(folder / "one.nii", folder / "one.nii");
        WriteSmallImage(folder / "pair.hdr", folder / "pair.img");
        ASSERT_EQ(0, ::chmod((folder / c.locked).c_str(), 0));
        const std::optional<std::string> reason = TextFromChildProcess(::geteuid() == 0, [&] {
            KVQ_NIFTI_IO io;
            nifti_image* image = io.nifti_image_read(folder / c.opened, 1);
            const std::string why = image == nullptr ? io.LastReadFailure() : "read";
            io.ReleaseImage(image);
            return why;
        });
        ASSERT_TRUE(reason.has_value()) << c.opened;
        EXPECT_EQ(c.reason, *reason) << c.opened << " with " << c.locked << " locked";
    }
}

TEST(FilePermissions, AWriteOverAPairNamesTheFileOfTheTwoThatIsReadOnly) {
    const struct {
        const char* locked;
        const char* reason;
    } cases[] = {
        {"pair.img", "its image file pair.img could not be written (Permission denied)"},
        {"pair.hdr", "its header file pair.hdr could not be written (Permission denied)"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        GiveToChild(folder.path());
        WriteSmallImage(folder / "pair.hdr", folder / "pair.img");
        for (const char* file : {"pair.hdr", "pair.img"}) GiveToChild(folder / file);
        ASSERT_EQ(0, ::chmod((folder / c.locked).c_str(), 0444));
        const std::optional<std::string> reason = TextFromChildProcess(::geteuid() == 0, [&] {
            KVQ_NIFTI_IO io;
            nifti_image* image = SmallImage(io, folder / "pair.hdr", folder / "pair.img");
            const std::string why = io.nifti_image_write(image) == 1 ? "written" : io.LastOperationFailure();
            FreeNiftiImage(image);
            return why;
        });
        ASSERT_TRUE(reason.has_value()) << c.locked;
        EXPECT_EQ(c.reason, *reason) << c.locked;
        EXPECT_EQ(ReadBytes(folder / "pair.img").size(), 8u) << "the pair is left as it was";
    }
}
