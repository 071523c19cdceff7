// The per-area files of a chosen folder: the Pixels file read whole and checked, the matrix files
// checked against it and read record by record at their 64-bit offsets, and the messages that
// stop a command when a file cannot be used.
#include "core/StructuralConnectivityFiles.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void WriteInts(const std::filesystem::path& path, const std::vector<int32_t>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Record j of m_j voxels holds the values 1000 j + element index, so a record read from a wrong
// offset shows.
std::vector<int32_t> NumberedRecords(const std::vector<int32_t>& sizes) {
    std::vector<int32_t> values;
    for (size_t j = 0; j < sizes.size(); ++j)
        for (int32_t e = 0; e < sizes[j] * sizes[j]; ++e) values.push_back(1000 * static_cast<int32_t>(j + 1) + e);
    return values;
}

TEST(AreaFiles, NamesFollowTheAreaNumber) {
    EXPECT_EQ("/f/BA7Pixels.dat", AreaFilePath("/f", 7, AreaFile::Pixels).string());
    EXPECT_EQ("/f/BA77Conn.dat", AreaFilePath("/f", 77, AreaFile::Conn).string());
    EXPECT_EQ("/f/BA3PandNZVale.dat", AreaFilePath("/f", 3, AreaFile::Correlation).string());
    EXPECT_EQ("/f/BA84EulerDist.dat", AreaFilePath("/f", 84, AreaFile::EulerDist).string());
}

TEST(AreaFiles, PixelsFilesThatCannotBeUsedAreRefusedSayingWhy) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;
    };
    const auto ints = [](std::vector<int32_t> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    };
    const Case cases[] = {
        {"negative record count", ints({-1}), "its record count -1 is negative"},
        {"negative voxel count", ints({3, 4, -2, 5}), "the voxel count -2 of record 2 is negative"},
        {"short", ints({3, 4, 5}), "it holds 12 bytes; 3 records need 16"},
        {"long", ints({1, 4, 5}), "it holds 12 bytes; 1 record needs 8"},
        {"no count", std::string("\x01\x00", 2), "it holds 2 bytes, fewer than its record count's 4"},
        {"huge counts", ints({2, 2000000000, 2000000000}), "its voxel counts need matrix files of more than 2^62 bytes"},
    };
    for (const Case& c : cases) {
        const auto path = folder.Path() / "BA5Pixels.dat";
        WriteBytes(path, c.bytes);
        AreaVoxelCounts counts;
        std::string problem;
        EXPECT_FALSE(ReadAreaVoxelCounts(path, counts, problem)) << c.name;
        EXPECT_EQ(path.string() + " (" + c.problem + ")", problem) << c.name;
        EXPECT_EQ(0, counts.RecordCount()) << c.name;
    }
    AreaVoxelCounts counts;
    std::string problem;
    EXPECT_FALSE(ReadAreaVoxelCounts(folder.Path() / "missing.dat", counts, problem));
    EXPECT_EQ((folder.Path() / "missing.dat").string() + " (it cannot be read)", problem);

    // No record at all is a valid file; so is a record of no voxel.
    WriteInts(folder.Path() / "BA6Pixels.dat", {0});
    ASSERT_TRUE(ReadAreaVoxelCounts(folder.Path() / "BA6Pixels.dat", counts, problem)) << problem;
    EXPECT_EQ(0, counts.RecordCount());
    WriteInts(folder.Path() / "BA6Pixels.dat", {3, 2, 0, 3});
    ASSERT_TRUE(ReadAreaVoxelCounts(folder.Path() / "BA6Pixels.dat", counts, problem)) << problem;
    EXPECT_EQ((std::vector<int32_t>{2, 0, 3}), counts.counts);
    EXPECT_EQ(3, counts.LargestCount());
    EXPECT_EQ(4, counts.ValuesBefore(1));
    EXPECT_EQ(13, counts.TotalValues());
}

TEST(AreaFiles, RecordsAreReadAtTheirOffsetsAndInSequence) {
    TempFolder folder;
    const std::vector<int32_t> sizes = {2, 3, 1};
    WriteInts(folder.Path() / "BA9Pixels.dat", {3, 2, 3, 1});
    WriteInts(folder.Path() / "BA9Conn.dat", NumberedRecords(sizes));
    AreaVoxelCounts counts;
    std::string problem;
    ASSERT_TRUE(ReadAreaVoxelCounts(folder.Path() / "BA9Pixels.dat", counts, problem));
    AreaMatrixReader reader;
    ASSERT_TRUE(reader.Open(folder.Path() / "BA9Conn.dat", counts, problem)) << problem;
    std::vector<int32_t> values;
    // Record 2 starts at byte 4 x m_1^2 = 16.
    ASSERT_TRUE(reader.Read(1, values));
    EXPECT_EQ((std::vector<int32_t>{2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008}), values);
    ASSERT_TRUE(reader.Read(0, values));
    EXPECT_EQ((std::vector<int32_t>{1000, 1001, 1002, 1003}), values);
    ASSERT_TRUE(reader.ReadNext(values));  // the record after the last one read
    EXPECT_EQ(9u, values.size());
    ASSERT_TRUE(reader.ReadNext(values));
    EXPECT_EQ((std::vector<int32_t>{3000}), values);
    EXPECT_FALSE(reader.ReadNext(values));
    EXPECT_FALSE(reader.Read(-1, values));

    // The float files are read the same way.
    std::vector<float> floats;
    ASSERT_TRUE(reader.Read(2, floats));
    EXPECT_EQ(1u, floats.size());
}

TEST(AreaFiles, ShortMatrixFilesAndMissingFilesStopWithThePartsMessagesAndThePath) {
    TempFolder folder;
    const auto f = folder.Path();
    WriteInts(f / "BA4Pixels.dat", {2, 2, 3});
    WriteInts(f / "BA4PandNZVale.dat", NumberedRecords({2, 3}));
    WriteInts(f / "BA4Conn.dat", std::vector<int32_t>(12, 1));  // 48 of the 52 bytes
    AreaVoxelCounts counts;
    std::string failure;
    EXPECT_FALSE(CheckAreaFiles(f, 4, {AreaFile::Correlation, AreaFile::Conn}, counts, failure));
    EXPECT_EQ("Opening DTI file failed " + (f / "BA4Conn.dat").string() + " (it holds 48 bytes; its 2 records need 52)",
              failure);

    // A longer file is fine: what follows the last record is not read.
    WriteInts(f / "BA4Conn.dat", std::vector<int32_t>(14, 1));
    EXPECT_TRUE(CheckAreaFiles(f, 4, {AreaFile::Correlation, AreaFile::Conn}, counts, failure)) << failure;

    // Files are named in the order they are opened: correlation, fibre counts, then Pixels.
    std::filesystem::remove(f / "BA4PandNZVale.dat");
    std::filesystem::remove(f / "BA4Pixels.dat");
    EXPECT_FALSE(CheckAreaFiles(f, 4, {AreaFile::Correlation, AreaFile::Conn}, counts, failure));
    EXPECT_EQ("Opening fMRI file failed " + (f / "BA4PandNZVale.dat").string() + " (it cannot be read)", failure);
    EXPECT_FALSE(CheckAreaFiles(f, 4, {AreaFile::Conn}, counts, failure));
    EXPECT_EQ("Opening Pixels file failed " + (f / "BA4Pixels.dat").string() + " (it cannot be read)", failure);
}

}  // namespace
