#include "model/ModelResultOrigins.h"

#include "core/fixedfolders/FixedFolderStudy.h"
#include "velmoran_common/counted_noun.h"

#include <algorithm>
#include <sstream>

namespace {

// Built up in place: "\"" + text + "\"" draws a false -Wrestrict from GCC 12.
std::string QuotedResultPath(const std::filesystem::path& file) {
    std::string quoted = "\"";
    quoted += file.string();
    quoted += '"';
    return quoted;
}

bool StudyKnown(const ModelResultFile& result) { return result.origin && !result.origin->study.empty(); }

std::string WhatTheResultHolds(ModelResult result) {
    switch (result) {
        case ModelResult::Synchronous: return "synchronous causal connectivity";
        case ModelResult::Asynchronous: return "asynchronous causal connectivity";
        case ModelResult::Regression: return "regression coefficients";
    }
    return {};
}

// "3 subjects: Sub1, Sub2, Sub3"; a long list by its first three and its last.
std::string OriginSubjectsShown(const std::vector<std::string>& subjects) {
    const size_t count = subjects.size();
    if (count == 0) return "no subject";
    std::string shown = Counted(static_cast<int64_t>(count), "subject") + ": ";
    const size_t listed = count <= 6 ? count : 3;
    for (size_t s = 0; s < listed; ++s) shown += (s > 0 ? ", " : "") + subjects[s];
    if (listed < count) shown += ", ..., " + subjects.back();
    return shown;
}

// "/home/a/study (3 subjects: Sub1, Sub2, Sub3; Time Points 40)"
std::string DescribedOrigin(const std::string& study, const std::vector<std::string>& subjects, int timePoints) {
    std::string described = ShownStudy(study) + " (" + OriginSubjectsShown(subjects);
    if (timePoints > 0) described += "; Time Points " + std::to_string(timePoints);
    return described + ")";
}

std::string DescribedOrigin(const ModelOrigin& origin) {
    return DescribedOrigin(origin.study, origin.subjects, origin.timePoints);
}

bool SubjectsStartWith(const std::vector<std::string>& whole, const std::vector<std::string>& first) {
    return first.size() <= whole.size() && std::equal(first.begin(), first.end(), whole.begin());
}

// Whether `later`, which `earlier` is made from (or read with), holds what `earlier` needs of it.
bool OriginsOfOneRun(const ModelOrigin& earlier, const ModelOrigin& later) {
    return earlier.study == later.study && earlier.atlas == later.atlas &&
           (earlier.timePoints == 0 || later.timePoints == 0 || earlier.timePoints == later.timePoints) &&
           SubjectsStartWith(later.subjects, earlier.subjects);
}

// The step that makes `result` again on the folder of `study`, with the Time Points the other file
// was obtained with when that is what differs (the regression takes none: it reads them with the
// causal connectivity).
std::string PressForResultOn(const ModelResultFile& result, const ModelOrigin& study, bool timePointsDiffer) {
    std::string press = StepThatMakes(result.result, result.atlas) + " on " + StudyFolder(study.study).string();
    if (timePointsDiffer && result.result != ModelResult::Regression && study.timePoints > 0)
        press += " with Time Points " + std::to_string(study.timePoints);
    return press;
}

}  // namespace

ModelResultFile ReadModelResult(ModelAtlas atlas, ModelResult result) {
    ModelResultFile read;
    read.result = result;
    read.atlas = atlas;
    read.file = result == ModelResult::Regression
                    ? RegressionMatrixPath(atlas)
                    : CausalConnectivityPath(atlas, result == ModelResult::Synchronous ? CausalKind::Synchronous
                                                                                       : CausalKind::Asynchronous);
    read.origin = ReadModelOrigin(read.file);
    return read;
}

std::vector<ModelResultFile> ReadModelResults(ModelAtlas atlas) {
    return {ReadModelResult(atlas, ModelResult::Regression), ReadModelResult(atlas, ModelResult::Synchronous),
            ReadModelResult(atlas, ModelResult::Asynchronous)};
}

std::string StepThatMakes(ModelResult result, ModelAtlas atlas) {
    const std::string atlasButton = atlas == ModelAtlas::Brodmann ? "\"BA\"" : "\"AAL\"";
    switch (result) {
        case ModelResult::Synchronous:
            return "\"Obtain  Causal Connectivity\" with " + atlasButton + " and \"Synchronous\" checked";
        case ModelResult::Asynchronous:
            return "\"Obtain  Causal Connectivity\" with " + atlasButton + " and \"Asynchronous\" checked";
        case ModelResult::Regression: return "\"Obtain Regress Coefficient\" with " + atlasButton + " checked";
    }
    return {};
}

std::string ResultsOfOneRunProblem(const std::vector<ModelResultFile>& results) {
    for (size_t e = 0; e < results.size(); ++e) {
        for (size_t l = e + 1; l < results.size(); ++l) {
            const ModelResultFile& earlier = results[e];
            const ModelResultFile& later = results[l];
            if (!StudyKnown(earlier) || !StudyKnown(later) || OriginsOfOneRun(*earlier.origin, *later.origin)) continue;
            const bool timePointsDiffer = earlier.origin->timePoints != later.origin->timePoints;
            return QuotedResultPath(later.file) + " holds the " + WhatTheResultHolds(later.result) + " of " +
                   DescribedOrigin(*later.origin) + ", but " + QuotedResultPath(earlier.file) + " holds the " +
                   WhatTheResultHolds(earlier.result) + " of " + DescribedOrigin(*earlier.origin) +
                   ": they are not of one run of the model. Press " +
                   PressForResultOn(earlier, *later.origin, timePointsDiffer) + ", or " +
                   PressForResultOn(later, *earlier.origin, timePointsDiffer);
        }
    }
    return {};
}

std::string CausalFilesOfTheFolderProblem(const ModelResultFile& synchronous, const ModelResultFile& asynchronous,
                                          const std::filesystem::path& folder, const std::string& study,
                                          const std::vector<std::string>& subjects) {
    ModelOrigin chosen;
    chosen.study = study;
    chosen.subjects = subjects;
    for (const ModelResultFile* causal : {&synchronous, &asynchronous}) {
        if (!StudyKnown(*causal)) continue;
        chosen.atlas = causal->atlas;
        chosen.timePoints = causal->origin->timePoints;
        if (OriginsOfOneRun(chosen, *causal->origin)) continue;
        return QuotedResultPath(causal->file) + " holds the " + WhatTheResultHolds(causal->result) + " of " +
               DescribedOrigin(*causal->origin) + ", not of the folder chosen, " + DescribedOrigin(study, subjects, 0) +
               ": press " + StepThatMakes(causal->result, causal->atlas) + " on " + folder.string() + " first";
    }
    return ResultsOfOneRunProblem({synchronous, asynchronous});
}

std::string ActivationOfTheModelProblem(const std::filesystem::path& activationFile,
                                        const ModelResultFile& regression) {
    const std::optional<ModelOrigin> activation = ReadModelOrigin(activationFile);
    if (!activation || activation->study.empty() || !StudyKnown(regression)) return {};
    const ModelOrigin& model = *regression.origin;
    const bool timePointsAgree =
        activation->timePoints == 0 || model.timePoints == 0 || activation->timePoints == model.timePoints;
    if (activation->study == model.study && timePointsAgree) return {};
    return QuotedResultPath(activationFile) + " was made from the regression coefficients of " +
           DescribedOrigin(*activation) + ", but " + QuotedResultPath(regression.file) + " holds those of " +
           DescribedOrigin(model) + ": press \"" + activation->step + "\" again for the model of " +
           StudyFolder(model.study).string() + ", or choose an activation file made from it";
}

std::string StudyNotKnownNote(const std::vector<ModelResultFile>& read) {
    std::string note;
    for (const ModelResultFile& result : read) {
        if (StudyKnown(result)) continue;
        if (!note.empty()) note += '\n';
        note += "The study of " + QuotedResultPath(result.file) +
                " is not known: no record of the step that made it vouches for it, so it was read as it is.";
    }
    return note;
}

std::vector<std::pair<std::string, std::string>> CorrectionSettings(float correct, int correctionMethod) {
    static const char* const kMethods[] = {"Bonferroni corrected", "FDR corrected", "nocorrected"};
    std::ostringstream level;
    level << correct;
    return {{"Correct", level.str()},
            {"Multiple comparisons", correctionMethod >= 0 && correctionMethod < 3 ? kMethods[correctionMethod]
                                                                                   : std::to_string(correctionMethod)}};
}

ModelOrigin OriginMadeFrom(const ModelResultFile& from, const std::string& step,
                           const std::vector<SubjectSlice>& slices) {
    ModelOrigin origin;
    origin.step = step;
    origin.atlas = from.atlas;
    if (!StudyKnown(from)) return origin;
    origin.study = from.origin->study;
    origin.timePoints = from.origin->timePoints;
    const std::vector<std::string>& subjects = from.origin->subjects;
    if (slices.empty()) {
        origin.subjects = subjects;
        return origin;
    }
    for (const SubjectSlice& slice : slices)
        for (int s = slice.first; s < slice.first + slice.count; ++s)
            if (s >= 0 && static_cast<size_t>(s) < subjects.size()) origin.subjects.push_back(subjects[s]);
    return origin;
}
