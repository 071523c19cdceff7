/*
 * Builds the matrix behind an activation file. The tag in the file's name selects a slice of
 * subjects, and that slice is read from the regression, synchronous and asynchronous files. The
 * asynchronous links are merged into the synchronous ones, the library processes those with the
 * regression records, and the result is written over the first n x n asynchronous records. That
 * vector is therefore an input up to the merge and the output afterwards, which fixes the order of
 * the steps. CheckDisplayedGroup uses the same tag scan, so callers can refuse unusable settings
 * before loading, and the load repeats the check.
 */
#include "model/ActivationModel.h"

#include "core/StudyFolders.h"
#include "model/ModelResultOrigins.h"
#include "model/TaskActivationAnalyses.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/regular_file.h"

#include <algorithm>
#include <cctype>

namespace {

// The cast is needed because std::isdigit is undefined for negative values, which a plain char can
// hold for non-ASCII characters.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The entry's number as the two-region rule reads it; false when the entry holds no digit.
bool EntryNumber(const std::string& entry, int& number) {
    size_t p = 0;
    while (p < entry.size() && entry[p] == ' ') ++p;
    // One sign may follow the leading spaces, and a digit must come next: " +7" passes, while "x7"
    // and "- 7" do not. "-3" passes here and is refused later by the range check.
    if (p < entry.size() && (entry[p] == '+' || entry[p] == '-')) ++p;
    if (p >= entry.size() || !IsDigit(entry[p])) return false;
    number = ReadLeadingNumber(entry);
    return true;
}

bool MissingFile(const std::filesystem::path& file, const char* text, std::string& error) {
    // The text doubles as the answer: an empty one means the file is not reported missing. `error`
    // is overwritten in both cases.
    error = ModelFileNotOpened(file, text);
    return !error.empty();
}

}  // namespace

AnalysisTag ScanAnalysisTag(const std::string& fileName, const std::string& groupChoice) {
    static const struct {
        const char* text;
        AnalysisTagKind kind;
    } kTags[] = {{"Sub", AnalysisTagKind::Subject},
                 {"Grp", AnalysisTagKind::Group},
                 {"Trp", AnalysisTagKind::TwoGroups},
                 {"Mrp", AnalysisTagKind::Multiple}};
    AnalysisTag tag;
    const size_t length = fileName.size();
    // Written as p + 3 < length because length - 3 would wrap around for names shorter than three
    // characters. A tag must have at least one character after it, so a name that is just "Sub"
    // has none. The earliest tag wins: "Grp2_Sub05.dat" is group 2.
    for (size_t p = 0; p + 3 < length && tag.kind == AnalysisTagKind::None; ++p) {
        for (const auto& candidate : kTags) {
            if (fileName.compare(p, 3, candidate.text) != 0) continue;
            tag.kind = candidate.kind;
            int16_t number = 0;  // 16 bits, as the names were always read: "Sub40000" wraps
            size_t q = p + 3;
            for (; q < length && IsDigit(fileName[q]); ++q)
                number = static_cast<int16_t>(number * 10 + (fileName[q] - '0'));
            tag.number = number;
            // The digits after "Trp" only have to be there; their value is dropped. "Trp12.dat"
            // with the choice "2" gives group 2, and "Trp_a.dat" gives 0, which is outside the
            // valid groups.
            if (tag.kind == AnalysisTagKind::TwoGroups) tag.number = q > p + 3 ? ReadLeadingNumber(groupChoice) : 0;
            break;
        }
    }
    return tag;
}

bool ReadTwoRegions(const std::string& text, int regions, const std::string& field, int& first, int& last,
                    std::string& error) {
    const size_t comma = text.rfind(',');
    int a = 0, b = 0;
    bool usable = comma != std::string::npos;
    if (usable) {
        // For "2,5,9" the last comma is at 3 and the one before it at 1, so the first entry is the
        // single character "5". A comma at position 0 has nothing before it; the first entry is
        // then empty and the text is refused.
        const size_t before = text.rfind(',', comma == 0 ? std::string::npos : comma - 1);
        const std::string entryA =
            comma == 0 ? std::string() : text.substr(before == std::string::npos ? 0 : before + 1,
                                                      comma - (before == std::string::npos ? 0 : before + 1));
        usable = EntryNumber(entryA, a) && EntryNumber(text.substr(comma + 1), b);
    }
    if (!usable) {
        error = "\"" + field + "\" must hold two region numbers separated by a comma, such as 3,17; it holds \"" +
                text + "\".";
        return false;
    }
    // Both numbers are checked before either output is written, so a refusal leaves `first` and
    // `last` as they were. The same region twice is accepted: "5,5" gives 4 and 4.
    for (const int number : {a, b}) {
        if (number < 1 || number > regions) {
            error = "\"" + field + "\" names region " + std::to_string(number) + "; the atlas has regions 1 to " +
                    std::to_string(regions) + ".";
            return false;
        }
    }
    first = a - 1;
    last = b - 1;
    return true;
}

CORRECTPAR DisplayCorrection(const ModelAnalysisSettings& settings) {
    // The group choice is not set here; LoadActivationModel fills it in once the name's tag has
    // given a group.
    CORRECTPAR correct;
    correct.nGrpCorrectMethod = settings.correctionMethod;
    correct.fAlpha = settings.alpha;
    correct.fGrpAlpha = settings.alpha;
    correct.nConnType = 1;
    correct.nRegionCount = RegionCount(settings.atlas);
    std::copy(settings.groupSizes, settings.groupSizes + 4, correct.nGrpSize);
    return correct;
}

bool CheckDisplayedGroup(const std::filesystem::path& activationFile, const ModelAnalysisSettings& settings,
                         std::string& error) {
    const std::string name = activationFile.filename().string();
    const AnalysisTag tag = ScanAnalysisTag(name, settings.groupChoice);
    if (tag.kind != AnalysisTagKind::Group && tag.kind != AnalysisTagKind::TwoGroups) return true;
    if (tag.number < 1 || tag.number > 4) return true;  // the file's name is at fault: refused where it is read
    SubjectSlice slice;
    // GroupSlice supplies the reason, and the file name and group are put in front of it so the
    // user can see which file led to the refusal.
    if (!GroupSlice(settings.groupSizes, tag.number, slice, error)) {
        error = name + " names group " + std::to_string(tag.number) + ": " + error;
        return false;
    }
    // An empty group can still have a valid slice, so it needs its own test.
    if (slice.count == 0) {
        error = name + " names group " + std::to_string(tag.number) +
                ", which has no subjects (\"Number of participants\").";
        return false;
    }
    // The group's test needs a level it can use and subjects the model holds.
    return CheckCorrectionLevel(settings.alpha, error) &&
           CheckGroupInStudy(settings.groupSizes, tag.number, MeasuredStudySubjects(settings.atlas), error);
}

bool LoadActivationModel(const std::filesystem::path& activationFile, const ModelAnalysisSettings& settings,
                         KVQ_fMRIProcessing& processing, ActivationModel& model, std::string& error) {
    // Cleared first, because a false return with an empty `error` tells the caller that the
    // library has already given the reason.
    error.clear();
    if (activationFile.empty() || !IsReadableRegularFile(activationFile)) {
        error = kOpeningFileFailed;
        return false;
    }
    const int n = RegionCount(settings.atlas);
    // Starts from an empty model, so nothing from an earlier load stays in an object that is used
    // again.
    model = ActivationModel{};
    model.regions = n;
    const std::string name = activationFile.filename().string();
    model.tag = ScanAnalysisTag(name, settings.groupChoice);
    CORRECTPAR correct = DisplayCorrection(settings);
    switch (model.tag.kind) {
        case AnalysisTagKind::Subject:
            // "Sub0" and "Sub1" both name the first subject.
            model.slice = SingleSubject(std::max(model.tag.number, 1));
            break;
        case AnalysisTagKind::Group:
        case AnalysisTagKind::TwoGroups:
            // This call fills the slice and also has to refuse numbers outside 1 to 4, since
            // CheckDisplayedGroup lets those pass.
            if (!GroupSlice(settings.groupSizes, model.tag.number, model.slice, error)) {
                error = name + " names group " + std::to_string(model.tag.number) + ": " + error;
                return false;
            }
            if (!CheckDisplayedGroup(activationFile, settings, error)) return false;
            correct.nGrpChoice = model.tag.number;
            break;
        case AnalysisTagKind::Multiple:
            error = name + " is a file of the \"Mrp\" kind, which has no model to show.";
            return false;
        case AnalysisTagKind::None:
            error = name + " names no subject or group: its name holds none of \"Sub\", \"Grp\" and \"Trp\".";
            return false;
    }
    if (!ReadActivationFile(activationFile, n, model.activation, error)) return false;
    // The three model files of one run, and the activation file made from them.
    const std::vector<ModelResultFile> results = ReadModelResults(settings.atlas);
    // The model files are compared with each other first, and the activation file is checked
    // against them only if they agree. Both checks come before the matrices are read, so a
    // mismatch stops the run without combining data from different runs.
    std::string problem = ResultsOfOneRunProblem(results);
    if (problem.empty()) problem = ActivationOfTheModelProblem(activationFile, results.front());
    if (!problem.empty()) {
        error = problem + ". Nothing was drawn or written.";
        return false;
    }

    const std::filesystem::path regression = RegressionMatrixPath(settings.atlas);
    const std::filesystem::path synchronous = CausalConnectivityPath(settings.atlas, CausalKind::Synchronous);
    const std::filesystem::path asynchronous = CausalConnectivityPath(settings.atlas, CausalKind::Asynchronous);
    // The missing-file test runs first so that its own text is shown; the reader is called only
    // when that test finds nothing wrong. The two connectivity files follow the same pattern.
    if (MissingFile(regression, kRegressionFileNotOpened, error) ||
        !ReadRegressionMatrix(regression, n, model.slice, model.regression, error))
        return false;
    if (MissingFile(synchronous, kSynchronousFileNotOpened, error) ||
        !ReadCausalConnectivity(synchronous, n, model.slice, model.synchronous, error))
        return false;
    if (MissingFile(asynchronous, kAsynchronousFileNotOpened, error) ||
        !ReadCausalConnectivity(asynchronous, n, model.slice, model.asynchronous, error))
        return false;

    // Must come before the library call below, which receives only the synchronous and regression
    // records and would otherwise work without the asynchronous links.
    MergeAsynchronousIntoSynchronous(model.synchronous, model.asynchronous);
    if (processing.MLRParToPbConnMatrixNew(n, model.slice.count, model.synchronous.data(), model.regression.data()) !=
        1)
        return false;  // the library said why
    const size_t cells = static_cast<size_t>(n) * n;
    if (model.tag.kind == AnalysisTagKind::Subject) {
        // A single subject needs no test across subjects, so its n x n block is copied as it
        // stands. With n = 3 that would be the first 9 records; later ones are left alone.
        std::copy(model.synchronous.begin(), model.synchronous.begin() + static_cast<std::ptrdiff_t>(cells),
                  model.asynchronous.begin());
    } else {
        int stride = 0;
        const float* tested = processing.GrpOneSTtest(model.synchronous.data(), n, 1, &correct, stride);
        if (tested == nullptr) return false;
        // Only the weight is replaced by the group's test value; the other fields of these records
        // stay as they are.
        for (size_t k = 0; k < cells; ++k) model.asynchronous[k].fSynchWeight = tested[k];
    }
    return true;
}
