// The task signal files: the default files and files written by Python's struct module
// (testdata/model/make_task_files.py) read back as written; damaged files are refused with a text
// that names the file, before anything is read past the end or allocated from their counts.

#include "core/TaskSignalFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "../temp_folder.h"

namespace {

// The folder pairs each small .dat file with a .txt listing of the values packed into it. A read
// can thus be checked against numbers that never went through the C++ writer, and the writer is
// then checked by giving the same bytes back.
const std::filesystem::path kFixtures = std::filesystem::path(VELMORAN_TEST_DATA) / "model";

// The fields the script listed beside a fixture, by name.
std::map<std::string, std::vector<double>> Listing(const std::string& name) {
    // A key gets an entry only once a number follows it. If the listing cannot be opened or lacks
    // a name, the map has no such key and the at() in the tests throws, which fails the test
    // instead of comparing against nothing.
    std::map<std::string, std::vector<double>> fields;
    std::ifstream in(kFixtures / name);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        double value;
        while (words >> value) fields[key].push_back(value);
    }
    return fields;
}

// Widens file values to the listing's type so that whole vectors compare with ==. The comparison
// is exact: a float widens to double unchanged, so a listed number must be one that a float holds
// exactly, such as 0.25.
template <typename T>
std::vector<double> AsDoubles(const std::vector<T>& values) {
    return std::vector<double>(values.begin(), values.end());
}

std::vector<unsigned char> Bytes(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

// Lengths are the header, one byte for each of 250 blocks and four bytes for each sample. The
// single file has one signal of 4000 samples and the multiple file has three, hence 4 x 4000
// against 12 x 4000.
TEST(TaskSignalFiles, DefaultFilesHaveTheDocumentedLengthsAndTheBytesPythonWrites) {
    const auto single = TaskSignalSingleModeBytes(DefaultSingleModeParadigm());
    const auto multiple = TaskSignalMultipleModesBytes(DefaultMultipleModesParadigm());
    EXPECT_EQ(16266u, single.size());    // 16 + 250 + 4 x 4000
    EXPECT_EQ(48270u, multiple.size());  // 20 + 250 + 12 x 4000
    EXPECT_EQ(ReadFileBytes(kFixtures / "single_default.dat"), Bytes(single));
    EXPECT_EQ(ReadFileBytes(kFixtures / "multiple_default.dat"), Bytes(multiple));
}

TEST(TaskSignalFiles, DefaultFilesReadBackAsWritten) {
    std::string error;
    TASKPARSSINGLEMODE single;
    // Asserted, not expected: the checks below index into the vectors, which a failed read need
    // not have filled.
    ASSERT_TRUE(ReadTaskSignalSingleMode(kFixtures / "single_default.dat", single, error)) << error;
    const TASKPARSSINGLEMODE expected = DefaultSingleModeParadigm();
    EXPECT_EQ(expected.blockKinds, single.blockKinds);
    EXPECT_EQ(expected.stimulus, single.stimulus);
    EXPECT_EQ(0, single.blockKinds[0]);  // rest first
    EXPECT_EQ(1, single.blockKinds[1]);

    TASKPARSMULTIPLEMODES multiple;
    ASSERT_TRUE(ReadTaskSignalMultipleModes(kFixtures / "multiple_default.dat", multiple, error)) << error;
    EXPECT_EQ(3, multiple.nModes);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(DefaultMultipleModesParadigm().signal[m], multiple.signal[m]);
    // The last sample of the third signal, so an offset slip or a short read anywhere before it
    // would show here.
    EXPECT_EQ(0.25f, multiple.signal[2][3999]);
}

TEST(TaskSignalFiles, SingleModeFileWrittenByPythonReadsEqual) {
    const auto fields = Listing("single_small.txt");
    TASKPARSSINGLEMODE paradigm;
    std::string error;
    ASSERT_TRUE(ReadTaskSignalSingleMode(kFixtures / "single_small.dat", paradigm, error)) << error;
    // The header numbers are compared as doubles, which hold 16-bit and 32-bit integers exactly.
    EXPECT_EQ(fields.at("blocks")[0], paradigm.nBlocks);
    EXPECT_EQ(fields.at("steps")[0], paradigm.nSteps);
    EXPECT_EQ(fields.at("third")[0], paradigm.nThird);
    EXPECT_EQ(fields.at("values")[0], paradigm.nValues);
    EXPECT_EQ(fields.at("fifth")[0], paradigm.nFifth);
    EXPECT_EQ(fields.at("kinds"), AsDoubles(paradigm.blockKinds));
    EXPECT_EQ(fields.at("stimulus"), AsDoubles(paradigm.stimulus));
    // Our writer gives the same bytes back.
    EXPECT_EQ(ReadFileBytes(kFixtures / "single_small.dat"), Bytes(TaskSignalSingleModeBytes(paradigm)));
}

// The mode count does not decide the file's layout. With a count of 1 the fixture still holds
// three signals of 4 values: 20 + 4 + 3 x 4 x 4 = 72 bytes. A reader that went by the count would
// stop after the first signal.
TEST(TaskSignalFiles, ModeCountOfOneStillReadsThreeSignals) {
    const auto fields = Listing("multiple_one_mode.txt");
    TASKPARSMULTIPLEMODES paradigm;
    std::string error;
    ASSERT_TRUE(ReadTaskSignalMultipleModes(kFixtures / "multiple_one_mode.dat", paradigm, error)) << error;
    EXPECT_EQ(1, paradigm.nModes);
    EXPECT_EQ(fields.at("blocks")[0], paradigm.nBlocks);
    EXPECT_EQ(fields.at("steps")[0], paradigm.nSteps);
    EXPECT_EQ(fields.at("fourth")[0], paradigm.nFourth);
    EXPECT_EQ(fields.at("values")[0], paradigm.nValues);
    EXPECT_EQ(fields.at("sixth")[0], paradigm.nSixth);
    EXPECT_EQ(fields.at("kinds"), AsDoubles(paradigm.blockKinds));
    EXPECT_EQ(fields.at("signal1"), AsDoubles(paradigm.signal[0]));
    EXPECT_EQ(fields.at("signal2"), AsDoubles(paradigm.signal[1]));
    EXPECT_EQ(fields.at("signal3"), AsDoubles(paradigm.signal[2]));
    // The writer must also put out all three signals whatever the count says, or the 72 bytes
    // would not come back.
    EXPECT_EQ(ReadFileBytes(kFixtures / "multiple_one_mode.dat"), Bytes(TaskSignalMultipleModesBytes(paradigm)));
}

namespace {

// Both helpers overwrite a header field in place in the machine's own byte order. They do not
// check the range, so the offset plus the field's size must lie within the bytes.
void Put16(std::vector<unsigned char>& bytes, size_t at, int16_t value) { std::memcpy(&bytes[at], &value, 2); }
void Put32(std::vector<unsigned char>& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

// One way to spoil a fixture and the refusal it must bring. Lambdas without captures convert to
// the plain function pointer. The expected numbers follow from the header: the huge value count
// announces 16 + 5 + 4 x 2147483647 = 8589934609 bytes, which does not fit in 32 bits, and 2 task
// blocks of 3 steps need 6 values, so a count of 5 is too few.
struct Damage {
    const char* what;
    bool multiple;                                         // which fixture is damaged
    void (*apply)(std::vector<unsigned char>& bytes);      // null: the file is not there
    const char* expected;                                  // part of the refusal text
};

// single_small: 5 blocks (2 task blocks) of 3 steps, 7 values, 49 bytes.
// multiple_one_mode: 4 blocks (2 task blocks) of 2 steps, 4 values, 72 bytes.
const Damage kDamages[] = {
    {"missing file", false, nullptr, "opening the task signal file failed"},
    {"single header cut", false, [](auto& b) { b.resize(10); }, "shorter than its 16-byte header"},
    {"no blocks", false, [](auto& b) { Put16(b, 0, 0); }, "both must be above 0"},
    {"negative blocks", false, [](auto& b) { Put16(b, 0, -5); }, "both must be above 0"},
    {"no steps", false, [](auto& b) { Put16(b, 2, 0); }, "both must be above 0"},
    {"negative value count", false, [](auto& b) { Put32(b, 8, -1); }, "negative value count"},
    {"last value cut", false, [](auto& b) { b.resize(48); }, "announces 49 bytes"},
    {"huge value count", false, [](auto& b) { Put32(b, 8, 0x7FFFFFFF); }, "announces 8589934609 bytes"},
    {"fewer values than task steps", false, [](auto& b) { Put32(b, 8, 5); }, "need 6 stimulus values"},
    {"multiple header cut", true, [](auto& b) { b.resize(19); }, "shorter than its 20-byte header"},
    {"third signal missing", true, [](auto& b) { b.resize(20 + 4 + 8 * 4); }, "announces 72 bytes"},
    {"multiple without steps", true, [](auto& b) { Put16(b, 4, -1); }, "both must be above 0"},
    {"multiple values below task steps", true, [](auto& b) { Put32(b, 12, 3); }, "need 4 stimulus values"},
};

}  // namespace

// Each row starts from a default paradigm, whose 4000 samples and 250 blocks differ from both
// small fixtures. A reader that filled in some fields before refusing would therefore be noticed.
TEST(TaskSignalFiles, DamagedFilesAreRefusedNamingTheFileAndLeaveTheParadigmAlone) {
    TempFolder folder;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        const auto file = folder.Path() / (std::string(damage.what) + ".dat");
        // Without a damage function nothing is written, so the path names a file that does not
        // exist.
        if (damage.apply != nullptr) {
            auto bytes = ReadFileBytes(kFixtures / (damage.multiple ? "multiple_one_mode.dat" : "single_small.dat"));
            damage.apply(bytes);
            WriteFileBytes(file, bytes);
        }
        // A fresh text for each row, so that one row's refusal cannot satisfy the next.
        std::string error;
        bool read;
        if (damage.multiple) {
            TASKPARSMULTIPLEMODES paradigm = DefaultMultipleModesParadigm();
            read = ReadTaskSignalMultipleModes(file, paradigm, error);
            EXPECT_EQ(4000u, paradigm.signal[1].size());
            EXPECT_EQ(250, paradigm.nBlocks);
        } else {
            TASKPARSSINGLEMODE paradigm = DefaultSingleModeParadigm();
            read = ReadTaskSignalSingleMode(file, paradigm, error);
            EXPECT_EQ(4000u, paradigm.stimulus.size());
            EXPECT_EQ(250, paradigm.nBlocks);
        }
        // Expectations, not assertions, so that one failing row does not hide the rows after it.
        EXPECT_FALSE(read);
        EXPECT_NE(std::string::npos, error.find(damage.expected)) << error;
        EXPECT_NE(std::string::npos, error.find(file.string())) << error;
    }
}

// The file name is checked on one path and the two folders above it on the other.
TEST(TaskSignalFiles, PathsLieInTheDataRootsTaskFolder) {
    EXPECT_EQ("TaskSignalSingleMode.dat", TaskSignalSingleModePath().filename());
    EXPECT_EQ("Task", TaskSignalMultipleModesPath().parent_path().filename());
    EXPECT_EQ("ZQV", TaskSignalMultipleModesPath().parent_path().parent_path().filename());
}
