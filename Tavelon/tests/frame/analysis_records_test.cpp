// The analysis settings records are handed to the library by address and two of them are read raw
// from the task signal files, so their bytes are checked against hand-worked layouts.

#include "tavelon/tavelon_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The bytes of a default-constructed record, made over zeroed storage so that padding reads as 0.
template <typename Record>
std::vector<unsigned char> DefaultBytes() {
    alignas(Record) unsigned char storage[sizeof(Record)];
    std::memset(storage, 0, sizeof storage);
    Record* record = new (storage) Record;
    std::vector<unsigned char> bytes(storage, storage + sizeof storage);
    record->~Record();
    return bytes;
}

void Put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

constexpr uint32_t kFloat005 = 0x3D4CCCCD;  // 0.05f

}  // namespace

TEST(AnalysisRecords, SizesAreTheFileAndInterfaceLayouts) {
    EXPECT_EQ(80u, sizeof(CORRECTPAR));
    EXPECT_EQ(816u, sizeof(MASKPAR));         // 4 ints + 200 indexes
    EXPECT_EQ(616u, sizeof(MULTITASKBRPAR));  // 1 int + 3 x (count + 50 indexes)
    EXPECT_EQ(16u, sizeof(TASKSINGLEMODEHEAD));
    EXPECT_EQ(20u, sizeof(TASKMULTIPLEMODESHEAD));
    EXPECT_EQ(32u, sizeof(EXCELINPUTPAR));
}

// A fresh record: group count 2, 84 regions, connection kind 1, test pair 1, current group 1, three
// alphas of 0.05, threshold 0; the bytes the callers may leave unset are 0.
TEST(AnalysisRecords, FreshCorrectParIsTheDocumentedBytes) {
    std::vector<unsigned char> expected(80, 0);
    expected[8] = 2;                 // group count, then 11 bytes of group list
    Put32(expected, 20, 84);         // region count
    Put32(expected, 24, 1);          // connection kind: synchronous
    Put32(expected, 28, kFloat005);  // connection alpha
    Put32(expected, 32, 1);          // test pair
    Put32(expected, 36, 1);          // current group
    // 40 connection method, 44..59 group sizes, 60 group-stage method, 64 activation method: all 0
    Put32(expected, 68, kFloat005);  // group-stage alpha
    Put32(expected, 72, kFloat005);  // activation alpha
    // 76 connection threshold 0.0f
    EXPECT_EQ(expected, DefaultBytes<CORRECTPAR>());
}

TEST(AnalysisRecords, TaskHeadersDefaultToTheDefaultParadigm) {
    // 250 blocks, 4 steps, 1000, 4000 values, 4.
    const std::vector<unsigned char> single = {0xFA, 0, 4, 0, 0xE8, 0x03, 0, 0, 0xA0, 0x0F, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(single, DefaultBytes<TASKSINGLEMODEHEAD>());
    const std::vector<unsigned char> multiple = {3, 0, 0xFA, 0, 4, 0, 0, 0, 0xE8, 0x03, 0, 0,
                                                 0xA0, 0x0F, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(multiple, DefaultBytes<TASKMULTIPLEMODESHEAD>());

    TASKPARSSINGLEMODE singleMode;
    EXPECT_EQ(250, singleMode.nBlocks);
    EXPECT_EQ(4, singleMode.nSteps);
    EXPECT_EQ(1000, singleMode.nThird);
    EXPECT_EQ(4000, singleMode.nValues);
    EXPECT_EQ(4, singleMode.nFifth);
    EXPECT_TRUE(singleMode.blockKinds.empty() && singleMode.stimulus.empty());
    TASKPARSMULTIPLEMODES multipleModes;
    EXPECT_EQ(3, multipleModes.nModes);
    EXPECT_EQ(250, multipleModes.nBlocks);
    EXPECT_EQ(4, multipleModes.nSixth);
    for (const auto& signal : multipleModes.signal) EXPECT_TRUE(signal.empty());
}

TEST(AnalysisRecords, RegionListsStartEmptyAndSpreadsheetSettingsHaveTheirDefaults) {
    EXPECT_EQ(std::vector<unsigned char>(816, 0), DefaultBytes<MASKPAR>());
    // Every count 0: a mode list that a region text never reaches holds no region.
    EXPECT_EQ(std::vector<unsigned char>(616, 0), DefaultBytes<MULTITASKBRPAR>());

    std::vector<unsigned char> excel(32, 0);
    Put32(excel, 12, 1);
    Put32(excel, 16, 1);
    Put32(excel, 20, 61);
    Put32(excel, 24, 4);
    EXPECT_EQ(excel, DefaultBytes<EXCELINPUTPAR>());
}
