// ReadMatFile on MAT files written by Debian's python3-scipy at test time.
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

// Checks that ReadMatFile copies a 4 x 4 double matrix named Affine into a C array row by row, and
// that files it cannot use give -1, one message and an unchanged matrix. SetUp makes a directory
// and attaches the sink before each test, SaveMat has scipy write a file there, and TearDown
// deletes the directory.
class ReadMatFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("read_mat_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        processing.SetMessageSink(&sink);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path SaveMat(const std::string& name, const std::string& variables) {
        const fs::path path = WriteMatFileWithScipy(dir, name, variables);
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed save is
        // recorded and the test goes on.
        EXPECT_TRUE(fs::exists(path)) << "scipy.io.savemat failed for " << name;
        return path;
    }
    fs::path dir;
    RecordingSink sink;
    KVQ_fMRIProcessing processing;
};

TEST_F(ReadMatFileTest, AffineRowsComeOutRowMajor) {
    // MAT files store matrices by column, so the order matters: matrix[1][2] must be 7, where a
    // transposed read would give 10.
    const fs::path path = SaveMat("a_sn.mat", "{'Affine': np.arange(1.0, 17.0).reshape(4, 4)}");
    double matrix[4][4] = {};
    EXPECT_EQ(processing.ReadMatFile(path.string(), matrix), 0);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(matrix[j][k], 1.0 + 4 * j + k);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ReadMatFileTest, FaultyFilesGiveAMessageAndLeaveTheMatrixAlone) {
    struct Case {
        std::string name;
        std::string variables;  // empty: no file is written
        std::string message;
    };
    // An empty message means that only the number of messages is checked, not the text.
    const Case cases[] = {
        {"absent.mat", "", "Opening matfile failed"},
        {"no_affine.mat", "{'Other': np.eye(4)}", ""},
        {"three.mat", "{'Affine': np.eye(3)}", ""},
        {"five.mat", "{'Affine': np.eye(5)}", ""},
        {"ints.mat", "{'Affine': np.eye(4, dtype=np.int32)}", ""},
    };
    for (const Case& c : cases) {
        const fs::path path = c.variables.empty() ? dir / c.name : SaveMat(c.name, c.variables);
        double matrix[4][4];
        // 7 occurs in none of the files, so any element written would show.
        for (auto& row : matrix)
            for (double& v : row) v = 7.0;
        // The sink belongs to the fixture and would otherwise still hold the previous case's
        // message.
        sink.messages.clear();
        EXPECT_EQ(processing.ReadMatFile(path.string(), matrix), -1) << c.name;
        ASSERT_EQ(sink.messages.size(), 1u) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(sink.messages[0], c.message);
        }
        for (auto& row : matrix)
            for (double v : row) EXPECT_EQ(v, 7.0) << c.name;
    }
}
