// A graph measure over the template connectivity files: records counted by whole records, one
// workbook row each, the failure and finish texts.
#include "core/NetworkMeasureRun.h"
#include "core/StructuralConnectivityFiles.h"

#include "ostrel/KVQ_DTIProcessing.h"
#include "temp_folder.h"
#include "velmoran_common/message_sink.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A data root of its own with "WorkSpace/Template/BAConn.dat" of `bytes` bytes: records of 84 x 84
// counts, every pair above the diagonal a distinct positive count (so a sparsity keeps exactly its
// share of the pairs), symmetric.
class NetworkMeasureRunTest : public testing::Test {
protected:
    // The run finds WorkSpace/Template through this variable, as the paths expected in the
    // messages show, so it has to point at the test's own folder before any call to
    // RunNetworkMeasure. The last argument, 1, replaces a value set outside the test.
    void SetUp() override { ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1); }
    // Runs before the fixture's members are destroyed, so the variable never names a folder that
    // root has already given up. A value set before the test is not put back.
    void TearDown() override { ::unsetenv("VELMORAN_DATA_ROOT"); }

    // Repeats one record of 84 * 84 * 4 = 28224 bytes until `bytes` is reached, then cuts to the
    // exact length. 84672 gives three identical records, 84673 the same three and one byte of a
    // fourth, 0 an empty file.
    std::filesystem::path WriteBAConn(size_t bytes) {
        const auto folder = root.Path() / "WorkSpace" / "Template";
        std::filesystem::create_directories(folder);
        std::vector<int32_t> record(84 * 84, 0);
        int next = 1;
        for (int i = 0; i < 84; ++i) {
            // `next` runs from 1 to 84 * 83 / 2 = 3486; the diagonal keeps its 0. Equal counts
            // would leave it open which pairs a sparsity keeps, and the degree worked out by hand
            // below would no longer be certain.
            for (int j = i + 1; j < 84; ++j) record[i * 84 + j] = record[j * 84 + i] = next++;
        }
        std::string data;
        while (data.size() < bytes) data.append(reinterpret_cast<const char*>(record.data()), record.size() * 4);
        data.resize(bytes);
        const auto path = folder / "BAConn.dat";
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the path is returned.
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }

    TempFolder root;
    RecordingSink sink;
    KVQ_DTIProcessing dti;
};

TEST_F(NetworkMeasureRunTest, WholeRecordsOnlyOneRowEach) {
    WriteBAConn(84672);
    EXPECT_EQ(3, RunNetworkMeasure(NetworkMeasure::NodalDegree, 0, 0.1f, dti, &sink).written);
    EXPECT_EQ(std::vector<std::string>{"Nodal degree output finish"}, sink.messages);
    // The sparsity 0.1f appears in the workbook's name as 0.1, and row r holds record r, since row
    // 0 is not a record's.
    const SheetCells cells = ReadWorkbookSheet(NetworkMeasureFolder() / "NodalDegree_BA_0.1.xlsx", "Regions");
    EXPECT_EQ(WorkbookCell::Text("Record 3"), cells.At(3, 0));
    // Column 0 holds the record's label, so the 84 nodes fill columns 1 to 84 and this is the last
    // of them.
    EXPECT_TRUE(cells.NumberAt(3, 84).has_value());
    // A default WorkbookCell stands for an empty cell: no fourth row follows the three records.
    EXPECT_EQ(WorkbookCell(), cells.At(4, 0));
}

// A copy cut short or a disk that filled leaves the last record cut off: the file is refused whole,
// named with its length and the record size, and no measure writes a row of it.
TEST_F(NetworkMeasureRunTest, AFileWhoseLastRecordIsCutOffIsRefusedNamingItsLength) {
    // The lengths lie on both sides of a record's end: 100 bytes into a third record, one byte
    // past three, one byte short of the first, and a single byte, which the message must write in
    // the singular.
    const struct {
        size_t bytes;
        const char* holds;
    } cases[] = {{28224 * 2 + 100, "56548 bytes"}, {84673, "84673 bytes"}, {28223, "28223 bytes"}, {1, "1 byte"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto path = WriteBAConn(c.bytes);
        for (NetworkMeasure measure : {NetworkMeasure::GlobalEfficiency, NetworkMeasure::NodalDegree}) {
            // The sink gathers messages over calls, so without this the second measure would be
            // compared with both refusals.
            sink.Clear();
            const NetworkMeasureResult result = RunNetworkMeasure(measure, 0, 0.1f, dti, &sink);
            EXPECT_EQ(0, result.written);
            EXPECT_FALSE(result.completed);
            EXPECT_EQ(std::vector<std::string>{"Read BA Fibre connnectivity file failed\n" + path.string() +
                                               " (it holds " + c.holds +
                                               ", not whole records of 28224 bytes): its last record is cut off, so "
                                               "no record of it was read and nothing was written."},
                      sink.messages);
        }
        // Root is shared by the cases, so a folder made by any earlier case would also show here.
        EXPECT_FALSE(std::filesystem::exists(NetworkMeasureFolder()));
    }
}

// Zero bytes are a whole number of records, so this is no cut-off file: the run names it as empty
// and still reaches its finish text.
TEST_F(NetworkMeasureRunTest, EmptyFileWritesNothingAndSaysSo) {
    const auto path = WriteBAConn(0);
    EXPECT_EQ(0, RunNetworkMeasure(NetworkMeasure::GlobalEfficiency, 0, 0.1f, dti, &sink).written);
    EXPECT_EQ((std::vector<std::string>{path.string() + " holds no complete record",
                                        "Network global efficiency output finish"}),
              sink.messages);
    EXPECT_FALSE(std::filesystem::exists(NetworkMeasureFolder()));
}

TEST_F(NetworkMeasureRunTest, AMissingFileIsNamedWithWhatMakesIt) {
    const std::string failed = "Read BA Fibre connnectivity file failed\n";
    const std::string folder = (root.Path() / "WorkSpace/Template").string();
    const struct {
        int mode;
        std::string message;
    } cases[] = {
        {0, failed + folder + "/BAConn.dat\nIt is made from DTI tracking by the Brodmann fibre connectivity command "
                              "(velmoran --command 32794), or by \"BA Connection\" with DTI mode 0 (BAMask)."},
        {1, failed + folder + "/AALConn.dat\nIt is made from DTI tracking by \"BA Connection\" with DTI mode 1 (AALMask)."},
        {2, failed + folder + "/LocalBAConn.dat\nNo command of this program makes it: it holds the fibre counts between "
                              "the 2109 local Brodmann nodes, one record per subject."},
    };
    for (const auto& c : cases) {
        sink.Clear();
        EXPECT_EQ(0, RunNetworkMeasure(NetworkMeasure::NodalDegree, c.mode, 0.1f, dti, &sink).written);
        EXPECT_EQ(std::vector<std::string>{c.message}, sink.messages) << c.mode;
        EXPECT_EQ(c.message, FibreConnectivityReadFailure(c.mode));
    }
}

// A good BAConn.dat is in place, so the failures come from the mode alone. The sink is not cleared
// between the calls, so both messages are expected in call order.
TEST_F(NetworkMeasureRunTest, UnknownModeOrMissingFileFailsAlone) {
    WriteBAConn(84672);
    EXPECT_EQ(0, RunNetworkMeasure(NetworkMeasure::GlobalEfficiency, 3, 0.1f, dti, &sink).written);
    EXPECT_EQ(0, RunNetworkMeasure(NetworkMeasure::GlobalEfficiency, 1, 0.1f, dti, &sink).written);  // no AALConn.dat
    // The program's read-failure message, then the file tried (or the modes there are) and what makes it.
    EXPECT_EQ((std::vector<std::string>{
                  "Read BA Fibre connnectivity file failed\nDTI mode 3 has no fibre connectivity file: the modes are 0 "
                  "(BAMask), 1 (AALMask) and 2 (LocalBA).",
                  "Read BA Fibre connnectivity file failed\n" + (root.Path() / "WorkSpace/Template/AALConn.dat").string() +
                      "\nIt is made from DTI tracking by \"BA Connection\" with DTI mode 1 (AALMask)."}),
              sink.messages);
    EXPECT_FALSE(std::filesystem::exists(NetworkMeasureFolder()));
}

TEST_F(NetworkMeasureRunTest, SparsityReachesTheAdjacency) {
    WriteBAConn(28224);
    EXPECT_EQ(1, RunNetworkMeasure(NetworkMeasure::NetworkDegree, 0, 0.25f, dti, &sink).written);
    // 0.25 * 3486 = 871.5, rounded down to 871 pairs; the mean degree is 1742 / 84, about 20.74.
    const SheetCells cells = ReadWorkbookSheet(NetworkMeasureFolder() / "Degree_BA_0.25.xlsx", "Regions");
    // floor(0.25 * 84 * 83 / 2) = 871 pairs kept, each adding to two degrees.
    EXPECT_NEAR(2.0 * 871 / 84, *cells.NumberAt(1, 1), 1e-5);
}

TEST_F(NetworkMeasureRunTest, SmallWorldFinishesWithTheGlobalEfficiencyText) {
    WriteBAConn(28224);
    EXPECT_EQ(1, RunNetworkMeasure(NetworkMeasure::SmallWorldness, 0, 0.25f, dti, &sink).written);
    EXPECT_EQ(std::vector<std::string>{"Network global efficiency output finish"}, sink.messages);
}

// The count itself rounds down (84673 / 28224 gives 3); refusing the leftover byte is the run's
// part. In 32 bits the last length would wrap to 1042489909 and give 58 records, not 300.
TEST(StructuralConnectivityFiles, RecordCountsUseWholeRecordsIn64Bits) {
    EXPECT_EQ(3, CompleteRecordCount(84673, 28224));
    EXPECT_EQ(0, CompleteRecordCount(28223, 28224));
    // 300 records of the 2109-node network pass 4 GiB.
    EXPECT_EQ(300, CompleteRecordCount(int64_t{17791524} * 300 + 5, 17791524));
}

}  // namespace
