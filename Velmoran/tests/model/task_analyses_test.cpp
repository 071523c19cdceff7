// The task activation analyses of the Olvessa dialog: the region texts split as the dialog splits
// them and checked against the atlas; the subjects each analysis reads (checked by the
// initial value s that the synthetic model gives every record of subject s); the activation file
// holding exactly the processing library's result on the same records, under its name, with its
// message; refusals that write nothing; and the button pressed in the dialog and through the
// program as a person scripts it.

#include "app/MainFrame.h"
#include "core/ModelFiles.h"
#include "core/TaskSignalFiles.h"
#include "document/VelmoranDoc.h"
#include "headless_run.h"
#include "core/ModelResultRecord.h"
#include "lumbrid/KVQ_Excel.h"
#include "model/ModelJobs.h"
#include "model/NodalDegreeAnalysis.h"
#include "model/TaskActivationAnalyses.h"
#include "model/fMRISmallWorldNetworkDlg.h"
#include "model_analysis_roots.h"
#include "model_study.h"
#include "platform/DialogControls.h"
#include "platform/ProgressWin.h"
#include "platform/VelmoranApp.h"
#include "synthetic_model_dialog.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "test_support.h"
#include "velmoran_common/data_root.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "../temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> Indexes(const int32_t* indexes, int count) { return {indexes, indexes + count}; }

}  // namespace

TEST(TaskAnalysesParsing, RegionTextsSplitAsTheDialogHasAlwaysSplitThem) {
    struct SingleCase {
        const char* text;
        std::vector<int> indexes;
    };
    for (const SingleCase& c : {SingleCase{"1, 2", {0, 1}}, SingleCase{"1,2,", {0, 1}}, SingleCase{"", {}},
                                SingleCase{"3,7,12", {2, 6, 11}}, SingleCase{" 84", {83}}}) {
        MASKPAR mask;
        std::string error;
        ASSERT_TRUE(ParseSingleModeRegions(c.text, 84, mask, error)) << c.text << ": " << error;
        EXPECT_EQ(c.indexes, Indexes(mask.nIndex, mask.nChosen)) << c.text;
        EXPECT_EQ(84, mask.nRegionCount);
    }
    struct MultipleCase {
        const char* text;
        std::vector<int> lists[3];
    };
    for (const MultipleCase& c : {MultipleCase{"1,2;3;4,5", {{0, 1}, {2}, {3, 4}}},
                                  MultipleCase{"1;2;3;4", {{0}, {1}, {2}}},  // "3;4" in list 3 reads 3
                                  MultipleCase{"3,7;12;20,21", {{2, 6}, {11}, {19, 20}}},
                                  MultipleCase{"1,2", {{0, 1}, {}, {}}},     // the lists never reached are empty
                                  MultipleCase{"1;", {{0}, {}, {}}}}) {
        MULTITASKBRPAR lists;
        std::string error;
        ASSERT_TRUE(ParseMultipleModeRegions(c.text, 116, lists, error)) << c.text << ": " << error;
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(c.lists[l], Indexes(lists.stMode[l].nIndex, lists.stMode[l].nChosen)) << c.text << " list " << l;
    }
}

TEST(TaskAnalysesParsing, TextsThatNameNoRegionOrMoreThanFitAreRefusedNamingTheField) {
    std::string many;
    for (int k = 0; k < 201; ++k) many += "1,";
    std::string fiftyOne;
    for (int k = 0; k < 51; ++k) fiftyOne += "2,";
    struct Case {
        std::string text;
        bool multiple;
        const char* says;
    };
    for (const Case& c : {Case{"1,,2", false, "entry 2 of the list holds no region number"},
                          Case{"0", false, "region 0 is outside 1 to 84"},
                          Case{"85", false, "region 85 is outside 1 to 84"},
                          Case{many, false, "names 201 regions; at most 200"},
                          Case{"1;" + fiftyOne, true, "list 2 names 51 regions; at most 50"},
                          Case{";2;3", true, "entry 1 of list 1 holds no region number"}}) {
        MASKPAR mask;
        MULTITASKBRPAR lists;
        std::string error;
        const bool parsed = c.multiple ? ParseMultipleModeRegions(c.text, 84, lists, error)
                                       : ParseSingleModeRegions(c.text, 84, mask, error);
        EXPECT_FALSE(parsed) << c.text;
        EXPECT_EQ(0u, error.find("Choice of brain regions: ")) << error;
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
    }
    for (const char* typed : {"1/2", "..", "1,a", "-3", "1\\2"}) {
        std::string error;
        EXPECT_FALSE(CheckTypedField(typed, "Group choice", error)) << typed;
        EXPECT_EQ("Group choice: \"" + std::string(typed) + "\" may hold only digits, commas, semicolons and blanks.",
                  error);
    }
    std::string error;
    EXPECT_TRUE(CheckTypedField("1, 2;3", "Group choice", error));
}

namespace {

// A test's own data root, linking model folders.
class TaskAnalysesOnModel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
        setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
    }

    // The regression records of `subjects` (from 1) of the root's file, in that order.
    static std::vector<MLREGPAR> Records(ModelAtlas atlas, std::vector<SubjectSlice> slices) {
        std::vector<MLREGPAR> all;
        for (const SubjectSlice& slice : slices) {
            std::vector<MLREGPAR> part;
            std::string error;
            EXPECT_TRUE(ReadRegressionMatrix(RegressionMatrixPath(atlas), RegionCount(atlas), slice, part, error))
                << error;
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // The library's result on the records, as the dialog's settings fill the statistics record.
    static std::vector<unsigned char> LibraryResult(const TaskAnalysisSettings& s, std::vector<MLREGPAR> records,
                                                    CORRECTPAR correct) {
        KVQ_fMRIProcessing processing;
        const int n = RegionCount(s.atlas);
        correct.nGrpCorrectMethod = correct.nActCorrectMethod = s.correctionMethod;
        correct.fAlpha = correct.fActAlpha = s.correct;
        correct.nRegionCount = n;
        for (int g = 0; g < 4; ++g) correct.nGrpSize[g] = s.groupSizes[g];
        std::string error;
        const ACTIVEPAR* values = nullptr;
        if (s.mode == TaskMode::Single) {
            MASKPAR mask;
            EXPECT_TRUE(ParseSingleModeRegions(s.regions, n, mask, error));
            TASKPARSSINGLEMODE paradigm;
            EXPECT_TRUE(ReadTaskSignalSingleMode(TaskSignalSingleModePath(), paradigm, error)) << error;
            MLREGPAR* model = records.data();
            if (s.analysis == TaskAnalysis::SingleSubject)
                values = processing.SubSingleTask_Activity(&mask, &paradigm, model, &correct);
            else if (s.analysis == TaskAnalysis::SingleGroup)
                values = processing.SingleGrpTask_Activity(&mask, &paradigm, model, &correct);
            else
                values = processing.TwoGrpTask_Activity(&mask, &paradigm, model, &correct);
        } else {
            MULTITASKBRPAR lists;
            EXPECT_TRUE(ParseMultipleModeRegions(s.regions, n, lists, error));
            TASKPARSMULTIPLEMODES paradigm;
            EXPECT_TRUE(ReadTaskSignalMultipleModes(TaskSignalMultipleModesPath(), paradigm, error)) << error;
            MLREGPAR* model = records.data();
            if (s.analysis == TaskAnalysis::SingleSubject)
                values = processing.SubMultiTask_Activity(&lists, &paradigm, model, &correct);
            else if (s.analysis == TaskAnalysis::SingleGroup)
                values = processing.GrpMultiTask_Activity(&lists, &paradigm, model, &correct);
            else
                values = processing.TwoGrpMultiTask_Activity(&lists, &paradigm, model, &correct);
        }
        if (values == nullptr) return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        return {bytes, bytes + static_cast<size_t>(n) * sizeof(ACTIVEPAR)};
    }

    TempFolder m_root;
    KVQ_fMRIProcessing m_processing;
};

CORRECTPAR GroupChoice(int group) {
    CORRECTPAR correct;
    correct.nGrpChoice = group;
    return correct;
}

CORRECTPAR GroupPair(int a, int b) {
    CORRECTPAR correct;
    correct.nGrpCount = 2;
    correct.nGrpList[0] = static_cast<uint8_t>(a);
    correct.nGrpList[1] = static_cast<uint8_t>(b);
    return correct;
}

std::vector<float> InitialValues(const std::vector<MLREGPAR>& records, int regions) {
    std::vector<float> subjects;
    for (size_t r = 0; r < records.size(); r += static_cast<size_t>(regions)) subjects.push_back(records[r].fInitial);
    return subjects;
}

}  // namespace

TEST_F(TaskAnalysesOnModel, GroupsAndPairsReadTheirSubjectsInFileOrderAndAPairOutOfOrderReadsNothing) {
    LinkDataRoot(m_root.Path(), SyntheticModelFolder());
    TaskAnalysisSettings settings;
    settings.groupSizes[0] = 12;
    settings.groupSizes[1] = 12;
    settings.groupSizes[2] = 5;
    settings.groupSizes[3] = 0;
    struct Case {
        TaskAnalysis analysis;
        const char* choice;
        std::vector<float> subjects;
    };
    std::vector<float> pair13;
    for (int s = 1; s <= 12; ++s) pair13.push_back(static_cast<float>(s));
    for (int s = 25; s <= 29; ++s) pair13.push_back(static_cast<float>(s));
    for (const Case& c : {Case{TaskAnalysis::SingleGroup, "3", {25, 26, 27, 28, 29}},
                          Case{TaskAnalysis::TwoGroups, "1,3", pair13}}) {
        settings.analysis = c.analysis;
        settings.groupChoice = c.choice;
        std::vector<SubjectSlice> slices;
        CORRECTPAR correct;
        std::string error;
        ASSERT_TRUE(TaskAnalysisSlices(settings, slices, correct, error)) << error;
        std::vector<MLREGPAR> records;
        ASSERT_TRUE(ReadRegressionSlices(RegressionMatrixPath(ModelAtlas::Brodmann), 84, slices, records, error)) << error;
        EXPECT_EQ(c.subjects, InitialValues(records, 84)) << c.choice;
        if (c.analysis == TaskAnalysis::SingleGroup) {
            EXPECT_EQ(3, correct.nGrpChoice);
        } else {
            EXPECT_EQ(2, correct.nGrpCount);
            EXPECT_EQ((std::vector<int>{1, 3}), (std::vector<int>{correct.nGrpList[0], correct.nGrpList[1]}));
        }
    }
    settings.analysis = TaskAnalysis::TwoGroups;
    settings.groupChoice = "3,1";
    const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(settings, m_processing);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ("Group choice: \"3,1\" names no pair of groups; two groups are 1,2, 1,3, 1,4, 2,3, 2,4 or 3,4.",
              outcome.message);
    EXPECT_FALSE(fs::exists(ActivationFolder()));
}

TEST_F(TaskAnalysesOnModel, ASingleSubjectsFileIsTheLibrarysResultUnderItsNameAndARunReplacesIt) {
    ASSERT_FALSE(BuiltModelFolder().empty()) << ModelFolderProblem();
    LinkDataRoot(m_root.Path(), BuiltModelFolder());
    TaskAnalysisSettings settings;
    settings.regions = "1,5";
    settings.subject = 3;
    std::vector<std::pair<int, std::string>> reports;
    const auto progress = [&](int position, const std::string& line) { reports.emplace_back(position, line); };
    TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(settings, m_processing, progress);
    ASSERT_TRUE(outcome.written) << outcome.message;
    const fs::path file = m_root.Path() / "ZQV" / "Activation" / "BA1,5Sub3ActivationFile.dat";
    EXPECT_EQ(file, outcome.file);
    EXPECT_EQ("BA1,5Sub3ActivationFile.dat is stored in the directory:" + (m_root.Path() / "ZQV" / "Activation").string(),
              outcome.message);
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{
                  {10, "Procedure is running,it will take about a few minutes"},
                  {100, "Actication analysis of single subject has been completed"}}),
              reports);
    const std::vector<unsigned char> expected =
        LibraryResult(settings, Records(ModelAtlas::Brodmann, {SingleSubject(3)}), CORRECTPAR{});
    ASSERT_EQ(672u, expected.size());
    EXPECT_EQ(expected, ReadFileBytes(file));

    // The same analysis again replaces the file whole.
    WriteFileBytes(file, std::vector<unsigned char>(5, 7));
    outcome = RunTaskActivationAnalysis(settings, m_processing);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(expected, ReadFileBytes(file));
}

TEST_F(TaskAnalysesOnModel, MultipleModesAndTwoGroupsAndTheAALAtlasWriteTheLibrarysResult) {
    LinkDataRoot(m_root.Path(), SyntheticModelFolder());
    struct Case {
        TaskAnalysisSettings settings;
        std::vector<SubjectSlice> slices;
        CORRECTPAR groups;
        const char* name;
        size_t bytes;
    };
    TaskAnalysisSettings group;
    group.analysis = TaskAnalysis::SingleGroup;
    group.mode = TaskMode::Multiple;
    group.regions = "1,2;3;4,5";
    group.groupSizes[2] = 5;
    group.groupChoice = "2";
    TaskAnalysisSettings pair;
    pair.analysis = TaskAnalysis::TwoGroups;
    pair.groupSizes[2] = 5;
    pair.regions = "3,7,12";
    pair.groupChoice = "1,3";
    pair.correctionMethod = 2;
    TaskAnalysisSettings aal;
    aal.atlas = ModelAtlas::AAL;
    aal.regions = "100,116";
    aal.subject = 2;
    aal.correctionMethod = 0;
    for (const Case& c : {Case{group, {{12, 12}}, GroupChoice(2), "BA1,2;3;4,5Grp2MultiTaskActivFile.dat", 672},
                          Case{pair, {{0, 12}, {24, 5}}, GroupPair(1, 3), "BA3,7,12Trp1,3ActivationFile.dat", 672},
                          Case{aal, {SingleSubject(2)}, CORRECTPAR{}, "AAL100,116Sub2ActivationFile.dat", 928}}) {
        const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(c.settings, m_processing);
        ASSERT_TRUE(outcome.written) << c.name << ": " << outcome.message;
        EXPECT_EQ(ActivationFolder() / c.name, outcome.file);
        const std::vector<unsigned char> expected =
            LibraryResult(c.settings, Records(c.settings.atlas, c.slices), c.groups);
        ASSERT_EQ(c.bytes, expected.size()) << c.name;
        EXPECT_EQ(expected, ReadFileBytes(outcome.file)) << c.name;
    }
    EXPECT_EQ("MultiTask actication analysis of single group is over",
              TaskAnalysisCompletedLine(TaskAnalysis::SingleGroup, TaskMode::Multiple));
    EXPECT_EQ("Actication analysis of two groups has been completed",
              TaskAnalysisCompletedLine(TaskAnalysis::TwoGroups, TaskMode::Single));
}

// Subjects go into the model's files in the order their folders' names read, and the groups of
// "Number of participants" count them in that order. Each folder links the files of a subject of
// the shared study (Sub1 .. Sub3), so the model built from the folders is the built model's
// blocks, in the order the folders run:
//   * Subject1, Subject2, Subject10 hold Sub1, Sub2, Sub3: "Group one=2" takes Subject1 and Subject2,
//     never Subject10 (which a listing by characters puts second);
//   * HC01..HC03 and PT01..PT03 each hold Sub1, Sub2, Sub3: the HC group comes whole before the PT
//     group, so "Group one=3" takes HC01, HC02, HC03 (Sub1, Sub2, Sub3), never HC01, PT01, HC02
//     (Sub1, Sub1, Sub2), the order of the numbers in the names alone.
TEST_F(TaskAnalysesOnModel, GroupOneTakesTheSubjectsWhoseFoldersComeFirstAsTheirNamesRead) {
    ASSERT_FALSE(BuiltModelFolder().empty()) << ModelFolderProblem();
    const struct {
        std::vector<std::pair<const char*, const char*>> folders;  // folder, the shared subject it holds
        int copies;    // the built model's blocks follow each other this many times
        int groupOne;  // equal to the built model's first subjects
    } cases[] = {
        {{{"Subject10", "Sub3"}, {"Subject2", "Sub2"}, {"Subject1", "Sub1"}}, 1, 2},
        {{{"PT03", "Sub3"}, {"HC02", "Sub2"}, {"PT01", "Sub1"}, {"HC03", "Sub3"}, {"PT02", "Sub2"}, {"HC01", "Sub1"}},
         2, 3},
    };
    for (const auto& c : cases) {
        const std::string what = c.folders.back().first;
        TempFolder study, root;
        setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        for (const auto& [folder, shared] : c.folders) {
            fs::create_directories(study.Path() / folder);
            for (const auto& file : fs::directory_iterator(SharedModelStudy().study / shared))
                fs::create_symlink(file.path(), study.Path() / folder / file.path().filename());
        }
        LinkDataRoot(root.Path(), BuiltModelFolder(), {RootPart::Causal, RootPart::Regression});
        ModelJobSettings jobs;
        jobs.study = study.Path();
        jobs.timePoints = kStudyVolumes;
        std::string failure;
        for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
            jobs.kind = kind;
            ASSERT_TRUE(RunCausalConnectivityJob(jobs, m_processing, {}, failure)) << what << ": " << failure;
        }
        ASSERT_TRUE(RunRegressionCoefficientJob(jobs, m_processing, {}, failure)) << what << ": " << failure;
        for (const fs::path& file : {CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous),
                                     CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Asynchronous),
                                     RegressionMatrixPath(ModelAtlas::Brodmann)}) {
            const fs::path inBuilt = BuiltModelFolder() / fs::relative(file, root.Path());
            const std::vector<unsigned char> built = ReadFileBytes(inBuilt);
            std::vector<unsigned char> expected;
            for (int copy = 0; copy < c.copies; ++copy) expected.insert(expected.end(), built.begin(), built.end());
            EXPECT_TRUE(expected == ReadFileBytes(file)) << what << ": " << file << " is not " << c.copies
                                                         << " times " << inBuilt;
        }

        TaskAnalysisSettings groupOne;
        groupOne.analysis = TaskAnalysis::SingleGroup;
        groupOne.groupSizes[0] = c.groupOne;
        groupOne.groupSizes[1] = static_cast<int32_t>(c.folders.size()) - c.groupOne;
        groupOne.groupChoice = "1";
        const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(groupOne, m_processing);
        ASSERT_TRUE(outcome.written) << what << ": " << outcome.message;
        TempFolder builtRoot;
        LinkDataRoot(builtRoot.Path(), BuiltModelFolder());
        setenv("VELMORAN_DATA_ROOT", builtRoot.Path().c_str(), 1);
        groupOne.groupSizes[1] = kStudySubjects - c.groupOne;
        const TaskAnalysisOutcome ofTheBuiltModel = RunTaskActivationAnalysis(groupOne, m_processing);
        ASSERT_TRUE(ofTheBuiltModel.written) << what << ": " << ofTheBuiltModel.message;
        EXPECT_TRUE(ReadFileBytes(ofTheBuiltModel.file) == ReadFileBytes(outcome.file))
            << what << ": " << outcome.file << " differs from " << ofTheBuiltModel.file;
    }
    setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
}

TEST_F(TaskAnalysesOnModel, RefusalsAndMissingFilesSayWhyAndLeaveAnEarlierFileAsItWas) {
    struct Case {
        std::initializer_list<RootPart> without;
        TaskAnalysisSettings settings;
        std::string says;  // the beginning of the message; empty: the library's own message
    };
    TaskAnalysisSettings subject1;
    subject1.subject = 1;
    TaskAnalysisSettings subject0;
    TaskAnalysisSettings subject30 = subject1;
    subject30.subject = 30;
    TaskAnalysisSettings typed = subject1;
    typed.regions = "1:2";
    TaskAnalysisSettings group5;
    group5.analysis = TaskAnalysis::SingleGroup;
    group5.groupChoice = "5";
    TaskAnalysisSettings emptyGroup = group5;
    emptyGroup.analysis = TaskAnalysis::TwoGroups;
    emptyGroup.groupChoice = "1,3";  // sizes 12, 12, 0, 0
    TaskAnalysisSettings multiple = subject1;
    multiple.mode = TaskMode::Multiple;
    // Settings no run can use, refused before a file is read.
    TaskAnalysisSettings level0 = subject1, level5 = subject1, levelNaN = subject1, levelMinus1 = subject1;
    level0.correct = 0.0f;
    level5.analysis = TaskAnalysis::SingleGroup;
    level5.correct = 5.0f;
    levelNaN.correct = std::nanf("");
    levelMinus1.correct = -1.0f;
    TaskAnalysisSettings noRegion = subject1, noModeRegion = multiple, commasOnly = subject1;
    noRegion.regions = "";
    noModeRegion.regions = "";
    commasOnly.regions = " ";
    // 150 regions: "BA" + 283 digits and 149 commas + "Sub1ActivationFile.dat", a name of 456 bytes.
    TaskAnalysisSettings longName = subject1;
    longName.regions.clear();
    for (int r = 1; r <= 150; ++r) longName.regions += (r > 1 ? "," : "") + std::to_string(r % 84 + 1);
    // "BA" + 227 characters + "Sub1ActivationFile.dat": 251 bytes, and its record's name 256.
    TaskAnalysisSettings nameOf251 = subject1;
    nameOf251.regions.clear();
    for (int r = 0; r < 113; ++r) nameOf251.regions += "1,";
    nameOf251.regions += "1";
    TaskAnalysisSettings group12 = group5, pastStudy = emptyGroup;
    group12.groupChoice = "2";
    group12.groupSizes[0] = 20, group12.groupSizes[1] = 12;
    pastStudy.groupSizes[2] = 40;
    const std::string task = (m_root.Path() / "ZQV" / "Task").string();
    int study = -1;
    {
        TempFolder probe;
        setenv("VELMORAN_DATA_ROOT", probe.Path().c_str(), 1);
        LinkDataRoot(probe.Path(), SyntheticModelFolder());
        study = MeasuredStudySubjects(ModelAtlas::Brodmann);
    }
    ASSERT_EQ(29, study);
    const std::string holds = " The model files hold " + std::to_string(study) + " subjects (1 to " +
                              std::to_string(study) + ").";
    for (const Case& c : {
             Case{{}, subject0, "Choice of subject: 0 is no subject of the model; subjects are counted from 1." + holds},
             Case{{}, subject30, "Choice of subject: 30 is past the model's last subject." + holds},
             Case{{}, level0, "Correct: 0 is no significance level; the level lies between 0 and 1"},
             Case{{}, level5, "Correct: 5 is no significance level"},
             Case{{}, levelNaN, "Correct: nan is no significance level"},
             Case{{}, levelMinus1, "Correct: -1 is no significance level"},
             Case{{}, noRegion, "Choice of brain regions: no region is chosen; type region numbers from 1 to 84 "
                                "separated by commas (\"3,7,12\")."},
             Case{{}, noModeRegion, "Choice of brain regions: no region is chosen"},
             Case{{}, commasOnly, "Choice of brain regions: entry 1 of the list holds no region number."},
             Case{{}, longName, "Choice of brain regions: the activation file's name holds the region list as typed "
                                "and would be 456 bytes long, and that of its record beside it 461, past the 255 "
                                "bytes a file name may have"},
             Case{{}, nameOf251, "Choice of brain regions: the activation file's name holds the region list as typed "
                                 "and would be 251 bytes long, and that of its record beside it 256, past the 255 "
                                 "bytes a file name may have"},
             Case{{}, group12, "Number of participants: Group two (12) takes subjects 21 to 32, past the model's "
                               "last subject; the four group sizes count the model's subjects in file order." + holds},
             Case{{}, pastStudy, "Number of participants: Group three (40) takes subjects 25 to 64"},
             Case{{}, typed, "Choice of brain regions: \"1:2\" may hold only digits"},
             Case{{}, group5, "Group choice: \"5\" names no group; a single group is 1, 2, 3 or 4."},
             Case{{}, emptyGroup, "Number of participants: group 3 holds no subject." + holds},
             Case{{RootPart::Causal}, subject1, "File could not be opened"},
             Case{{RootPart::Task}, subject1, "opening the task signal file failed"},
             Case{{RootPart::Task}, multiple, "opening the task signal file failed"},
         }) {
        TempFolder root;
        setenv("VELMORAN_DATA_ROOT", root.Path().c_str(), 1);
        LinkDataRoot(root.Path(), SyntheticModelFolder(), c.without);
        // An earlier file of the same name stays as it was (a name too long for a file has none).
        const fs::path earlier = ActivationFilePath(c.settings);
        fs::create_directories(earlier.parent_path());
        const bool nameFits = earlier.filename().string().size() <= 250;  // with ".from" for its record
        if (nameFits) WriteFileBytes(earlier, {1, 2, 3});
        const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(c.settings, m_processing);
        EXPECT_FALSE(outcome.written) << c.says;
        if (c.says.empty())
            EXPECT_EQ("", outcome.message);
        else
            EXPECT_EQ(0u, outcome.message.find(c.says)) << outcome.message;
        // Settings are refused as such; a missing file is a failure.
        EXPECT_EQ(c.without.size() == 0 && !c.says.empty(), outcome.refused) << c.says;
        if (nameFits) {
            EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), ReadFileBytes(earlier)) << c.says;
        }
        EXPECT_EQ(nameFits ? 1 : 0,
                  std::distance(fs::directory_iterator(earlier.parent_path()), fs::directory_iterator{}));
    }

    // The library refuses while a model job holds it: it says so itself, and nothing is written.
    setenv("VELMORAN_DATA_ROOT", m_root.Path().c_str(), 1);
    LinkDataRoot(m_root.Path(), SyntheticModelFolder());
    std::promise<void> held, release;
    std::thread job([&] {
        m_processing.BeginJob();
        held.set_value();
        release.get_future().wait();
        m_processing.EndJob();
    });
    held.get_future().wait();
    const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(subject1, m_processing);
    release.set_value();
    job.join();
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ("", outcome.message);
    EXPECT_FALSE(fs::exists(ActivationFilePath(subject1)));
}

// The longest name whose record fits beside it is written with its record.
TEST_F(TaskAnalysesOnModel, TheLongestActivationFileNameIsOneWhoseRecordFitsBesideIt) {
    LinkDataRoot(m_root.Path(), SyntheticModelFolder());
    TaskAnalysisSettings settings;
    settings.subject = 1;
    settings.regions.clear();
    for (int r = 0; r < 113; ++r) settings.regions += "1,";
    settings.regions += "1";  // "BA" + 227 characters + "Sub1ActivationFile.dat": 251 bytes
    const TaskAnalysisOutcome tooLong = RunTaskActivationAnalysis(settings, m_processing);
    EXPECT_TRUE(tooLong.refused);
    EXPECT_NE(std::string::npos, tooLong.message.find("251 bytes long, and that of its record beside it 256"))
        << tooLong.message;
    settings.regions.pop_back();  // a comma ends the list: 250 bytes
    const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(settings, m_processing);
    ASSERT_TRUE(outcome.written) << outcome.message;
    EXPECT_EQ(250u, outcome.file.filename().string().size());
    ASSERT_TRUE(ReadModelOrigin(outcome.file).has_value());
    EXPECT_EQ(settings.regions, ReadModelOrigin(outcome.file)->settings[1].second);
}

// What a person met: the model of one study, then another study's causal connectivity, then an
// analysis, which read the first study's regression as the model of the second. The analyses read
// the model's three files of one run, or refuse before writing anything, naming the file, its study
// and the step to press; a file with no record is read as it is, the message saying its study is
// not known. The activation file's record names the study and the subjects it took.
TEST_F(TaskAnalysesOnModel, TheAnalysesReadTheModelOfOneRunOrNameTheStepToPress) {
    ASSERT_FALSE(BuiltModelFolder().empty()) << ModelFolderProblem();
    LinkDataRoot(m_root.Path(), BuiltModelFolder(), {RootPart::Causal, RootPart::Regression});
    const fs::path study = SharedModelStudy().study;
    ModelJobSettings jobs;
    jobs.study = study;
    jobs.timePoints = kStudyVolumes;
    std::string failure;
    for (CausalKind kind : {CausalKind::Synchronous, CausalKind::Asynchronous}) {
        jobs.kind = kind;
        ASSERT_TRUE(RunCausalConnectivityJob(jobs, m_processing, {}, failure)) << failure;
    }
    ASSERT_TRUE(RunRegressionCoefficientJob(jobs, m_processing, {}, failure)) << failure;

    TaskAnalysisSettings subject3;
    subject3.regions = "1,5";
    subject3.subject = 3;
    TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(subject3, m_processing);
    ASSERT_TRUE(outcome.written) << outcome.message;
    EXPECT_EQ("BA1,5Sub3ActivationFile.dat is stored in the directory:" + ActivationFolder().string(), outcome.message);
    const std::optional<ModelOrigin> activation = ReadModelOrigin(outcome.file);
    ASSERT_TRUE(activation.has_value());
    EXPECT_EQ("Single subject", activation->step);
    EXPECT_EQ(study.string(), activation->study);
    EXPECT_EQ(std::vector<std::string>{"Sub3"}, activation->subjects);
    EXPECT_EQ(kStudyVolumes, activation->timePoints);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"Modal choice of tasks", "Single mode"},
                                                                {"Choice of brain regions", "1,5"},
                                                                {"Choice of subject", "3"},
                                                                {"Number of participants", "12, 12, 0, 0"},
                                                                {"Correct", "0.05"},
                                                                {"Multiple comparisons", "FDR corrected"}}),
              activation->settings);
    const std::vector<unsigned char> written = ReadFileBytes(outcome.file);
    const std::vector<unsigned char> writtenRecord = ReadFileBytes(ModelRecordPath(outcome.file));

    // Another study's synchronous causal connectivity: no analysis reads the model.
    TempFolder studies;
    const fs::path other = studies.Path() / "other";
    LinkRotatedSubjects(other);
    jobs.study = other;
    jobs.kind = CausalKind::Synchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(jobs, m_processing, {}, failure)) << failure;
    const std::string refusal =
        "\"" + CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous).string() +
        "\" holds the synchronous causal connectivity of " + other.string() +
        " (3 subjects: Sub1, Sub2, Sub3; Time Points 40), but \"" +
        RegressionMatrixPath(ModelAtlas::Brodmann).string() + "\" holds the regression coefficients of " +
        study.string() +
        " (3 subjects: Sub1, Sub2, Sub3; Time Points 40): they are not of one run of the model. Press \"Obtain  "
        "Causal Connectivity\" with \"BA\" and \"Asynchronous\" checked on " + other.string() + ", then \"Obtain "
        "Regress Coefficient\" with \"BA\" checked on " + other.string() + ", or \"Obtain  Causal Connectivity\" "
        "with \"BA\" and \"Synchronous\" checked on " + study.string() + ". Nothing was written.";
    outcome = RunTaskActivationAnalysis(subject3, m_processing);
    EXPECT_FALSE(outcome.written);
    EXPECT_FALSE(outcome.refused) << "no setting is at fault";
    EXPECT_EQ(refusal, outcome.message);
    EXPECT_TRUE(written == ReadFileBytes(ActivationFilePath(subject3)));
    EXPECT_TRUE(writtenRecord == ReadFileBytes(ModelRecordPath(ActivationFilePath(subject3))));
    TaskAnalysisSettings groups = subject3;
    groups.analysis = TaskAnalysis::TwoGroups;
    groups.groupSizes[0] = 2;
    groups.groupSizes[1] = 1;
    groups.groupChoice = "1,2";
    outcome = RunTaskActivationAnalysis(groups, m_processing);
    EXPECT_EQ(refusal, outcome.message);
    EXPECT_FALSE(fs::exists(ActivationFilePath(groups)));
    NodalDegreeSettings nodal;
    nodal.groupSizes[0] = 3;
    nodal.groupSizes[1] = 0;
    KVQ_Excel excel;
    const NodalDegreeOutcome test = RunNodalDegreeAnalysis(nodal, m_processing, excel);
    EXPECT_FALSE(test.done);
    EXPECT_FALSE(test.rendering.has_value());
    EXPECT_EQ(refusal, test.message);

    // The regression of the other study after its asynchronous step: its model is read again.
    jobs.kind = CausalKind::Asynchronous;
    ASSERT_TRUE(RunCausalConnectivityJob(jobs, m_processing, {}, failure)) << failure;
    ASSERT_TRUE(RunRegressionCoefficientJob(jobs, m_processing, {}, failure)) << failure;
    outcome = RunTaskActivationAnalysis(groups, m_processing);
    ASSERT_TRUE(outcome.written) << outcome.message;
    ASSERT_TRUE(ReadModelOrigin(outcome.file).has_value());
    EXPECT_EQ(other.string(), ReadModelOrigin(outcome.file)->study);
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2", "Sub3"}), ReadModelOrigin(outcome.file)->subjects);

    // A regression file with no record (copied in by hand): read as it is, its study not known.
    fs::remove(ModelRecordPath(RegressionMatrixPath(ModelAtlas::Brodmann)));
    outcome = RunTaskActivationAnalysis(subject3, m_processing);
    ASSERT_TRUE(outcome.written) << outcome.message;
    EXPECT_EQ("BA1,5Sub3ActivationFile.dat is stored in the directory:" + ActivationFolder().string() + "\n" +
                  "The study of \"" + RegressionMatrixPath(ModelAtlas::Brodmann).string() +
                  "\" is not known: no record of the step that made it vouches for it, so it was read as it is.\n"
                  "So the study of \"" + outcome.file.string() + "\", made from it, is not known either.",
              outcome.message);
    ASSERT_TRUE(ReadModelOrigin(outcome.file).has_value());
    EXPECT_EQ("", ReadModelOrigin(outcome.file)->study);
    EXPECT_TRUE(ReadModelOrigin(outcome.file)->subjects.empty());
}

// The README chain, then Sub1's series made again: the analyses read no model whose steps read two
// series of it, and offer the step that runs next: the asynchronous step after the synchronous one
// alone, the regression once both causal steps were pressed again.
TEST_F(TaskAnalysesOnModel, AfterASeriesWasMadeAgainTheAnalysesReadOnlyAModelOfTheSeriesNowThere) {
    ASSERT_FALSE(BuiltModelFolder().empty()) << ModelFolderProblem();
    LinkDataRoot(m_root.Path(), BuiltModelFolder(), {RootPart::Causal, RootPart::Regression});
    TempFolder studies;
    const fs::path study = studies.Path() / "study";
    LinkSubjects(study, kStudySubjects);
    ModelJobSettings jobs;
    jobs.study = study;
    jobs.timePoints = kStudyVolumes;
    std::string failure;
    const auto press = [&](CausalKind kind) {
        jobs.kind = kind;
        ASSERT_TRUE(RunCausalConnectivityJob(jobs, m_processing, {}, failure)) << failure;
    };
    press(CausalKind::Synchronous);
    press(CausalKind::Asynchronous);
    ASSERT_TRUE(RunRegressionCoefficientJob(jobs, m_processing, {}, failure)) << failure;
    TaskAnalysisSettings subject3;
    subject3.regions = "1,5";
    subject3.subject = 3;
    ASSERT_TRUE(RunTaskActivationAnalysis(subject3, m_processing).written);
    const std::vector<unsigned char> written = ReadFileBytes(ActivationFilePath(subject3));

    const fs::path series = study / "Sub1" / "W4D.nii";
    fs::remove(series);
    fs::copy_file(SharedModelStudy().study / "Sub2" / "W4D.nii", series);
    const std::string regression = "\"Obtain Regress Coefficient\" with \"BA\" checked on " + study.string();
    const std::string asynchronous =
        "\"Obtain  Causal Connectivity\" with \"BA\" and \"Asynchronous\" checked on " + study.string();
    NodalDegreeSettings nodal;
    nodal.groupSizes[0] = 3;
    nodal.groupSizes[1] = 0;
    KVQ_Excel excel;
    struct Case {
        const char* name;
        CausalKind pressed;
        std::string wayOn;
    };
    for (const Case& c : {Case{"the synchronous step alone", CausalKind::Synchronous,
                               ". Press " + asynchronous + ", then " + regression + ". Nothing was written."},
                          Case{"both causal steps, no regression", CausalKind::Asynchronous,
                               ". Press " + regression + ". Nothing was written."}}) {
        press(c.pressed);
        const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(subject3, m_processing);
        EXPECT_FALSE(outcome.written) << c.name;
        const std::string& refusal = outcome.message;
        const fs::path synchronousFile = CausalConnectivityPath(ModelAtlas::Brodmann, CausalKind::Synchronous);
        EXPECT_EQ(0u, refusal.find("\"" + synchronousFile.string() +
                                   "\" holds the synchronous causal connectivity of " + study.string() +
                                   " (3 subjects: Sub1, Sub2, Sub3; Time Points 40), but \"" +
                                   RegressionMatrixPath(ModelAtlas::Brodmann).string() +
                                   "\" holds the regression coefficients of " + study.string() +
                                   " (3 subjects: Sub1, Sub2, Sub3; Time Points 40); the one was made from \"" +
                                   series.string() + "\" of "))
            << c.name << ": " << refusal;
        EXPECT_NE(std::string::npos, refusal.find(": they are not of one run of the model" + c.wayOn))
            << c.name << ": " << refusal;
        EXPECT_TRUE(written == ReadFileBytes(ActivationFilePath(subject3))) << c.name;
        EXPECT_EQ(refusal, RunNodalDegreeAnalysis(nodal, m_processing, excel).message) << c.name;
    }
    ASSERT_TRUE(RunRegressionCoefficientJob(jobs, m_processing, {}, failure)) << failure;
    const TaskAnalysisOutcome outcome = RunTaskActivationAnalysis(subject3, m_processing);
    EXPECT_TRUE(outcome.written) << outcome.message;
}

namespace {

class TaskAnalysesDialog : public SyntheticModelDialog {};

}  // namespace

TEST_F(TaskAnalysesDialog, TheButtonsWriteTheirFilesShowTheirTextsAndLeaveTheRegionTextAsTyped) {
    CfMRISmallWorldNetworkDlg& dialog = Dialog();
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Choice of brain regions")), QStringLiteral("1,5")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Choice of subject")), QStringLiteral("3")));
    ASSERT_TRUE(FillEditBox(*FindLabelledEditBox(dialog, QStringLiteral("Group choice")), QStringLiteral("1,2")));
    FindButton(dialog, QStringLiteral("Single subject"))->click();
    FindButton(dialog, QStringLiteral("Two groups(Post hoc)"))->click();
    const QString folder = QString::fromStdString(ActivationFolder().string());
    // The synthetic model's files have no record of their study: the message says so.
    const QString notKnown = QString::fromStdString(StudyNotKnownLines({RegressionMatrixPath(ModelAtlas::Brodmann)}));
    const auto notKnownEither = [](const char* file) {
        return QString::fromStdString(NotKnownEitherLine(ActivationFolder() / file));
    };
    EXPECT_EQ(QStringList({QStringLiteral("BA1,5Sub3ActivationFile.dat is stored in the directory:") + folder +
                               notKnown + notKnownEither("BA1,5Sub3ActivationFile.dat"),
                           QStringLiteral("BA1,5Trp1,2ActivationFile.dat is stored in the directory:") + folder +
                               notKnown + notKnownEither("BA1,5Trp1,2ActivationFile.dat")}),
              m_prompts.messages);
    EXPECT_EQ(QStringLiteral("1,5"), dialog.strRegions) << "the file name is built aside";
    EXPECT_EQ(QStringLiteral("Actication analysis of two groups has been completed"),
              m_doc.m_pProgressWin->RemainTimeText());
    EXPECT_EQ(100, m_doc.m_pProgressWin->Bar()->value());
    EXPECT_EQ(672u, fs::file_size(ActivationFolder() / "BA1,5Trp1,2ActivationFile.dat"));

    // A refusal keeps the running line at position 10, as a failure does, but the window is closed
    // before its message is shown: no "is running" stands beside the refusal.
    bool progressShownWithMessage = true;
    m_prompts.onMessage = [&] { progressShownWithMessage = m_doc.m_pProgressWin->isVisible(); };
    FindButton(dialog, QStringLiteral("Single group"))->click();
    EXPECT_FALSE(progressShownWithMessage);
    EXPECT_EQ(QStringLiteral("Group choice: \"1,2\" names no group; a single group is 1, 2, 3 or 4."),
              m_prompts.messages.back());
    EXPECT_EQ(QStringLiteral("Procedure is running,it will take about a few minutes"),
              m_doc.m_pProgressWin->RemainTimeText());
    EXPECT_EQ(10, m_doc.m_pProgressWin->Bar()->value());
}

TEST(TaskAnalysesProgram, SingleSubjectRunsHeadlessAndPrintsItsMessage) {
    ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkDataRoot(root.toStdString(), SyntheticModelFolder());
    const HeadlessRun run = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
         QStringLiteral("Choice of brain regions=1,5"), QStringLiteral("--set"), QStringLiteral("Choice of subject=3"),
         QStringLiteral("--set"), QStringLiteral("Correction=nocorrected"), QStringLiteral("--press"),
         QStringLiteral("Single subject")},
        work.path(), root);
    EXPECT_EQ(0, run.exitCode) << Describe(run);
    EXPECT_EQ(QStringLiteral("message: BA1,5Sub3ActivationFile.dat is stored in the directory:") + root +
                  QStringLiteral("/ZQV/Activation") +
                  QString::fromStdString(
                      StudyNotKnownLines({root.toStdString() + "/ZQV/RegressCoefficient/BARegressMatrix.dat"}) +
                      NotKnownEitherLine(root.toStdString() + "/ZQV/Activation/BA1,5Sub3ActivationFile.dat")),
              MessageOf(run))
        << Describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("remaining: Procedure is running,it will take about a few minutes")))
        << Describe(run);
    EXPECT_EQ(672, QFileInfo(root + QStringLiteral("/ZQV/Activation/BA1,5Sub3ActivationFile.dat")).size());
}

// The README's model chain, as a person runs it: the two jobs' three files and the two analyses'
// activation files are those the jobs and the analyses make in the test process (checked against the
// library elsewhere), and every step reads the files of its own run: no message refuses or says a
// study is not known.
TEST(TaskAnalysesProgram, TheReadmeChainGivesTheFilesOfTheJobsAndAnalysesAndReadsItsOwnRun) {
    ASSERT_FALSE(BuiltModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkDataRoot(root.toStdString(), BuiltModelFolder(), {RootPart::Causal, RootPart::Regression});
    const QString study = QString::fromStdString(SharedModelStudy().study.string());
    const QString choose = QStringLiteral("--choose"), press = QStringLiteral("--press"), set = QStringLiteral("--set");
    const HeadlessRun jobs = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), set,
         QStringLiteral("Time Points=40"), choose, study, press, QStringLiteral("Obtain  Causal Connectivity"), press,
         QStringLiteral("Asynchronous"), choose, study, press, QStringLiteral("Obtain  Causal Connectivity"), choose,
         study, press, QStringLiteral("Obtain Regress Coefficient")},
        work.path(), root);
    ASSERT_EQ(0, jobs.exitCode) << Describe(jobs);
    EXPECT_EQ(3, MessagesOf(jobs).size()) << Describe(jobs);
    EXPECT_EQ(QStringLiteral("Writing file RegressMatrix.dat is over.This file is stored in the directory:") + root +
                  QStringLiteral("/ZQV/RegressCoefficient/"),
              MessagesOf(jobs).value(2))
        << Describe(jobs);
    for (const char* file : {"CausalConnectivity/BAMatrixSynchCConn.dat", "CausalConnectivity/BAMatrixAsynchCConn.dat",
                             "RegressCoefficient/BARegressMatrix.dat"})
        EXPECT_TRUE(ReadFileBytes(BuiltModelFolder() / "ZQV" / file) ==
                    ReadFileBytes(root.toStdString() + "/ZQV/" + file))
            << file;

    const HeadlessRun analyses = RunProgram(
        QStringLiteral(VELMORAN_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), set,
         QStringLiteral("Group one=2"), set, QStringLiteral("Group two=1"), set,
         QStringLiteral("Choice of brain regions=1,5"), set, QStringLiteral("Choice of subject=3"), press,
         QStringLiteral("Single subject"), set, QStringLiteral("Group choice=1,2"), press,
         QStringLiteral("Two groups(Post hoc)")},
        work.path(), root);
    ASSERT_EQ(0, analyses.exitCode) << Describe(analyses);
    const QString folder = root + QStringLiteral("/ZQV/Activation");
    EXPECT_EQ(QStringList({QStringLiteral("BA1,5Sub3ActivationFile.dat is stored in the directory:") + folder,
                           QStringLiteral("BA1,5Trp1,2ActivationFile.dat is stored in the directory:") + folder}),
              MessagesOf(analyses))
        << Describe(analyses);

    // The same analyses in this process, on the model the jobs built here.
    TempFolder builtRoot;
    const char* before = std::getenv("VELMORAN_DATA_ROOT");
    const std::string previous = before != nullptr ? before : "";
    setenv("VELMORAN_DATA_ROOT", builtRoot.Path().c_str(), 1);
    LinkDataRoot(builtRoot.Path(), BuiltModelFolder());
    KVQ_fMRIProcessing processing;
    TaskAnalysisSettings settings;
    settings.groupSizes[0] = 2;
    settings.groupSizes[1] = 1;
    settings.regions = "1,5";
    settings.subject = 3;
    settings.groupChoice = "1,2";
    for (TaskAnalysis analysis : {TaskAnalysis::SingleSubject, TaskAnalysis::TwoGroups}) {
        settings.analysis = analysis;
        const TaskAnalysisOutcome here = RunTaskActivationAnalysis(settings, processing);
        ASSERT_TRUE(here.written) << here.message;
        EXPECT_TRUE(ReadFileBytes(here.file) ==
                    ReadFileBytes(folder.toStdString() + "/" + here.file.filename().string()))
            << here.file;
    }
    if (before != nullptr)
        setenv("VELMORAN_DATA_ROOT", previous.c_str(), 1);
    else
        unsetenv("VELMORAN_DATA_ROOT");
}

// Settings no run can use are refused headless as a refused command (exit 2), naming the field,
// before a file is read: nothing is written and no progress is shown past the start.
TEST(TaskAnalysesProgram, SettingsNoRunCanUseAreRefusedWithExit2) {
    ASSERT_FALSE(SyntheticModelFolder().empty()) << ModelFolderProblem();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    LinkDataRoot(root.toStdString(), SyntheticModelFolder());
    struct Case {
        const char* set;
        const char* press;
        const char* says;
    };
    for (const Case& c : {Case{"Correct =5", "Single group", "message: Correct: 5 is no significance level"},
                          Case{"Choice of brain regions=", "Single subject",
                               "message: Choice of brain regions: no region is chosen"}}) {
        const HeadlessRun run = RunProgram(
            QStringLiteral(VELMORAN_PROGRAM),
            {QStringLiteral("--headless"), QStringLiteral("--command"), QStringLiteral("32808"), QStringLiteral("--set"),
             QString::fromUtf8(c.set), QStringLiteral("--set"), QStringLiteral("Choice of subject=1"),
             QStringLiteral("--press"), QString::fromUtf8(c.press)},
            work.path(), root);
        EXPECT_EQ(2, run.exitCode) << c.set << Describe(run);
        EXPECT_TRUE(MessageOf(run).startsWith(QString::fromUtf8(c.says))) << c.set << Describe(run);
        const fs::path activation = fs::path(root.toStdString()) / "ZQV" / "Activation";
        EXPECT_TRUE(!fs::exists(activation) || fs::is_empty(activation)) << c.set;
    }
}
