// One subject's outputs of one batch: put in place together or not at all, an earlier run's set
// left whole when a subject fails, and only the earlier run's numbering removed beside a new set.
// Also the hold a batch takes on a fixed output folder of the data root.

#include "core/OutputFolderLock.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/nifti1_header.h"

#include "../temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A 2x2x1 uint8 one-file image whose four voxels are `value`.
void WriteSmallImage(const fs::path& path, unsigned char value) {
    nifti_1_header header;
    std::memset(&header, 0, sizeof header);
    header.sizeof_hdr = 348;
    header.dim[0] = 3;
    header.dim[1] = 2;
    header.dim[2] = 2;
    header.dim[3] = 1;
    header.datatype = 2;  // uint8
    header.bitpix = 8;
    for (float& d : header.pixdim) d = 1.0f;
    header.vox_offset = 352.0f;
    std::memcpy(header.magic, "n+1\0", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    const char extender[4] = {0, 0, 0, 0};
    out.write(extender, 4);
    const char voxels[4] = {static_cast<char>(value), static_cast<char>(value), static_cast<char>(value),
                            static_cast<char>(value)};
    out.write(voxels, 4);
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

class SubjectOutputsTest : public ::testing::Test {
protected:
    // The earlier run's files: each holds its own name, so a replaced one shows.
    void Earlier(std::initializer_list<const char*> names) {
        for (const char* name : names) std::ofstream(Out() / name) << name;
    }
    // Writes image `value` into `outputs` under `target`; the write's success.
    bool Write(SubjectOutputs& outputs, const fs::path& target, unsigned char value, std::string& error) {
        const fs::path source = m_sources.Path() / ("v" + std::to_string(value) + ".nii");
        WriteSmallImage(source, value);
        SubjectImage image = ReadSubjectImage(m_io, source, error);
        if (!image) return false;
        m_io.ChangeFilePath(image.get(), target.string(), target.string());
        return outputs.WriteImage(m_io, *image, error);
    }
    const fs::path& Out() const { return m_out.Path(); }

    KVQ_NIFTI_IO m_io;
    TempFolder m_out, m_sources;
};

TEST_F(SubjectOutputsTest, ASubjectThatFailsPartWayLeavesTheEarlierSetWholeAndNoStagedFile) {
    Earlier({"CDswr_001.nii", "CDswr_002.nii", "CDswr_003.nii", "CDswr_004.nii"});
    const std::set<std::string> before = Names(Out());
    std::string error;
    {
        SubjectOutputs outputs(SubjectOutputs::Earlier::RemoveEarlierNumbering);
        for (int t = 1; t <= 2; ++t)
            ASSERT_TRUE(Write(outputs, Out() / ("CDswr_00" + std::to_string(t) + ".nii"), 10, error)) << error;
        // The third output cannot be written (its folder is gone): the subject ends here.
        EXPECT_FALSE(Write(outputs, Out() / "gone" / "CDswr_003.nii", 10, error));
        EXPECT_NE(std::string::npos, error.find((Out() / "gone" / "CDswr_003.nii").string())) << error;
        EXPECT_NE(std::string::npos, error.find("No such file or directory")) << error;
    }
    EXPECT_EQ(before, Names(Out()));
    for (const char* name : {"CDswr_001.nii", "CDswr_002.nii", "CDswr_003.nii", "CDswr_004.nii"})
        EXPECT_EQ(name, Contents(Out() / name)) << name;
}

TEST_F(SubjectOutputsTest, ACommittedSetReplacesTheEarlierRunsNumberingAndNothingElse) {
    Earlier({"CDswr_002.nii", "CDswr_003.nii", "CDswr_004.nii",  // the earlier run's longer series
             "CDswr_003.nii.gz", "Dswr_004.nii", "cdswr_004.nii", "CDswr_mean.nii", "notes.txt",
             "CDswr_009.nii"});  // read by this subject as an input
    SubjectOutputs outputs(SubjectOutputs::Earlier::RemoveEarlierNumbering);
    outputs.KeepFiles({Out() / "CDswr_009.nii"});
    std::string error;
    for (int t = 1; t <= 2; ++t)
        ASSERT_TRUE(Write(outputs, Out() / ("CDswr_00" + std::to_string(t) + ".nii"), static_cast<unsigned char>(t), error))
            << error;
    // Nothing is in place before the commit.
    EXPECT_FALSE(fs::exists(Out() / "CDswr_001.nii"));
    EXPECT_EQ("CDswr_002.nii", Contents(Out() / "CDswr_002.nii"));
    ASSERT_TRUE(outputs.Commit(error)) << error;
    EXPECT_EQ(2, outputs.Count());
    EXPECT_EQ((std::set<std::string>{"CDswr_001.nii", "CDswr_002.nii", "CDswr_003.nii.gz", "Dswr_004.nii",
                                     "cdswr_004.nii", "CDswr_mean.nii", "notes.txt", "CDswr_009.nii"}),
              Names(Out()));
    SubjectImage second = ReadSubjectImage(m_io, Out() / "CDswr_002.nii", error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(2, static_cast<const unsigned char*>(second->data)[3]);
}

TEST_F(SubjectOutputsTest, ARenameThatFailsPartWayTakesBackWhatWasPutInPlace) {
    Earlier({"CDswr_001.nii", "notes.txt"});
    SubjectOutputs outputs(SubjectOutputs::Earlier::RemoveEarlierNumbering);
    std::string error;
    for (int t = 1; t <= 3; ++t)
        ASSERT_TRUE(Write(outputs, Out() / ("CDswr_00" + std::to_string(t) + ".nii"), 7, error)) << error;
    // Meanwhile a folder took the third output's name: no rename can replace it, not even the
    // superuser's, so the commit fails at the third file, after the first two are in place.
    fs::create_directories(Out() / "CDswr_003.nii" / "inside");
    std::set<std::string> before = Names(Out());
    for (auto it = before.begin(); it != before.end();)
        it = it->find(".staged") != std::string::npos ? before.erase(it) : std::next(it);
    EXPECT_FALSE(outputs.Commit(error));
    EXPECT_NE(std::string::npos, error.find((Out() / "CDswr_003.nii").string())) << error;
    EXPECT_EQ(before, Names(Out()));  // the new second output is taken back, no staged file is left
    EXPECT_EQ("CDswr_001.nii", Contents(Out() / "CDswr_001.nii"));
    EXPECT_TRUE(fs::is_directory(Out() / "CDswr_003.nii" / "inside"));
}

TEST(OutputFolderLock, ASecondRunIsRefusedTheFolderWithTheFirstRunsStudyAndAKilledRunHoldsNothing) {
    TempFolder root;
    const fs::path output = root.Path() / "DetrendCoved";
    std::string refusal;
    {
        auto first = OutputFolderLock::Take(output, "/studies/A", refusal);
        ASSERT_TRUE(first) << refusal;
        EXPECT_EQ(root.Path() / ".DetrendCoved.lock", OutputFolderLock::LockFileOf(output));
        EXPECT_FALSE(OutputFolderLock::Take(output, "/studies/B", refusal));
        EXPECT_EQ(output.string() + " is being written by another run on /studies/A; nothing was written. Start this "
                                    "run again when that one has ended.",
                  refusal);
        // Another fixed folder is free.
        EXPECT_TRUE(OutputFolderLock::Take(root.Path() / "DetrendCoved4D", "/studies/B", refusal)) << refusal;
    }
    // A run that ends without letting go (killed) leaves no hold: the lock goes with its process.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string ignored;
        auto held = OutputFolderLock::Take(output, "/studies/C", ignored).release();
        ::_exit(held != nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(OutputFolderLock::Take(output, "/studies/B", refusal)) << refusal;
}
