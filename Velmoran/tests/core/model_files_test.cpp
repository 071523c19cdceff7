// The model's files: subject and group slices at their byte offsets, the asynchronous-to-synchronous
// merge, activation files, refusals of damaged files, and writers that leave the earlier file as it
// was when a job stops.

#include "core/ModelFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "../temp_folder.h"

namespace {

constexpr int kBA = 84;

// Subject s (from 1) of a causal file: pair k has weight s * 100000 + k, so every record tells
// where it came from.
std::vector<PBCONNPR> CausalBlock(int subject, int regions) {
    std::vector<PBCONNPR> block(static_cast<size_t>(regions) * regions);
    for (size_t k = 0; k < block.size(); ++k) {
        block[k].fSynchWeight = static_cast<float>(subject * 100000 + static_cast<int>(k));
        block[k].fSynchP = 0.001f * static_cast<float>(subject);
    }
    return block;
}

// Subject s of a regression file: region r has initial value s and constant r, and one input from
// region (r + 1) mod n.
std::vector<MLREGPAR> RegressionBlock(int subject, int regions) {
    std::vector<MLREGPAR> block(static_cast<size_t>(regions));
    for (int r = 0; r < regions; ++r) {
        block[r].fInitial = static_cast<float>(subject);
        block[r].fConstant = static_cast<float>(r);
        block[r].nCount[0] = 1;
        block[r].nIndex[0][0] = (r + 1) % regions;
        block[r].nIndex[1][0] = -999;  // beyond the list's count: never looked at
    }
    return block;
}

template <typename Record>
void WriteSubjects(const std::filesystem::path& file, int subjects, int regions,
                   std::vector<Record> (*blockOf)(int, int)) {
    std::vector<unsigned char> bytes;
    for (int s = 1; s <= subjects; ++s) {
        const auto block = blockOf(s, regions);
        const auto* raw = reinterpret_cast<const unsigned char*>(block.data());
        bytes.insert(bytes.end(), raw, raw + block.size() * sizeof(Record));
    }
    WriteFileBytes(file, bytes);
}

std::vector<unsigned char> RawBytes(const std::filesystem::path& file, size_t offset, size_t count) {
    const auto all = ReadFileBytes(file);
    return {all.begin() + static_cast<std::ptrdiff_t>(offset), all.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

template <typename Record>
std::vector<unsigned char> BytesOf(const std::vector<Record>& records) {
    const auto* raw = reinterpret_cast<const unsigned char*>(records.data());
    return {raw, raw + records.size() * sizeof(Record)};
}

}  // namespace

TEST(ModelFiles, BrodmannSubjectThreeIsReadFromItsByteOffsets) {
    TempFolder folder;
    const auto causal = folder.Path() / "causal.dat";
    const auto regression = folder.Path() / "regression.dat";
    WriteSubjects(causal, 4, kBA, CausalBlock);
    WriteSubjects(regression, 4, kBA, RegressionBlock);

    std::string error;
    std::vector<PBCONNPR> pairs;
    ASSERT_TRUE(ReadCausalConnectivity(causal, kBA, SingleSubject(3), pairs, error)) << error;
    ASSERT_EQ(84u * 84u, pairs.size());
    EXPECT_EQ(RawBytes(causal, 395136, 197568), BytesOf(pairs));  // 2 x 84 x 84 x 28
    EXPECT_EQ(300000.0f, pairs[0].fSynchWeight);

    std::vector<MLREGPAR> records;
    ASSERT_TRUE(ReadRegressionMatrix(regression, kBA, SingleSubject(3), records, error)) << error;
    ASSERT_EQ(84u, records.size());
    EXPECT_EQ(RawBytes(regression, 1079232, 539616), BytesOf(records));  // 2 x 84 x 6424
    EXPECT_EQ(3.0f, records[83].fInitial);
    EXPECT_EQ(83.0f, records[83].fConstant);

    int subjects = 0;
    ASSERT_TRUE(CountSubjects(regression, RegressionBlockBytes(kBA), subjects, error));
    EXPECT_EQ(4, subjects);
}

TEST(ModelFiles, GroupsFollowTheGroupsBeforeThem) {
    const int32_t sizes[4] = {12, 12, 5, 0};
    const SubjectSlice expected[4] = {{0, 12}, {12, 12}, {24, 5}, {29, 0}};
    for (int group = 1; group <= 4; ++group) {
        SubjectSlice slice;
        std::string error;
        ASSERT_TRUE(GroupSlice(sizes, group, slice, error)) << error;
        EXPECT_EQ(expected[group - 1].first, slice.first) << "group " << group;
        EXPECT_EQ(expected[group - 1].count, slice.count) << "group " << group;
    }

    // Groups 1 and 3 of a 29-subject file: subjects 1-12, then 25-29, in that order.
    TempFolder folder;
    const auto regression = folder.Path() / "regression.dat";
    WriteSubjects(regression, 29, 2, RegressionBlock);
    std::vector<float> subjectsRead;
    for (int group : {1, 3}) {
        SubjectSlice slice;
        std::string error;
        std::vector<MLREGPAR> records;
        ASSERT_TRUE(GroupSlice(sizes, group, slice, error));
        ASSERT_TRUE(ReadRegressionMatrix(regression, 2, slice, records, error)) << error;
        for (size_t r = 0; r < records.size(); r += 2) subjectsRead.push_back(records[r].fInitial);
    }
    const std::vector<float> expectedSubjects = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 25, 26, 27, 28, 29};
    EXPECT_EQ(expectedSubjects, subjectsRead);

    // An empty group reads nothing and is no fault.
    std::vector<MLREGPAR> none(3);
    std::string error;
    ASSERT_TRUE(ReadRegressionMatrix(regression, 2, expected[3], none, error)) << error;
    EXPECT_TRUE(none.empty());
}

TEST(ModelFiles, MergeTakesTheAsynchronousPValueAndMinusItsWeight) {
    std::vector<PBCONNPR> synchronous(3), asynchronous(3);
    synchronous[0].fSynchWeight = 0.7f;
    synchronous[0].fSynchP = 0.2f;
    asynchronous[0].fSynchWeight = 0.4f;
    asynchronous[0].fSynchP = 0.01f;
    synchronous[1].fSynchWeight = 0.3f;  // no asynchronous value: kept
    synchronous[1].fSynchP = 0.04f;
    asynchronous[1].fSynchWeight = 0.9f;
    asynchronous[2].fSynchWeight = -0.5f;  // absent synchronous value, present asynchronous one
    asynchronous[2].fSynchP = 0.03f;
    MergeAsynchronousIntoSynchronous(synchronous, asynchronous);
    EXPECT_EQ(0.01f, synchronous[0].fSynchP);
    EXPECT_EQ(-0.4f, synchronous[0].fSynchWeight);
    EXPECT_EQ(0.04f, synchronous[1].fSynchP);
    EXPECT_EQ(0.3f, synchronous[1].fSynchWeight);
    EXPECT_EQ(0.03f, synchronous[2].fSynchP);
    EXPECT_EQ(0.5f, synchronous[2].fSynchWeight);
}

TEST(ModelFiles, DamagedFilesAndSlicesAreRefusedWithTheirText) {
    TempFolder folder;
    const auto causal = folder.Path() / "causal.dat";
    WriteSubjects(causal, 3, kBA, CausalBlock);
    const auto cut = folder.Path() / "cut.dat";
    auto bytes = ReadFileBytes(causal);
    bytes.resize(bytes.size() - 28);
    WriteFileBytes(cut, bytes);

    auto regressionWith = [&](const char* name, void (*damage)(MLREGPAR&)) {
        auto block = RegressionBlock(1, kBA);
        damage(block[5]);
        const auto file = folder.Path() / name;
        WriteFileBytes(file, BytesOf(block));
        return file;
    };
    const auto tooLong = regressionWith("long.dat", [](MLREGPAR& r) { r.nCount[2] = 201; });
    const auto negative = regressionWith("negative.dat", [](MLREGPAR& r) { r.nCount[3] = -1; });
    const auto pastRegions = regressionWith("past.dat", [](MLREGPAR& r) { r.nIndex[0][0] = 84; });
    const auto belowZero = regressionWith("below.dat", [](MLREGPAR& r) { r.nIndex[0][0] = -1; });

    const int32_t negativeSizes[4] = {12, -3, 5, 0};
    SubjectSlice slice;
    std::string error;
    EXPECT_FALSE(GroupSlice(negativeSizes, 3, slice, error));
    EXPECT_NE(std::string::npos, error.find("Group 2 has a negative size")) << error;

    struct Case {
        const char* what;
        bool (*read)(const std::filesystem::path&, SubjectSlice, std::string&);
        std::filesystem::path file;
        SubjectSlice slice;
        const char* expected;
    };
    auto readCausal = [](const std::filesystem::path& f, SubjectSlice s, std::string& e) {
        std::vector<PBCONNPR> pairs;
        return ReadCausalConnectivity(f, kBA, s, pairs, e);
    };
    auto readRegression = [](const std::filesystem::path& f, SubjectSlice s, std::string& e) {
        std::vector<MLREGPAR> records;
        return ReadRegressionMatrix(f, kBA, s, records, e);
    };
    const Case cases[] = {
        {"length not whole blocks", readCausal, cut, {0, 1}, "not a whole number of subject blocks of 197568 bytes"},
        {"subject past the end", readCausal, causal, SingleSubject(4), "holds 3 subjects; subjects 4 to 4"},
        {"group past the end", readCausal, causal, {2, 5}, "holds 3 subjects; subjects 3 to 7"},
        {"subject 0", readCausal, causal, SingleSubject(0), "holds 3 subjects; subjects 0 to 0"},
        {"missing file", readCausal, folder.Path() / "none.dat", {0, 1}, "could not be opened"},
        {"list count above 200", readRegression, tooLong, {0, 1}, "region 6: list 2 claims 201 entries"},
        {"negative list count", readRegression, negative, {0, 1}, "list 3 claims -1 entries"},
        {"index past the regions", readRegression, pastRegions, {0, 1}, "names region index 84, outside 0 to 83"},
        {"negative index", readRegression, belowZero, {0, 1}, "names region index -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        EXPECT_FALSE(c.read(c.file, c.slice, text));
        EXPECT_NE(std::string::npos, text.find(c.expected)) << text;
        EXPECT_NE(std::string::npos, text.find(c.file.string())) << text;
    }
}

TEST(ModelFiles, ActivationFilesHoldExactlyOneRecordPerRegion) {
    TempFolder folder;
    std::vector<ACTIVEPAR> values(kBA);
    for (int r = 0; r < kBA; ++r) values[r] = {static_cast<float>(r) * 0.5f, -static_cast<float>(r)};
    const auto file = folder.Path() / "Activation" / "BA1,5Sub3ActivationFile.dat";
    std::string error;
    ASSERT_TRUE(WriteActivationFile(file, values.data(), kBA, error)) << error;  // creates the folder
    EXPECT_EQ(672u, std::filesystem::file_size(file));

    std::vector<ACTIVEPAR> read;
    ASSERT_TRUE(ReadActivationFile(file, kBA, read, error)) << error;
    EXPECT_EQ(BytesOf(values), BytesOf(read));

    // An AAL file (928 bytes) is not read as 84 Brodmann regions, nor a Brodmann file as AAL.
    std::vector<ACTIVEPAR> aal(116);
    const auto aalFile = folder.Path() / "AAL1Sub1ActivationFile.dat";
    ASSERT_TRUE(WriteActivationFile(aalFile, aal.data(), 116, error));
    EXPECT_FALSE(ReadActivationFile(aalFile, kBA, read, error));
    EXPECT_NE(std::string::npos, error.find("is 928 bytes long; one of 84 regions is 672 bytes")) << error;
    EXPECT_FALSE(ReadActivationFile(file, 116, read, error));
    EXPECT_NE(std::string::npos, error.find(file.string())) << error;
    EXPECT_EQ(kBA, static_cast<int>(read.size()));  // the earlier result is left alone
}

TEST(ModelFiles, WriterStoppedAfterOneSubjectLeavesTheEarlierFileByteIdentical) {
    TempFolder folder;
    const auto file = folder.Path() / "CausalConnectivity" / "BAMatrixSynchCConn.dat";
    std::string error;
    const auto first = CausalBlock(1, kBA), second = CausalBlock(2, kBA);
    ASSERT_TRUE(WriteCausalConnectivityFile(
        file, kBA, 2, [&](int s, std::string&) { return s == 0 ? first.data() : second.data(); }, error))
        << error;  // the missing model folder was made
    const auto earlier = ReadFileBytes(file);
    ASSERT_EQ(2u * 197568u, earlier.size());

    const auto third = CausalBlock(3, kBA);
    const bool written = WriteCausalConnectivityFile(
        file, kBA, 3,
        [&](int s, std::string& why) -> const PBCONNPR* {
            if (s == 0) return third.data();
            why = "subject 2 could not be read";
            return nullptr;
        },
        error);
    EXPECT_FALSE(written);
    EXPECT_EQ("subject 2 could not be read", error);
    EXPECT_EQ(earlier, ReadFileBytes(file));
    // No temporary is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(1, files);

    // The regression writer: n records per subject, read back as written.
    const auto regressionFile = folder.Path() / "RegressCoefficient" / "BARegressMatrix.dat";
    const auto block = RegressionBlock(7, kBA);
    ASSERT_TRUE(WriteRegressionMatrixFile(
        regressionFile, kBA, 1, [&](int, std::string&) { return block.data(); }, error))
        << error;
    std::vector<MLREGPAR> read;
    ASSERT_TRUE(ReadRegressionMatrix(regressionFile, kBA, SingleSubject(1), read, error)) << error;
    EXPECT_EQ(BytesOf(block), BytesOf(read));
}

TEST(ModelFiles, PathsFollowTheAtlasAndKind) {
    const char* previous = std::getenv("VELMORAN_DATA_ROOT");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("VELMORAN_DATA_ROOT", "/data/root", 1);
    EXPECT_EQ("/data/root/ZQV/CausalConnectivity/AALMatrixAsynchCConn.dat",
              CausalConnectivityPath(ModelAtlas::AAL, CausalKind::Asynchronous).string());
    EXPECT_EQ("/data/root/ZQV/CausalConnectivity/BAMatrixSynchCConn.dat",
              CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous).string());
    EXPECT_EQ("/data/root/ZQV/RegressCoefficient/BARegressMatrix.dat",
              RegressionMatrixPath(ModelAtlas::Brodmann).string());
    EXPECT_EQ("/data/root/ZQV/Activation", ActivationFolder().string());
    EXPECT_EQ(116, RegionCount(ModelAtlas::AAL));
    EXPECT_EQ(376768u, CausalBlockBytes(116));
    EXPECT_EQ(745184u, RegressionBlockBytes(116));
    if (previous != nullptr) setenv("VELMORAN_DATA_ROOT", kept.c_str(), 1);
    else unsetenv("VELMORAN_DATA_ROOT");
}

// A model file that does not open names the path looked for and the system's reason after the model's
// own words, and the data root when that is the folder missing.
TEST(ModelFiles, AFileThatDoesNotOpenNamesThePathAndAMissingDataRoot) {
    const char* previous = std::getenv("VELMORAN_DATA_ROOT");
    const std::string kept = previous != nullptr ? previous : "";
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("velmoran_model_root_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path missingRoot = root / "absent";
    const std::string regression = "/ZQV/RegressCoefficient/BARegressMatrix.dat";
    const char* const text = "The File of regress parameters could not be opened";
    const struct {
        std::filesystem::path dataRoot;
        bool fileThere;
        std::string says;
    } cases[] = {
        {missingRoot, false,
         std::string(text) + "\n" + missingRoot.string() + regression + ": No such file or directory\nThe data root " +
             missingRoot.string() + " does not exist (VELMORAN_DATA_ROOT, else ~/VelmoranData)."},
        {root, false, std::string(text) + "\n" + root.string() + regression + ": No such file or directory"},
        {root, true, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "ZQV" / "RegressCoefficient");
        if (c.fileThere) std::ofstream(root.string() + regression) << "x";
        setenv("VELMORAN_DATA_ROOT", c.dataRoot.c_str(), 1);
        EXPECT_EQ(c.says, ModelFileNotOpened(RegressionMatrixPath(ModelAtlas::Brodmann), text)) << c.dataRoot;
    }
    std::filesystem::remove_all(root);
    if (previous != nullptr) setenv("VELMORAN_DATA_ROOT", kept.c_str(), 1);
    else unsetenv("VELMORAN_DATA_ROOT");
}
