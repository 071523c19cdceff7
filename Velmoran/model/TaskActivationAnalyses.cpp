/*
 * Turns the typed settings of a task activation analysis into a stored activation file, and
 * supplies the parsing, checking and naming steps for it. RunTaskActivationAnalysis checks the
 * typed texts first, turns them into region indexes and subject slices, then reads the model and
 * task files, calls the processing library and writes the result. A failing step returns false
 * with a text in `error`, which the run hands on as the outcome's message. The correction record
 * is filled in two steps, TaskAnalysisCorrection and then TaskAnalysisSlices, and the check
 * against the study reads the groups put there, so that order is fixed.
 */
#include "model/TaskActivationAnalyses.h"

#include "core/TaskSignalFiles.h"
#include "model/ModelResultOrigins.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/regular_file.h"

#include <array>
#include <cctype>
#include <algorithm>
#include <sstream>

namespace {

// Both capacities must match the arrays they describe: EntryIndexes writes up to this many indexes
// and has no other bound.
constexpr int kSingleModeCapacity = 200;  // MASKPAR's index list
constexpr int kModeCapacity = 50;         // each list of MULTITASKBRPAR

// The field names open the refusal texts, so that the user sees which input to correct; the first
// two are also the setting names in the result's origin record.
const char* const kRegionsField = "Choice of brain regions";
const char* const kGroupField = "Group choice";
// Indexed by group number - 1.
const char* const kGroupSizeFields[4] = {"Group one", "Group two", "Group three", "Group four"};

// The longest name a file may have on Linux (and most file systems), in bytes.
constexpr size_t kFileNameLimit = 255;

std::string AtlasTag(ModelAtlas atlas) { return atlas == ModelAtlas::Brodmann ? "BA" : "AAL"; }

// The entries' numbers as 0-based indexes, each checked against 1..n.
bool EntryIndexes(const std::vector<std::string>& entries, int regions, int capacity, const std::string& what,
                  int32_t* indexes, int32_t& count, std::string& error) {
    // The size is tested before the loop because `indexes` is a plain array of `capacity`
    // elements; a longer list would be written past its end.
    if (static_cast<int>(entries.size()) > capacity) {
        error = std::string(kRegionsField) + ": " + what + " names " + std::to_string(entries.size()) +
                " regions; at most " + std::to_string(capacity) + " can be chosen.";
        return false;
    }
    for (size_t k = 0; k < entries.size(); ++k) {
        long number = 0;
        // An empty entry fails here too: "3,,7" gives "3", "" and "7", and is refused at entry 2.
        if (!EntryNumber(entries[k], number)) {
            error = std::string(kRegionsField) + ": entry " + std::to_string(k + 1) + " of " + what +
                    " holds no region number.";
            return false;
        }
        if (number < 1 || number > regions) {
            error = std::string(kRegionsField) + ": region " + std::to_string(number) + " is outside 1 to " +
                    std::to_string(regions) + ".";
            return false;
        }
        // Typed regions count from 1, the library's index list from 0: region 12 is stored as 11.
        // Order and repeated numbers are kept as typed.
        indexes[k] = static_cast<int32_t>(number - 1);
    }
    // Set only when every entry passed. After a refusal `indexes` may be partly filled, which is
    // why the callers parse into a local record.
    count = static_cast<int32_t>(entries.size());
    return true;
}

// The two groups of "Two groups(Post hoc)": the six ascending pairs only.
bool GroupPair(const std::string& text, int& first, int& second) {
    // The text must match exactly: "2,1", "1, 2" and "1,1" are refused. This also gives each pair
    // a single spelling in the file name.
    static const std::array<const char*, 6> kPairs = {"1,2", "1,3", "1,4", "2,3", "2,4", "3,4"};
    for (const char* pair : kPairs) {
        if (text == pair) {
            // The characters at 0 and 2 are the two digits, so "2,4" gives 2 and 4. This holds
            // only while each group number has one digit.
            first = pair[0] - '0';
            second = pair[2] - '0';
            return true;
        }
    }
    return false;
}

// A group of no subject gives the library nothing to test.
bool HasSubjects(const SubjectSlice& slice, int group, std::string& error) {
    if (slice.count > 0) return true;
    error = "Number of participants: group " + std::to_string(group) + " holds no subject.";
    return false;
}

bool FileOpens(const std::filesystem::path& file) { return IsReadableRegularFile(file); }


// Serves the completion message only; the file itself is placed by ActivationFilePath.
std::string ShownActivationFolder() { return DataRootPath(R"(D:\ZQV\Activation)").string(); }

// The library call of the analysis and mode; null when the library refused (it said why).
const ACTIVEPAR* CallLibrary(const TaskAnalysisSettings& settings, KVQ_fMRIProcessing& processing, MASKPAR& mask,
                             MULTITASKBRPAR& lists, TASKPARSSINGLEMODE& single, TASKPARSMULTIPLEMODES& multiple,
                             std::vector<MLREGPAR>& records, CORRECTPAR& correct) {
    // The mode picks the pair of arguments as well as the function: `mask` with `single`, or
    // `lists` with `multiple`. The pair that is not used was never filled by the run.
    const bool singleMode = settings.mode == TaskMode::Single;
    switch (settings.analysis) {
        case TaskAnalysis::SingleSubject:
            return singleMode ? processing.SubSingleTask_Activity(&mask, &single, records.data(), &correct)
                              : processing.SubMultiTask_Activity(&lists, &multiple, records.data(), &correct);
        case TaskAnalysis::SingleGroup:
            return singleMode ? processing.SingleGrpTask_Activity(&mask, &single, records.data(), &correct)
                              : processing.GrpMultiTask_Activity(&lists, &multiple, records.data(), &correct);
        case TaskAnalysis::TwoGroups:
            return singleMode ? processing.TwoGrpTask_Activity(&mask, &single, records.data(), &correct)
                              : processing.TwoGrpMultiTask_Activity(&lists, &multiple, records.data(), &correct);
    }
    // Reached only by an analysis value outside the three cases; the run treats it like a refusal
    // by the library.
    return nullptr;
}

}  // namespace

// Splits at each comma and keeps empty entries between commas, so that EntryIndexes can refuse
// them by position. An empty text gives no entries, and a comma at the very end adds none: "1,2,"
// gives "1" and "2".
std::vector<std::string> SplitCommaList(const std::string& text) {
    std::vector<std::string> entries;
    std::string entry;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == ',') {
            entries.push_back(entry);
            entry.clear();
            continue;
        }
        entry += text[k];
        // The last entry has no comma after it, so it is stored when its last character is
        // reached.
        if (k + 1 == text.size()) entries.push_back(entry);
    }
    return entries;
}

// Splits like SplitCommaList, with a semicolon also moving on to the next list: "3,7;12;20,21"
// gives {3, 7}, {12} and {20, 21}. A text with fewer semicolons leaves the later lists empty,
// while "3;;5" puts an empty entry in the second list, which EntryIndexes then refuses.
void SplitThreeLists(const std::string& text, std::vector<std::string> lists[3]) {
    for (int l = 0; l < 3; ++l) lists[l].clear();
    int list = 0;
    std::string entry;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        // Only the first two semicolons separate lists; the limit keeps `list` at 2 or below and
        // so inside the array.
        if (c == ',' || (c == ';' && list < 2)) {
            lists[list].push_back(entry);
            entry.clear();
            if (c == ';') ++list;
            continue;
        }
        entry += c;
        if (k + 1 == text.size()) lists[list].push_back(entry);
    }
}

// Skips leading blanks and reads the first run of digits, so " 12 " gives 12. Returns false when
// no digit stands there; `number` is then 0.
bool EntryNumber(const std::string& entry, long& number) {
    size_t k = 0;
    while (k < entry.size() && entry[k] == ' ') ++k;
    bool digits = false;
    long value = 0;
    // The cast matters: isdigit is undefined for a negative char, which bytes above 127 can be.
    for (; k < entry.size() && std::isdigit(static_cast<unsigned char>(entry[k])); ++k) {
        digits = true;
        // A number past any region is no region either way: stop growing it.
        if (value < 1000000) value = value * 10 + (entry[k] - '0');
    }
    // The value cannot pass 9999999, the result of one more digit on 999999, so it fits a 32-bit
    // long. "123456789" ends as 1234567, still outside any region range and refused by
    // EntryIndexes.
    number = value;
    return digits;
}

// Judges characters only, not structure, and lets an empty text pass; the parsers and
// CheckRegionsChosen decide whether the text means anything. Since path separators and dots are
// refused, the typed text cannot lead the file name into another folder.
bool CheckTypedField(const std::string& text, const std::string& field, std::string& error) {
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == ';' || c == ' ') continue;
        error = field + ": \"" + text + "\" may hold only digits, commas, semicolons and blanks.";
        return false;
    }
    return true;
}

// An empty text succeeds with no region chosen, which CheckRegionsChosen refuses afterwards.
// `mask` is replaced only on success and otherwise keeps its old content.
bool ParseSingleModeRegions(const std::string& text, int regions, MASKPAR& mask, std::string& error) {
    MASKPAR parsed;
    parsed.nRegionCount = regions;
    if (!EntryIndexes(SplitCommaList(text), regions, kSingleModeCapacity, "the list", parsed.nIndex, parsed.nChosen,
                      error))
        return false;
    mask = parsed;
    return true;
}

bool ParseMultipleModeRegions(const std::string& text, int regions, MULTITASKBRPAR& lists, std::string& error) {
    std::vector<std::string> entries[3];
    SplitThreeLists(text, entries);
    MULTITASKBRPAR parsed;
    parsed.nRegionCount = regions;
    // A text of fewer than three lists leaves the others empty (their counts start at 0).
    for (int l = 0; l < 3; ++l) {
        // The limit of 50 holds for each list on its own, and messages number the lists from 1. A
        // region may stand in more than one list.
        if (!EntryIndexes(entries[l], regions, kModeCapacity, "list " + std::to_string(l + 1), parsed.stMode[l].nIndex,
                          parsed.stMode[l].nChosen, error))
            return false;
    }
    lists = parsed;
    return true;
}

// Uses the one chosen method and level for both the group and the activation correction. The group
// choice or pair is still missing here; TaskAnalysisSlices adds it once the text has been
// accepted.
CORRECTPAR TaskAnalysisCorrection(const TaskAnalysisSettings& settings) {
    CORRECTPAR correct;
    correct.nGrpCorrectMethod = settings.correctionMethod;
    correct.fAlpha = settings.correct;
    correct.nRegionCount = RegionCount(settings.atlas);
    for (int g = 0; g < 4; ++g) correct.nGrpSize[g] = settings.groupSizes[g];
    correct.nActCorrectMethod = settings.correctionMethod;
    correct.fActAlpha = settings.correct;
    return correct;
}

// Finds which subjects to read and writes the chosen group or pair into `correct`. Only the part
// of the settings that belongs to the analysis is checked: a single subject ignores the group
// sizes. Whether the model holds the subjects is left to CheckSlicesInStudy, which needs the
// measured count.
bool TaskAnalysisSlices(const TaskAnalysisSettings& settings, std::vector<SubjectSlice>& slices, CORRECTPAR& correct,
                        std::string& error) {
    slices.clear();
    switch (settings.analysis) {
        case TaskAnalysis::SingleSubject:
            if (settings.subject < 1) {
                error = "Choice of subject: " + std::to_string(settings.subject) +
                        " is no subject of the model; subjects are counted from 1.";
                return false;
            }
            slices.push_back(SingleSubject(settings.subject));
            return true;
        case TaskAnalysis::SingleGroup: {
            static const std::array<const char*, 4> kGroups = {"1", "2", "3", "4"};
            for (int g = 1; g <= 4; ++g) {
                // Exact comparison: " 1" or "1,2" names no single group, although CheckTypedField
                // accepts their characters.
                if (settings.groupChoice != kGroups[g - 1]) continue;
                SubjectSlice slice;
                if (!GroupSlice(settings.groupSizes, g, slice, error) || !HasSubjects(slice, g, error)) return false;
                correct.nGrpChoice = g;
                slices.push_back(slice);
                return true;
            }
            error = std::string(kGroupField) + ": \"" + settings.groupChoice +
                    "\" names no group; a single group is 1, 2, 3 or 4.";
            return false;
        }
        case TaskAnalysis::TwoGroups: {
            int first = 0, second = 0;
            if (!GroupPair(settings.groupChoice, first, second)) {
                error = std::string(kGroupField) + ": \"" + settings.groupChoice +
                        "\" names no pair of groups; two groups are 1,2, 1,3, 1,4, 2,3, 2,4 or 3,4.";
                return false;
            }
            SubjectSlice a, b;
            // Each slice is computed before its size is tested, and the first problem found is the
            // one reported.
            if (!GroupSlice(settings.groupSizes, first, a, error) || !HasSubjects(a, first, error) ||
                !GroupSlice(settings.groupSizes, second, b, error) || !HasSubjects(b, second, error))
                return false;
            correct.nGrpCount = 2;
            correct.nGrpList[0] = static_cast<uint8_t>(first);
            correct.nGrpList[1] = static_cast<uint8_t>(second);
            // The slices stand in the same order as nGrpList, and ReadRegressionSlices keeps that
            // order in the records. Swapping one without the other would give the library the
            // wrong group's data.
            slices = {a, b};
            return true;
        }
    }
    return false;
}

// Reads the slices one after another into one array, the second group's records directly behind
// the first's. `records` is replaced only when every slice was read.
bool ReadRegressionSlices(const std::filesystem::path& file, int regions, const std::vector<SubjectSlice>& slices,
                          std::vector<MLREGPAR>& records, std::string& error) {
    // A group's slice is megabytes of records: it is handed over, not copied.
    std::vector<MLREGPAR> all;
    for (const SubjectSlice& slice : slices) {
        std::vector<MLREGPAR> part;
        if (!ReadRegressionMatrix(file, regions, slice, part, error)) return false;
        if (all.empty())
            all = std::move(part);
        else
            all.insert(all.end(), part.begin(), part.end());
    }
    records = std::move(all);
    return true;
}

// Brodmann, regions "3,7,12" and subject 5 in single mode give "BA3,7,12Sub5ActivationFile.dat".
// Texts go in as typed, blanks included. The correction level, its method and the group sizes are
// not part of the name, so runs that differ only in these share one file name.
std::string ActivationFileName(const TaskAnalysisSettings& settings) {
    std::string name = AtlasTag(settings.atlas) + settings.regions;
    switch (settings.analysis) {
        case TaskAnalysis::SingleSubject: name += "Sub" + std::to_string(settings.subject); break;
        case TaskAnalysis::SingleGroup: name += "Grp" + settings.groupChoice; break;
        case TaskAnalysis::TwoGroups: name += "Trp" + settings.groupChoice; break;
    }
    return name + (settings.mode == TaskMode::Single ? "ActivationFile.dat" : "MultiTaskActivFile.dat");
}

std::filesystem::path ActivationFilePath(const TaskAnalysisSettings& settings) {
    return ActivationFolder() / ActivationFileName(settings);
}

std::string TaskAnalysisCompletedLine(TaskAnalysis analysis, TaskMode mode) {
    const char* who = analysis == TaskAnalysis::SingleSubject ? "single subject"
                      : analysis == TaskAnalysis::SingleGroup ? "single group"
                                                              : "two groups";
    if (mode == TaskMode::Single) return std::string("Actication analysis of ") + who + " has been completed";
    return std::string("MultiTask actication analysis of ") + who + " is over";
}

std::string TaskAnalysisCompletedMessage(const TaskAnalysisSettings& settings) {
    return ActivationFileName(settings) + " is stored in the directory:" + ShownActivationFolder();
}

// Both ends are excluded, and a NaN is refused too because it fails both comparisons.
bool CheckCorrectionLevel(float level, std::string& error) {
    if (level > 0.0f && level < 1.0f) return true;
    std::ostringstream shown;
    shown << level;
    error = "Correct: " + shown.str() +
            " is no significance level; the level lies between 0 and 1 (0.05 is usual). Nothing was read or written.";
    return false;
}

// Returns -1 when the count cannot be taken and drops the reason, because opening or reading the
// file later reports it. StudyHolds and CheckGroupInStudy take a negative count as unknown.
int MeasuredStudySubjects(ModelAtlas atlas) {
    int subjects = 0;
    std::string unmeasured;
    if (!CountSubjects(RegressionMatrixPath(atlas), RegressionBlockBytes(RegionCount(atlas)), subjects, unmeasured))
        return -1;
    return subjects;
}

// Starts with a blank because it is appended to a finished sentence. An unknown count gives an
// empty text, and 0 subjects are stated without a range.
std::string StudyHolds(int subjects) {
    if (subjects < 0) return {};
    return " The model files hold " + std::to_string(subjects) + (subjects == 1 ? " subject" : " subjects") +
           (subjects > 0 ? " (1 to " + std::to_string(subjects) + ")." : ".");
}

bool CheckGroupInStudy(const int32_t groupSizes[4], int group, int subjects, std::string& error) {
    SubjectSlice slice;
    if (subjects < 0) return true;  // not measured: reading the file says why
    std::string elsewhere;
    if (group < 1 || group > 4 || !GroupSlice(groupSizes, group, slice, elsewhere)) return true;  // refused elsewhere
    // `first` counts from 0: a slice with first 10 and count 12 covers subjects 11 to 22 and is
    // refused when the model holds 20. The sum is taken in 64 bits so that large typed sizes
    // cannot overflow it.
    if (int64_t(slice.first) + slice.count <= subjects) return true;
    error = "Number of participants: " + std::string(kGroupSizeFields[group - 1]) + " (" +
            std::to_string(slice.count) + ") takes subjects " + std::to_string(int64_t(slice.first) + 1) + " to " +
            std::to_string(int64_t(slice.first) + slice.count) +
            ", past the model's last subject; the four group sizes count the model's subjects in file order." +
            StudyHolds(subjects);
    return false;
}

namespace {

bool CheckRegionsChosen(TaskMode mode, const MASKPAR& mask, const MULTITASKBRPAR& lists, int regions,
                        std::string& error) {
    // In multiple modes the three lists are counted together, so a mode may stay empty as long as
    // another one has a region.
    const int chosen = mode == TaskMode::Single
                           ? mask.nChosen
                           : lists.stMode[0].nChosen + lists.stMode[1].nChosen + lists.stMode[2].nChosen;
    if (chosen > 0) return true;
    error = std::string(kRegionsField) + ": no region is chosen; type region numbers from 1 to " +
            std::to_string(regions) +
            (mode == TaskMode::Single ? " separated by commas (\"3,7,12\")."
                                      : ", the three modes' lists separated by semicolons (\"3,7;12;20,21\").");
    return false;
}

// The file's record beside it ("<name>.from") must fit as well.
bool CheckActivationFileName(const TaskAnalysisSettings& settings, std::string& error) {
    const std::string name = ActivationFileName(settings);
    // The record's name is the longer of the two, so testing it covers both. For "BA", "Sub5",
    // "ActivationFile.dat" and ".from" 29 bytes are taken, which leaves 226 for the region text; a
    // list of fewer than 200 regions can therefore still be refused here.
    const size_t recordLength = ModelRecordPath(name).string().size();
    if (recordLength <= kFileNameLimit) return true;
    error = std::string(kRegionsField) + ": the activation file's name holds the region list as typed and would be " +
            std::to_string(name.size()) + " bytes long, and that of its record beside it " +
            std::to_string(recordLength) + ", past the " + std::to_string(kFileNameLimit) +
            " bytes a file name may have; choose fewer regions (or leave out blanks). Nothing was read or written.";
    return false;
}

// The subject or groups of the analysis against the subjects the model holds.
bool CheckSlicesInStudy(const TaskAnalysisSettings& settings, const CORRECTPAR& correct, int subjects,
                        std::string& error) {
    switch (settings.analysis) {
        case TaskAnalysis::SingleSubject:
            // Unlike the group check, this has no case for an unknown count: -1 would refuse every
            // subject. The run calls it only with a measured count.
            if (settings.subject <= subjects) return true;
            error = "Choice of subject: " + std::to_string(settings.subject) + " is past the model's last subject." +
                    StudyHolds(subjects);
            return false;
        case TaskAnalysis::SingleGroup:
            // Relies on TaskAnalysisSlices having stored the accepted group or pair in `correct`.
            return CheckGroupInStudy(settings.groupSizes, correct.nGrpChoice, subjects, error);
        case TaskAnalysis::TwoGroups:
            return CheckGroupInStudy(settings.groupSizes, correct.nGrpList[0], subjects, error) &&
                   CheckGroupInStudy(settings.groupSizes, correct.nGrpList[1], subjects, error);
    }
    return true;
}

const char* AnalysisCaption(TaskAnalysis analysis) {
    switch (analysis) {
        case TaskAnalysis::SingleSubject: return "Single subject";
        case TaskAnalysis::SingleGroup: return "Single group";
        case TaskAnalysis::TwoGroups: return "Two groups(Post hoc)";
    }
    return "";
}

// What an activation file came from: the regression's study and the subjects the analysis took, and
// the settings it ran with, under the dialog's names.
ModelOrigin ActivationOrigin(const TaskAnalysisSettings& settings, const ModelResultFile& regression,
                             const std::vector<SubjectSlice>& slices) {
    ModelOrigin origin = OriginMadeFrom(regression, AnalysisCaption(settings.analysis), slices);
    std::ostringstream sizes;
    sizes << settings.groupSizes[0] << ", " << settings.groupSizes[1] << ", " << settings.groupSizes[2] << ", "
          << settings.groupSizes[3];
    origin.settings.emplace_back("Modal choice of tasks",
                                 settings.mode == TaskMode::Single ? "Single mode" : "Multiple modes");
    origin.settings.emplace_back(kRegionsField, settings.regions);
    // Only the choice the analysis used is recorded, while the group sizes below are recorded for
    // every analysis.
    if (settings.analysis == TaskAnalysis::SingleSubject)
        origin.settings.emplace_back("Choice of subject", std::to_string(settings.subject));
    else
        origin.settings.emplace_back(kGroupField, settings.groupChoice);
    origin.settings.emplace_back("Number of participants", sizes.str());
    for (auto& setting : CorrectionSettings(settings.correct, settings.correctionMethod))
        origin.settings.push_back(std::move(setting));
    return origin;
}

}  // namespace

TaskAnalysisOutcome RunTaskActivationAnalysis(const TaskAnalysisSettings& settings, KVQ_fMRIProcessing& processing,
                                              const AnalysisProgress& progress) {
    TaskAnalysisOutcome outcome;
    // `progress` may be empty. 100 is reported only after the file was written, so a run that
    // stops early stays at 10.
    if (progress) progress(10, kAnalysisRunningLine);
    const int n = RegionCount(settings.atlas);
    // For failures of files, the model or the library; refuseSetting also sets `refused`, which
    // tells the caller that a setting must be changed.
    const auto refuse = [&outcome](const std::string& why) {
        outcome.message = why;
        return outcome;
    };
    const auto refuseSetting = [&outcome](const std::string& why) {
        outcome.message = why;
        outcome.refused = true;
        return outcome;
    };
    // The subjects the model holds, measured (not read) so that a refusal of a subject or a group
    // can say what the study holds; -1 when the file is not there (opening it says so below).
    const int studySubjects = MeasuredStudySubjects(settings.atlas);

    // What was typed becomes part of the file name: nothing but numbers and their separators.
    std::string error;
    // All settings are checked before a model or task file is read, so a refusal here leaves
    // nothing half done.
    if (!CheckCorrectionLevel(settings.correct, error)) return refuseSetting(error);
    if (!CheckTypedField(settings.regions, kRegionsField, error)) return refuseSetting(error);
    if (settings.analysis != TaskAnalysis::SingleSubject && !CheckTypedField(settings.groupChoice, kGroupField, error))
        return refuseSetting(error);
    // Only the record of the chosen mode is filled; the other keeps its defaults.
    MASKPAR mask;
    MULTITASKBRPAR lists;
    const bool parsed = settings.mode == TaskMode::Single ? ParseSingleModeRegions(settings.regions, n, mask, error)
                                                          : ParseMultipleModeRegions(settings.regions, n, lists, error);
    if (!parsed || !CheckRegionsChosen(settings.mode, mask, lists, n, error)) return refuseSetting(error);
    CORRECTPAR correct = TaskAnalysisCorrection(settings);
    std::vector<SubjectSlice> slices;
    if (!TaskAnalysisSlices(settings, slices, correct, error)) {
        // A subject or a group size no run can use: say what the study holds.
        const bool countsSubjects = error.rfind("Choice of subject", 0) == 0 || error.rfind("Number of participants", 0) == 0;
        // The case is recognised by how the error text begins, so rewording "Choice of subject" or
        // "Number of participants" in those messages would drop the study's count. An unknown
        // group choice gets no such addition.
        return refuseSetting(countsSubjects ? error + StudyHolds(studySubjects) : error);
    }
    if (!CheckActivationFileName(settings, error)) return refuseSetting(error);
    // With an unknown count the check is skipped, and the run goes on to the file checks below,
    // which give the reason.
    if (studySubjects >= 0 && !CheckSlicesInStudy(settings, correct, studySubjects, error)) return refuseSetting(error);

    // The three model files of the atlas must be there; only the regression records are read.
    for (const std::filesystem::path& file :
         {CausalConnectivityPath(settings.atlas, CausalKind::Synchronous),
          CausalConnectivityPath(settings.atlas, CausalKind::Asynchronous), RegressionMatrixPath(settings.atlas)}) {
        if (!FileOpens(file)) return refuse("File could not be opened");
    }
    // The three of one run of the model: a regression of another study's causal connectivity is no
    // model of either.
    const std::vector<ModelResultFile> model = ReadModelResults(settings.atlas);
    if (const std::string problem = ResultsOfOneRunProblem(model); !problem.empty())
        return refuse(problem + ". Nothing was written.");
    std::vector<MLREGPAR> records;
    if (!ReadRegressionSlices(RegressionMatrixPath(settings.atlas), n, slices, records, error)) return refuse(error);

    TASKPARSSINGLEMODE single;
    TASKPARSMULTIPLEMODES multiple;
    // Only the chosen mode's task signal file is read; the other need not exist.
    const bool read = settings.mode == TaskMode::Single
                          ? ReadTaskSignalSingleMode(TaskSignalSingleModePath(), single, error)
                          : ReadTaskSignalMultipleModes(TaskSignalMultipleModesPath(), multiple, error);
    if (!read) return refuse(error);

    const ACTIVEPAR* values = CallLibrary(settings, processing, mask, lists, single, multiple, records, correct);
    // The empty message means there is nothing more to show, since the library has already
    // reported the reason.
    if (values == nullptr) return refuse(std::string());
    // Set before writing, so the path is known even when writing fails; `written` tells whether
    // the file was stored.
    outcome.file = ActivationFilePath(settings);
    // ActivationOrigin takes model.front() as the regression's result, so this depends on the
    // order in which ReadModelResults lists the files.
    if (!WriteActivationFile(outcome.file, values, n, error,
                             RecordingCommit(ActivationOrigin(settings, model.front(), slices))))
        return refuse(error);
    outcome.written = true;
    outcome.message = TaskAnalysisCompletedMessage(settings);
    // The note goes on a line of its own below the completion message and is left out when there
    // is nothing to tell.
    if (const std::string note = MadeFromNote({model.front()}, outcome.file); !note.empty())
        outcome.message += "\n" + note;
    if (progress) progress(100, TaskAnalysisCompletedLine(settings.analysis, settings.mode));
    return outcome;
}
