// One subject's outputs of one batch: put in place together or not at all, an earlier run's set
// left whole when a subject fails, and only the earlier run's numbering removed beside a new set.
// Also the hold a batch takes on a fixed output folder of the data root, also on a data root
// several users share.

#include "core/fixedfolders/FixedFolderHold.h"
#include "core/fixedfolders/FixedFolderLock.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/nifti1_header.h"

#include "../int16_volumes.h"
#include "../temp_folder.h"
#include "child_process.h"
#include "missing_test_data.h"
#include "velmoran_common/staged_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The hold of a run of `study` that writes `output`, cleared for it.
std::unique_ptr<FixedFolderHold> HoldFor(const fs::path& output, const fs::path& study, std::string& refusal) {
    std::unique_ptr<FixedFolderHold> hold = FixedFolderHold::Take({study, {output}}, refusal);
    if (hold && !hold->ClearForStudy({}, refusal)) hold.reset();
    return hold;
}

// A 2x2x1 uint8 one-file image whose four voxels are `value`.
void WriteSmallImage(const fs::path& path, unsigned char value) {
    nifti_1_header header;
    std::memset(&header, 0, sizeof header);
    header.sizeof_hdr = 348;
    header.dim[0] = 3;
    header.dim[1] = 2;
    header.dim[2] = 2;
    header.dim[3] = 1;
    header.datatype = 2;  // uint8
    header.bitpix = 8;
    for (float& d : header.pixdim) d = 1.0f;
    header.vox_offset = 352.0f;
    std::memcpy(header.magic, "n+1\0", 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    const char extender[4] = {0, 0, 0, 0};
    out.write(extender, 4);
    const char voxels[4] = {static_cast<char>(value), static_cast<char>(value), static_cast<char>(value),
                            static_cast<char>(value)};
    out.write(voxels, 4);
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Cov Out's residuals of a series "Dswr_001.nii" ...: "CDswr_" + three digits + ".nii".
const std::vector<OutputNumbering> kResidualNumbering{{"CDswr_", {".nii"}, 3, 0}};

}  // namespace

class SubjectOutputsTest : public ::testing::Test {
protected:
    // The earlier run's files: each holds its own name, so a replaced one shows.
    void Earlier(std::initializer_list<const char*> names) {
        for (const char* name : names) std::ofstream(Out() / name) << name;
    }
    // Writes image `value` into `outputs` under `target`; the write's success.
    bool Write(SubjectOutputs& outputs, const fs::path& target, unsigned char value, std::string& error) {
        const fs::path source = m_sources.Path() / ("v" + std::to_string(value) + ".nii");
        WriteSmallImage(source, value);
        SubjectImage image = ReadSubjectImage(m_io, source, error);
        if (!image) return false;
        m_io.ChangeFilePath(image.get(), target.string(), target.string());
        return outputs.WriteImage(m_io, *image, error);
    }
    const fs::path& Out() const { return m_out.Path(); }

    KVQ_NIFTI_IO m_io;
    TempFolder m_out, m_sources;
};

TEST_F(SubjectOutputsTest, ASubjectThatFailsPartWayLeavesTheEarlierSetWholeAndNoStagedFile) {
    Earlier({"CDswr_001.nii", "CDswr_002.nii", "CDswr_003.nii", "CDswr_004.nii"});
    const std::set<std::string> before = Names(Out());
    std::string error;
    {
        SubjectOutputs outputs(kResidualNumbering);
        for (int t = 1; t <= 2; ++t)
            ASSERT_TRUE(Write(outputs, Out() / ("CDswr_00" + std::to_string(t) + ".nii"), 10, error)) << error;
        // The third output cannot be written (its folder is gone): the subject ends here.
        EXPECT_FALSE(Write(outputs, Out() / "gone" / "CDswr_003.nii", 10, error));
        EXPECT_NE(std::string::npos, error.find((Out() / "gone" / "CDswr_003.nii").string())) << error;
        EXPECT_NE(std::string::npos, error.find("No such file or directory")) << error;
    }
    EXPECT_EQ(before, Names(Out()));
    for (const char* name : {"CDswr_001.nii", "CDswr_002.nii", "CDswr_003.nii", "CDswr_004.nii"})
        EXPECT_EQ(name, Contents(Out() / name)) << name;
}

TEST_F(SubjectOutputsTest, ACommittedSetReplacesTheEarlierRunsNumberingAndNothingElse) {
    Earlier({"CDswr_002.nii", "CDswr_003.nii", "CDswr_004.nii",  // the earlier run's longer series
             "CDswr_003.nii.gz", "Dswr_004.nii", "cdswr_004.nii", "CDswr_mean.nii", "notes.txt",
             "CDswr_009.nii"});  // read by this subject as an input
    SubjectOutputs outputs(kResidualNumbering);
    outputs.KeepFiles({Out() / "CDswr_009.nii"});
    std::string error;
    for (int t = 1; t <= 2; ++t)
        ASSERT_TRUE(Write(outputs, Out() / ("CDswr_00" + std::to_string(t) + ".nii"), static_cast<unsigned char>(t), error))
            << error;
    // Nothing is in place before the commit.
    EXPECT_FALSE(fs::exists(Out() / "CDswr_001.nii"));
    EXPECT_EQ("CDswr_002.nii", Contents(Out() / "CDswr_002.nii"));
    ASSERT_TRUE(outputs.Commit(error)) << error;
    EXPECT_EQ(2, outputs.Count());
    EXPECT_EQ((std::set<std::string>{"CDswr_001.nii", "CDswr_002.nii", "CDswr_003.nii.gz", "Dswr_004.nii",
                                     "cdswr_004.nii", "CDswr_mean.nii", "notes.txt", "CDswr_009.nii"}),
              Names(Out()));
    SubjectImage second = ReadSubjectImage(m_io, Out() / "CDswr_002.nii", error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(2, static_cast<const unsigned char*>(second->data)[3]);
}

// Each batch's numbering names what the batch writes and nothing else: 3D to 4D "W4D0" + a place
// from 1, NewData "Wr" + three digits at least, Detrend "D" + a name of the series it read, its
// numbers under any padding (the series numbered again: "Dswr_1" of an earlier run of "swr_1" beside
// a run of "swr_001") and in either format (the series made again as ".nii" after ".hdr"/".img").
TEST(OutputNumbering, NamesOnlyWhatItsBatchWrites) {
    const OutputNumbering fourD{"W4D0", {".nii"}, 1, 1};
    const OutputNumbering newData{"Wr", {".nii"}, 3, 1};
    const auto detrendOf = [](std::vector<fs::path> volumes) { return PrefixedNumberings("D", volumes); };
    const std::vector<OutputNumbering> padded = detrendOf({"swr_005.nii", "swr_016.nii"});
    const std::vector<OutputNumbering> unpadded = detrendOf({"vol_10.nii", "vol_16.nii"});
    const std::vector<OutputNumbering> pairs = detrendOf({"a_1.hdr", "a_2.hdr", "mean.nii"});
    const auto any = [](const std::vector<OutputNumbering>& numberings, const std::string& name) {
        return std::any_of(numberings.begin(), numberings.end(),
                           [&](const OutputNumbering& numbering) { return numbering.Names(name); });
    };
    const struct {
        const char* name;
        bool fourD, newData, padded, unpadded, pairs;
    } cases[] = {
        {"W4D01.nii", true, false, false, false, false},
        {"W4D09.nii", true, false, false, false, false},
        {"W4D012.nii", true, false, false, false, false},
        {"W4D1.nii", false, false, false, false, false},
        {"W4D9.nii", false, false, false, false, false},
        {"W4D99.nii", false, false, false, false, false},
        {"W4D002.nii", false, false, false, false, false},
        {"W4D001.nii", false, false, false, false, false},
        {"W4D00.nii", false, false, false, false, false},
        {"W4D02.nii.gz", false, false, false, false, false},
        {"W4D02.hdr", false, false, false, false, false},
        {"w4d02.nii", false, false, false, false, false},
        {"W4D02_001.nii", false, false, false, false, false},
        {"Wr001.nii", false, true, false, false, false},
        {"Wr007.nii", false, true, false, false, false},
        {"Wr1000.nii", false, true, false, false, false},
        {"Wr1.nii", false, false, false, false, false},
        {"Wr07.nii", false, false, false, false, false},
        {"Wr0007.nii", false, false, false, false, false},
        {"Wr000.nii", false, false, false, false, false},
        {"Dswr_001.nii", false, false, true, false, false},
        {"Dswr_020.nii", false, false, true, false, false},
        {"Dswr_1000.nii", false, false, true, false, false},
        {"Dswr_0001.nii", false, false, true, false, false},
        {"Dswr_1.nii", false, false, true, false, false},
        {"Dswr_001.hdr", false, false, true, false, false},
        {"swr_001.nii", false, false, false, false, false},
        {"DDswr_001.nii", false, false, false, false, false},
        {"Dvol_1.nii", false, false, false, true, false},
        {"Dvol_01.nii", false, false, false, true, false},
        {"Dvol_99.nii", false, false, false, true, false},
        {"Dvol_001.nii", false, false, false, true, false},
        {"Dvol_0016.nii", false, false, false, true, false},
        {"Dvol_.nii", false, false, false, false, false},
        {"Dvol_1a.nii", false, false, false, false, false},
        {"Da_3.hdr", false, false, false, false, true},
        {"Da_3.img", false, false, false, false, true},
        {"Da_3.nii", false, false, false, false, true},
        {"Da_03.img", false, false, false, false, true},
        {"Dmean.nii", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fourD, fourD.Names(c.name)) << c.name;
        EXPECT_EQ(c.newData, newData.Names(c.name)) << c.name;
        EXPECT_EQ(c.padded, any(padded, c.name)) << c.name;
        EXPECT_EQ(c.unpadded, any(unpadded, c.name)) << c.name;
        EXPECT_EQ(c.pairs, any(pairs, c.name)) << c.name;
    }
    // Cov Out's residuals of a detrended series once its first volumes were taken out.
    const std::vector<OutputNumbering> residuals = PrefixedNumberings("C", {"Dswr_005.nii", "Dswr_016.nii"});
    for (const char* name : {"CDswr_001.nii", "CDswr_004.nii", "CDswr_017.nii", "CDswr_0001.nii", "CDswr_1.nii",
                             "CDswr_001.hdr"})
        EXPECT_TRUE(any(residuals, name)) << name;
    for (const char* name : {"Cswr_001.nii", "CCDswr_001.nii", "Dswr_001.nii", "CDswr_.nii", "CDswr_001.nii.gz"})
        EXPECT_FALSE(any(residuals, name)) << name;
    // A pair listed by its image: its residuals are pairs, both files named.
    const std::vector<OutputNumbering> pairResiduals = PrefixedNumberings("C", {"DrrW_005.img", "DrrW_006.img"});
    for (const char* name : {"CDrrW_001.hdr", "CDrrW_001.img", "CDrrW_7.img", "CDrrW_001.nii"})
        EXPECT_TRUE(any(pairResiduals, name)) << name;
    // SPM's names count the volumes twice (acquisition and image): both under any padding, the rest of
    // the name (patient, series, echo) as it is.
    const std::vector<OutputNumbering> spm = detrendOf({"swrfMQ0123-0005-00001-000001-01.nii",
                                                        "swrfMQ0123-0005-00002-000002-01.nii"});
    for (const char* name : {"DswrfMQ0123-0005-00001-000001-01.nii", "DswrfMQ0123-0005-00230-000230-01.hdr",
                             "DswrfMQ0123-0005-7-7-01.nii", "DswrfMQ0123-0005-00012-000012-01.img"})
        EXPECT_TRUE(any(spm, name)) << name;
    for (const char* name : {"DswrfMQ0123-0005-00001-000001-02.nii", "DswrfMQ0123-0006-00001-000001-01.nii",
                             "DswrfMQ0123-0005-00001-000001.nii", "DswrfMQ0123-0005-00001-01.nii",
                             "DswrfMQ0123-0005-00001-000001-01_copy.nii", "swrfMQ0123-0005-00001-000001-01.nii"})
        EXPECT_FALSE(any(spm, name)) << name;
}

// Of the files the numbering names, only a regular file the step neither wrote nor read goes,
// judged by what the file is: a link, a folder, a named pipe, a hard link to a volume read and a
// volume read through another spelling of its path stay, and so does a file whose mode lets no one
// write it, even for a superuser who could; the closing note names what went, and the read-only
// file, which stays beside the new series: the run is not done.
TEST_F(SubjectOutputsTest, OnlyARegularFileTheStepNeitherWroteNorReadGoes) {
    Earlier({"W4D02.nii", "W4D03.nii", "W4D1.nii", "W4D002.nii", "notes.txt"});
    const fs::path mine = m_sources.Path() / "mine.nii";
    std::ofstream(mine) << "the person's";
    fs::create_symlink(mine, Out() / "W4D04.nii");
    fs::create_directory(Out() / "W4D05.nii");
    ASSERT_EQ(0, ::mkfifo((Out() / "W4D06.nii").c_str(), 0644));
    const fs::path input = m_sources.Path() / "series.nii";
    std::ofstream(input) << "read";
    fs::create_hard_link(input, Out() / "W4D07.nii");
    Earlier({"W4D08.nii", "W4D09.nii"});
    fs::permissions(Out() / "W4D09.nii", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::set<std::string> before = Names(Out());

    SubjectOutputs outputs({OutputNumbering{"W4D0", {".nii"}, 1, 1}});
    outputs.KeepFiles({input, Out() / "." / "W4D08.nii"});
    std::string error;
    ASSERT_TRUE(Write(outputs, Out() / "W4D01.nii", 1, error)) << error;
    ASSERT_TRUE(outputs.Commit(error)) << error;

    std::set<std::string> expected = before;
    expected.insert("W4D01.nii");
    expected.erase("W4D02.nii");
    expected.erase("W4D03.nii");
    EXPECT_EQ(expected, Names(Out()));
    EXPECT_EQ("the person's", Contents(mine));
    EXPECT_EQ((std::vector<fs::path>{Out() / "W4D02.nii", Out() / "W4D03.nii"}), outputs.EarlierRemoval().removed);
    EXPECT_TRUE(outputs.EarlierRemoval().left.empty());
    // The read-only file of the numbering stays, and is told: beside W4D01 it reads as a second series.
    const std::vector<std::pair<fs::path, std::string>> kept{{Out() / "W4D09.nii", "it is read-only"}};
    EXPECT_EQ(kept, outputs.EarlierRemoval().kept);

    // What is known of each is told: a file of the batch's numbering.
    EarlierOutputsNote note;
    note.Add(outputs.EarlierRemoval());
    const std::string stays = ". Remove it yourself: a later batch would read it as one of this run's outputs.";
    EXPECT_EQ("Removed from " + Out().string() +
                  " the files of this batch's numbering that this run did not write again: W4D02.nii and W4D03.nii."
                  "\nLeft " + (Out() / "W4D09.nii").string() +
                  ", a file of this batch's numbering that this run did not write again: it is read-only" + stays,
              note.Text());
    EXPECT_TRUE(note.AnyLeft());
    EarlierOutputsNote busy;
    busy.Add(EarlierOutputsRemoval{{}, {{Out() / "W4D10.nii", "Device or resource busy"}}, {}});
    EXPECT_TRUE(busy.AnyLeft());
    EXPECT_EQ("Could not remove " + (Out() / "W4D10.nii").string() +
                  ", a file of this batch's numbering that this run did not write again: Device or resource busy" +
                  stays,
              busy.Text());
}

// A subject's series written into a fixed folder beside an earlier W4D02: what goes, and how the
// note names it, follows what the folder's record said when the run's hold took it, as the hold
// hands it over. A folder whose record named no earlier run (FunNetwork's first run) loses nothing;
// one whose record named the study loses the series. The W4D02 is the person's, put there after the
// earlier run wrote nothing: where runs make the subject folders as in the person's own, it is named
// a file of the batch's numbering, never what an earlier run wrote.
TEST_F(SubjectOutputsTest, TheRecordsTheHoldReadDecideWhatGoesAndHowItIsNamed) {
    const struct {
        const char* fixed;
        bool personsFolders, recordedBefore, removed;
    } cases[] = {
        {"FunNetwork", true, false, false},
        {"FunNetwork", true, true, true},
        {"DetrendCoved4D", false, true, true},
    };
    const std::string named = " the file of this batch's numbering that this run did not write again: W4D02.nii.";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixed) + (c.recordedBefore ? " run again" : " run first"));
        TempFolder root;
        ::setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        const fs::path study = root.Path() / "study", fixed = root.Path() / c.fixed, subject = fixed / "Sub01";
        fs::create_directories(study / "Sub01");
        const FixedFolderRun run{study, {fixed}, c.personsFolders};
        std::string refusal;
        if (c.recordedBefore) {  // an earlier run of the study, which records it
            auto earlier = FixedFolderHold::Take(run, refusal);
            ASSERT_TRUE(earlier && earlier->ClearForStudy({study / "Sub01"}, refusal)) << refusal;
        }
        fs::create_directories(subject);
        std::ofstream(subject / "W4D02.nii") << "earlier";
        auto hold = FixedFolderHold::Take(run, refusal);
        ASSERT_TRUE(hold && hold->ClearForStudy({study / "Sub01"}, refusal)) << refusal;
        SubjectOutputs outputs({OutputNumbering{"W4D0", {".nii"}, 1, 1}}, hold->EarlierRuns());
        std::string error;
        ASSERT_TRUE(Write(outputs, subject / "W4D01.nii", 1, error)) << error;
        ASSERT_TRUE(outputs.Commit(error)) << error;
        EXPECT_EQ(c.removed, !fs::exists(subject / "W4D02.nii"));
        EarlierOutputsNote note;
        note.Add(outputs.EarlierRemoval());
        EXPECT_EQ(c.removed ? "Removed from " + subject.string() + named : std::string(), note.Text());
        ::unsetenv("VELMORAN_DATA_ROOT");
    }
    // The folders handed over are the rule, whatever holds are taken in the process: none here.
    Earlier({"W4D02.nii"});
    SubjectOutputs outputs({OutputNumbering{"W4D0", {".nii"}, 1, 1}}, EarlierRunFolders{{Out()}});
    std::string error;
    ASSERT_TRUE(Write(outputs, Out() / "W4D01.nii", 1, error)) << error;
    ASSERT_TRUE(outputs.Commit(error)) << error;
    EXPECT_EQ("W4D02.nii", Contents(Out() / "W4D02.nii"));
    EXPECT_TRUE(outputs.EarlierRemoval().removed.empty());
}

// Every output is written once, under its staged name, and renamed once, onto its target.
TEST_F(SubjectOutputsTest, EachFileIsWrittenUnderItsStagedNameAndRenamedOnceOntoItsTarget) {
    static std::vector<std::pair<fs::path, fs::path>> renames;
    renames.clear();
    SetStagedCommitHookForTesting([](const fs::path& staged, const fs::path& target) { renames.emplace_back(staged, target); });
    SubjectOutputs outputs;
    std::string error;
    ASSERT_TRUE(Write(outputs, Out() / "one.nii", 7, error)) << error;
    const fs::path source = m_sources.Path() / "pair.nii";
    WriteSmallImage(source, 8);
    SubjectImage pair = ReadSubjectImage(m_io, source, error);
    ASSERT_TRUE(pair) << error;
    pair->nifti_type = 2;
    m_io.ChangeFilePath(pair.get(), (Out() / "pair.hdr").string(), (Out() / "pair.img").string());
    ASSERT_TRUE(outputs.WriteImage(m_io, *pair, error)) << error;
    const bool committed = outputs.Commit(error);
    SetStagedCommitHookForTesting(nullptr);
    ASSERT_TRUE(committed) << error;
    std::multiset<fs::path> targets;
    for (const auto& [staged, target] : renames) {
        targets.insert(target);
        EXPECT_EQ(Out(), staged.parent_path()) << staged;
        EXPECT_NE(0, StagedFileProcess(staged.filename().string())) << staged;
    }
    EXPECT_EQ((std::multiset<fs::path>{Out() / "one.nii", Out() / "pair.hdr", Out() / "pair.img"}), targets);
    EXPECT_EQ((std::set<std::string>{"one.nii", "pair.hdr", "pair.img"}), Names(Out()));
    SubjectImage read = ReadSubjectImage(m_io, Out() / "pair.hdr", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(8, static_cast<const unsigned char*>(read->data)[3]);
}

// A template copied beside a subject's outputs goes in with them or not at all, and a file already
// there is kept.
TEST_F(SubjectOutputsTest, TemplateCopiesArePutInPlaceWithTheOtherOutputsAndKeepAFileAlreadyThere) {
    const fs::path template1 = m_sources.Path() / "WBA.nii";
    WriteFileBytes(template1, {1, 2, 3});
    std::string error;
    {
        SubjectOutputs outputs;
        ASSERT_TRUE(outputs.CopyUnlessPresent(template1, Out() / "WBA.nii", error)) << error;
        ASSERT_TRUE(Write(outputs, Out() / "W4D01.nii", 5, error)) << error;
        EXPECT_FALSE(fs::exists(Out() / "WBA.nii"));  // nothing is in place before the commit
        ASSERT_TRUE(outputs.Commit(error)) << error;
    }
    EXPECT_EQ(std::string("\x01\x02\x03"), Contents(Out() / "WBA.nii"));
    WriteFileBytes(template1, {9});
    {
        SubjectOutputs outputs;
        ASSERT_TRUE(outputs.CopyUnlessPresent(template1, Out() / "WBA.nii", error)) << error;
        ASSERT_TRUE(outputs.Commit(error)) << error;
    }
    EXPECT_EQ(std::string("\x01\x02\x03"), Contents(Out() / "WBA.nii"));  // kept
    {
        // A missing template ends the subject: the copy staged before it goes too.
        SubjectOutputs outputs;
        ASSERT_TRUE(outputs.CopyUnlessPresent(template1, Out() / "WBA2.nii", error)) << error;
        EXPECT_FALSE(outputs.CopyUnlessPresent(m_sources.Path() / "WAAL.nii", Out() / "WAAL.nii", error));
        EXPECT_EQ((m_sources.Path() / "WAAL.nii").string() + " is missing", error);
    }
    EXPECT_EQ((std::set<std::string>{"WBA.nii", "W4D01.nii"}), Names(Out()));
}

TEST_F(SubjectOutputsTest, ARenameThatFailsPartWayTakesBackWhatWasPutInPlace) {
    Earlier({"CDswr_001.nii", "notes.txt"});
    SubjectOutputs outputs(kResidualNumbering);
    std::string error;
    for (int t = 1; t <= 3; ++t)
        ASSERT_TRUE(Write(outputs, Out() / ("CDswr_00" + std::to_string(t) + ".nii"), 7, error)) << error;
    // Meanwhile a folder took the third output's name: no rename can replace it, not even the
    // superuser's, so the commit fails at the third file, after the first two are in place.
    fs::create_directories(Out() / "CDswr_003.nii" / "inside");
    std::set<std::string> before = Names(Out());
    for (auto it = before.begin(); it != before.end();)
        it = it->find(".staged") != std::string::npos ? before.erase(it) : std::next(it);
    EXPECT_FALSE(outputs.Commit(error));
    EXPECT_NE(std::string::npos, error.find((Out() / "CDswr_003.nii").string())) << error;
    EXPECT_EQ(before, Names(Out()));  // the new second output is taken back, no staged file is left
    EXPECT_EQ("CDswr_001.nii", Contents(Out() / "CDswr_001.nii"));
    EXPECT_TRUE(fs::is_directory(Out() / "CDswr_003.nii" / "inside"));
}

// A subject that fails (a full disk part-way, or before its first file) leaves no empty folder it
// made itself, so that no reader takes it for a subject; a folder there before stays as it was. Each
// case runs in a child whose files may not pass 8 KiB: the big volume stands for a full disk.
TEST_F(SubjectOutputsTest, AFailedSubjectLeavesNoEmptyFolderOfItsOwnAndAnEarlierFolderAsItWas) {
    const fs::path small = m_sources.Path() / "small.nii", big = m_sources.Path() / "big.nii";
    WriteSmallImage(small, 7);
    WriteInt16Volume(big, 2048, 7);  // 16 KiB of voxels
    const struct {
        const char* what;
        bool folderBefore;
        bool earlierOutput;                  // the folder holds an earlier run's W4D01.nii
        std::vector<fs::path> volumes;       // written in turn; the subject fails at the big one
        bool completes;
        bool folderAfter;
    } cases[] = {
        {"a full disk at the second volume, in a folder it made", false, false, {small, big}, false, false},
        {"an unreadable volume before any file, in a folder it made", false, false, {}, false, false},
        {"a full disk, in an empty folder there before", true, false, {small, big}, false, true},
        {"a full disk, beside an earlier run's output", true, true, {small, big}, false, true},
        {"complete, in a folder it made", false, false, {small}, true, true},
    };
    const fs::path folder = Out() / "Sub01";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        if (c.folderBefore) fs::create_directories(folder);
        if (c.earlierOutput) std::ofstream(folder / "W4D01.nii") << "earlier";
        const std::optional<std::string> failure = TextFromChildProcess(false, [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{8 << 10, 8 << 10};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            SubjectOutputs outputs;
            std::string error;
            if (!outputs.MakeFolder(folder, error)) return "no folder: " + error;
            if (c.volumes.empty()) return std::string("a volume could not be read");
            for (const fs::path& volume : c.volumes) {
                SubjectImage image = ReadSubjectImage(m_io, volume, error);
                if (!image) return "the source: " + error;
                m_io.ChangeFilePath(image.get(), (folder / "W4D01.nii").string(), (folder / "W4D01.nii").string());
                if (!outputs.WriteImage(m_io, *image, error)) return error;
            }
            return outputs.Commit(error) ? std::string() : error;
        });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(c.completes, failure->empty()) << *failure;
        if (c.volumes.size() > 1) {
            EXPECT_NE(std::string::npos, failure->find("File too large")) << *failure;
        }
        EXPECT_EQ(c.folderAfter, fs::exists(folder));
        EXPECT_TRUE(fs::is_directory(Out()));  // only the subject's own folder may go
        if (c.earlierOutput) {
            EXPECT_EQ((std::set<std::string>{"W4D01.nii"}), Names(folder));
            EXPECT_EQ("earlier", Contents(folder / "W4D01.nii"));
        } else if (c.folderAfter) {
            EXPECT_EQ(c.completes ? std::set<std::string>{"W4D01.nii"} : std::set<std::string>{}, Names(folder));
        }
    }
}

TEST(FixedFolderHold, ASecondRunIsRefusedTheFolderWithTheFirstRunsStudyAndAKilledRunHoldsNothing) {
    TempFolder root;
    const fs::path output = root.Path() / "DetrendCoved";
    std::string refusal;
    {
        auto first = HoldFor(output, "/studies/A", refusal);
        ASSERT_TRUE(first) << refusal;
        EXPECT_EQ(root.Path() / ".DetrendCoved.lock", FixedFolderLock::LockFileOf(output));
        EXPECT_FALSE(HoldFor(output, "/studies/B", refusal));
        EXPECT_EQ(output.string() + " is being written by another run on /studies/A; nothing was written. Start this "
                                    "run again when that one has ended.",
                  refusal);
        // Another fixed folder is free.
        EXPECT_TRUE(HoldFor(root.Path() / "DetrendCoved4D", "/studies/B", refusal)) << refusal;
    }
    // A run that ends without letting go (killed) leaves no hold: the lock goes with its process.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string ignored;
        auto held = HoldFor(output, "/studies/C", ignored).release();
        ::_exit(held != nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(HoldFor(output, "/studies/B", refusal)) << refusal;
}

namespace {

constexpr uid_t kNobody = 65534;

// What a run of the user "nobody" found when it took `output` (run in a child process that keeps its
// hold until `WhileHeld` has run in this one): the hold, or the refusal.
struct OtherUsersRun {
    bool held = false;
    std::string refusal;
};
OtherUsersRun TakeAsNobody(const fs::path& output, const std::function<void()>& whileHeld) {
    int report[2], release[2];
    if (::pipe(report) != 0 || ::pipe(release) != 0) return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(release[1]);
        ::umask(022);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        std::string refusal;
        auto lock = HoldFor(output, "/studies/B", refusal);
        const std::string message = (lock ? "1" : "0") + refusal;
        if (::write(report[1], message.data(), message.size()) != static_cast<ssize_t>(message.size())) ::_exit(3);
        ::close(report[1]);
        char ignored;
        while (::read(release[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(got));
    ::close(report[0]);
    if (message.size() >= 1 && message[0] == '1') whileHeld();
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty()) return {false, "the child failed"};
    return {message[0] == '1', message.substr(1)};
}

}  // namespace

// On a data root several users share, a user who may write the output folder may run the batch,
// whoever made the lock file and under whatever umask, where it may write the lock file or put one of
// its own in its place; the hold still keeps out every other run. Where it may do neither (another
// user's lock file of mode 644 in a folder only its owner may write, or one with the sticky bit, as a
// lab's shared data root), its study could not be recorded: it is refused before it holds anything,
// naming the lock file and what to do, and the lock file stays as it was.
TEST(FixedFolderHold, AnotherUserWhoMayWriteTheFolderHoldsItWhoeverMadeTheLockFile) {
    if (::geteuid() != 0) SKIP_FOR_MISSING_SETUP("another user's run needs the superuser to become that user");
    const struct {
        const char* what;
        bool madeByARun;     // by an earlier run of the first user (else a lock file of mode 644 is there)
        mode_t rootMode;     // of the folder the lock file lies in
        mode_t outputMode;   // of the fixed folder
        bool held;           // else refused: the second user could not record its study
        bool namesTheStudy;  // a run refused meanwhile is told the second user's study
    } cases[] = {
        {"made by the first user's run", true, 0755, 0777, true, true},
        {"of mode 644, in a data root all may write", false, 0777, 0777, true, true},
        {"of mode 644, in a data root only its owner may write", false, 0755, 0777, false, false},
        {"of mode 644, in a data root all may write that has the sticky bit", false, 01777, 0777, false, false},
        {"of mode 644 beside a folder only its owner may write, in a data root all may write that has the sticky bit",
         false, 01777, 0755, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        const fs::path output = root.Path() / "DetrendCoved";
        const fs::path lockFile = FixedFolderLock::LockFileOf(output);
        fs::create_directory(output);
        ::chmod(output.c_str(), c.outputMode);
        ::chmod(root.Path().c_str(), c.rootMode);
        const mode_t umask = ::umask(022);
        if (c.madeByARun) {
            std::string refusal;
            ASSERT_TRUE(HoldFor(output, "/studies/A", refusal)) << refusal;
        } else {
            std::ofstream(lockFile) << "/studies/A\n";
        }
        ::umask(umask);

        std::string meanwhile;
        const OtherUsersRun run = TakeAsNobody(output, [&] {
            EXPECT_FALSE(HoldFor(output, "/studies/C", meanwhile));
        });
        EXPECT_EQ(c.held, run.held) << run.refusal;
        if (c.held) {
            const std::string refused = output.string() + " is being written by another run";
            EXPECT_EQ(refused, meanwhile.substr(0, refused.size())) << meanwhile;
            if (c.namesTheStudy) {
                EXPECT_NE(std::string::npos, meanwhile.find(" on /studies/B;")) << meanwhile;
            }
        } else {
            // The request names the fixed folder too where the second user may not write it either.
            const std::string ask = c.outputMode == 0777
                                        ? "Ask root to let you write it (chmod a+w " + lockFile.string()
                                        : "You may not write " + output.string() +
                                              " either: ask root to let you write both (chmod a+w " +
                                              lockFile.string() + " " + output.string();
            EXPECT_EQ(output.string() + " cannot record the study this run writes: its lock file " + lockFile.string() +
                          " belongs to root, who alone may write it, and " + root.Path().string() +
                          " does not let you put one of your own in its place; nothing was written. " + ask +
                          "), then start this run again.",
                      run.refusal);
            struct stat status {};
            ASSERT_EQ(0, ::stat(lockFile.c_str(), &status));
            EXPECT_EQ(0u, status.st_uid);
            EXPECT_EQ(0644u, status.st_mode & 07777);
            std::ifstream in(lockFile);
            EXPECT_EQ("/studies/A\n", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        std::string refusal;
        EXPECT_TRUE(HoldFor(output, "/studies/D", refusal)) << refusal;  // free again
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(root.Path())) left.insert(entry.path().filename().string());
        EXPECT_EQ((std::set<std::string>{".DetrendCoved.lock", "DetrendCoved"}), left);
    }
}
