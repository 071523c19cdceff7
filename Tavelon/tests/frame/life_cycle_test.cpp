/*
 * Exercises the processing object from construction to release, and the gate that keeps other
 * threads out while one thread works. The first three tests call the release functions and then
 * look at the implementation's pointers and counts, which the public object exposes through
 * Implementation(). The last two hold the gate, by a lease or by a running call, and try to enter
 * from a second thread. Each such thread is joined before its results are read, so the checks see
 * finished values.
 */
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LifeCycle, FreshObjectSettingsAndUninitialize) {
    KVQ_fMRIProcessing processing;
    QZ_fMRIProcessing& q = *processing.Implementation();
    EXPECT_EQ(q.nTimePoints, 230);
    EXPECT_EQ(q.nRegionSlots, 85);
    EXPECT_EQ(q.nMinPixels, 100000);
    EXPECT_EQ(processing.Uninitialize(), 1);
    // A second release finds nothing left to free and must still report success.
    EXPECT_EQ(processing.Uninitialize(), 1);
    EXPECT_EQ(q.p4DImage, nullptr);
    EXPECT_EQ(processing.fMRIProcessingInitialize(120), 1);
    EXPECT_EQ(q.nTimePoints, 120);
    EXPECT_EQ(sizeof(KVQ_fMRIProcessing), sizeof(void*));
}

TEST(LifeCycle, UninitializeAfterAssemblyReleasesTheSeries) {
    KVQ_fMRIProcessing processing;
    ImagePtr volume = MakeImage(4, 4, 2, 1, DT_INT16_CODE);
    ASSERT_NE(processing.Obtain4DNiftiImageNew(volume.get(), 0, 3), nullptr);
    EXPECT_EQ(processing.Uninitialize(), 1);
    EXPECT_EQ(processing.Implementation()->p4DImage, nullptr);
    EXPECT_EQ(processing.Uninitialize(), 1);
}

TEST(LifeCycle, AalTableIsReleasedByItsStoredCount) {
    // A table of 3 elements released for a region count of 116: only what was made is released
    // (the sanitizer run catches a walk past the table).
    QZ_fMRIProcessing q;
    q.pAALMask = new BAMASKPAR[3];
    q.nAALMaskElements = 3;
    // Each element owns its own voxel array, so the release has to free the inner arrays before
    // the table itself.
    for (int i = 0; i < 3; ++i) q.pAALMask[i].pstVoxels = new BACOORdPAR[4];
    q.FreeAALInfo(116);
    EXPECT_EQ(q.pAALMask, nullptr);
    EXPECT_EQ(q.nAALMaskElements, 0);
    // Tables left at destruction are released as well.
    q.pBAMask = new BAMASKPAR[2];
    q.nBAMaskElements = 2;
    // Element 0 stays as constructed, so the destructor meets one element with voxels and one
    // without.
    q.pBAMask[1].pstVoxels = new BACOORdPAR[1];
}

TEST(JobGate, CallsFromAnotherThreadAreRefusedWhileAJobIsHeld) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    {
        TavelonJobLease lease(processing);
        ASSERT_TRUE(lease.Held());
        EXPECT_EQ(processing.FilterInitialize(), 1);  // the holder's own calls go through
        // Both results start at -1, which is neither refusal (0) nor success (1), so a result that
        // was never written fails the checks.
        int otherResult = -1;
        int otherBegin = -1;
        std::thread other([&] {
            otherResult = processing.FilterUninitialize();
            otherBegin = processing.BeginJob();
        });
        other.join();
        EXPECT_EQ(otherResult, 0);
        EXPECT_EQ(otherBegin, 0);
        // One message for each refused call: FilterUninitialize and then BeginJob.
        ASSERT_EQ(sink.messages.size(), 2u);
        EXPECT_EQ(sink.messages[0], "The processing library is busy with another job.");
        EXPECT_TRUE(processing.Implementation()->pFFTRe);  // the job's arrays survived
    }
    // The lease ended with the block above, so the same call from a new thread now succeeds and
    // releases the arrays.
    int afterwards = -1;
    std::thread other([&] { afterwards = processing.FilterUninitialize(); });
    other.join();
    EXPECT_EQ(afterwards, 1);
    EXPECT_FALSE(processing.Implementation()->pFFTRe);
}

TEST(JobGate, CallsFromAnotherThreadAreRefusedWhileACallRuns) {
    JobGate gate;
    ASSERT_TRUE(gate.EnterCall());
    EXPECT_TRUE(gate.EnterCall());  // nested call on the same thread
    bool otherEntered = true;
    std::thread other([&] { otherEntered = gate.EnterCall(); });
    other.join();
    EXPECT_FALSE(otherEntered);
    // Entries nest, so the two EnterCall calls above need two LeaveCall calls before another
    // thread is tried.
    gate.LeaveCall();
    gate.LeaveCall();
    std::thread again([&] {
        otherEntered = gate.EnterCall();
        if (otherEntered) gate.LeaveCall();
    });
    again.join();
    EXPECT_TRUE(otherEntered);
}
