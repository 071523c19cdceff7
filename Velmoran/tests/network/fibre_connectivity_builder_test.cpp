// The fibre connectivity builder on a study of small phantoms worked out by hand: every mode's
// files, sizes, records, subject order, progress positions and estimates, and the inputs and
// failures that stop it with the earlier files kept. Then the dialog's "BA Connection" button on a
// document: Cancel, a second press while the job runs, the countdown and the end of the job.
//
// The phantom: a 24 x 5 x 5 grid of 2 mm voxels. A tube along x (FA 0.6, direction x) at y = tubeY,
// z = 2 runs from x = 1 to tubeEnd. Region 3 fills x 1..4 and region 7 x region7Start..20 for y 0..3
// and every z (region 78 the column x = 22, y 0..1, z 0; region 100 the voxel (0, 0, 0) for the AAL
// labels). The label image is also the tracking's seed image, so every tube voxel inside a region
// seeds one track of the whole tube.
#include "app/ModelessDialogs.h"
#include "document/VelmoranDoc.h"
#include "network/FibreConnectivityBuilder.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/CommandTable.h"
#include "platform/ProgressWin.h"
#include "platform/VelmoranApp.h"
#include "test_support.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "platform/Countdown.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The grid is 24 x 5 x 5 = 600 voxels, and the three axis lengths all differ in use: x is the
// fastest axis. The expected sizes and centroids in the tests are worked out from these numbers,
// so a change here means working them out again.
constexpr int kNx = 24, kNy = 5, kNz = 5;
constexpr int64_t kVoxels = kNx * kNy * kNz;
// Gives the storage position of a voxel, x fastest, then y, then z. For example (1, 2, 2) is 1 +
// 24 x (2 + 5 x 2) = 289. Nothing checks the range, so x = 24 would silently land on the next row.
int64_t Index(int x, int y, int z) {
    return x + kNx * (y + static_cast<int64_t>(kNy) * z);
}

// The fields are filled by position, as in {2, 16, 17, labelName}, so their order matters. An
// empty {} gives the standard subject, whose tube joins regions 3 and 7 with 8 seeds.
struct Phantom {
    int tubeY = 2;
    int tubeEnd = 20;
    int region7Start = 17;
    const char* labelName = "BAMask.nii";
};

// Writes the bytes as they are, with no header, replacing any file of that name. The folder must
// exist already.
void WriteBytes(const fs::path& path, const void* data, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

// A one-file NIfTI-1 image of 2 mm voxels: uint8 (datatype 2) or float32 (16) voxels, its values
// stored x slope + intercept (slope 0: unscaled).
void WriteImage(const fs::path& path, int nx, int datatype, const void* voxels, size_t bytes, float slope = 0.0f,
                float intercept = 0.0f) {
    // The header takes 348 bytes and the four zero bytes after it say that no extension follows,
    // so the voxels begin at byte 352. That is the number stored as the voxel offset at byte 108;
    // the two must stay equal.
    char header[352] = {};
    const auto put16 = [&](int offset, int16_t v) { std::memcpy(header + offset, &v, 2); };
    const auto putf = [&](int offset, float v) { std::memcpy(header + offset, &v, 4); };
    const int32_t size = 348;
    std::memcpy(header, &size, 4);
    // The first entry is the number of dimensions, 3, and the unused ones are 1. Only the x size
    // can differ from the phantom's grid, which is enough to make a label image that does not fit
    // the FA.
    const int16_t dims[8] = {3, static_cast<int16_t>(nx), kNy, kNz, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
    put16(70, static_cast<int16_t>(datatype));
    // Bits per voxel must agree with the datatype: 8 for uint8, and 32 for anything else, which is
    // right for float32 only.
    put16(72, static_cast<int16_t>(datatype == 2 ? 8 : 32));
    putf(76, 1.0f);
    // Entries 1 to 3 are the voxel sizes, 2 mm each. They turn the centroid distances from voxels
    // into millimetres, so 16 voxels become 32 mm.
    for (int i = 1; i < 8; ++i) putf(76 + 4 * i, i <= 3 ? 2.0f : 1.0f);
    putf(108, 352.0f);
    putf(112, slope);
    putf(116, intercept);
    // Copies four bytes, the closing zero included, because the NIfTI-1 magic is the three
    // characters and their terminator.
    std::memcpy(header + 344, "n+1", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header, sizeof header);
    out.write(static_cast<const char*>(voxels), static_cast<std::streamsize>(bytes));
}

// Writes FA and directions as bare floats and the labels as an image with a header. With the
// default phantom, regions 3 and 7 have 4 x 4 x 5 = 80 voxels each. The row y = 4 stays
// unlabelled, so a tube there would seed nothing.
void WriteSubject(const fs::path& folder, const Phantom& p) {
    fs::create_directories(folder);
    // The directions are three whole volumes one after another, x components first, not triples
    // per voxel. Setting only entries below kVoxels to 1 therefore gives the direction (1, 0, 0).
    std::vector<float> fa(kVoxels, 0.0f), directions(3 * kVoxels, 0.0f);
    for (int x = 1; x <= p.tubeEnd; ++x) {
        fa[Index(x, p.tubeY, 2)] = 0.6f;
        directions[Index(x, p.tubeY, 2)] = 1.0f;
    }
    std::vector<uint8_t> labels(kVoxels, 0);
    for (int z = 0; z < kNz; ++z)
        for (int y = 0; y < 4; ++y) {
            for (int x = 1; x <= 4; ++x) labels[Index(x, y, z)] = 3;
            for (int x = p.region7Start; x <= 20; ++x) labels[Index(x, y, z)] = 7;
        }
    // Two neighbouring voxels make region 78, so its centroid is (22, 0.5, 0) and its only
    // distance is one 2 mm voxel. Column 22 lies beyond the end of every tube used here, so no
    // track reaches it.
    labels[Index(22, 0, 0)] = labels[Index(22, 1, 0)] = 78;
    labels[Index(0, 0, 0)] = 100;
    WriteBytes(folder / "FA.dat", fa.data(), fa.size() * 4);
    WriteBytes(folder / "V1_0.dat", directions.data(), directions.size() * 4);
    WriteImage(folder / p.labelName, kNx, 2, labels.data(), labels.size());
}

template <typename T>
std::vector<T> ReadAll(const fs::path& path) {
    // The number of values is the file size divided by the value size, so an empty file gives an
    // empty vector. A missing file makes file_size throw, which fails the test at once.
    std::vector<T> values(fs::file_size(path) / sizeof(T));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    return values;
}

// Keeps only the message text, in order of arrival; the other two arguments are dropped. Tests
// that run several builds clear the list between them to count the messages of one build.
struct RecordingSink : MessageSink {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
};

class FibreBuilder : public testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running side by side out of each other's folders.
        // Tests of one process share the name, so anything left by an earlier one is removed
        // first.
        m_root = fs::temp_directory_path() / ("fibre_builder_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "study");
        // Points the program's data folder into the test's own root, where Template() expects the
        // results. The template folder itself is not made here: one test relies on its absence to
        // show that nothing was written.
        setenv("VELMORAN_DATA_ROOT", (m_root / "data").c_str(), 1);
        m_dti.SetMessageSink(&m_sink);
        m_processing.SetMessageSink(&m_sink);
        // The callbacks append to the fixture's lists and nothing resets them between builds. A
        // test that builds twice sees both runs' reports in one list unless it clears the list
        // itself.
        m_reports.progress = [this](int position) { m_positions.push_back(position); };
        m_reports.calculating = [this] { ++m_calculating; };
        m_reports.estimate = [this](float minutes) { m_estimates.push_back(minutes); };
        m_reports.caption = [this](const std::string& caption) { m_captions.push_back(caption); };
        m_reports.messages = &m_sink;
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path Study() const { return m_root / "study"; }
    fs::path Template() const { return m_root / "data" / "WorkSpace" / "Template"; }
    FibreBuildOutcome Build(int mode) { return BuildFibreConnectivity(mode, Study(), m_dti, m_processing, m_reports); }
    // What the template folder holds besides the mode's files: temporaries left behind.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        // Iterating over a folder that does not exist would throw, so a missing template folder
        // counts as no leftovers.
        if (!fs::exists(Template())) return names;
        for (const auto& entry : fs::directory_iterator(Template()))
            if (entry.path().filename().string().find(".staged") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::string Messages() const {
        std::string all;
        for (const std::string& text : m_sink.texts) all += text + "\n";
        return all;
    }

    fs::path m_root;
    KVQ_DTIProcessing m_dti;
    KVQ_fMRIProcessing m_processing;
    RecordingSink m_sink;
    FibreBuildReports m_reports;
    std::vector<int> m_positions;
    int m_calculating = 0;
    std::vector<float> m_estimates;
    std::vector<std::string> m_captions;
};

// Sub1: the whole tube (8 seeds in regions 3 and 7); Sub2: a tube that ends before region 7 (joins
// nothing); Sub10: region 7 from x = 13 (12 seeds), centroid x 16.5.
void WriteThreeSubjects(const fs::path& study, const char* labelName = "BAMask.nii") {
    // Sub10 is written first, and it would also come before Sub2 in plain text order. The records
    // must still come out as Sub1, Sub2, Sub10, which shows that the numbers in the names decide
    // the order.
    WriteSubject(study / "Sub10", {2, 20, 13, labelName});
    WriteSubject(study / "Sub1", {2, 20, 17, labelName});
    WriteSubject(study / "Sub2", {2, 16, 17, labelName});
}

TEST_F(FibreBuilder, BrodmannModeWritesCountsAndCentroidDistancesInSubjectOrder) {
    WriteThreeSubjects(Study());
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    const auto counts = ReadAll<int32_t>(Template() / "BAConn.dat");
    const auto distances = ReadAll<float>(Template() / "BAEuclDist.dat");
    ASSERT_EQ(counts.size(), 3u * 84 * 84);
    ASSERT_EQ(distances.size(), 3u * 84 * 84);
    // Seeds are tube voxels inside a region. Sub1 has x 1..4 and 17..20, so 8. Sub10 has 1..4 and
    // 13..20, so 12. Sub2's tube stops at 16, one voxel short of region 7, so its four tracks join
    // no pair.
    const int expectedCounts[3] = {8, 0, 12};  // Sub1, Sub2, Sub10
    // Centroids in voxels: region 3 (2.5, 1.5, 2), region 7 (18.5 or 16.5, 1.5, 2), region 78 (22, 0.5, 0).
    const float expected37[3] = {32.0f, 32.0f, 28.0f};
    for (int s = 0; s < 3; ++s) {
        // Each subject owns a block of 84 x 84 values. Region r is row or column r - 1, so the
        // pair of regions 3 and 7 sits at 2 x 84 + 6 and mirrored at 6 x 84 + 2.
        const size_t record = static_cast<size_t>(s) * 84 * 84;
        EXPECT_EQ(counts[record + 2 * 84 + 6], expectedCounts[s]) << s;
        EXPECT_EQ(counts[record + 6 * 84 + 2], expectedCounts[s]) << s;
        // The sum of the whole record equals the two mirrored entries. A count on the diagonal,
        // for another pair or for the label 100, which has no place among 84 regions, would break
        // it.
        int total = 0;
        for (int i = 0; i < 84 * 84; ++i) total += counts[record + i];
        EXPECT_EQ(total, 2 * expectedCounts[s]) << s;
        EXPECT_FLOAT_EQ(distances[record + 2 * 84 + 6], expected37[s]) << s;
        // From region 3 to region 78 the centroids differ by 19.5, 1 and 2 voxels. The root of
        // 380.25 + 1 + 4 is about 19.63, and twice that is 39.26 mm. It is the same for all three
        // subjects, as neither region changes.
        EXPECT_FLOAT_EQ(distances[record + 77 * 84 + 2], static_cast<float>(2.0 * std::sqrt(19.5 * 19.5 + 1.0 + 4.0)))
            << s;
        EXPECT_EQ(distances[record + 2 * 84 + 40], 0.0f) << "an empty region";
    }
    // The bar starts at 5 and then shows (i + 1) x 95 / 3 + 5 in whole numbers: 31 + 5, 63 + 5 and
    // 95 + 5.
    EXPECT_EQ(m_positions, (std::vector<int>{5, 36, 68, 100}));
    EXPECT_EQ(m_calculating, 1);
    EXPECT_EQ(m_estimates.size(), 3u);
    EXPECT_EQ(m_captions, std::vector<std::string>{"Output BAConn files finish"});
    EXPECT_TRUE(m_sink.texts.empty()) << Messages();
    EXPECT_TRUE(Leftovers().empty());
}

// Label images whose header scales their bytes hold the labels their values are: stored as label +
// 100 with intercept -100, the records are those of the labels stored as they are.
TEST_F(FibreBuilder, AScaledLabelImageGivesTheRecordsOfItsValues) {
    WriteThreeSubjects(Study());
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    const auto counts = ReadAll<int32_t>(Template() / "BAConn.dat");
    const auto distances = ReadAll<float>(Template() / "BAEuclDist.dat");
    for (const char* subject : {"Sub1", "Sub2", "Sub10"}) {
        const fs::path labelFile = Study() / subject / "BAMask.nii";
        std::vector<uint8_t> stored = ReadAll<uint8_t>(labelFile);
        // Drops the 352 header bytes so that only voxels are shifted and written back. The largest
        // label, 100, becomes 200 and still fits a byte; the background becomes 100, which the
        // intercept turns back into 0.
        stored.erase(stored.begin(), stored.begin() + 352);
        for (uint8_t& label : stored) label = static_cast<uint8_t>(label + 100);
        WriteImage(labelFile, kNx, 2, stored.data(), stored.size(), 1.0f, -100.0f);
    }
    // Without this the comparison below could pass on the first run's files.
    fs::remove_all(Template());
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    EXPECT_EQ(ReadAll<int32_t>(Template() / "BAConn.dat"), counts);
    EXPECT_EQ(ReadAll<float>(Template() / "BAEuclDist.dat"), distances);
    // Two runs that both found nothing would also be equal, so one known count shows that the
    // compared records have content.
    EXPECT_EQ(counts[2 * 84 + 6], 8) << "Sub1's tube joins regions 3 and 7";
}

TEST_F(FibreBuilder, FileSizesForTwoSubjects) {
    WriteSubject(Study() / "Sub1", {});
    WriteSubject(Study() / "Sub2", {});
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    // 2 subjects x 84 x 84 values x 4 bytes = 56448. The AAL file further down has 116 regions, so
    // 2 x 116 x 116 x 4 = 107648.
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 56448u);
    EXPECT_EQ(fs::file_size(Template() / "BAEuclDist.dat"), 56448u);

    // The AAL mode takes "...al.nii" as the labels; 100 is an AAL region, 3 and 7 too.
    fs::remove_all(Study());
    WriteSubject(Study() / "Sub1", {2, 20, 17, "aal.nii"});
    WriteSubject(Study() / "Sub2", {2, 20, 17, "aal.nii"});
    ASSERT_EQ(Build(1), FibreBuildOutcome::Finished) << Messages();
    const auto counts = ReadAll<int32_t>(Template() / "AALConn.dat");
    ASSERT_EQ(counts.size() * 4, 107648u);
    EXPECT_EQ(counts[2 * 116 + 6], 8);
    // Skipping one record of 116 x 116 values reaches the second subject, and the mirrored pair is
    // read there, so both the record step and the symmetry are checked.
    EXPECT_EQ(counts[116 * 116 + 6 * 116 + 2], 8);
}

TEST_F(FibreBuilder, LocalModeWritesEveryAreasPairsAndVoxelCounts) {
    WriteThreeSubjects(Study());
    ASSERT_EQ(Build(2), FibreBuildOutcome::Finished) << Messages();
    // Area 3 has 80 voxels in every subject, area 7 80, 80 and 160, area 78 two, area 5 none.
    struct Area {
        int k;
        std::vector<int32_t> pixels;
    };
    for (const Area& area :
         {Area{3, {3, 80, 80, 80}}, Area{7, {3, 80, 80, 160}}, Area{78, {3, 2, 2, 2}}, Area{5, {3, 0, 0, 0}}}) {
        SCOPED_TRACE(area.k);
        const std::string k = std::to_string(area.k);
        // The pixel file starts with the number of subjects, followed by one voxel count per
        // subject in subject order. An area without voxels still has all its entries, as zeros.
        EXPECT_EQ(ReadAll<int32_t>(Template() / ("BA" + k + "Pixels.dat")), area.pixels);
        // Each subject adds a square table of its area's voxels. For area 7 that is 6400 + 6400 +
        // 25600 = 38400 values, or 153600 bytes; for area 5 the file exists but is empty.
        int64_t squares = 0;
        for (size_t s = 1; s < area.pixels.size(); ++s) squares += int64_t{area.pixels[s]} * area.pixels[s];
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(Template() / ("BA" + k + "Conn.dat"))), 4 * squares);
    }
    // Area 3 of Sub1: its voxels in storage order (x fastest); the four tube voxels (1..4, 2, 2) are
    // joined pairwise by the 8 tracks, every other pair by none.
    const auto conn = ReadAll<int32_t>(Template() / "BA3Conn.dat");
    // Rebuilds the order of the table's rows: entry a of this list is the voxel behind row a and
    // column a. The loops must run z, y, x from outside to inside to match the storage order.
    std::vector<int64_t> voxels;
    for (int z = 0; z < kNz; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 1; x <= 4; ++x) voxels.push_back(Index(x, y, z));
    // Undoes Index() to get x, y and z back from the storage position, then asks for the tube's
    // row y = 2, z = 2.
    const auto onTube = [&](size_t a) {
        return voxels[a] % kNx >= 1 && (voxels[a] / kNx) % kNy == 2 && voxels[a] / (kNx * kNy) == 2;
    };
    // Sub1's table is the first in the file, so no offset is needed. A voxel is not joined to
    // itself, hence 0 on the diagonal. ASSERT stops at the first wrong pair instead of reporting
    // up to 6400.
    for (size_t a = 0; a < 80; ++a)
        for (size_t b = 0; b < 80; ++b)
            ASSERT_EQ(conn[a * 80 + b], a != b && onTube(a) && onTube(b) ? 8 : 0) << a << " " << b;
    for (int k = 1; k <= 84; ++k) EXPECT_TRUE(fs::exists(Template() / ("BA" + std::to_string(k) + "Conn.dat"))) << k;
    EXPECT_EQ(m_positions, (std::vector<int>{5, 36, 68, 100})) << "the bar rises once over the subjects";
    EXPECT_EQ(m_captions, std::vector<std::string>{"Output LocalBAConn files finish"});
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FibreBuilder, DistanceModeWritesAreas78To84AreaByArea) {
    WriteSubject(Study() / "Sub1", {});
    WriteSubject(Study() / "Sub2", {});
    ASSERT_EQ(Build(3), FibreBuildOutcome::Finished) << Messages();
    // Area 78: (22, 0, 0) and (22, 1, 0), 2 mm apart.
    EXPECT_EQ(ReadAll<float>(Template() / "BA78EulerDist.dat"), (std::vector<float>{0, 2, 2, 0, 0, 2, 2, 0}));
    for (int k = 79; k <= 84; ++k)
        EXPECT_EQ(fs::file_size(Template() / ("BA" + std::to_string(k) + "EulerDist.dat")), 0u);
    EXPECT_FALSE(fs::exists(Template() / "BA77EulerDist.dat"));
    // Per area: 5, then (i + 1) x 95 x k / (2 x 84) + 5 for i = 0, 1.
    std::vector<int> expected;
    // The division is in whole numbers. For area 78 the positions are 5, 44 + 5 = 49 and 88 + 5 =
    // 93; for area 84 they are 5, 52 and 100. The bar falls back to 5 with each new area and is
    // full only at the end of the last one.
    for (int k = 78; k <= 84; ++k) expected.insert(expected.end(), {5, 95 * k / 168 + 5, 2 * 95 * k / 168 + 5});
    EXPECT_EQ(m_positions, expected);
    EXPECT_EQ(m_calculating, 7);
    EXPECT_EQ(m_captions, std::vector<std::string>{"Output Euler distance files finish"});
}

TEST_F(FibreBuilder, AStudyWithoutSubjectsWritesEmptyFilesAndFinishes) {
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 0u);
    EXPECT_EQ(fs::file_size(Template() / "BAEuclDist.dat"), 0u);
    ASSERT_EQ(Build(2), FibreBuildOutcome::Finished) << Messages();
    // With no subjects the pixel file still holds its leading count, 0, while the table file has
    // no bytes at all.
    EXPECT_EQ(ReadAll<int32_t>(Template() / "BA84Pixels.dat"), std::vector<int32_t>{0});
    EXPECT_EQ(fs::file_size(Template() / "BA84Conn.dat"), 0u);
    // One 5 from each of the two builds: the start position is reported even when no subject
    // follows it.
    EXPECT_EQ(m_positions, (std::vector<int>{5, 5}));
    EXPECT_EQ(m_captions, (std::vector<std::string>{"Output BAConn files finish", "Output LocalBAConn files finish"}));
}

TEST_F(FibreBuilder, ANewRunReplacesTheOldRecords) {
    fs::create_directories(Template());
    // The old file is longer, ten records against two, so writing over its beginning or appending
    // to it would both show in the size.
    WriteBytes(Template() / "BAConn.dat", std::vector<int32_t>(10 * 84 * 84, 5).data(), 10 * 84 * 84 * 4);
    WriteSubject(Study() / "Sub1", {});
    WriteSubject(Study() / "Sub2", {});
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    EXPECT_EQ(fs::file_size(Template() / "BAConn.dat"), 2u * 84 * 84 * 4);
}

// Sub2 is spoiled because it stands between two sound subjects. No progress position may appear,
// which shows that every subject's input is checked before the first one is tracked. Each case
// must give exactly one message with the subject's folder and a file name or ending.
TEST_F(FibreBuilder, BadInputStopsTheJobNamingSubjectAndFileWithNothingWritten) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& sub2)> spoil;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"no FA", [](const fs::path& sub2) { fs::remove(sub2 / "FA.dat"); }, "FA.nii"},
        {"no directions", [](const fs::path& sub2) { fs::remove(sub2 / "V1_0.dat"); }, "_0.nii"},
        {"no labels", [](const fs::path& sub2) { fs::remove(sub2 / "BAMask.nii"); }, "Mask.nii"},
        {"labels on another grid",
         [](const fs::path& sub2) {
             // 23 x 5 x 5 voxels, so the file is complete and readable in itself and only its x
             // size disagrees with the FA.
             const std::vector<uint8_t> labels((kNx - 1) * kNy * kNz, 3);
             WriteImage(sub2 / "BAMask.nii", kNx - 1, 2, labels.data(), labels.size());
         },
         "FA.dat"},
        {"labels that are no whole numbers",
         [](const fs::path& sub2) {
             const std::vector<float> labels(kVoxels, 2.5f);
             WriteImage(sub2 / "BAMask.nii", kNx, 16, labels.data(), labels.size() * 4);
         },
         "BAMask.nii"},
        {"bytes whose scale makes them no whole numbers",
         [](const fs::path& sub2) {
             const std::vector<uint8_t> labels(kVoxels, 5);  // 5 x 0.5 = 2.5
             WriteImage(sub2 / "BAMask.nii", kNx, 2, labels.data(), labels.size(), 0.5f);
         },
         "BAMask.nii"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case damaged Sub2, so study and results are made afresh; otherwise a case
        // could fail for an earlier case's reason.
        fs::remove_all(Study());
        fs::remove_all(Template());
        fs::create_directories(Template());
        const std::vector<int32_t> old(10 * 84 * 84, 5);
        WriteBytes(Template() / "BAConn.dat", old.data(), old.size() * 4);
        WriteThreeSubjects(Study());
        c.spoil(Study() / "Sub2");
        m_sink.texts.clear();
        m_positions.clear();
        EXPECT_EQ(Build(0), FibreBuildOutcome::Failed);
        ASSERT_EQ(m_sink.texts.size(), 1u) << Messages();
        EXPECT_NE(m_sink.texts[0].find((Study() / "Sub2").string()), std::string::npos) << m_sink.texts[0];
        EXPECT_NE(m_sink.texts[0].find(c.named), std::string::npos) << m_sink.texts[0];
        EXPECT_EQ(ReadAll<int32_t>(Template() / "BAConn.dat"), old) << "the old file stays";
        EXPECT_FALSE(fs::exists(Template() / "BAEuclDist.dat"));
        EXPECT_TRUE(m_positions.empty()) << "nothing was tracked";
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(FibreBuilder, AFailureDuringTheRunKeepsTheOldFilesAndLeavesNoTemporary) {
    WriteThreeSubjects(Study());
    // Sub10's FA: a NIfTI header whose voxels are cut short (its grid passes the check, the tracking fails).
    fs::remove(Study() / "Sub10" / "FA.dat");
    // The header promises 600 voxels and only 300 follow. The fault sits in Sub10, the last
    // subject, so the run has already worked on the other two when it fails, and whatever it wrote
    // for them must be gone.
    const std::vector<float> half(kVoxels / 2, 0.6f);
    WriteImage(Study() / "Sub10" / "FA.nii", kNx, 16, half.data(), half.size() * 4);
    fs::create_directories(Template());
    const std::vector<int32_t> old(10 * 84 * 84, 5);
    WriteBytes(Template() / "BAConn.dat", old.data(), old.size() * 4);
    // One mode writes a pair of files and the other a set per area; both must leave the old file
    // alone and put none of their new files in place.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        m_sink.texts.clear();
        EXPECT_EQ(Build(mode), FibreBuildOutcome::Failed);
        EXPECT_EQ(m_sink.texts.size(), 1u) << Messages();
        EXPECT_NE(Messages().find("FA.nii"), std::string::npos) << Messages();
        EXPECT_NE(Messages().find("No fibres were tracked"), std::string::npos)
            << "the tracking failed: " << Messages();
        EXPECT_EQ(ReadAll<int32_t>(Template() / "BAConn.dat"), old);
        EXPECT_FALSE(fs::exists(Template() / "BA1Conn.dat"));
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(FibreBuilder, AFolderThatCannotBeCreatedGivesTheFileKindsTextAndThePath) {
    WriteSubject(Study() / "Sub1", {});
    fs::create_directories(m_root / "data" / "WorkSpace");
    WriteBytes(Template(), "x", 1);  // a file where the folder should be
    struct Case {
        int mode;
        const char* text;
        const char* file;
    };
    for (const Case& c : {Case{0, " Creating ZScores file is failure", "BAConn.dat"},
                          Case{1, " Creating ZScores file is failure", "AALConn.dat"},
                          Case{3, " Creating ZScores file is failure", "BA78EulerDist.dat"}}) {
        m_sink.texts.clear();
        // Mode 1 looks for a different label file, so the label image is renamed for that case and
        // renamed back below for mode 3. Without it the job would stop at the missing labels and
        // never reach the folder.
        if (c.mode == 1) fs::rename(Study() / "Sub1" / "BAMask.nii", Study() / "Sub1" / "aal.nii");
        EXPECT_EQ(Build(c.mode), FibreBuildOutcome::Failed);
        ASSERT_EQ(m_sink.texts.size(), 1u) << Messages();
        // The system's reason follows the path: a file stands where a folder should be.
        EXPECT_EQ(m_sink.texts[0], std::string(c.text) + "\n" + (Template() / c.file).string() + ": Not a directory");
        if (c.mode == 1) fs::rename(Study() / "Sub1" / "aal.nii", Study() / "Sub1" / "BAMask.nii");
    }
}

TEST_F(FibreBuilder, EstimatesAreTheStepsMinutesTimesTheStepsLeft) {
    for (int s = 1; s <= 6; ++s) WriteSubject(Study() / ("Sub" + std::to_string(s)), {});
    // Every reading of the clock is `step` after the one before.
    Clock::time_point now{};
    std::chrono::seconds step = std::chrono::minutes(2);
    // The lambda holds `now` and `step` by reference, so changing `step` later in the test changes
    // the pace of the next build. It moves the clock before returning it, so two readings are
    // never equal.
    m_reports.now = [&] { return now += step; };
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    // After the first of six subjects five are left, so 2 x 5 = 10 minutes, and after the last one
    // 0.
    EXPECT_EQ(m_estimates, (std::vector<float>{10.0f, 8.0f, 6.0f, 4.0f, 2.0f, 0.0f}));
    // A two-minute step with five subjects left, as the progress window writes it.
    EXPECT_EQ(RemainingMinutesText(m_estimates[0]).toStdString(), "Remaining time: 0:10:00");

    // 61 minutes, the hours held as a float: 1:00:59.
    for (int s = 3; s <= 6; ++s) fs::remove_all(Study() / ("Sub" + std::to_string(s)));
    step = std::chrono::seconds(61 * 60);
    m_estimates.clear();
    ASSERT_EQ(Build(0), FibreBuildOutcome::Finished) << Messages();
    ASSERT_EQ(m_estimates.size(), 2u);
    EXPECT_EQ(RemainingMinutesText(m_estimates[0]).toStdString(), "Remaining time: 1:00:59");

    // Mode 3 counts the areas still to come: (84 - k) x 2 + (1 - i) steps left, two minutes each.
    step = std::chrono::minutes(2);
    m_estimates.clear();
    ASSERT_EQ(Build(3), FibreBuildOutcome::Finished) << Messages();
    std::vector<float> expected;
    for (int k = 78; k <= 84; ++k)
        for (int i = 0; i < 2; ++i) expected.push_back(2.0f * static_cast<float>((84 - k) * 2 + (1 - i)));
    EXPECT_EQ(m_estimates, expected);
}

TEST_F(FibreBuilder, AModeOutsideZeroToThreeWritesNothing) {
    WriteSubject(Study() / "Sub1", {});
    // One value on each side of the valid range. The mode is refused before the template folder is
    // created and before any progress is reported.
    for (int mode : {4, -1}) {
        EXPECT_EQ(Build(mode), FibreBuildOutcome::UnknownMode);
        EXPECT_FALSE(fs::exists(Template()));
    }
    EXPECT_TRUE(m_positions.empty());
    EXPECT_TRUE(m_captions.empty());
}

TEST(FibreSubjectFiles, CharacterTestsTakeTheLastMatchInNameOrder) {
    const fs::path folder = fs::temp_directory_path() / ("fibre_files_" + std::to_string(::getpid()));
    fs::create_directories(folder / "subFA.nii");  // a folder is no file
    // In name order the folder subFA.nii would come after bFA.nii, and wBAMask.img after every
    // other file, so either would win if folders or other endings counted. Capitals sort before
    // small letters, which puts ZMask.nii ahead of aal.nii.
    for (const char* name :
         {"aFA.nii", "bFA.nii", "Bfa.nii", "V1_0.nii", "V2_0.nii", "BAMask.nii", "ZMask.nii", "aal.nii", "wBAMask.img"})
        std::ofstream(folder / name) << "x";
    const FibreSubjectFiles brodmann = FindFibreSubjectFiles(folder, 0);
    EXPECT_EQ(brodmann.fa, folder / "bFA.nii");
    EXPECT_EQ(brodmann.vectors, folder / "V2_0.nii");
    EXPECT_EQ(brodmann.labels, folder / "ZMask.nii");
    const FibreSubjectFiles aal = FindFibreSubjectFiles(folder, 1);
    EXPECT_EQ(aal.labels, folder / "aal.nii");
    const FibreSubjectFiles distances = FindFibreSubjectFiles(folder, 3);
    // The distance mode needs only the labels, so the FA and vector paths stay empty although
    // matching files exist.
    EXPECT_TRUE(distances.fa.empty());
    EXPECT_TRUE(distances.vectors.empty());
    EXPECT_EQ(distances.labels, folder / "ZMask.nii");
    fs::remove_all(folder);
}

// The button on the document's dialog, its job run to the end by the event loop.
class FibreButton : public testing::Test {
protected:
    void SetUp() override {
        // Dialog() follows a pointer in the document without checking it, so the dialogs are made
        // before any test touches it.
        MakeModelessDialogs(m_doc);
        m_study = fs::temp_directory_path() / ("fibre_button_" + std::to_string(::getpid()));
        fs::remove_all(m_study);
        WriteSubject(m_study / "Sub1", {});
        WriteSubject(m_study / "Sub2", {});
    }
    void TearDown() override { fs::remove_all(m_study); }
    CSmallWorldNetworkDlg& Dialog() { return *m_doc.m_pSmallWorldNetworkDlg; }
    void Press() { Dialog().Button(CSmallWorldNetworkDlg::IDC_BA_CONNECTION)->click(); }
    bool WaitUntilIdle() {
        // The job queue and the dialog's thread pointer are separate states, so the wait covers
        // both. Only the queue's state is returned; the tests check the pointer themselves.
        ProcessEventsUntil([this] { return m_doc.Jobs().IsIdle() && Dialog().pFibreThread == nullptr; });
        return m_doc.Jobs().IsIdle();
    }

    // The order of these members matters. The Qt environment must exist before any widget and
    // outlive them all, and the document is built from the application and the prompts, so it
    // comes after both and is destroyed first.
    QtTestEnvironment m_environment;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
    CVelmoranDoc m_doc{m_app, m_prompts};
    fs::path m_study;
};

TEST_F(FibreButton, CancelStartsNothing) {
    // No folder has been scripted, which plays the part of Cancel in the folder prompt. The
    // cancelled press shows no message and leaves no folder name behind.
    Press();
    EXPECT_TRUE(m_doc.Jobs().IsIdle());
    EXPECT_EQ(Dialog().pFibreThread, nullptr);
    EXPECT_TRUE(Dialog().strFibreFolder.isEmpty());
    EXPECT_TRUE(m_prompts.messages.isEmpty());
    EXPECT_FALSE(Dialog().CountdownRunning(CSmallWorldNetworkDlg::kFibreTimer));
}

TEST_F(FibreButton, ARunEndsWithItsCaptionAndTheCountdownStoppedAndRefusesASecondStart) {
    Dialog().EditField(CSmallWorldNetworkDlg::IDC_DTI_MODE)->setText(QStringLiteral("0"));
    // Two folders are offered but only the first press may take one; the one left over proves that
    // the second press was refused before the prompt.
    m_prompts.folders = {QString::fromStdString(m_study.string()), QString::fromStdString(m_study.string())};
    m_doc.m_pProgressWin->show();  // as the view shows it (there is no view here)
    Press();
    EXPECT_NE(Dialog().pFibreThread, nullptr);
    EXPECT_EQ(Dialog().strFibreFolder.toStdString(), m_study.string());
    Press();  // while the first job runs
    EXPECT_EQ(m_prompts.messages, QStringList{kAnotherJobIsRunning});
    EXPECT_EQ(m_prompts.folders.size(), 1u) << "a refused press asks for no folder";
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Dialog().pFibreThread, nullptr);
    EXPECT_FALSE(Dialog().CountdownRunning(CSmallWorldNetworkDlg::kFibreTimer));
    // The timer number and the flag must return to their resting values along with the stopped
    // countdown, since the dialog is kept and can start another job.
    EXPECT_EQ(Dialog().nTimerID, CSmallWorldNetworkDlg::kNoTimer);
    EXPECT_EQ(Dialog().nRemainTimeFlag, 0);
    // The closing line is the job's only word that it finished: the window stays up with it alone.
    EXPECT_TRUE(m_doc.m_pProgressWin->isVisible());
    EXPECT_EQ(m_doc.m_pProgressWin->StepText(), QStringLiteral("Output BAConn files finish"));
    EXPECT_EQ(m_doc.m_pProgressWin->RemainTimeText(), QString());
    EXPECT_EQ(m_doc.m_pProgressWin->Bar()->value(), 100);
    EXPECT_EQ(m_doc.Jobs().UnsuccessfulJobs(), 0);
    // Still the one refusal from the second press: a finished job reports through the progress
    // window and adds no message of its own.
    EXPECT_EQ(m_prompts.messages.size(), 1);
}

TEST_F(FibreButton, AFailedRunEndsCleanly) {
    Dialog().EditField(CSmallWorldNetworkDlg::IDC_DTI_MODE)->setText(QStringLiteral("2"));
    // Without its vectors Sub2 stops the job. The dialog must end in the same resting state as
    // after a good run, with the failure counted once and shown in a single message that names the
    // subject.
    fs::remove(m_study / "Sub2" / "V1_0.dat");
    m_prompts.folders = {QString::fromStdString(m_study.string())};
    Press();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Dialog().pFibreThread, nullptr);
    EXPECT_FALSE(Dialog().CountdownRunning(CSmallWorldNetworkDlg::kFibreTimer));
    EXPECT_EQ(Dialog().nTimerID, CSmallWorldNetworkDlg::kNoTimer);
    EXPECT_EQ(m_doc.Jobs().UnsuccessfulJobs(), 1);
    ASSERT_EQ(m_prompts.messages.size(), 1);
    EXPECT_TRUE(m_prompts.messages[0].contains(QStringLiteral("Sub2"))) << m_prompts.messages[0].toStdString();
}

}  // namespace
