// MAT files written by Debian's python3-scipy (scipy.io.savemat) at test time, read back.
#include "matfile/mat_file.h"
#include "velmoran_common/message_sink.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
        const std::string command =
            ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(script.string()) + " " + ShellQuoted(path.string());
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

// A damaged level 4 file whose record claims more than the file holds is refused at once, before
// anything the size of the claim is allocated: a name length of two billion, a matrix larger than
// the file, a cut-off imaginary part, in either byte order.
TEST_F(MatFileTest, Level4RecordsLargerThanTheFileAreRefused) {
    const fs::path path = SaveMat("v4.mat", "{'Affine': np.eye(4)}", "4");
    std::ifstream in(path, std::ios::binary);
    const std::string intact{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(intact.size(), 20u + 7u + 128u);  // header, "Affine\0", 16 doubles
    struct Damage {
        const char* what;
        int field;          // which of the five header integers is replaced
        uint32_t value;
        bool bigEndian;
    };
    const Damage cases[] = {
        {"name length of two billion", 4, 0x7fffffffu, false},
        {"name length of two billion, big-endian", 4, 0x7fffffffu, true},
        {"a million rows", 1, 1000000u, false},
        {"rows times columns past 2^32", 1, 0x40000000u, false},
        {"an imaginary part the file lacks", 3, 1u, false},
        {"an unknown precision", 0, 60u, false},
    };
    for (const Damage& d : cases) {
        std::string bytes = intact;
        uint32_t header[5];
        std::memcpy(header, bytes.data(), sizeof header);
        header[d.field] = d.value;
        if (d.field == 1 && d.value == 0x40000000u) header[2] = 0x40000000u;
        if (d.bigEndian) {
            header[0] = 1000;  // type MOPT with M = 1: IEEE big-endian
            for (uint32_t& h : header) h = __builtin_bswap32(h);
        }
        std::memcpy(bytes.data(), header, sizeof header);
        const fs::path damaged = dir / "damaged.mat";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        MATFile* file = matOpen(damaged.c_str(), "r");
        EXPECT_EQ(file, nullptr) << d.what;
        matClose(file);
    }
    MATFile* file = matOpen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);  // the intact file still opens
    matClose(file);
}

// The same for level 5 files, whose elements carry their own byte counts: a variable name of two
// billion bytes (the shape of a file the fuzzer found, on which matio cleared gigabytes), a matrix
// larger than the file, dimensions whose product passes the file's size, and a compressed variable
// whose inflated name claims two billion bytes.
TEST_F(MatFileTest, Level5ElementsLargerThanTheFileAreRefused) {
    const fs::path path = SaveMat("v5.mat", "{'Affine': np.eye(4)}");
    std::ifstream in(path, std::ios::binary);
    const std::string intact{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // scipy's layout: matrix tag at 128, flags at 136, dimensions 4 x 4 at 160, name tag at 168.
    ASSERT_EQ(intact.size(), 320u);
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Damage cases[] = {
        {"name of two billion bytes", 172, 0x7fffffffu},
        {"matrix of two billion bytes", 132, 0x7fffffffu},
        {"4 x 2^28 elements", 164, 0x10000000u},
        {"a negative dimension", 160, 0x80000001u},
        // matio reads only 8-bit names; it would take "Affine" as the next element's tag.
        {"a name that is not 8-bit characters", 168, 8u},
    };
    for (const Damage& d : cases) {
        std::string bytes = intact;
        std::memcpy(bytes.data() + d.offset, &d.value, 4);
        const fs::path damaged = dir / "damaged.mat";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        MATFile* file = matOpen(damaged.c_str(), "r");
        EXPECT_EQ(file, nullptr) << d.what;
        matClose(file);
    }

    // The compressed form: header, then one compressed element holding the damaged matrix.
    const fs::path compressed = dir / "compressed.mat";
    const fs::path script = dir / "compress.py";
    std::ofstream(script) << "import sys, struct, zlib\n"
                          << "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                          << "b[172:176] = struct.pack('<I', 0x7fffffff)\n"
                          << "z = zlib.compress(bytes(b[128:]))\n"
                          << "open(sys.argv[2], 'wb').write(bytes(b[:128]) + struct.pack('<II', 15, len(z)) + z)\n";
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(script.string()) + " " +
                                ShellQuoted(path.string()) + " " + ShellQuoted(compressed.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    MATFile* file = matOpen(compressed.c_str(), "r");
    EXPECT_EQ(file, nullptr) << "compressed variable with a name of two billion bytes";
    matClose(file);

    file = matOpen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);  // the intact file still opens
    matClose(file);
}

// A variable whose sizes claim more values than its data holds gives no values and one message
// naming it (a caller that trusted the sizes would read past the data's end); an empty variable and
// an intact one give no message. The damage is to scipy's layout: the 4 x 4 double's data element
// tag at 184 says it holds no bytes, and the matrix (its byte count at 132) and the file end there.
TEST_F(MatFileTest, VariablesWhoseDataLacksTheirValuesGiveNullAndOneMessage) {
    enum class Outcome { Values, Refused, Empty };
    struct Case {
        const char* what;
        const char* variables;
        bool damaged;
        uint32_t dataType;  // of the damaged data element, which holds 0 bytes
        Outcome outcome;
    };
    const Case cases[] = {
        {"4 x 4 whose data holds no doubles", "{'Affine': np.arange(1.0, 17.0).reshape(4, 4)}", true, 9, Outcome::Refused},
        {"4 x 4 whose data element has no type", "{'Affine': np.arange(1.0, 17.0).reshape(4, 4)}", true, 0, Outcome::Refused},
        {"an empty 0 x 4", "{'Affine': np.zeros((0, 4))}", false, 0, Outcome::Empty},
        {"an intact 4 x 4", "{'Affine': np.arange(1.0, 17.0).reshape(4, 4)}", false, 0, Outcome::Values},
    };
    RecordingSink sink;
    matSetMessageSink(&sink);
    for (const Case& c : cases) {
        sink.Clear();
        const fs::path path = SaveMat("case.mat", c.variables);
        if (c.damaged) {
            {
                std::fstream bytes(path, std::ios::binary | std::ios::in | std::ios::out);
                const uint32_t matrixBytes = 56, dataTag[2] = {c.dataType, 0};
                bytes.seekp(132);
                bytes.write(reinterpret_cast<const char*>(&matrixBytes), sizeof matrixBytes);
                bytes.seekp(184);
                bytes.write(reinterpret_cast<const char*>(dataTag), sizeof dataTag);
            }
            fs::resize_file(path, 192);
        }
        MATFile* file = matOpen(path.c_str(), "r");
        ASSERT_NE(file, nullptr) << c.what;
        mxArray* affine = matGetVariable(file, "Affine");
        ASSERT_NE(affine, nullptr) << c.what;
        const double* values = mxGetData(affine);
        switch (c.outcome) {
            case Outcome::Values:
                ASSERT_NE(values, nullptr) << c.what;
                EXPECT_EQ(values[15], 16.0) << c.what;
                break;
            case Outcome::Refused:
                EXPECT_EQ(values, nullptr) << c.what;
                EXPECT_EQ(mxGetM(affine) * mxGetN(affine), 16u) << c.what;  // the sizes are still the file's
                break;
            case Outcome::Empty:  // a pointer may come, to no values
                EXPECT_EQ(mxGetM(affine), 0u) << c.what;
                EXPECT_EQ(mxGetN(affine), 4u) << c.what;
                break;
        }
        if (c.outcome == Outcome::Refused) {
            ASSERT_EQ(sink.messages.size(), 1u) << c.what;
            EXPECT_NE(sink.messages[0].find("\"Affine\""), std::string::npos) << sink.messages[0];
            EXPECT_NE(sink.messages[0].find("4 x 4"), std::string::npos) << sink.messages[0];
        } else {
            EXPECT_TRUE(sink.messages.empty()) << c.what << ": " << sink.LastText();
        }
        mxFree(affine);
        matClose(file);
    }
    matSetMessageSink(nullptr);
}

// The input the fuzzer found: a segmentation's "VG" whose field "mat" says 4 x 4 and holds no data.
// Its "dim" (91 x 109 x 91) is still read; "mat" gives no values and one message naming it.
TEST_F(MatFileTest, AStructFieldWhoseDataLacksItsValuesGivesNullAndOneMessage) {
    const std::string kept =
        std::string(VELMORAN_SOURCE_DIR) + "/fuzz/crashers/mat_file/crash-298db3a9f8cce3f87cc58da3dc4ed69713e21d17";
    RecordingSink sink;
    matSetMessageSink(&sink);
    MATFile* file = matOpen(kept.c_str(), "r");
    ASSERT_NE(file, nullptr);
    mxArray* vg = matGetVariable(file, "VG");
    ASSERT_NE(vg, nullptr);
    mxArray* dim = mxGetField(vg, 0, "dim");
    mxArray* mat = mxGetField(vg, 0, "mat");
    ASSERT_NE(dim, nullptr);
    ASSERT_NE(mat, nullptr);
    const double* size = mxGetData(dim);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(mxGetM(dim) * mxGetN(dim), 3u);
    EXPECT_EQ(size[0], 91.0);
    EXPECT_EQ(size[1], 109.0);
    EXPECT_EQ(size[2], 91.0);
    EXPECT_TRUE(sink.messages.empty()) << sink.LastText();
    EXPECT_EQ(mxGetM(mat), 4u);
    EXPECT_EQ(mxGetN(mat), 4u);
    EXPECT_EQ(mxGetData(mat), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].find("\"mat\""), std::string::npos) << sink.messages[0];
    mxFree(mat);
    mxFree(dim);
    mxFree(vg);
    matClose(file);
    matSetMessageSink(nullptr);
}
