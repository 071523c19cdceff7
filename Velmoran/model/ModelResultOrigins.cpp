#include "model/ModelResultOrigins.h"

#include "core/fixedfolders/FixedFolderStudy.h"
#include "velmoran_common/counted_noun.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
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

constexpr size_t kNone = static_cast<size_t>(-1);

// The path of `series` below the study folder: as recorded, or for a line written before series were
// kept so (an absolute path), that path below the study folder where it lies there, else the path.
std::string SeriesBelowStudy(const StampedFile& series, const std::string& study) {
    const std::filesystem::path recorded = series.name;
    if (!recorded.is_absolute()) return series.name;
    const std::filesystem::path below =
        recorded.lexically_normal().lexically_relative(StudyFolder(study).lexically_normal());
    if (below.empty() || below == "." || *below.begin() == "..") return series.name;
    return below.string();
}

// The file `series` names now: its path below the study folder of this data root, or its absolute path.
std::filesystem::path SeriesFileNow(const StampedFile& series, const std::string& study) {
    const std::filesystem::path recorded = series.name;
    return recorded.is_absolute() ? recorded : StudyFolder(study) / recorded;
}

// One series: of one path below the study, and of the same bytes (by digest where both keep one).
bool SameSeries(const StampedFile& a, const StampedFile& b, const std::string& study) {
    return SameBytes(a, b) && SeriesBelowStudy(a, study) == SeriesBelowStudy(b, study);
}

// The first subject whose series `earlier` and `later` (of one study) were made from differ; kNone
// when they are the same where both hold one, or when either knows no series.
size_t FirstOtherSeries(const ModelOrigin& earlier, const ModelOrigin& later) {
    for (size_t s = 0; s < earlier.series.size() && s < later.series.size(); ++s)
        if (!SameSeries(earlier.series[s], later.series[s], earlier.study)) return s;
    return kNone;
}

// The first subject whose series is no longer the file the result was made from; kNone when all are.
size_t FirstSeriesMadeAgain(const ModelOrigin& origin) {
    for (size_t s = 0; s < origin.series.size(); ++s)
        if (CheckStamp(origin.series[s], SeriesFileNow(origin.series[s], origin.study)) != StampCheck::Same) return s;
    return kNone;
}

// "2026-12-17 23:40:01.113412001 UTC" of a record's "1797538801.113412001".
std::string ShownTime(const std::string& written) {
    const size_t point = written.find('.');
    char* end = nullptr;
    const long long seconds = std::strtoll(written.c_str(), &end, 10);
    const time_t time = static_cast<time_t>(seconds);
    std::tm parts{};
    char text[40];
    if (end == written.c_str() || gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0)
        return written;
    return std::string(text) + (point == std::string::npos ? "" : written.substr(point)) + " UTC";
}

// "\"/s/Sub1/W4D.nii\" of 1280352 bytes last modified 2026-12-17 23:40:01.113412001 UTC", the file as
// the study folder shows it now. Beside `other`, a series of the same path, length and time, it says
// that its bytes differ.
std::string SeriesShown(const StampedFile& series, const std::string& study, const StampedFile* other = nullptr) {
    std::string shown = QuotedResultPath(SeriesFileNow(series, study)) + " of " +
                        Counted(static_cast<int64_t>(series.bytes), "byte") + " last modified " +
                        ShownTime(series.written);
    if (other != nullptr && other->bytes == series.bytes && other->written == series.written &&
        SeriesBelowStudy(*other, study) == SeriesBelowStudy(series, study))
        shown += ", whose bytes differ";
    return shown;
}

// Whether `later`, which `earlier` is made from (or read with), holds what `earlier` needs of it;
// `ofSeries` false leaves the series out.
bool OriginsOfOneRun(const ModelOrigin& earlier, const ModelOrigin& later, bool ofSeries = true) {
    return earlier.study == later.study && earlier.atlas == later.atlas &&
           (earlier.timePoints == 0 || later.timePoints == 0 || earlier.timePoints == later.timePoints) &&
           SubjectsStartWith(later.subjects, earlier.subjects) &&
           (!ofSeries || FirstOtherSeries(earlier, later) == kNone);
}

// Whether results[a] and results[b] may be read together (results in the order of ResultsOfOneRunProblem).
bool ResultsOfOneRun(const std::vector<ModelResultFile>& results, size_t a, size_t b) {
    const ModelResultFile& earlier = results[std::min(a, b)];
    const ModelResultFile& later = results[std::max(a, b)];
    return !StudyKnown(earlier) || !StudyKnown(later) || OriginsOfOneRun(*earlier.origin, *later.origin);
}

int MakeOrder(ModelResult result) {
    switch (result) {
        case ModelResult::Synchronous: return 0;
        case ModelResult::Asynchronous: return 1;
        case ModelResult::Regression: return 2;
    }
    return 2;
}

// The step that makes `result` again on the folder of `run`, with the Time Points of `run` when they
// are what differs (the regression takes none: it reads them with the causal connectivity).
std::string PressForResultOn(const ModelResultFile& result, const ModelOrigin& run) {
    std::string press = StepThatMakes(result.result, result.atlas) + " on " + StudyFolder(run.study).string();
    if (result.result != ModelResult::Regression && run.timePoints > 0 && result.origin &&
        result.origin->timePoints != run.timePoints)
        press += " with Time Points " + std::to_string(run.timePoints);
    return press;
}

// The steps, in the order they run, that make every result of `results` one run with the result at
// `anchor`: each of the others not of its run (the causal connectivity first, then the regression that
// reads it). `all` takes every result whose study is known.
std::string StepsToOneRunWith(const std::vector<ModelResultFile>& results, size_t anchor, bool all) {
    std::vector<size_t> again;
    for (size_t r = 0; r < results.size(); ++r)
        if (StudyKnown(results[r]) && (all || (r != anchor && !ResultsOfOneRun(results, r, anchor))))
            again.push_back(r);
    std::stable_sort(again.begin(), again.end(), [&results](size_t a, size_t b) {
        return MakeOrder(results[a].result) < MakeOrder(results[b].result);
    });
    std::string steps;
    for (const size_t r : again)
        steps += (steps.empty() ? "" : ", then ") + PressForResultOn(results[r], *results[anchor].origin);
    return steps;
}

// The ways on from two results not of one run: make the others again as the one or as the other was
// made, each only when the series that one was made from are still in place (a step pressed now reads
// the series now there); when neither's are, every step again.
std::string WaysOn(const std::vector<ModelResultFile>& results, size_t earlier, size_t later) {
    std::vector<std::string> ways;
    for (const size_t anchor : {later, earlier}) {
        if (FirstSeriesMadeAgain(*results[anchor].origin) != kNone) continue;
        std::string way = StepsToOneRunWith(results, anchor, false);
        if (std::find(ways.begin(), ways.end(), way) == ways.end()) ways.push_back(std::move(way));
    }
    if (ways.empty()) ways.push_back(StepsToOneRunWith(results, later, true));
    std::string text = "Press " + ways.front();
    for (size_t w = 1; w < ways.size(); ++w) text += ", or " + ways[w];
    return text;
}

// The refusal of the first of `results` whose record cannot be read; empty when there is none.
std::string UnreadableRecordProblem(const std::vector<const ModelResultFile*>& results) {
    for (const ModelResultFile* result : results) {
        if (result->recordUnreadable.empty()) continue;
        return "The record " + QuotedResultPath(ModelRecordPath(result->file)) + " of what " +
               QuotedResultPath(result->file) + " was made from cannot be read (" + result->recordUnreadable +
               "): press " + StepThatMakes(result->result, result->atlas) + " again, which writes it anew";
    }
    return {};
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
    read.origin = ReadModelOrigin(read.file, &read.recordUnreadable);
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
    std::vector<const ModelResultFile*> all;
    for (const ModelResultFile& result : results) all.push_back(&result);
    if (std::string problem = UnreadableRecordProblem(all); !problem.empty()) return problem;
    for (size_t e = 0; e < results.size(); ++e) {
        for (size_t l = e + 1; l < results.size(); ++l) {
            if (ResultsOfOneRun(results, e, l)) continue;
            const ModelResultFile& earlier = results[e];
            const ModelResultFile& later = results[l];
            std::string problem = QuotedResultPath(later.file) + " holds the " + WhatTheResultHolds(later.result) +
                                  " of " + DescribedOrigin(*later.origin) + ", but " +
                                  QuotedResultPath(earlier.file) + " holds the " +
                                  WhatTheResultHolds(earlier.result) + " of " + DescribedOrigin(*earlier.origin);
            // Of one study and subjects, they differ by the series: name the first.
            if (const size_t s = FirstOtherSeries(*earlier.origin, *later.origin);
                s != kNone && OriginsOfOneRun(*earlier.origin, *later.origin, false))
                problem += "; the one was made from " + SeriesShown(later.origin->series[s], later.origin->study) +
                           ", the other from " +
                           SeriesShown(earlier.origin->series[s], earlier.origin->study, &later.origin->series[s]);
            return problem + ": they are not of one run of the model. " + WaysOn(results, e, l);
        }
    }
    return {};
}

std::string CausalFilesOfTheFolderProblem(const ModelResultFile& synchronous, const ModelResultFile& asynchronous,
                                          const std::filesystem::path& folder, const std::string& study,
                                          const std::vector<std::string>& subjects,
                                          const std::vector<std::optional<StampedFile>>& series) {
    if (std::string unreadable = UnreadableRecordProblem({&synchronous, &asynchronous}); !unreadable.empty())
        return unreadable;
    ModelOrigin chosen;
    chosen.study = study;
    chosen.subjects = subjects;
    std::string problem, steps;
    for (const ModelResultFile* causal : {&synchronous, &asynchronous}) {
        if (!StudyKnown(*causal)) continue;
        chosen.atlas = causal->atlas;
        chosen.timePoints = causal->origin->timePoints;
        std::string why;
        if (!OriginsOfOneRun(chosen, *causal->origin)) {
            why = QuotedResultPath(causal->file) + " holds the " + WhatTheResultHolds(causal->result) + " of " +
                  DescribedOrigin(*causal->origin) + ", not of the folder chosen, " +
                  DescribedOrigin(study, subjects, 0);
        } else {
            // The same study and subjects: the series it was made from are those in the folder now.
            const std::vector<StampedFile>& made = causal->origin->series;
            for (size_t s = 0; s < made.size() && s < series.size() && why.empty(); ++s) {
                if (!series[s]) continue;  // a series not there: the run names it
                const StampedFile& now = *series[s];
                if (SeriesBelowStudy(made[s], study) == now.name &&
                    CheckStamp(made[s], folder / now.name) == StampCheck::Same)
                    continue;
                why = QuotedResultPath(causal->file) + " holds the " + WhatTheResultHolds(causal->result) + " of " +
                      DescribedOrigin(*causal->origin) + ", made from " + SeriesShown(made[s], study) +
                      ", but the folder chosen now holds " + SeriesShown(now, study);
            }
        }
        if (why.empty()) continue;
        if (problem.empty()) problem = why;
        steps += (steps.empty() ? "" : ", then ") + StepThatMakes(causal->result, causal->atlas) + " on " +
                 folder.string();
    }
    if (!problem.empty()) return problem + ": press " + steps + " first";
    return ResultsOfOneRunProblem({synchronous, asynchronous});
}

std::string ActivationOfTheModelProblem(const std::filesystem::path& activationFile,
                                        const ModelResultFile& regression) {
    std::string unreadable;
    const std::optional<ModelOrigin> activation = ReadModelOrigin(activationFile, &unreadable);
    if (!unreadable.empty())
        return "The record " + QuotedResultPath(ModelRecordPath(activationFile)) + " of what " +
               QuotedResultPath(activationFile) + " was made from cannot be read (" + unreadable +
               "): make the activation file again, which writes it anew, or choose another";
    if (std::string problem = UnreadableRecordProblem({&regression}); !problem.empty()) return problem;
    if (!activation || activation->study.empty() || !StudyKnown(regression)) return {};
    const ModelOrigin& model = *regression.origin;
    const bool timePointsAgree =
        activation->timePoints == 0 || model.timePoints == 0 || activation->timePoints == model.timePoints;
    // Each subject it took, of the series the regression was made from for that subject.
    std::string otherSeries;
    if (!model.series.empty()) {
        for (size_t s = 0; s < activation->series.size() && s < activation->subjects.size() && otherSeries.empty();
             ++s) {
            const auto place = std::find(model.subjects.begin(), model.subjects.end(), activation->subjects[s]);
            const size_t at = static_cast<size_t>(place - model.subjects.begin());
            if (place != model.subjects.end() && at < model.series.size() &&
                SameSeries(model.series[at], activation->series[s], model.study))
                continue;
            otherSeries = "; the one was made from " + SeriesShown(activation->series[s], activation->study) +
                          ", the other " +
                          (at < model.series.size()
                               ? "from " + SeriesShown(model.series[at], model.study, &activation->series[s])
                               : "from none of " + activation->subjects[s]);
        }
    }
    if (activation->study == model.study && timePointsAgree && otherSeries.empty()) return {};
    return QuotedResultPath(activationFile) + " was made from the regression coefficients of " +
           DescribedOrigin(*activation) + ", but " + QuotedResultPath(regression.file) + " holds those of " +
           DescribedOrigin(model) + otherSeries + ": press \"" + activation->step + "\" again for the model of " +
           StudyFolder(model.study).string() + ", or choose an activation file made from it";
}

std::string StudyNotKnownNote(const std::vector<ModelResultFile>& read) {
    std::string note;
    for (const ModelResultFile& result : read) {
        std::string line;
        if (!result.recordUnreadable.empty())
            line = "The study of " + QuotedResultPath(result.file) + " is not known: its record " +
                   QuotedResultPath(ModelRecordPath(result.file)) + " cannot be read (" + result.recordUnreadable +
                   "), so it was read as it is; the step that made it, run again, writes it anew.";
        else if (!StudyKnown(result))
            line = "The study of " + QuotedResultPath(result.file) +
                   " is not known: no record of the step that made it vouches for it, so it was read as it is.";
        else if (result.origin->series.empty())
            line = "The series " + QuotedResultPath(result.file) +
                   " was made from are not known: its record names none (written before records named them, or made "
                   "from such a file), so it was read as of the run of its study.";
        if (line.empty()) continue;
        if (!note.empty()) note += '\n';
        note += line;
    }
    return note;
}

std::string MadeFromNote(const std::vector<ModelResultFile>& read, const std::filesystem::path& made) {
    std::string note = StudyNotKnownNote(read);
    const auto unknown =
        std::count_if(read.begin(), read.end(), [](const ModelResultFile& r) { return !StudyKnown(r); });
    if (unknown > 0)
        note += "\nSo the study of " + QuotedResultPath(made) + ", made from " + (unknown > 1 ? "them" : "it") +
                ", is not known either.";
    return note;
}

std::string ActivationStudyNote(const std::filesystem::path& activationFile, ModelAtlas atlas) {
    ModelResultFile activation;
    activation.atlas = atlas;
    activation.file = activationFile;
    activation.origin = ReadModelOrigin(activationFile, &activation.recordUnreadable);
    std::vector<ModelResultFile> read{activation};
    for (ModelResultFile& result : ReadModelResults(atlas)) read.push_back(std::move(result));
    return StudyNotKnownNote(read);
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
    const std::vector<StampedFile>& series = from.origin->series;
    if (slices.empty()) {
        origin.subjects = subjects;
        origin.series = series;
        return origin;
    }
    for (const SubjectSlice& slice : slices) {
        for (int s = slice.first; s < slice.first + slice.count; ++s) {
            if (s < 0 || static_cast<size_t>(s) >= subjects.size()) continue;
            origin.subjects.push_back(subjects[s]);
            if (series.size() == subjects.size()) origin.series.push_back(series[s]);
        }
    }
    return origin;
}
