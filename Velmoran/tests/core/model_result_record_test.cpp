// The record beside a model file of what it came from: written with the file and read back whole,
// the series below their study with their digests and those of records written before digests; no
// record vouching for a file it was not written for (none there, another file copied over it, the
// record beside another file), and a copy without times or a touch vouched for by the digest; and
// its writing order, so that neither a process ended between the record and the file's rename, nor
// a rename that fails, leaves a record vouching for a file it does not describe, also on a disk that
// keeps whole seconds (a loop-mounted ext4 image of 128-byte inodes, where the test runs as root).

#include "core/ModelFiles.h"
#include "core/ModelResultRecord.h"
#include "velmoran_common/staged_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../temp_folder.h"
#include "missing_test_data.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRegions = 84;

// Every pair of subject s weighs s.
std::vector<PBCONNPR> Block(int subject) {
    std::vector<PBCONNPR> block(static_cast<size_t>(kRegions) * kRegions);
    for (PBCONNPR& pair : block) pair.fSynchWeight = static_cast<float>(subject);
    return block;
}

ModelOrigin Origin(const std::string& study, std::vector<std::string> subjects) {
    ModelOrigin origin;
    origin.step = "Obtain  Causal Connectivity";
    origin.study = study;
    origin.subjects = std::move(subjects);
    origin.timePoints = 40;
    origin.settings = {{"Mode Choice", "Synchronous"}};
    return origin;
}

// The causal file of `subjects` blocks (block s of subject s + first), with the record of `origin`.
bool WriteWithRecord(const fs::path& file, int subjects, int first, const ModelOrigin& origin, std::string& error) {
    std::vector<std::vector<PBCONNPR>> blocks;
    for (int s = 0; s < subjects; ++s) blocks.push_back(Block(s + first));
    return WriteCausalConnectivityFile(
        file, kRegions, subjects, [&](int s, std::string&) { return blocks[static_cast<size_t>(s)].data(); }, error,
        RecordingCommit(origin));
}

std::string TextOf(const fs::path& file) {
    const std::vector<unsigned char> bytes = ReadFileBytes(file);
    return {bytes.begin(), bytes.end()};
}

bool SameOrigin(const ModelOrigin& a, const ModelOrigin& b) {
    return a.step == b.step && a.study == b.study && a.subjects == b.subjects && a.atlas == b.atlas &&
           a.timePoints == b.timePoints && a.settings == b.settings && a.series == b.series;
}

int g_killAtCommit = 0;

// Writes the file with its record in a child process killed just before its `commit`-th rename
// (the record's is the first, the file's the second); true when it was killed there.
bool WriteKilledAtCommit(const fs::path& file, const ModelOrigin& origin, int commit) {
    const pid_t child = ::fork();
    if (child == 0) {
        g_killAtCommit = commit;
        SetStagedCommitHookForTesting([](const fs::path&, const fs::path&) {
            if (--g_killAtCommit == 0) std::raise(SIGKILL);
        });
        std::string error;
        WriteWithRecord(file, 3, 7, origin, error);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST(ModelResultRecord, TheRecordBesideTheFileSaysWhatItCameFromAndTheFileKeepsItsLayout) {
    TempFolder folder;
    const fs::path file = folder.Path() / "CausalConnectivity" / "BAMatrixSynchCConn.dat";
    // Any byte of a study's name is kept, a line break and a backslash among them.
    const ModelOrigin origin = Origin("/studies/a\\b\nc", {"Sub1", "Sub 2", "Sub3"});
    std::string error;
    ASSERT_TRUE(WriteWithRecord(file, 3, 1, origin, error)) << error;

    std::vector<unsigned char> expected;
    for (int s = 1; s <= 3; ++s) {
        const std::vector<PBCONNPR> block = Block(s);
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        expected.insert(expected.end(), bytes, bytes + CausalBlockBytes(kRegions));
    }
    EXPECT_TRUE(expected == ReadFileBytes(file)) << "the file is the blocks alone";

    const std::optional<ModelOrigin> read = ReadModelOrigin(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(SameOrigin(origin, *read));

    const fs::path record = folder.Path() / "CausalConnectivity" / "BAMatrixSynchCConn.dat.from";
    EXPECT_EQ(record, ModelRecordPath(file));
    const std::string text = TextOf(record);
    const std::string head = "Velmoran model result\nfile: BAMatrixSynchCConn.dat\nbytes: 592704\nwritten: ";
    EXPECT_EQ(head, text.substr(0, head.size()));
    // The digest of the file's bytes follows its time.
    const size_t digestLine = text.find('\n', head.size());
    ASSERT_EQ(digestLine, text.find("\ndigest: "));
    std::string digest;
    ASSERT_TRUE(DigestOfFile(file, digest));
    EXPECT_EQ(digest + "\n", text.substr(digestLine + 9, 33));
    const std::string tail = "\nstep: Obtain  Causal Connectivity\nstudy: /studies/a\\\\b\\nc\natlas: BA\n"
                             "Time Points: 40\nMode Choice: Synchronous\n"
                             "subject: Sub1\nsubject: Sub 2\nsubject: Sub3\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;

    // The next run replaces both.
    const ModelOrigin next = Origin("/studies/b", {"P1", "P2"});
    ASSERT_TRUE(WriteWithRecord(file, 2, 5, next, error)) << error;
    ASSERT_TRUE(ReadModelOrigin(file).has_value());
    EXPECT_TRUE(SameOrigin(next, *ReadModelOrigin(file)));
}

// Each subject's series as the step read it: a line each after the subjects, its path below the study
// last (a name may hold spaces) after its digest; a line written before digests holds the absolute
// path in its place, told apart by its '/'. A record written before it named the series knows the
// study, not the series; one whose series lines do not pair with its subjects, or cannot be read,
// vouches for nothing.
TEST(ModelResultRecord, TheSeriesReadAreKeptALineASubjectBelowTheStudyWithTheirDigests) {
    TempFolder folder;
    const fs::path file = folder.Path() / "BAMatrixSynchCConn.dat";
    const fs::path series = folder.Path() / "Sub 1" / "W4D.nii";
    fs::create_directories(series.parent_path());
    { std::ofstream(series) << "volumes"; }
    const std::optional<StampedFile> now = StampWithDigestOf(series, "Sub 1/W4D.nii");
    ASSERT_TRUE(now.has_value());
    ASSERT_TRUE(IsDigestText(now->digest));

    ModelOrigin origin = Origin("/studies/a", {"Sub 1", "Sub2"});
    // Sub2's series as a record written before digests named it.
    origin.series = {*now, StampedFile{"/studies/a/Sub2/W4D.nii", 1280352, "1797538801.000000001", ""}};
    std::string error;
    ASSERT_TRUE(WriteWithRecord(file, 2, 1, origin, error)) << error;
    ASSERT_TRUE(ReadModelOrigin(file).has_value());
    EXPECT_TRUE(SameOrigin(origin, *ReadModelOrigin(file)));
    const std::string text = TextOf(ModelRecordPath(file));
    const std::string tail = "subject: Sub 1\nsubject: Sub2\nseries: 7 " + now->written + " " + now->digest +
                             " Sub 1/W4D.nii\nseries: 1280352 1797538801.000000001 /studies/a/Sub2/W4D.nii\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));

    const std::string head = text.substr(0, text.find("series: "));
    const std::string d = now->digest;
    const struct {
        const char* name;
        std::string record;
        std::vector<StampedFile> series;  // as read; none when the record is no record of this kind
        bool read;
    } cases[] = {
        {"written before the series were named", head, {}, true},
        {"below the study with digests",
         head + "series: 7 1.5 " + d + " Sub 1/W4D.nii\nseries: 9 2.5 " + d + " Sub2/a b.nii\n",
         {{"Sub 1/W4D.nii", 7, "1.5", d}, {"Sub2/a b.nii", 9, "2.5", d}}, true},
        {"absolute paths, written before digests",
         head + "series: 7 1.5 /s/Sub 1/W4D.nii\nseries: 9 2.5 /s/Sub2/W4D.nii\n",
         {{"/s/Sub 1/W4D.nii", 7, "1.5", ""}, {"/s/Sub2/W4D.nii", 9, "2.5", ""}}, true},
        {"one series for two subjects", head + "series: 7 1.5 /s/W4D.nii\n", {}, false},
        {"no time", head + "series: 7 /s/W4D.nii\nseries: 7 1.5 /s/W4D.nii\n", {}, false},
        {"a length that is no number", head + "series: 7x 1.5 /s/W4D.nii\nseries: 7 1.5 /s/W4D.nii\n", {}, false},
        {"a path below the study without its digest",
         head + "series: 7 1.5 Sub1/W4D.nii\nseries: 7 1.5 " + d + " Sub2/W4D.nii\n", {}, false},
        {"a digest of 31 digits",
         head + "series: 7 1.5 " + d.substr(1) + " Sub1/W4D.nii\nseries: 7 1.5 " + d + " Sub2/W4D.nii\n", {}, false},
        {"a digest in capitals",
         head + "series: 7 1.5 8D6B0B6BA5A4B59C5FEFC8E2E7A1FBB7 Sub1/W4D.nii\nseries: 7 1.5 " + d + " Sub2/W4D.nii\n",
         {}, false},
        {"a digest without a path",
         head + "series: 7 1.5 " + d + "\nseries: 7 1.5 " + d + " Sub2/W4D.nii\n", {}, false},
    };
    for (const auto& c : cases) {
        std::ofstream(ModelRecordPath(file), std::ios::trunc) << c.record;
        const std::optional<ModelOrigin> read = ReadModelOrigin(file);
        ASSERT_EQ(c.read, read.has_value()) << c.name;
        if (!read) continue;
        EXPECT_EQ("/studies/a", read->study) << c.name;
        EXPECT_EQ(c.series, read->series) << c.name;
    }
}

namespace {

// The record beside `file` without the line of the file's digest, as written before digests were kept.
void DropDigestLine(const fs::path& file) {
    std::string text = TextOf(ModelRecordPath(file));
    const size_t line = text.find("\ndigest: ");
    ASSERT_NE(std::string::npos, line);
    text.erase(line, text.find('\n', line + 1) - line);
    WriteFileBytes(ModelRecordPath(file), {text.begin(), text.end()});
}

void Touch(const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1)); }

}  // namespace

// A record vouches for the file of its name and length, by its time, or where only the time differs
// (a copy that kept no times, a touch), by the digest of its bytes; a record written before digests
// by its time alone.
TEST(ModelResultRecord, ARecordVouchesForTheFileItWasWrittenForAlone) {
    // Each changes the file or its record, and gives the file then read.
    const struct {
        const char* name;
        fs::path (*change)(const fs::path& file);
        bool vouched;
    } cases[] = {
        {"nothing changed", [](const fs::path& file) { return file; }, true},
        {"no record", [](const fs::path& file) {
             fs::remove(ModelRecordPath(file));
             return file;
         }, false},
        {"another file of its length copied over it", [](const fs::path& file) {
             const std::vector<unsigned char> other(ReadFileBytes(file).size(), 9);
             fs::remove(file);
             WriteFileBytes(file, other);
             return file;
         }, false},
        {"the file changed in place", [](const fs::path& file) {
             std::vector<unsigned char> bytes = ReadFileBytes(file);
             bytes.resize(bytes.size() / 2);
             WriteFileBytes(file, bytes);
             return file;
         }, false},
        {"its time of modification changed", [](const fs::path& file) {
             Touch(file);
             return file;
         }, true},
        {"copied with its record into another folder, without times (cp -r)", [](const fs::path& file) {
             const fs::path other = file.parent_path() / "copy" / file.filename();
             fs::create_directory(other.parent_path());
             fs::copy_file(file, other);
             fs::copy_file(ModelRecordPath(file), ModelRecordPath(other));
             Touch(other);  // whatever tick the copy fell in
             return other;
         }, true},
        {"a record written before digests, the file untouched", [](const fs::path& file) {
             DropDigestLine(file);
             return file;
         }, true},
        {"a record written before digests, the file touched", [](const fs::path& file) {
             DropDigestLine(file);
             Touch(file);
             return file;
         }, false},
        {"a digest that is no digest", [](const fs::path& file) {
             std::string text = TextOf(ModelRecordPath(file));
             text.replace(text.find("\ndigest: ") + 9, 1, "g");
             WriteFileBytes(ModelRecordPath(file), {text.begin(), text.end()});
             return file;
         }, false},
        {"the file and its record copied under another name", [](const fs::path& file) {
             const fs::path other = file.parent_path() / "BAMatrixAsynchCConn.dat";
             fs::copy_file(file, other);
             fs::last_write_time(other, fs::last_write_time(file));
             fs::copy_file(ModelRecordPath(file), ModelRecordPath(other));
             return other;
         }, false},
        {"a record of another kind", [](const fs::path& file) {
             WriteFileBytes(ModelRecordPath(file), {'x', '\n'});
             return file;
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.Path() / "BAMatrixSynchCConn.dat";
        const ModelOrigin origin = Origin("/studies/a", {"Sub1", "Sub2"});
        std::string error;
        ASSERT_TRUE(WriteWithRecord(file, 2, 1, origin, error)) << error;
        ASSERT_TRUE(ReadModelOrigin(file).has_value());
        const std::optional<ModelOrigin> read = ReadModelOrigin(c.change(file));
        ASSERT_EQ(c.vouched, read.has_value());
        if (read) {
            EXPECT_TRUE(SameOrigin(origin, *read));
        }
    }
}

TEST(ModelResultRecord, AWriterKilledBetweenTheRecordAndTheFileLeavesNoRecordVouchingForTheEarlierFile) {
    const ModelOrigin earlier = Origin("/studies/a", {"Sub1", "Sub2", "Sub3"});
    const ModelOrigin next = Origin("/studies/b", {"Sub1", "Sub2", "Sub3"});  // a file of the same length
    for (const int commit : {1, 2}) {
        SCOPED_TRACE(commit == 1 ? "killed before the record's rename" : "killed before the file's rename");
        TempFolder folder;
        const fs::path file = folder.Path() / "BAMatrixSynchCConn.dat";
        std::string error;
        ASSERT_TRUE(WriteWithRecord(file, 3, 1, earlier, error)) << error;
        const std::vector<unsigned char> earlierBytes = ReadFileBytes(file);
        ASSERT_TRUE(WriteKilledAtCommit(file, next, commit));
        EXPECT_TRUE(earlierBytes == ReadFileBytes(file)) << "the earlier file stands";
        const std::optional<ModelOrigin> read = ReadModelOrigin(file);
        if (commit == 1) {
            ASSERT_TRUE(read.has_value()) << "its own record stands";
            EXPECT_TRUE(SameOrigin(earlier, *read));
        } else {
            EXPECT_TRUE(fs::exists(ModelRecordPath(file)));
            EXPECT_FALSE(read.has_value()) << "the record of the file never put in place vouches for nothing";
        }
    }
}

// A writer stopped once the record of the next file is written, before the file is put in place
// (VELMORAN_TEST_EXIT_AT): the record names a file that is not there, so it vouches for the earlier
// file in no way, not even where the next file was as long and of the same time, nor once the earlier
// file's time changes.
TEST(ModelResultRecord, AWriterEndedOnceTheRecordIsWrittenLeavesTheEarlierFileVouchedForByNoRecord) {
    const ModelOrigin earlier = Origin("/studies/a", {"Sub1", "Sub2", "Sub3"});
    const ModelOrigin next = Origin("/studies/b", {"Sub1", "Sub2", "Sub3"});  // a file of the same length
    for (const bool sameTick : {false, true}) {
        SCOPED_TRACE(sameTick ? "the next file of the earlier one's time" : "the next file written later");
        TempFolder folder;
        const fs::path file = folder.Path() / "BAMatrixSynchCConn.dat";
        std::string error;
        ASSERT_TRUE(WriteWithRecord(file, 3, 1, earlier, error)) << error;
        const std::vector<unsigned char> earlierBytes = ReadFileBytes(file);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("VELMORAN_TEST_EXIT_AT", "record written", 1);
            const std::vector<PBCONNPR> block = Block(9);
            const ModelFileCommit commit = [&](StagedFile& staged, std::string& why) {
                if (sameTick) fs::last_write_time(staged.Path(), fs::last_write_time(file));
                return CommitWithRecord(staged, next, why);
            };
            WriteCausalConnectivityFile(
                file, kRegions, 3, [&](int, std::string&) { return block.data(); }, error, commit);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended at the step";
        EXPECT_TRUE(earlierBytes == ReadFileBytes(file)) << "the earlier file stands";
        EXPECT_NE(std::string::npos, TextOf(ModelRecordPath(file)).find("\nstudy: /studies/b\n"));
        EXPECT_FALSE(ReadModelOrigin(file).has_value());
        Touch(file);
        EXPECT_FALSE(ReadModelOrigin(file).has_value()) << "nor by its digest";
    }
}

namespace {

// Puts a folder where the file is just before the file's rename (the second commit), so the rename
// fails.
int g_commits = 0;
void FolderInTheFilesPlace(const fs::path&, const fs::path& target) {
    if (++g_commits != 2) return;
    fs::remove(target);
    fs::create_directory(target);
}

}  // namespace

TEST(ModelResultRecord, ARecordThatCannotBeWrittenLeavesTheFileAndARenameThatFailsPutsTheEarlierRecordBack) {
    TempFolder folder;
    const fs::path file = folder.Path() / "BAMatrixSynchCConn.dat";
    std::string error;
    ASSERT_TRUE(WriteWithRecord(file, 2, 1, Origin("/studies/a", {"Sub1", "Sub2"}), error)) << error;
    const std::vector<unsigned char> earlierBytes = ReadFileBytes(file);
    const std::string earlierRecord = TextOf(ModelRecordPath(file));

    // The record's place taken by a folder: nothing is replaced.
    fs::rename(ModelRecordPath(file), folder.Path() / "kept");
    fs::create_directory(ModelRecordPath(file));
    EXPECT_FALSE(WriteWithRecord(file, 3, 5, Origin("/studies/b", {"Sub1", "Sub2", "Sub3"}), error));
    EXPECT_EQ(0u, error.find("The record \"" + ModelRecordPath(file).string() +
                             "\" of what the file was made from could not be written (")) << error;
    EXPECT_NE(std::string::npos, error.find("), so \"" + file.string() + "\" was left as it was.")) << error;
    EXPECT_TRUE(earlierBytes == ReadFileBytes(file));
    fs::remove(ModelRecordPath(file));
    fs::rename(folder.Path() / "kept", ModelRecordPath(file));

    // The file's rename fails after the record was written: the earlier record is back.
    g_commits = 0;
    SetStagedCommitHookForTesting(FolderInTheFilesPlace);
    EXPECT_FALSE(WriteWithRecord(file, 3, 5, Origin("/studies/b", {"Sub1", "Sub2", "Sub3"}), error));
    SetStagedCommitHookForTesting(nullptr);
    EXPECT_EQ("The file \"" + file.string() + "\" could not be written: Is a directory.", error);
    EXPECT_EQ(earlierRecord, TextOf(ModelRecordPath(file)));
}

namespace {

// Whether the record beside the target vouched for it just before the file's rename.
bool g_vouchedBeforeTheRename = false;
void NoteWhetherTheRecordVouches(const fs::path&, const fs::path& target) {
    if (++g_commits == 2) g_vouchedBeforeTheRename = ReadModelOrigin(target).has_value();
}

}  // namespace

// Two runs within one tick of the system's clock give files of one time of modification: the record
// of the second, written before its rename, must not vouch for the first meanwhile.
TEST(ModelResultRecord, AFileWrittenWithinOneTickOfTheEarlierOneIsToldFromIt) {
    TempFolder folder;
    const fs::path file = folder.Path() / "BAMatrixSynchCConn.dat";
    std::string error;
    ASSERT_TRUE(WriteWithRecord(file, 3, 1, Origin("/studies/a", {"Sub1", "Sub2", "Sub3"}), error)) << error;
    const ModelOrigin next = Origin("/studies/b", {"Sub1", "Sub2", "Sub3"});
    const ModelFileCommit sameTick = [&](StagedFile& staged, std::string& why) {
        fs::last_write_time(file, fs::last_write_time(staged.Path()));
        return CommitWithRecord(staged, next, why);
    };
    const std::vector<PBCONNPR> block = Block(9);
    g_commits = 0;
    g_vouchedBeforeTheRename = true;
    SetStagedCommitHookForTesting(NoteWhetherTheRecordVouches);
    const bool written = WriteCausalConnectivityFile(
        file, kRegions, 3, [&](int, std::string&) { return block.data(); }, error, sameTick);
    SetStagedCommitHookForTesting(nullptr);
    ASSERT_TRUE(written) << error;
    EXPECT_FALSE(g_vouchedBeforeTheRename);
    ASSERT_TRUE(ReadModelOrigin(file).has_value());
    EXPECT_TRUE(SameOrigin(next, *ReadModelOrigin(file)));
}

namespace {

// A file system that keeps whole seconds: ext4 with 128-byte inodes, in an image mounted through a
// loop device (which needs root). Usable() is false where it cannot be made here.
class WholeSecondsDisk {
public:
    WholeSecondsDisk() {
        const fs::path image = m_folder.Path() / "disk.img";
        m_mount = m_folder.Path() / "disk";
        fs::create_directory(m_mount);
        if (::geteuid() != 0) return;
        const std::string quietly = " >/dev/null 2>&1";
        if (std::system(("truncate -s 16M '" + image.string() + "'" + quietly).c_str()) != 0 ||
            std::system(("mkfs.ext4 -q -F -I 128 '" + image.string() + "'" + quietly).c_str()) != 0 ||
            std::system(("mount -o loop '" + image.string() + "' '" + m_mount.string() + "'" + quietly).c_str()) != 0)
            return;
        m_mounted = true;
        const fs::path probe = m_mount / "probe";
        { std::ofstream(probe) << "x"; }
        struct stat status {};
        m_usable = ::stat(probe.c_str(), &status) == 0 && status.st_mtim.tv_nsec == 0;
    }
    ~WholeSecondsDisk() {
        if (m_mounted) std::system(("umount '" + m_mount.string() + "' >/dev/null 2>&1").c_str());
    }
    WholeSecondsDisk(const WholeSecondsDisk&) = delete;
    WholeSecondsDisk& operator=(const WholeSecondsDisk&) = delete;

    bool Usable() const { return m_usable; }
    const fs::path& Folder() const { return m_mount; }

private:
    TempFolder m_folder;
    fs::path m_mount;
    bool m_mounted = false;
    bool m_usable = false;
};

}  // namespace

// On a disk that keeps whole seconds, two runs within one second write files of one time: the
// second is written all the same (its time moved a second past the first's), its record vouches
// for it, and a writer ended once its record is written leaves the earlier file vouched for by none.
TEST(ModelResultRecord, OnADiskOfWholeSecondsARunWithinTheSecondIsWrittenAndToldFromTheEarlierOne) {
    WholeSecondsDisk disk;
    if (!disk.Usable()) SKIP_FOR_MISSING_DATA("no loop-mounted disk of whole seconds here (it needs root)");
    const fs::path file = disk.Folder() / "BAMatrixSynchCConn.dat";
    const ModelOrigin earlier = Origin("/studies/a", {"Sub1", "Sub2", "Sub3"});
    const ModelOrigin next = Origin("/studies/b", {"Sub1", "Sub2", "Sub3"});
    std::string error;
    ASSERT_TRUE(WriteWithRecord(file, 3, 1, earlier, error)) << error;
    // Within the same second, blocks of subjects from `first` on: other bytes of the same length.
    const auto sameSecond = [&](const ModelOrigin& origin, int first) {
        std::vector<std::vector<PBCONNPR>> blocks;
        for (int s = 0; s < 3; ++s) blocks.push_back(Block(s + first));
        const ModelFileCommit commit = [&](StagedFile& staged, std::string& why) {
            fs::last_write_time(staged.Path(), fs::last_write_time(file));
            return CommitWithRecord(staged, origin, why);
        };
        return WriteCausalConnectivityFile(
            file, kRegions, 3, [&](int s, std::string&) { return blocks[static_cast<size_t>(s)].data(); }, error,
            commit);
    };
    ASSERT_TRUE(sameSecond(next, 5)) << error;
    std::optional<ModelOrigin> read = ReadModelOrigin(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(SameOrigin(next, *read));

    const std::vector<unsigned char> nextBytes = ReadFileBytes(file);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("VELMORAN_TEST_EXIT_AT", "record written", 1);
        sameSecond(earlier, 9);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended at the step";
    EXPECT_TRUE(nextBytes == ReadFileBytes(file));
    EXPECT_FALSE(ReadModelOrigin(file).has_value());
}

// A record saved again with Windows line ends or with blank lines vouches as it did; one that is there
// but holds anything else (other bytes, a malformed digest, a series named outside its study) gives no
// origin and says which line cannot be read and why, the file it names never opened; no record at all
// says nothing. A file of the record's length and of a time of whole seconds, written again within that
// second, is told by its digest.
TEST(ModelResultRecord, ARecordThatIsThereButCannotBeReadSaysWhyAndAWholeSecondVouchesForNothing) {
    TempFolder folder;
    const fs::path file = folder.Path() / "CausalConnectivity" / "BAMatrixSynchCConn.dat";
    const ModelOrigin origin = Origin("/studies/a", {"Sub1", "Sub2"});
    std::string error;
    ASSERT_TRUE(WriteWithRecord(file, 2, 1, origin, error)) << error;
    const std::string text = TextOf(ModelRecordPath(file));
    std::string unreadable = "left";
    ASSERT_TRUE(ReadModelOrigin(file, &unreadable).has_value());
    EXPECT_EQ("left", unreadable);

    std::string windows;
    for (const char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string blank = "\n" + text.substr(0, text.find('\n') + 1) + "\n\n" + text.substr(text.find('\n') + 1);
    for (const std::string& saved : {windows, blank}) {
        WriteFileBytes(ModelRecordPath(file), {saved.begin(), saved.end()});
        unreadable.clear();
        const std::optional<ModelOrigin> read = ReadModelOrigin(file, &unreadable);
        ASSERT_TRUE(read.has_value()) << unreadable;
        EXPECT_TRUE(SameOrigin(origin, *read));
    }

    const std::string digestLine = text.substr(text.find("\ndigest: ") + 1, 9 + 32);
    const std::string series = "series: 7 1797538801.000000001 0123456789abcdef0123456789abcdef ";
    const struct {
        const char* what;
        std::string record;
        std::string why;
    } cases[] = {
        {"other bytes", std::string("\x1f\x8b\x08\x00", 4), "line 1 is not its first line, \"Velmoran model result\""},
        {"a malformed digest",
         text.substr(0, text.find(digestLine)) + "digest: 0123456789ABCDEF0123456789ABCDEF" +
             text.substr(text.find(digestLine) + digestLine.size()),
         "line 5 holds a malformed digest"},
        {"a series above the study",
         text + series + "../../elsewhere/W4D.nii\n" + series + "Sub2/W4D.nii\n",
         "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
             " names ../../elsewhere/W4D.nii, which is no series below the study"},
        {"a series by an absolute path after its digest", text + series + "/etc/W4D.nii\n" + series + "Sub2/W4D.nii\n",
         "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
             " names /etc/W4D.nii, which is no series below the study"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(ModelRecordPath(file), {c.record.begin(), c.record.end()});
        unreadable.clear();
        EXPECT_FALSE(ReadModelOrigin(file, &unreadable).has_value());
        EXPECT_EQ(c.why, unreadable);
    }
    fs::remove(ModelRecordPath(file));
    unreadable.clear();
    EXPECT_FALSE(ReadModelOrigin(file, &unreadable).has_value());
    EXPECT_EQ("", unreadable);

    // Written at a whole second, then written again within it, of the same length.
    const timespec wholeSecond[2] = {{0, UTIME_OMIT}, {1797538801, 0}};
    ASSERT_TRUE(WriteWithRecord(file, 2, 1, origin, error)) << error;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), wholeSecond, 0));
    std::string record = TextOf(ModelRecordPath(file));
    const size_t written = record.find("written: ") + 9;
    record.replace(written, record.find('\n', written) - written, "1797538801.000000000");
    WriteFileBytes(ModelRecordPath(file), {record.begin(), record.end()});
    EXPECT_TRUE(ReadModelOrigin(file).has_value()) << "the same bytes, told by the digest";
    std::vector<unsigned char> bytes = ReadFileBytes(file);
    bytes[0] ^= 1;
    WriteFileBytes(file, bytes);
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), wholeSecond, 0));
    EXPECT_FALSE(ReadModelOrigin(file).has_value()) << "other bytes within the same second";
}
