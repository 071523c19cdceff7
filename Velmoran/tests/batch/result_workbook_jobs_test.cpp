// The batches that write result workbooks, as a person scripts them: the program run headless with
// --command, --set, --press and --choose on studies written by
// testdata/batch/result_workbook_reference.py, its closing message, and the workbook read back with
// openpyxl by the same script and checked against numpy (bincount of the tissue labels, series and
// mask means at a coordinate, the exported series with their motion figures).

#include "batch/detrended_origin_note.h"
#include "headless_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace {

// VELMORAN_PROGRAM has to expand to a string literal, since QStringLiteral takes nothing else; the
// same holds for the other path macros used here.
const QString kProgram = QStringLiteral(VELMORAN_PROGRAM);
// The two adjacent literals are joined at compile time, so VELMORAN_TEST_DATA has to be a literal
// without a closing slash.
const QString kReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/result_workbook_reference.py");

// Each test gets its own fixture object and with it a new temporary directory, so studies and
// workbooks never pass from one test to the next. Within a test they do stay: a test that loops
// over modes or storages clears Study() itself before making the next one.
class ResultWorkbookJobsTest : public ::testing::Test {
protected:
    // Only the path is made here. The folder exists once a "make-..." call of the reference script
    // or an mkpath in the test has created it.
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }

    // The script path goes first because the program started is the Python interpreter; what
    // follows is the script's own subcommand and its arguments. The list is taken by value so that
    // prepending leaves the caller's list alone.
    HeadlessRun Reference(QStringList arguments) {
        arguments.prepend(kReference);
        return Run(QStringLiteral(VELMORAN_PYTHON), arguments);
    }
    // Every run of the program goes through here, so no test can leave out --headless. The
    // remaining arguments keep the order the test gives them.
    HeadlessRun Velmoran(QStringList arguments) {
        arguments.prepend(QStringLiteral("--headless"));
        return Run(kProgram, arguments);
    }
    // The data root made by prepare-data-root: its WBA.nii and WAAL.nii on the 3 mm grid.
    void PrepareDataRoot() {
        const HeadlessRun prepared = Run(QStringLiteral(PREPARE_DATA_ROOT_TOOL), {});
        ASSERT_EQ(0, prepared.exitCode) << Describe(prepared);
    }

    // The tool, the script and the program are all started with the same directory and data root,
    // so what one writes under Root() is what the next one finds.
    HeadlessRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, m_dir.path(), Root());
    }

    // The program printed this message (its whole text, lines included).
    static bool Showed(const HeadlessRun& run, const QString& message) {
        // The prefix ties the text to the start of a message and the newline to the end of a line,
        // so "1 subject written to .../A.xlsx" does not match a line that runs on after the name.
        // Tests that need the exact list of messages compare MessagesOf instead.
        return PrintedText(run).contains(QStringLiteral("message: ") + message + QStringLiteral("\n"));
    }
    // Meant for runs that should stay silent: it looks for the prefix alone, so a message of
    // whatever wording counts.
    static bool ShowedAnyMessage(const HeadlessRun& run) { return PrintedText(run).contains(QStringLiteral("message: ")); }

    // QTemporaryDir deletes the directory with its contents when the fixture is destroyed, after
    // the test body has ended.
    QTemporaryDir m_dir;
};

// One row per command: the id given to --command, the first line of the closing message, the
// workbook's file name inside the study folder, and the reason expected in brackets after the
// skipped subject.
struct TissueCase {
    const char* command;
    const char* finished;
    const char* workbook;
    const char* skippedWhy;
};

// A command of the tissue family with the names its reasons give.
struct TissueTypesCase {
    const char* command;
    const char* finished;
    const char* workbook;
    const char* tissueFile;
    const char* atlasFile;
    // The last region number of the atlas as text, since it is only pasted into the message: "84"
    // gives "regions 1 to 84".
    const char* regions;
};

}  // namespace

TEST_F(ResultWorkbookJobsTest, TissueVolumesEqualNumpyBincountPerSubjectAndSkipASubjectOnAnotherGrid) {
    PrepareDataRoot();
    const HeadlessRun made = Reference({QStringLiteral("make-tissue"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // The three commands differ in tissue map and atlas, so each has its own workbook and its own
    // reason for Sub4. They run on one study, made once, because their workbooks have different
    // names.
    const TissueCase cases[] = {
        {"32835", "Output volume of white matter of each BA finish", "WhiteMatterVolumeBA.xlsx",
         "the white-matter map c2wT1.nii and the Brodmann atlas WBAMask.nii lie on different grids"},
        {"32906", "Output volume of gray matter of each BA finish", "GrayMatterVolumeBA.xlsx",
         "the grey-matter map c1wT1.nii and the Brodmann atlas WBAMask.nii lie on different grids"},
        {"32907", "Output volume of gray matter of each AAL aera finish", "GrayMatterVolumeAAL.xlsx",
         "the grey-matter map c1wT1.nii and the AAL atlas WAAL.nii lie on different grids"},
    };
    for (const TissueCase& c : cases) {
        const HeadlessRun run = Velmoran({QStringLiteral("--command"), c.command, QStringLiteral("--choose"), Study()});
        // 3: the job ended with a skipped subject.
        EXPECT_EQ(3, run.exitCode) << c.command << Describe(run);
        // The counts have to add up: 3 subjects written and 1 skipped make the 4 of "1 of 4
        // subjects skipped". The skipped subject does not keep the others from being written.
        EXPECT_TRUE(Showed(run, QString::fromUtf8(c.finished) + QStringLiteral("\n3 subjects written to ") + Study() +
                                    QStringLiteral("/") + c.workbook + QStringLiteral("\n1 of 4 subjects skipped: Sub4 (") +
                                    c.skippedWhy + QStringLiteral(")")))
            << c.command << Describe(run);
        // This has to follow the run of the same command, as the script reads back the workbook
        // that run wrote. The command id tells it which of the three to check.
        const HeadlessRun checked = Reference({QStringLiteral("check-tissue"), Study(), Root(), c.command});
        EXPECT_EQ(0, checked.exitCode) << c.command << Describe(checked);
    }
}

// The same bytes stored as uint8, float32 and float64 probabilities (bytes / 255), uint8 with a scale
// slope of 1/255 and int16 give the same counts; a map of 0 to 1000 is refused naming its file, type
// and range, and a map without tissue is skipped rather than written as a row of zeros.
TEST_F(ResultWorkbookJobsTest, TissueMapsOfEveryTypeCountTheirThirdOfFullScale) {
    PrepareDataRoot();
    const HeadlessRun made = Reference({QStringLiteral("make-tissue-types"), Study(), Root()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // The file names and the last region number are kept apart here because the reasons for Sub6
    // and Sub7 are put together from them, while the wording around them is the same for all three
    // commands.
    const TissueTypesCase cases[] = {
        {"32835", "Output volume of white matter of each BA finish", "WhiteMatterVolumeBA.xlsx", "c2wT1.nii",
         "WBAMask.nii", "84"},
        {"32906", "Output volume of gray matter of each BA finish", "GrayMatterVolumeBA.xlsx", "c1wT1.nii",
         "WBAMask.nii", "84"},
        {"32907", "Output volume of gray matter of each AAL aera finish", "GrayMatterVolumeAAL.xlsx", "c1wT1.nii",
         "WAAL.nii", "116"},
    };
    for (const TissueTypesCase& c : cases) {
        const HeadlessRun run = Velmoran({QStringLiteral("--command"), c.command, QStringLiteral("--choose"), Study()});
        EXPECT_EQ(3, run.exitCode) << c.command << Describe(run);
        // Five storages give the 5 subjects written; Sub6, with values up to 1000, and Sub7,
        // without tissue, are the 2 of 7 skipped. Reasons stand in brackets after the subject's
        // name and are separated by semicolons, in subject order.
        const QString expected =
            QString::fromUtf8(c.finished) + QStringLiteral("\n5 subjects written to ") + Study() + QStringLiteral("/") +
            c.workbook +
            QStringLiteral("\n2 of 7 subjects skipped: Sub6 (The tissue map ") + c.tissueFile +
            QStringLiteral(" holds float32 values from 0 to 1000, neither probabilities (0 to 1) nor bytes (0 to "
                           "255); no region volumes were counted.); Sub7 (") +
            c.tissueFile + QStringLiteral(" holds no tissue in regions 1 to ") + c.regions + QStringLiteral(" of ") +
            c.atlasFile + QStringLiteral(": no voxel of theirs is above a third of the map's full scale)");
        // Comparing whole lists also fails on a second message, for instance a separate warning
        // about Sub6 beside the closing one.
        EXPECT_EQ(QStringList{expected}, MessagesOf(run)) << c.command << Describe(run);
        const HeadlessRun checked = Reference({QStringLiteral("check-tissue-types"), Study(), Root(), c.command});
        EXPECT_EQ(0, checked.exitCode) << c.command << Describe(checked);
    }
}

// A missing image is named with the file name looked for, the Brodmann atlas of the white-matter
// count with its fifth character from the end.
TEST_F(ResultWorkbookJobsTest, AMissingImageSaysWhatNameIsLookedFor) {
    // Each row puts one of the two needed images in place, and the reason has to name the other.
    // Command 32835 has two rows, one for each image that can be missing.
    const struct {
        const char* command;
        const char* present;
        const char* reason;
    } cases[] = {
        {"32835", "c2wT1.nii",
         "no Brodmann atlas (a file whose name begins with WBA and has k as its fifth character from the end, as "
         "WBAMask.nii has)"},
        {"32835", "WBAMask.nii", "no white-matter map (a file whose name begins with c2w)"},
        {"32906", "c1wT1.nii", "no Brodmann atlas (a file whose name begins with WBA)"},
        {"32907", "c1wT1.nii", "no AAL atlas (a file whose name begins with WAA)"},
    };
    for (const auto& c : cases) {
        // A new folder per row, since an image left from the row before would supply the one that
        // should be missing.
        QTemporaryDir study;
        ASSERT_TRUE(QDir().mkpath(study.filePath(QStringLiteral("Sub1"))));
        QFile present(study.filePath(QStringLiteral("Sub1/")) + QLatin1String(c.present));
        // Opening for writing creates the file, and it stays empty. The expected reason can thus
        // rest on names alone, with no image content to read.
        ASSERT_TRUE(present.open(QIODevice::WriteOnly));
        present.close();
        // The decoy begins with WBA, so in the first row a lookup by prefix alone would accept it
        // and no atlas would be reported missing. In WBAMask.nii the fifth character from the end
        // is the "k" before ".nii".
        if (QLatin1String(c.command) == QLatin1String("32835")) {
            // Not the white-matter count's Brodmann atlas: its fifth character from the end is "m".
            QFile other(study.filePath(QStringLiteral("Sub1/WBA_3mm.hdr")));
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.close();
        }
        const HeadlessRun run = Velmoran({QStringLiteral("--command"), c.command, QStringLiteral("--choose"), study.path()});
        EXPECT_EQ(3, run.exitCode) << c.command << Describe(run);
        // With nothing written, the message opens with "No subject written." in place of the
        // finish line and names no workbook. The count of one also takes the singular "subject".
        EXPECT_EQ(QStringList{QStringLiteral("No subject written.\n1 of 1 subject skipped: Sub1 (") +
                              QLatin1String(c.reason) + QStringLiteral(")")},
                  MessagesOf(run))
            << c.command << Describe(run);
    }
}

TEST_F(ResultWorkbookJobsTest, OneSubjectFillsRowTwoAndCancelWritesNothing) {
    PrepareDataRoot();
    // The last argument limits the study to one subject; the check below is given the same number.
    const HeadlessRun made = Reference({QStringLiteral("make-tissue"), Study(), Root(), QStringLiteral("1")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // An empty answer to --choose stands for cancelling the folder question. This run has to come
    // before the real one, because the test that no workbook exists would fail once that one had
    // been written.
    const HeadlessRun cancelled = Velmoran({QStringLiteral("--command"), QStringLiteral("32906"), QStringLiteral("--choose"), QString()});
    // Cancelling counts as a normal end: exit code 0 and no message, unlike the 3 of a job that
    // skipped a subject.
    EXPECT_EQ(0, cancelled.exitCode) << Describe(cancelled);
    EXPECT_FALSE(ShowedAnyMessage(cancelled)) << Describe(cancelled);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/GrayMatterVolumeBA.xlsx")));

    // The same command with the folder given. Nobody is skipped this time, so the exit code is 0.
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32906"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_TRUE(Showed(run, QStringLiteral("Output volume of gray matter of each BA finish\n1 subject written to ") + Study() +
                                QStringLiteral("/GrayMatterVolumeBA.xlsx")))
        << Describe(run);
    const HeadlessRun checked = Reference({QStringLiteral("check-tissue"), Study(), Root(), QStringLiteral("32906"), QStringLiteral("1")});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);

    // The empty command of the family runs and changes nothing.
    const HeadlessRun nothing = Velmoran({QStringLiteral("--command"), QStringLiteral("32905")});
    EXPECT_EQ(0, nothing.exitCode) << Describe(nothing);
    EXPECT_FALSE(ShowedAnyMessage(nothing)) << Describe(nothing);
}

// Checks that neither the finish line nor a workbook name appears when nothing was written, first
// with subjects that all fail and then with no subjects at all.
TEST_F(ResultWorkbookJobsTest, GreyMatterThatWritesNoSubjectSaysOnlyThat) {
    // Two subject folders without a grey-matter map, then a study without subject folders.
    for (const char* subject : {"/Sub1", "/Sub2"}) ASSERT_TRUE(QDir().mkpath(Study() + QLatin1String(subject)));
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32906"), QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    // Both subjects fail for the same reason, and it is repeated for each of them rather than
    // merged.
    EXPECT_EQ(QStringList{QStringLiteral("No subject written.\n2 of 2 subjects skipped: Sub1 (no grey-matter map (a file whose "
                                         "name begins with c1w)); Sub2 (no grey-matter map (a file whose name "
                                         "begins with c1w))")},
              MessagesOf(run))
        << Describe(run);

    // A second folder is needed because Study() already holds Sub1 and Sub2.
    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    const HeadlessRun none = Velmoran({QStringLiteral("--command"), QStringLiteral("32906"), QStringLiteral("--choose"), empty});
    EXPECT_EQ(3, none.exitCode) << Describe(none);
    // Without subject folders there is nothing to count, so the message names the folder only; the
    // exit code is still 3.
    EXPECT_EQ(QStringList{QStringLiteral("No subject folder in ") + empty}, MessagesOf(none)) << Describe(none);
}

TEST_F(ResultWorkbookJobsTest, SeriesAtACoordinateIn4DAnd3DModeEqualNumpy) {
    struct Mode {
        const char* mode;
        const char* radio;
        const char* message;
        int exitCode;
    };
    // The 4D study has a third subject with two files that begin with the prefix, which is skipped
    // and makes the exit code 3. The 3D study has two subjects, both written, and ends with 0.
    const Mode modes[] = {
        {"4", "4D NIm", "Output series of fMRI  finish\n2 subjects written to %1/SeriesAtCoordinate.xlsx\n"
                        "1 of 3 subjects skipped: Sub3 (2 series files begin with f: f4d.nii and f4d_b.nii; one 4D "
                        "series was expected)", 3},
        {"3", "3D NIm", "Output series of fMRI  finish\n2 subjects written to %1/SeriesAtCoordinate.xlsx", 0},
    };
    for (const Mode& m : modes) {
        // Clears the study of the mode before: its series files also begin with "f", and its
        // workbook has the same name, so a run that wrote nothing could otherwise be checked
        // against old results.
        QDir(Study()).removeRecursively();
        const HeadlessRun made = Reference({QStringLiteral("make-series"), Study(), m.mode});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        // The fields are set first, then the mode is pressed, then the button that starts the job,
        // and the folder answer comes last. The fractions tell rounding from cutting off: (3.7,
        // 4.2, 2.9) would be voxel (4, 4, 3) by the one and (3, 4, 2) by the other.
        const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32873"),
                                         QStringLiteral("--set"), QStringLiteral("X=3.7"),
                                         QStringLiteral("--set"), QStringLiteral("Y=4.2"),
                                         QStringLiteral("--set"), QStringLiteral("Z=2.9"),
                                         QStringLiteral("--set"), QStringLiteral("FPre=f"),
                                         QStringLiteral("--set"), QStringLiteral("MPre=mask"),
                                         QStringLiteral("--press"), m.radio,
                                         QStringLiteral("--press"), QStringLiteral("Output Series"),
                                         QStringLiteral("--choose"), Study()});
        EXPECT_EQ(m.exitCode, run.exitCode) << m.mode << Describe(run);
        EXPECT_TRUE(Showed(run, QString::fromUtf8(m.message).arg(Study()))) << m.mode << Describe(run);
        // The script gets the coordinate as typed, fractions included, so it has to reach the same
        // voxel on its own.
        const HeadlessRun checked = Reference({QStringLiteral("check-series"), Study(), m.mode, QStringLiteral("3.7"),
                                              QStringLiteral("4.2"), QStringLiteral("2.9")});
        EXPECT_EQ(0, checked.exitCode) << m.mode << Describe(checked);
    }
}

TEST_F(ResultWorkbookJobsTest, ACoordinateOutsideTheSeriesIsRefusedAndWritesNoSheet) {
    const HeadlessRun made = Reference({QStringLiteral("make-series"), Study(), QStringLiteral("3")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // Only X varies between the two runs; the other fields are valid, so a refusal can come from X
    // alone.
    const auto run = [this](const QString& x) {
        return Velmoran({QStringLiteral("--command"), QStringLiteral("32873"), QStringLiteral("--set"),
                         QStringLiteral("X=") + x, QStringLiteral("--set"), QStringLiteral("Y=4"),
                         QStringLiteral("--set"), QStringLiteral("Z=2"), QStringLiteral("--set"), QStringLiteral("FPre=f"),
                         QStringLiteral("--set"), QStringLiteral("MPre=mask"), QStringLiteral("--press"),
                         QStringLiteral("3D NIm"), QStringLiteral("--press"), QStringLiteral("Output Series"),
                         QStringLiteral("--choose"), Study()});
    };
    // The series are 10 x 9 x 8: x index 10 is past their last voxel, for every subject.
    const HeadlessRun outside = run(QStringLiteral("10.2"));
    EXPECT_EQ(3, outside.exitCode) << Describe(outside);
    EXPECT_TRUE(PrintedText(outside).contains(
        QStringLiteral("2 of 2 subjects skipped: Sub1 (the coordinate (10, 4, 2) lies outside the 10x9x8 image "
                       "f_001.nii); Sub2 (the coordinate (10, 4, 2) lies outside the 10x9x8 image f_001.nii)")))
        << Describe(outside);
    // With every subject skipped, no workbook may be left behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/SeriesAtCoordinate.xlsx")));

    // A negative coordinate is refused before the folder question.
    const HeadlessRun negative = run(QStringLiteral("-1"));
    EXPECT_TRUE(Showed(negative, QStringLiteral("X must be a voxel index, 0 or more; it is -1."))) << Describe(negative);
    // No progress output means the job never started, although a folder answer was supplied.
    EXPECT_FALSE(PrintedText(negative).contains(QStringLiteral("progress"))) << Describe(negative);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/SeriesAtCoordinate.xlsx")));
}

TEST_F(ResultWorkbookJobsTest, EmptyPrefixesRunNothing) {
    const HeadlessRun made = Reference({QStringLiteral("make-series"), Study(), QStringLiteral("4")});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    // Only FPre is set, so one missing prefix is enough for the request. There is no --choose, as
    // the run should end before a folder is asked for.
    const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32873"), QStringLiteral("--set"),
                                     QStringLiteral("FPre=f"), QStringLiteral("--press"), QStringLiteral("Output Series")});
    EXPECT_TRUE(Showed(run, QStringLiteral("Type the series prefix (FPre) and the mask prefix (MPre)."))) << Describe(run);
    EXPECT_FALSE(PrintedText(run).contains(QStringLiteral("progress"))) << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(Study() + QStringLiteral("/SeriesAtCoordinate.xlsx")));
}

TEST_F(ResultWorkbookJobsTest, ExportedSeriesAndMotionFiguresEqualNumpyOneSheetPerSubject) {
    const HeadlessRun made = Reference({QStringLiteral("make-export"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    struct Export {
        const char* command;
        const char* message;
        bool detrended;  // the series read are "DrrW..." volumes, which no record of Detrend's vouches for
    };
    // The texts are compared literally, spacing included, so a change of wording in the program
    // has to be made here as well. %1 is replaced by the study folder.
    const Export exports[] = {
        {"32865", "Output tiem series of fMRI  finish\n2 subjects written to %1/TimeSeries.xlsx", false},
        {"32867", "Output tiem series of fMRI  finish\n2 subjects written to %1/AverageTimeSeries.xlsx", false},
        {"32868", "Output motion par series of fMRI  finish\n2 subjects written to %1/MotionParSeries.xlsx", true},
    };
    for (const Export& e : exports) {
        const HeadlessRun run = Velmoran({QStringLiteral("--command"), e.command, QStringLiteral("--choose"), Study()});
        EXPECT_EQ(3, run.exitCode) << e.command << Describe(run);
        // The origin line comes between the "written to" line and the skipped subjects. It names
        // Sub1 and Sub2 only, because Sub3 is skipped and none of its series is exported. For the
        // other two commands the string is empty and adds no line.
        const QString notKnown = e.detrended ? u'\n' + NotKnownOriginLine(QStringLiteral("Sub1 and Sub2")) : QString();
        EXPECT_TRUE(Showed(run, QString::fromUtf8(e.message).arg(Study()) + notKnown +
                                    QStringLiteral("\n1 of 3 subjects skipped: Sub3 (no motion file (rp_W...))")))
            << e.command << Describe(run);
        // Each command writes its own workbook, so all three can run on the one study, each being
        // checked right after its run.
        const HeadlessRun checked = Reference({QStringLiteral("check-export"), Study(), e.command});
        EXPECT_EQ(0, checked.exitCode) << e.command << Describe(checked);
    }
}

// Series stored with a scale (one for every image, one per image as SPM writes them, an intercept): the
// workbooks hold the series and means of the values, as nibabel reads them.
TEST_F(ResultWorkbookJobsTest, ExportsAndSeriesOfScaledImagesEqualNumpyOnTheirValues) {
    for (const char* storage : {"shared", "per-volume", "intercept"}) {
        // Adds the storage to each failure reported in this pass of the loop; the messages below
        // name only the command or the mode.
        SCOPED_TRACE(storage);
        // Starts each storage from an empty folder, so that neither images nor workbooks of the
        // storage before can be read.
        QDir(Study()).removeRecursively();
        const HeadlessRun made = Reference({QStringLiteral("make-export"), Study(), QString::fromLatin1(storage)});
        ASSERT_EQ(0, made.exitCode) << Describe(made);
        for (const char* command : {"32865", "32867"}) {
            const QString id = QString::fromLatin1(command);
            const HeadlessRun run = Velmoran({QStringLiteral("--command"), id, QStringLiteral("--choose"), Study()});
            EXPECT_EQ(3, run.exitCode) << command << Describe(run);  // Sub3 has no motion file
            const HeadlessRun checked = Reference({QStringLiteral("check-export"), Study(), id});
            EXPECT_EQ(0, checked.exitCode) << command << Describe(checked);
        }
        for (const auto& [mode, radio] : {std::pair{"4", "4D NIm"}, std::pair{"3", "3D NIm"}}) {
            // The export study is removed before the coordinate series are made in the same place;
            // without this, its files would lie in the subject folders beside the new ones.
            QDir(Study()).removeRecursively();
            const HeadlessRun series = Reference(
                {QStringLiteral("make-series"), Study(), QString::fromLatin1(mode), QString::fromLatin1(storage)});
            ASSERT_EQ(0, series.exitCode) << Describe(series);
            const HeadlessRun run = Velmoran({QStringLiteral("--command"), QStringLiteral("32873"),
                                             QStringLiteral("--set"), QStringLiteral("X=3.7"),
                                             QStringLiteral("--set"), QStringLiteral("Y=4.2"),
                                             QStringLiteral("--set"), QStringLiteral("Z=2.9"),
                                             QStringLiteral("--set"), QStringLiteral("FPre=f"),
                                             QStringLiteral("--set"), QStringLiteral("MPre=mask"),
                                             QStringLiteral("--press"), QString::fromLatin1(radio),
                                             QStringLiteral("--press"), QStringLiteral("Output Series"),
                                             QStringLiteral("--choose"), Study()});
            // Either code is accepted because a mode may or may not have a skipped subject, as in
            // the 4D and 3D studies of the coordinate test above. What decides here is the
            // comparison of the figures that follows.
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << mode << Describe(run);
            const HeadlessRun checked = Reference({QStringLiteral("check-series"), Study(), QString::fromLatin1(mode),
                                                  QStringLiteral("3.7"), QStringLiteral("4.2"), QStringLiteral("2.9")});
            EXPECT_EQ(0, checked.exitCode) << mode << Describe(checked);
        }
    }
}

// The export and the series output (one 3D volume per file) take each subject's one series of the
// prefix's images: an image beside it (a mean of the series) is left out and named, the figures those
// of the series alone; two volumes of one number are refused naming both files.
TEST_F(ResultWorkbookJobsTest, ExportAndSeriesOutputTakeEachSubjectsOneSeries) {
    const HeadlessRun made = Reference({QStringLiteral("make-export"), Study()});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    for (const QString& subject : {QStringLiteral("/Sub1"), QStringLiteral("/Sub2")})
        ASSERT_TRUE(QFile::copy(Study() + subject + QStringLiteral("/wrrW_001.nii"),
                                Study() + subject + QStringLiteral("/wrrWmean.nii")));
    const HeadlessRun exported = Velmoran({QStringLiteral("--command"), QStringLiteral("32865"),
                                           QStringLiteral("--choose"), Study()});
    // The 3 comes from Sub3, which has no motion file; the images left out are listed separately
    // and are not counted as skipped subjects.
    EXPECT_EQ(3, exported.exitCode) << Describe(exported);
    EXPECT_TRUE(Showed(exported, QStringLiteral("Output tiem series of fMRI  finish\n2 subjects written to %1/"
                                                "TimeSeries.xlsx\nLeft out, as no time point of the subject's series:\n"
                                                "Sub1: wrrWmean.nii (beside wrrW_* (5 volumes))\n"
                                                "Sub2: wrrWmean.nii (beside wrrW_* (7 volumes))\n"
                                                "1 of 3 subjects skipped: Sub3 (no motion file (rp_W...))")
                                     .arg(Study())))
        << Describe(exported);
    for (const QString& subject : {QStringLiteral("/Sub1"), QStringLiteral("/Sub2")})
        ASSERT_TRUE(QFile::remove(Study() + subject + QStringLiteral("/wrrWmean.nii")));
    const HeadlessRun checked = Reference({QStringLiteral("check-export"), Study(), QStringLiteral("32865")});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked);

    // 002 and 2 are the same number, so the series would have two volumes at position 2. The copy
    // holds the same image, which shows that the refusal goes by the number and not by the
    // content.
    ASSERT_TRUE(
        QFile::copy(Study() + QStringLiteral("/Sub1/wrrW_002.nii"), Study() + QStringLiteral("/Sub1/wrrW_2.nii")));
    const HeadlessRun twice = Velmoran({QStringLiteral("--command"), QStringLiteral("32865"),
                                        QStringLiteral("--choose"), Study()});
    EXPECT_EQ(3, twice.exitCode) << Describe(twice);
    // Only Sub1's reason is looked for, not the whole message, as the duplicate was put into that
    // subject alone.
    EXPECT_TRUE(PrintedText(twice).contains(
        QStringLiteral("Sub1 (wrrW_002.nii and wrrW_2.nii are both volume 2 of wrrW_*, where a series holds one volume "
                       "per number: move the volumes of one naming (an earlier run's, or the volumes before a "
                       "renumbering) out of the folder, then run again)")))
        << Describe(twice);

    // Removes the export study together with the duplicate volume before the second half, which
    // repeats the left-out case for the coordinate series.
    ASSERT_TRUE(QDir(Study()).removeRecursively());
    const HeadlessRun series = Reference({QStringLiteral("make-series"), Study(), QStringLiteral("3")});
    ASSERT_EQ(0, series.exitCode) << Describe(series);
    // Only Sub1 gets the extra image, so the expected message lists no left-out file for Sub2.
    ASSERT_TRUE(QFile::copy(Study() + QStringLiteral("/Sub1/f_001.nii"), Study() + QStringLiteral("/Sub1/f_mean.nii")));
    const HeadlessRun output = Velmoran({QStringLiteral("--command"), QStringLiteral("32873"), QStringLiteral("--set"),
                                         QStringLiteral("X=3"), QStringLiteral("--set"), QStringLiteral("Y=4"),
                                         QStringLiteral("--set"), QStringLiteral("Z=2"), QStringLiteral("--set"),
                                         QStringLiteral("FPre=f"), QStringLiteral("--set"), QStringLiteral("MPre=mask"),
                                         QStringLiteral("--press"), QStringLiteral("3D NIm"), QStringLiteral("--press"),
                                         QStringLiteral("Output Series"), QStringLiteral("--choose"), Study()});
    // Here no subject is skipped, and the code is 0: an image left out does not by itself change
    // it.
    EXPECT_EQ(0, output.exitCode) << Describe(output);
    EXPECT_TRUE(Showed(output, QStringLiteral("Output series of fMRI  finish\n2 subjects written to %1/"
                                              "SeriesAtCoordinate.xlsx\nLeft out, as no time point of the subject's "
                                              "series:\nSub1: f_mean.nii (beside f_* (6 volumes))")
                                   .arg(Study())))
        << Describe(output);
    // As with the export, the extra image goes before the script computes its own figures from the
    // folder.
    ASSERT_TRUE(QFile::remove(Study() + QStringLiteral("/Sub1/f_mean.nii")));
    const HeadlessRun checkedSeries = Reference({QStringLiteral("check-series"), Study(), QStringLiteral("3"),
                                                 QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("2")});
    EXPECT_EQ(0, checkedSeries.exitCode) << Describe(checkedSeries);
}
