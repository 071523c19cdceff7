// A NIfTI write killed between writing its staged files and renaming them: each target is its old
// file (or absent), never half a file, and what is left beside it does not look like an image.
#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "velmoran_common/staged_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace parvane_test;

namespace {

// A float32 image of 4 x 4 x 4 voxels, v[i] = i.
nifti_image* MakeImage(KVQ_NIFTI_IO& io, const std::string& fname, const std::string& iname) {
    auto* image = new nifti_image();
    image->ndim = image->dim[0] = 3;
    image->nx = image->ny = image->nz = 4;
    image->dim[1] = image->dim[2] = image->dim[3] = 4;
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    image->nvox = 64;
    image->datatype = 16;
    image->nbyper = 4;
    image->dx = image->dy = image->dz = 1.0f;
    for (int d = 1; d < 8; ++d) image->pixdim[d] = 1.0f;
    image->data = std::calloc(64, 4);
    for (int v = 0; v < 64; ++v) static_cast<float*>(image->data)[v] = static_cast<float>(v);
    io.ChangeFilePath(image, fname, iname);
    return image;
}

// The commit at which the child is killed (1 the first rename, 2 the second).
int g_killAtCommit = 0;

// Runs the write in a child killed just before its `killAtCommit`-th rename; true when it was.
bool WriteKilledAtCommit(const std::string& fname, const std::string& iname, int killAtCommit) {
    const pid_t child = ::fork();
    if (child == 0) {
        g_killAtCommit = killAtCommit;
        SetStagedCommitHookForTesting([](const std::filesystem::path&, const std::filesystem::path&) {
            if (--g_killAtCommit == 0) std::raise(SIGKILL);
        });
        KVQ_NIFTI_IO io;
        nifti_image* image = MakeImage(io, fname, iname);
        io.nifti_image_write(image);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(KilledWriter, EachTargetIsItsOldFileOrAbsentAndNoLeftoverLooksLikeAnImage) {
    const std::string old = "old contents";
    struct Case {
        const char* header;
        const char* voxels;
        bool oldFiles;
        int killAtCommit;
    };
    const Case cases[] = {
        {"one.nii", "one.nii", true, 1},
        {"one.nii", "one.nii", false, 1},
        {"one.nii.gz", "one.nii.gz", true, 1},
        {"one.nii.gz", "one.nii.gz", false, 1},
        {"pair.hdr", "pair.img", true, 1},  // before the voxels' rename: the old pair stands
        {"pair.hdr", "pair.img", false, 1},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string what = std::string(c.header) + (c.oldFiles ? " over old files" : " into an empty folder");
        if (c.oldFiles) {
            WriteBytes(folder / c.header, old.data(), old.size());
            WriteBytes(folder / c.voxels, old.data(), old.size());
        }
        ASSERT_TRUE(WriteKilledAtCommit(folder / c.header, folder / c.voxels, c.killAtCommit)) << what;
        for (const std::string& target : {std::string(c.header), std::string(c.voxels)}) {
            if (c.oldFiles) {
                const std::vector<char> bytes = ReadBytes(folder / target);
                EXPECT_EQ(old, std::string(bytes.begin(), bytes.end())) << what;
            } else {
                EXPECT_FALSE(std::filesystem::exists(folder / target)) << what;
            }
        }
        for (const std::string& name : folder.Names()) {
            if (name == c.header || name == c.voxels) continue;
            EXPECT_NE(std::string::npos, name.find(".staged")) << what << ": " << name;
            for (const char* ending : {".nii", ".nii.gz", ".hdr", ".img"})
                EXPECT_FALSE(EndsWith(name, ending)) << what << ": " << name;
        }
    }
}

// Killed between the pair's two renames: the voxel file is already the whole new one, the header
// still the old one (or none); neither is ever half written.
TEST(KilledWriter, APairKilledBetweenItsRenamesHasNoHalfFile) {
    TempFolder folder;
    const std::string old = "old contents";
    WriteBytes(folder / "pair.hdr", old.data(), old.size());
    ASSERT_TRUE(WriteKilledAtCommit(folder / "pair.hdr", folder / "pair.img", 2));
    const std::vector<char> header = ReadBytes(folder / "pair.hdr");
    EXPECT_EQ(old, std::string(header.begin(), header.end()));
    EXPECT_EQ(64u * 4u, ReadBytes(folder / "pair.img").size());
}

TEST(KilledWriter, AnUnkilledWriteOfACompressedImageReadsBack) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    nifti_image* image = MakeImage(io, folder / "one.nii.gz", folder / "one.nii.gz");
    ASSERT_EQ(1, io.nifti_image_write(image));
    EXPECT_EQ(std::vector<std::string>{"one.nii.gz"}, folder.Names());
    const std::vector<char> bytes = ReadBytes(folder / "one.nii.gz");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ('\x1f', bytes[0]);  // gzip's magic: the staged name kept ".gz", so it was compressed
    EXPECT_EQ('\x8b', bytes[1]);
    nifti_image* back = io.nifti_image_read(folder / "one.nii.gz", 1);
    ASSERT_NE(nullptr, back);
    ExpectSameVoxels(image, back);
    io.ReleaseImage(back);
    FreeNiftiImage(image);
}

}  // namespace
