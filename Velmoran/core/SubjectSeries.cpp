#include "core/SubjectSeries.h"

#include "core/VolumeFileNames.h"
#include "velmoran_common/counted_noun.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <set>

namespace {

// One volume of the folder: a ".nii", or a ".hdr" with its ".img" (either may be missing).
struct Volume {
    std::filesystem::path listed;  // the file that stands for it
    bool headerMissing = false;    // an ".img" whose ".hdr" is not there
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The volumes of the images: each ".nii" one, each ".hdr" and the ".img" of its name one.
std::vector<Volume> VolumesOf(const std::vector<std::filesystem::path>& images, PairListedBy listedBy) {
    struct Pair {
        std::filesystem::path header, image;
    };
    std::map<std::filesystem::path, Pair> pairs;  // by folder and name without the ending
    std::vector<Volume> volumes;
    for (const auto& file : images) {
        const std::string name = file.filename().string();
        const std::string base = ImageFileStem(name);
        if (base.empty()) continue;
        std::string ending = Lower(name.substr(base.size()));
        if (ending.size() > 3 && ending.compare(ending.size() - 3, 3, ".gz") == 0) ending.resize(ending.size() - 3);
        if (ending == ".nii") {
            volumes.push_back({file, false});
            continue;
        }
        // The compressed and the plain files of one name are two volumes, not a pair.
        Pair& pair = pairs[file.parent_path() / (base + name.substr(base.size() + 4))];
        (ending == ".hdr" ? pair.header : pair.image) = file;
    }
    for (const auto& [key, pair] : pairs) {
        const bool useImage = pair.header.empty() || (listedBy == PairListedBy::Image && !pair.image.empty());
        volumes.push_back({useImage ? pair.image : pair.header, pair.header.empty()});
    }
    return volumes;
}

// The groups named, every one of them (what the closing note tells was left out), or in a refusal the
// first few and how many more: a folder of hundreds of single images makes no line of thousands of
// names.
enum class Naming { Every, FirstFew };
std::string Described(const std::vector<NumberedSeries>& groups, Naming naming = Naming::FirstFew) {
    std::vector<std::string> names;
    for (const NumberedSeries& group : groups) names.push_back(DescribeSeries(group));
    return naming == Naming::Every ? NamedList(names, names.size()) : NamedList(names);
}

std::string SeveralSeriesRefusal(const std::vector<NumberedSeries>& series,
                                 const std::vector<NumberedSeries>& singles) {
    std::string refusal = "the folder holds " + std::to_string(series.size()) + " numbered series of different names, " +
                          Described(series) + ", where one series of the subject was expected: move the series that "
                          "is not the subject's (an earlier run's, or its volumes before a rename) out of the folder, "
                          "then run again";
    if (!singles.empty())
        refusal += " (" + Described(singles) + (singles.size() == 1 ? " is" : " are") +
                   " no time point of any of them and may stay: a single image is left out of the series)";
    return refusal;
}

// Two volumes of one number, named by their files; empty when every number has one volume.
std::string RepeatedNumbers(const NumberedSeries& series) {
    std::vector<std::string> repeats;
    size_t numbersRepeated = 0;
    for (size_t i = 1; i < series.numbers.size(); ++i) {
        if (series.numbers[i] != series.numbers[i - 1]) continue;
        if (i == 1 || series.numbers[i - 1] != series.numbers[i - 2]) ++numbersRepeated;
        if (repeats.size() < 3)
            repeats.push_back(series.volumes[i - 1].filename().string() + " and " + series.volumes[i].filename().string() +
                              " are both volume " + std::to_string(series.numbers[i]));
    }
    if (repeats.empty()) return {};
    std::string text;
    for (const std::string& repeat : repeats) text += (text.empty() ? "" : "; ") + repeat;
    if (numbersRepeated > repeats.size())
        text += "; and " + Counted(static_cast<int64_t>(numbersRepeated - repeats.size()), "more number") +
                " of the series " + (numbersRepeated - repeats.size() == 1 ? "has" : "have") + " two volumes";
    return text + " of " + SeriesNaming(series) +
           ", where a series holds one volume per number: move the volumes of one naming (an earlier run's, or the "
           "volumes before a renumbering) out of the folder, then run again";
}

// The step by which a number counts the volumes: the greatest common divisor of its steps from one
// volume to the next (1 for swr_001, swr_002 ..; the slice count for image numbers that count every
// slice, 1, 37, 73 ..); 1 for fewer than two volumes.
int64_t CommonStep(const std::vector<int64_t>& run) {
    int64_t step = 0;
    for (size_t i = 1; i < run.size(); ++i) step = std::gcd(step, run[i] - run[i - 1]);
    return step > 0 ? step : 1;
}

// Why the numbers leave a gap; empty when they run without one. A number counts the volumes by its
// common step; where other numbers rise with it (SPM's acquisition and image numbers), a volume that
// follows the one before by the common step of any of them follows it without a gap.
std::string Gap(const NumberedSeries& series) {
    const std::vector<int64_t>& numbers = series.numbers;
    const int64_t step = CommonStep(numbers);
    std::vector<int64_t> alongSteps;
    for (const std::vector<int64_t>& run : series.risingAlong) alongSteps.push_back(CommonStep(run));
    std::vector<std::string> missing;
    int64_t missingCount = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        bool countsOn = numbers[i] - numbers[i - 1] <= step;
        for (size_t r = 0; r < series.risingAlong.size() && !countsOn; ++r)
            countsOn = series.risingAlong[r][i] - series.risingAlong[r][i - 1] <= alongSteps[r];
        if (countsOn) continue;
        missingCount += (numbers[i] - numbers[i - 1]) / step - 1;
        for (int64_t n = numbers[i - 1] + step; n < numbers[i] && missing.size() < 5; n += step)
            missing.push_back(std::to_string(n));
    }
    if (missingCount == 0) return {};
    const int64_t count = static_cast<int64_t>(numbers.size());
    return SeriesNaming(series) + " holds " + Counted(count, "volume") + ", but its numbers run from " +
           std::to_string(numbers.front()) + " to " + std::to_string(numbers.back()) +
           (step > 1 ? " in steps of " + std::to_string(step) : "") + " (missing " + NamedList(missing, 5) +
           (missingCount > static_cast<int64_t>(missing.size()) ? ", ..." : "") +
           "): the series would lack a time point; put the missing volumes back, or number the series again";
}

}  // namespace

SubjectSeries TakeSubjectSeries(const std::vector<std::filesystem::path>& images, SeriesRule rule) {
    SubjectSeries taken;
    const std::vector<Volume> volumes = VolumesOf(images, rule.pairListedBy);
    std::vector<std::filesystem::path> listed;
    for (const Volume& volume : volumes) listed.push_back(volume.listed);

    std::vector<NumberedSeries> series, singles;
    for (NumberedSeries& group : GroupVolumesIntoSeries(listed))
        (group.volumes.size() > 1 ? series : singles).push_back(std::move(group));
    if (series.empty()) {
        // No series of two volumes: one numbered image is a series of one.
        std::vector<NumberedSeries> numbered;
        for (const NumberedSeries& single : singles)
            if (single.Numbered()) numbered.push_back(single);
        if (numbered.size() > 1) {
            taken.refusal = "the folder holds no numbered series of two or more volumes, only single images (" +
                            Described(singles) + "), where one series of the subject was expected: a series is the "
                            "subject's volumes named alike but for a number that counts them (swr_001.nii, "
                            "swr_002.nii, ...); put such volumes in the folder, or name its volumes so, then run again";
            return taken;
        }
        if (numbered.empty()) {
            // Images, but none numbered: a 4D series, a mean image alone are no volumes of a series.
            if (!singles.empty())
                taken.refusal = "the folder holds no numbered volumes, only " + Described(singles) +
                                ", where a series of volumes numbered in their names (swr_001.nii, swr_002.nii, "
                                "...) was expected";
            taken.leftOut = std::move(singles);
            return taken;
        }
        series = std::move(numbered);
        singles.erase(std::remove_if(singles.begin(), singles.end(),
                                     [&](const NumberedSeries& s) { return s.volumes == series.front().volumes; }),
                      singles.end());
    }
    size_t chosen = 0;
    if (series.size() == 2 && rule.detrended == DetrendedBesideInput::StackDetrended &&
        (series[0].Naming() == "D" + series[1].Naming() || series[1].Naming() == "D" + series[0].Naming())) {
        chosen = series[0].Naming().size() > series[1].Naming().size() ? 0 : 1;
        if (series[chosen].numbers != series[1 - chosen].numbers) {
            taken.refusal = DescribeSeries(series[chosen]) + " beside " + DescribeSeries(series[1 - chosen]) +
                            " are not the same volumes detrended: run Detrend on the folder again, or move one "
                            "series out of it";
            return taken;
        }
        taken.leftOut.push_back(series[1 - chosen]);
    } else if (series.size() > 1) {
        taken.refusal = SeveralSeriesRefusal(series, singles);
        return taken;
    }
    taken.series = std::move(series[chosen]);
    taken.leftOut.insert(taken.leftOut.end(), singles.begin(), singles.end());

    const std::set<std::filesystem::path> inSeries(taken.series.volumes.begin(), taken.series.volumes.end());
    if (std::string repeated = RepeatedNumbers(taken.series); !repeated.empty()) {
        taken.refusal = repeated;
    } else if (auto orphan = std::find_if(
                   volumes.begin(), volumes.end(),
                   [&](const Volume& v) { return v.headerMissing && inSeries.count(v.listed) > 0; });
               orphan != volumes.end()) {
        const std::string name = orphan->listed.filename().string();
        const auto at = std::find(taken.series.volumes.begin(), taken.series.volumes.end(), orphan->listed);
        taken.refusal = name + " has no header (" + ImageFileStem(name) + ".hdr) beside it, so volume " +
                        std::to_string(taken.series.numbers[static_cast<size_t>(at - taken.series.volumes.begin())]) +
                        " of " + SeriesNaming(taken.series) +
                        " cannot be read: put its header back, or move the volume out of the folder, then run again";
    } else {
        taken.refusal = Gap(taken.series);
    }
    return taken;
}

void LeftOutImagesNote::Add(const std::string& subject, const SubjectSeries& taken) {
    if (taken.leftOut.empty() || taken.series.volumes.empty()) return;
    const std::string note =
        subject + ": " + Described(taken.leftOut, Naming::Every) + " (beside " + DescribeSeries(taken.series) + ")";
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(note);
}

std::string LeftOutImagesNote::Text() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_notes.empty()) return {};
    std::string text = "Left out, as no time point of the subject's series:";
    for (const std::string& note : m_notes) text += "\n" + note;
    return text;
}
