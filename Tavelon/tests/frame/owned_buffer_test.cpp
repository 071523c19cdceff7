// Result buffers of the implementation object: a buffer large enough to be made on all cores holds
// the same value-initialised elements as a small one, and grows when a later call needs more room.
#include "frame/owned_buffer.h"
#include "velmoran_common/records.h"

#include <gtest/gtest.h>

namespace {

// Every record as its constructor leaves it: zero sums and coefficients, both loop indexes 10.
bool IsDefaultRecord(const REGRESSPAR& r) {
    if (r.nCol != 10 || r.nRow != 10) return false;
    for (int i = 0; i < 10; ++i) {
        if (r.dbCoef[i] != 0.0) return false;
        for (int j = 0; j < 10; ++j)
            if (r.dbMatrix[i][j] != 0.0) return false;
    }
    return true;
}

TEST(OwnedBuffer, LargeRecordArrayIsDefaultConstructedThroughout) {
    // 40,000 records of 888 bytes: above the size made on all cores.
    const size_t count = 40000;
    ASSERT_GE(count * sizeof(REGRESSPAR), LargeAllocationBytes);
    OwnedBuffer<REGRESSPAR> buffer;
    REGRESSPAR* records = buffer.Renew(count);
    ASSERT_NE(records, nullptr);
    size_t bad = 0;
    for (size_t i = 0; i < count; ++i) bad += IsDefaultRecord(records[i]) ? 0 : 1;
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(buffer.capacity(), count);
}

TEST(OwnedBuffer, LargeNumberBufferIsZeroAndRenewedAfterWrites) {
    const size_t count = (LargeAllocationBytes / sizeof(double)) + 7;
    OwnedBuffer<double> buffer;
    double* values = buffer.Renew(count);
    for (size_t i = 0; i < count; ++i) values[i] = 1.5;
    // A later call that needs more room gets a fresh zero-filled buffer of that size.
    values = buffer.Grow(count + 1000);
    size_t nonZero = 0;
    for (size_t i = 0; i < count + 1000; ++i) nonZero += values[i] != 0.0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(buffer.capacity(), count + 1000);
    // A smaller need keeps the buffer and its contents.
    values[3] = 2.0;
    EXPECT_EQ(buffer.Grow(10), values);
    EXPECT_EQ(values[3], 2.0);
}

TEST(OwnedBuffer, SmallBufferIsZeroFilled) {
    OwnedBuffer<float> buffer;
    float* values = buffer.Renew(100);
    size_t nonZero = 0;
    for (size_t i = 0; i < 100; ++i) nonZero += values[i] != 0.0f ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    buffer.Release();
    EXPECT_FALSE(buffer);
    EXPECT_EQ(buffer.capacity(), 0u);
}

}  // namespace
