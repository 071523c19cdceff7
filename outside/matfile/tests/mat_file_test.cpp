// MAT files written by Debian's python3-scipy (scipy.io.savemat) at test time, read back.
#include "matfile/mat_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

class MatFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("matfile_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `file` with scipy.io.savemat(file, {<python dict literal>}).
    fs::path SaveMat(const std::string& name, const std::string& variables, const std::string& format = "5") {
        const fs::path path = dir / name;
        const fs::path script = dir / "save.py";
        std::ofstream(script) << "import sys, numpy as np, scipy.io\n"
                              << "scipy.io.savemat(sys.argv[1], " << variables << ", format='" << format << "')\n";
        const std::string command = std::string(VELMORAN_PYTHON) + " '" + script.string() + "' '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    fs::path dir;
};

TEST_F(MatFileTest, AffineIsReadColumnMajorWithItsSize) {
    for (const char* format : {"5", "4"}) {
        const fs::path path =
            SaveMat("sn.mat", "{'Affine': np.arange(1.0, 17.0).reshape(4, 4), 'other': np.eye(2)}", format);
        MATFile* file = matOpen(path.c_str(), "r");
        ASSERT_NE(file, nullptr) << format;
        mxArray* affine = matGetVariable(file, "Affine");
        ASSERT_NE(affine, nullptr);
        EXPECT_EQ(mxGetM(affine), 4u);
        EXPECT_EQ(mxGetN(affine), 4u);
        const double* data = mxGetData(affine);
        ASSERT_NE(data, nullptr);
        // Row 0 of the matrix is 1, 2, 3, 4: column-major, so data[0], data[4], data[8], data[12].
        EXPECT_EQ(data[0], 1.0);
        EXPECT_EQ(data[1], 5.0);
        EXPECT_EQ(data[4], 2.0);
        EXPECT_EQ(data[15], 16.0);
        mxFree(affine);
        EXPECT_EQ(matClose(file), 0);
    }
}

TEST_F(MatFileTest, MissingFileVariableAndWrongClassGiveNull) {
    EXPECT_EQ(matOpen((dir / "absent.mat").c_str(), "r"), nullptr);
    std::ofstream(dir / "text.mat") << "not a MAT file at all, just some text of sufficient length to look at";
    EXPECT_EQ(matOpen((dir / "text.mat").c_str(), "r"), nullptr);
    EXPECT_EQ(matGetVariable(nullptr, "Affine"), nullptr);
    EXPECT_EQ(mxGetData(nullptr), nullptr);
    EXPECT_EQ(mxGetM(nullptr), 0u);
    EXPECT_EQ(matClose(nullptr), -1);
    mxFree(nullptr);

    const fs::path path = SaveMat("ints.mat", "{'Affine': np.arange(16, dtype=np.int32).reshape(4, 4)}");
    MATFile* file = matOpen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(matGetVariable(file, "Missing"), nullptr);
    mxArray* ints = matGetVariable(file, "Affine");
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(mxGetData(ints), nullptr);  // not doubles: no pointer to misread
    mxFree(ints);
    EXPECT_EQ(matOpen(path.c_str(), "w"), nullptr);
    matClose(file);
}
