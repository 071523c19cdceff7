// The record Detrend keeps beside its outputs of what they were made from: its text, line by line as
// worked out by hand (a name holding a tab, a line break and a backslash kept whole; a file with the
// digest of its bytes, and one of a record written before digests were kept), read back the same; a
// text of another kind, or a digest that is none, read as no record; a record saved with Windows line
// ends or blank lines read as it is, and one that is there but is none found unreadable, with the line
// and why; a file told apart from the one a record states by its length, its time and, where only the
// time differs or has no part below the second, its digest; and the record kept where a commit's files
// cannot be put back.

#include "core/DetrendRecord.h"
#include "core/FileStamp.h"
#include "core/RecordedCommit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "../temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Sets `file`'s time of last modification to `seconds` (and `nanoseconds`) since the epoch.
void SetModified(const fs::path& file, time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
}

}  // namespace

TEST(DetrendRecord, ItsTextNamesEachFileByLengthTimeDigestAndNameAndReadsBackTheSame) {
    DetrendRecord record;
    record.read = {{"swr_001.hdr", 348, "1718035012.417885931", kDigest},
                   {"swr_001.img", 100, "1718035012.500000000", "ffffffffffffffff0000000000000000"}};
    record.wrote = {{"Dswr\t1\n\\.nii", 452, "1718035099.000000001", kDigest}};
    record.skipped = "swr_002.nii could not be read:\nit is cut short";
    const std::string text = DetrendRecordText(record);
    EXPECT_EQ("Velmoran detrend record\n"
              "read: 348\t1718035012.417885931\t0123456789abcdef0123456789abcdef\tswr_001.hdr\n"
              "read: 100\t1718035012.500000000\tffffffffffffffff0000000000000000\tswr_001.img\n"
              "wrote: 452\t1718035099.000000001\t0123456789abcdef0123456789abcdef\tDswr\\t1\\n\\\\.nii\n"
              "skipped: swr_002.nii could not be read:\\nit is cut short\n",
              text);
    const std::optional<DetrendRecord> back = ParseDetrendRecord(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(record.read, back->read);
    EXPECT_EQ(record.wrote, back->wrote);
    EXPECT_EQ(record.skipped, back->skipped);

    TempFolder folder;
    std::string error;
    ASSERT_TRUE(WriteDetrendRecord(folder.Path(), record, error)) << error;
    EXPECT_EQ(folder.Path() / "velmoran-detrend.from", DetrendRecordPath(folder.Path()));
    const std::vector<unsigned char> written = ReadFileBytes(DetrendRecordPath(folder.Path()));
    EXPECT_EQ(text, std::string(written.begin(), written.end()));
    ASSERT_TRUE(ReadDetrendRecord(folder.Path()).has_value());
    EXPECT_EQ(record.wrote, ReadDetrendRecord(folder.Path())->wrote);
}

// A record written before digests were kept: three fields a line, read with no digest (a name with
// a tab in it stays the name), and written back as it was.
TEST(DetrendRecord, ARecordOfThreeFieldsALineIsReadWithoutDigests) {
    const std::string text = "Velmoran detrend record\n"
                             "read: 348\t1718035012.417885931\tswr_001.nii\n"
                             "wrote: 452\t1718035099.000000001\tDswr\\t1.nii\n";
    const std::optional<DetrendRecord> record = ParseDetrendRecord(text);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((std::vector<RecordedFile>{{"swr_001.nii", 348, "1718035012.417885931", ""}}), record->read);
    EXPECT_EQ((std::vector<RecordedFile>{{"Dswr\t1.nii", 452, "1718035099.000000001", ""}}), record->wrote);
    EXPECT_EQ(text, DetrendRecordText(*record));
}

TEST(DetrendRecord, ATextOfAnotherKindOrADigestThatIsNoneIsNoRecord) {
    const char* const texts[] = {
        "",
        "Velmoran model result\nfile: a.dat\n",
        "Velmoran detrend record\nread: 12 1.5 swr_001.nii\n",          // no tabs
        "Velmoran detrend record\nread: 1x\t1.5\tswr_001.nii\n",        // a length that is no number
        "Velmoran detrend record\nread: 12\t\tswr_001.nii\n",           // no time
        "Velmoran detrend record\nwrote: 12\t1.5\t\n",                  // no name
        "Velmoran detrend record\nmade: 12\t1.5\tswr_001.nii\n",        // a line no record writes
        "Velmoran detrend record\nskipped: \n",                         // a skip without its reason
        "Velmoran detrend record\nread: 99999999999999999999\t1.5\ta\n",  // a length past 64 bits
        // Four fields whose third is no digest: 31 or 33 digits, capitals, a letter past f, none.
        "Velmoran detrend record\nread: 12\t1.5\t0123456789abcdef0123456789abcde\ta\n",
        "Velmoran detrend record\nread: 12\t1.5\t0123456789abcdef0123456789abcdef0\ta\n",
        "Velmoran detrend record\nread: 12\t1.5\t0123456789ABCDEF0123456789ABCDEF\ta\n",
        "Velmoran detrend record\nwrote: 12\t1.5\t0123456789abcdef0123456789abcdeg\ta\n",
        "Velmoran detrend record\nwrote: 12\t1.5\t\ta\n",
        "Velmoran detrend record\nwrote: 12\t1.5\t0123456789abcdef0123456789abcdef\t\n",  // a digest, no name
    };
    for (const char* text : texts) EXPECT_FALSE(ParseDetrendRecord(text).has_value()) << text;
    TempFolder folder;
    EXPECT_FALSE(ReadDetrendRecord(folder.Path()).has_value());
}

// A file is the one recorded while it is of the recorded length and time, or, where only the time
// differs, of the recorded digest (a copy without times, a touch); other bytes of the same length are
// another file, and so is a new time where the record kept no digest.
TEST(DetrendRecord, AFileIsTheOneRecordedByItsLengthAndTimeOrWhereOnlyTheTimeDiffersByItsDigest) {
    TempFolder folder;
    const fs::path file = folder.Path() / "swr_001.nii";
    WriteFileBytes(file, {1, 2, 3});
    SetModified(file, 1700000000, 250000000);
    const std::optional<RecordedFile> stamp = StampWithDigestOf(file, "swr_001.nii");
    ASSERT_TRUE(stamp.has_value());
    RecordedFile withoutDigest = *stamp;
    withoutDigest.digest.clear();
    EXPECT_EQ(withoutDigest, RecordedStampOf(file));
    const std::string since = "since Detrend read it";
    EXPECT_EQ("", RecordedFileChange(folder.Path(), *stamp, since));
    EXPECT_EQ("", RecordedFileChange(folder.Path(), withoutDigest, since));

    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string withDigest;     // what is said with the digest recorded
        std::string withoutDigest;  // and where the record kept none
    } cases[] = {
        {"the same bytes, a time later", {1, 2, 3}, "",
         "swr_001.nii changed since Detrend read it (it was written again, or copied without its time)"},
        {"other bytes of the same length", {4, 5, 6},
         "swr_001.nii changed since Detrend read it (other bytes of the same length)",
         "swr_001.nii changed since Detrend read it (it was written again, or copied without its time)"},
        {"longer", {1, 2, 3, 4, 5}, "swr_001.nii changed since Detrend read it (3 bytes then, 5 now)",
         "swr_001.nii changed since Detrend read it (3 bytes then, 5 now)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(file, c.bytes);
        SetModified(file, 1700000060);
        EXPECT_EQ(c.withDigest, RecordedFileChange(folder.Path(), *stamp, since));
        EXPECT_EQ(c.withoutDigest, RecordedFileChange(folder.Path(), withoutDigest, since));
    }
    // Other bytes of the same length and the recorded time: the time is the fast answer, and holds.
    WriteFileBytes(file, {7, 8, 9});
    SetModified(file, 1700000000, 250000000);
    EXPECT_EQ("", RecordedFileChange(folder.Path(), *stamp, since));

    fs::remove(file);
    EXPECT_EQ("swr_001.nii is no longer there", RecordedFileChange(folder.Path(), *stamp, since));
    EXPECT_FALSE(RecordedStampOf(file).has_value());
    fs::create_directory(file);  // a folder of its name is no file
    EXPECT_FALSE(RecordedStampOf(file).has_value());
    EXPECT_EQ("swr_001.nii is no longer there", RecordedFileChange(folder.Path(), *stamp, since));
}

TEST(DetrendRecord, ARecordThatCannotBeWrittenIsNamedWithWhy) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(WriteDetrendRecord(folder.Path() / "missing", DetrendRecord{}, error));
    EXPECT_EQ("the record of what Detrend's outputs were made from, " +
                  (folder.Path() / "missing" / "velmoran-detrend.from").string() + ", could not be written (",
              error.substr(0, error.find('(') + 1));
}

namespace {

// Sets `file`'s time of last modification to `other`'s.
void TimeOf(const fs::path& file, const fs::path& other) {
    struct stat status {};
    ASSERT_EQ(0, ::stat(other.c_str(), &status));
    const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
}

}  // namespace

// Files rewritten in place (a volume read and an output masked or converted) bring the lines that
// vouch for them up to date: each states the staged file, by its own length, time and digest, under
// the name it had. A line that vouched for nothing (an output edited since) stays as it was, and a
// file of the same name in another folder is none of the record's.
TEST(DetrendRecord, ARewriteBringsTheLinesVouchingForItsFilesUpToDateAndNoOther) {
    TempFolder folder;
    const fs::path subject = folder.Path() / "Sub01", elsewhere = folder.Path() / "Sub02";
    fs::create_directories(subject);
    fs::create_directories(elsewhere);
    WriteFileBytes(subject / "swr_001.nii", {1, 2, 3});
    WriteFileBytes(subject / "Dswr_001.nii", {4, 5, 6, 7});
    WriteFileBytes(subject / "Dswr_002.nii", {8, 9});
    DetrendRecord record;
    record.read = {*StampWithDigestOf(subject / "swr_001.nii", "swr_001.nii")};
    record.wrote = {*StampWithDigestOf(subject / "Dswr_001.nii", "Dswr_001.nii"),
                    *StampWithDigestOf(subject / "Dswr_002.nii", "Dswr_002.nii")};
    std::string error;
    ASSERT_TRUE(WriteDetrendRecord(subject, record, error)) << error;
    WriteFileBytes(subject / "Dswr_002.nii", {8, 10});  // edited by hand after Detrend
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (subject / "Dswr_002.nii").c_str(), longAgo, 0));

    const std::vector<std::pair<std::string, std::vector<unsigned char>>> staged = {
        {"swr_001.nii", {11, 12}}, {"Dswr_001.nii", {13, 14, 15, 16, 17}}, {"Dswr_002.nii", {18, 19, 20}}};
    std::vector<std::pair<fs::path, fs::path>> rewrites;
    for (const auto& [name, bytes] : staged) {
        rewrites.emplace_back(subject / name, subject / (name + ".staged"));
        WriteFileBytes(rewrites.back().second, bytes);
    }
    WriteFileBytes(elsewhere / "Dswr_001.nii", {4, 5, 6, 7});
    WriteFileBytes(elsewhere / "staged", {21});
    rewrites.emplace_back(elsewhere / "Dswr_001.nii", elsewhere / "staged");

    std::string text;
    ASSERT_TRUE(UpdateDetrendRecordForRewrites(subject, rewrites, text, error)) << error;
    const std::optional<DetrendRecord> updated = ParseDetrendRecord(text);
    ASSERT_TRUE(updated.has_value()) << text;
    std::string digest;
    ASSERT_TRUE(DigestOfFile(subject / "swr_001.nii.staged", digest));
    ASSERT_EQ(1u, updated->read.size());
    EXPECT_EQ("swr_001.nii", updated->read[0].name);
    EXPECT_EQ(2u, updated->read[0].bytes);
    EXPECT_EQ(digest, updated->read[0].digest);
    EXPECT_EQ(StampOf(subject / "swr_001.nii.staged")->written, updated->read[0].written);
    ASSERT_EQ(2u, updated->wrote.size());
    ASSERT_TRUE(DigestOfFile(subject / "Dswr_001.nii.staged", digest));
    EXPECT_EQ((RecordedFile{"Dswr_001.nii", 5, StampOf(subject / "Dswr_001.nii.staged")->written, digest}),
              updated->wrote[0]);
    EXPECT_EQ(record.wrote[1], updated->wrote[1]);  // it vouched for nothing before the rewrite
    // The record in the folder is not written here: it goes with the renames.
    EXPECT_EQ(record.wrote, ReadDetrendRecord(subject)->wrote);
}

// Where no record is, none is made; where no line vouches for a file rewritten, the record stays.
TEST(DetrendRecord, ARewriteOfFilesNoRecordVouchesForChangesNoRecord) {
    TempFolder folder;
    WriteFileBytes(folder.Path() / "Dswr_001.nii", {1, 2});
    WriteFileBytes(folder.Path() / "staged", {3, 4, 5});
    const std::vector<std::pair<fs::path, fs::path>> rewrites = {
        {folder.Path() / "Dswr_001.nii", folder.Path() / "staged"}};
    std::string text = "left", error;
    EXPECT_TRUE(UpdateDetrendRecordForRewrites(folder.Path(), rewrites, text, error)) << error;
    EXPECT_EQ("", text);
    EXPECT_FALSE(fs::exists(DetrendRecordPath(folder.Path())));

    DetrendRecord record;
    record.wrote = {*StampWithDigestOf(folder.Path() / "Dswr_001.nii", "Dswr_001.nii")};
    record.wrote[0].bytes = 7;  // another file than the one there
    ASSERT_TRUE(WriteDetrendRecord(folder.Path(), record, error)) << error;
    EXPECT_TRUE(UpdateDetrendRecordForRewrites(folder.Path(), rewrites, text, error)) << error;
    EXPECT_EQ("", text);
}

// A staged file of the length and time of the file it replaces, but not of its bytes (written within
// one tick of the clock, or on a disk of whole seconds), is moved past it before it is recorded: the
// record then never vouches for the replaced file should the staged one not be put in place.
TEST(DetrendRecord, ARewriteOfTheSameLengthAndTimeIsRecordedWithATimeOfItsOwn) {
    TempFolder folder;
    const fs::path target = folder.Path() / "Dswr_001.nii", staged = folder.Path() / "staged";
    WriteFileBytes(target, {1, 2, 3});
    std::string error;
    DetrendRecord record;
    record.wrote = {*StampWithDigestOf(target, "Dswr_001.nii")};
    ASSERT_TRUE(WriteDetrendRecord(folder.Path(), record, error)) << error;
    WriteFileBytes(staged, {1, 2, 4});
    TimeOf(staged, target);
    ASSERT_EQ(StampOf(target)->written, StampOf(staged)->written);

    std::string text;
    ASSERT_TRUE(UpdateDetrendRecordForRewrites(folder.Path(), {{target, staged}}, text, error)) << error;
    const std::optional<DetrendRecord> updated = ParseDetrendRecord(text);
    ASSERT_TRUE(updated.has_value() && updated->wrote.size() == 1u) << text;
    EXPECT_NE(record.wrote[0].written, updated->wrote[0].written);
    EXPECT_EQ(StampOf(staged)->written, updated->wrote[0].written);
    EXPECT_EQ(StampCheck::Changed, CheckStamp(updated->wrote[0], target));
    EXPECT_EQ(StampCheck::Same, CheckStamp(updated->wrote[0], staged));
}

// A time of whole seconds (an archive's, a disk's that keeps no more) is no answer by itself: a file
// delivered again within the recorded second, of the recorded length, is told by its digest, and
// where the record kept none it is another file. The same for the records' comparison of two stamps.
TEST(DetrendRecord, ATimeOfWholeSecondsVouchesForNothingByItself) {
    TempFolder folder;
    const fs::path file = folder.Path() / "swr_001.nii";
    WriteFileBytes(file, {1, 2, 3});
    SetModified(file, 1700000000);
    const std::optional<RecordedFile> stamp = StampWithDigestOf(file, "swr_001.nii");
    ASSERT_TRUE(stamp.has_value());
    ASSERT_EQ("1700000000.000000000", stamp->written);
    RecordedFile withoutDigest = *stamp;
    withoutDigest.digest.clear();
    const std::string since = "since Detrend read it";
    EXPECT_EQ(StampCheck::Same, CheckStamp(*stamp, file));
    EXPECT_EQ("", RecordedFileChange(folder.Path(), *stamp, since));
    EXPECT_EQ("swr_001.nii changed since Detrend read it (its time of whole seconds cannot tell, and the record "
              "keeps no digest)",
              RecordedFileChange(folder.Path(), withoutDigest, since));

    WriteFileBytes(file, {7, 8, 9});  // delivered again within the second
    SetModified(file, 1700000000);
    EXPECT_EQ(StampCheck::Changed, CheckStamp(*stamp, file));
    EXPECT_EQ("swr_001.nii changed since Detrend read it (other bytes of the same length)",
              RecordedFileChange(folder.Path(), *stamp, since));

    // Two stamps of one length and one whole second state the same bytes only by their digests.
    const RecordedFile again{"swr_001.nii", 3, "1700000000.000000000", ""};
    EXPECT_FALSE(SameBytes(withoutDigest, again));
    EXPECT_TRUE(SameBytes(*stamp, *stamp));
    const RecordedFile finer{"swr_001.nii", 3, "1700000000.250000000", ""};
    EXPECT_TRUE(SameBytes(finer, finer));
    EXPECT_TRUE(IsWholeSecond("1700000000.000000000"));
    EXPECT_FALSE(IsWholeSecond("1700000000.000000001"));
}

// A record saved again with Windows line ends or with blank lines (an editor, a share, an archive that
// converts them) is the record it is.
TEST(DetrendRecord, ARecordWithWindowsLineEndsOrBlankLinesIsTheRecordItIs) {
    DetrendRecord record;
    record.read = {{"swr_001.nii", 348, "1718035012.417885931", kDigest}};
    record.wrote = {{"Dswr_001.nii", 452, "1718035099.000000001", kDigest}};
    const std::string text = DetrendRecordText(record);
    std::string windows;
    for (const char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string blank = "\n" + text.substr(0, text.find('\n') + 1) + "\n \t\n" +
                              text.substr(text.find('\n') + 1) + "\n\n";
    for (const std::string& saved : {windows, blank, text + "\r\n"}) {
        std::string why;
        const std::optional<DetrendRecord> read = ParseDetrendRecord(saved, &why);
        ASSERT_TRUE(read.has_value()) << why;
        EXPECT_EQ(record.read, read->read);
        EXPECT_EQ(record.wrote, read->wrote);
    }
}

// A record that is there but is none (other bytes, a malformed digest, a line no record writes, a
// name of a file outside the subject folder) is found as there and unreadable, with the line and
// what cannot be read of it; a folder without one finds none.
TEST(DetrendRecord, ARecordThatIsThereButCannotBeReadSaysWhichLineAndWhy) {
    const std::string head = "Velmoran detrend record\n";
    const std::string file = "read: 348\t1718035012.417885931\t" + kDigest + "\t";
    const struct {
        const char* what;
        std::string text;
        std::string why;
    } cases[] = {
        {"other bytes", "\x7f" "ELF\x02\x01", "line 1 is not its first line, \"Velmoran detrend record\""},
        {"empty", "", "it is empty"},
        {"a malformed digest",
         head + "read: 348\t1718035012.417885931\t0123456789abcdef0123456789ABCDEF\tswr_001.nii\n",
         "line 2 cannot be read: its digest is malformed"},
        {"a line no record writes", head + file + "swr_001.nii\nmade: by hand\n", "line 3 is no line of such a record"},
        {"a name above the subject folder", head + file + "../../elsewhere/file\n",
         "line 2 cannot be read: it names ../../elsewhere/file, which is no file of the subject folder"},
        {"an absolute name", head + file + "/etc/passwd\n",
         "line 2 cannot be read: it names /etc/passwd, which is no file of the subject folder"},
        {"a name of a folder below", head + "\n" + file + "Sub/swr_001.nii\n",
         "line 3 cannot be read: it names Sub/swr_001.nii, which is no file of the subject folder"},
        {"the folder above", head + file + "..\n",
         "line 2 cannot be read: it names .., which is no file of the subject folder"},
    };
    TempFolder folder;
    EXPECT_FALSE(FindDetrendRecord(folder.Path()).There());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(DetrendRecordPath(folder.Path()), std::vector<unsigned char>(c.text.begin(), c.text.end()));
        const FoundStampedFileRecord found = FindDetrendRecord(folder.Path());
        EXPECT_TRUE(found.There());
        EXPECT_FALSE(found.record.has_value());
        EXPECT_EQ(c.why, found.unreadable);
        EXPECT_FALSE(ReadDetrendRecord(folder.Path()).has_value());
    }
    fs::remove(DetrendRecordPath(folder.Path()));
    fs::create_directory(DetrendRecordPath(folder.Path()));  // a folder of its name
    const FoundStampedFileRecord folderFound = FindDetrendRecord(folder.Path());
    EXPECT_TRUE(folderFound.There());
    EXPECT_EQ("it is not a file", folderFound.unreadable);
}

// The record and the renames: where the renames fail and every file is back, the earlier record is
// back (none where there was none); where files stay renamed, the new record stays, stating files
// that are not all in place, so no reader finds the folder without a record.
TEST(DetrendRecord, ARecordedCommitWhoseFilesCannotBePutBackKeepsItsRecord) {
    TempFolder folder;
    const fs::path record = DetrendRecordPath(folder.Path());
    const std::string earlier = "Velmoran detrend record\n", next = earlier + "skipped: a new one\n";
    const struct {
        const char* what;
        bool hadRecord;
        PutInPlaceResult put;
        RecordedCommitFailure failure;
        const char* left;  // the record's text after it; none: no record
    } cases[] = {
        {"put in place", true, PutInPlaceResult::Done, RecordedCommitFailure::None, "next"},
        {"none put in place", true, PutInPlaceResult::NoneInPlace, RecordedCommitFailure::PutInPlace, "earlier"},
        {"none put in place, no record before", false, PutInPlaceResult::NoneInPlace,
         RecordedCommitFailure::PutInPlace, nullptr},
        {"some not put back", true, PutInPlaceResult::PartlyInPlace, RecordedCommitFailure::PutInPlace, "next"},
        {"some not put back, no record before", false, PutInPlaceResult::PartlyInPlace,
         RecordedCommitFailure::PutInPlace, "next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(record);
        if (c.hadRecord) WriteFileBytes(record, std::vector<unsigned char>(earlier.begin(), earlier.end()));
        std::string cause;
        EXPECT_EQ(c.failure, CommitWithRecordBeside(record, next, [&c] { return c.put; }, cause));
        if (c.left == nullptr) {
            EXPECT_FALSE(fs::exists(record));
            continue;
        }
        const std::vector<unsigned char> bytes = ReadFileBytes(record);
        EXPECT_EQ(std::string(c.left) == "next" ? next : earlier, std::string(bytes.begin(), bytes.end()));
    }
}
