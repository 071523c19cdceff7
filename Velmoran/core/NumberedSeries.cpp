#include "core/NumberedSeries.h"

#include "velmoran_common/counted_noun.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

// The name without its image extension (".nii", ".hdr", ".img", each also with ".gz").
std::string WithoutExtension(const std::string& name) {
    std::string base = name;
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0) base.resize(base.size() - 3);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Whether a stem's volumes are a numbered series: more than one, numbered. A stem of one volume is a
// single image (a 4D series beside its split volumes, a mean image).
bool IsNumberedSeries(const NumberedSeries& group) { return group.volumes.size() > 1 && group.numbers.front() >= 0; }

// Why the numbering of a series does not match its count; empty when it does.
std::string NumberingMismatch(const NumberedSeries& series) {
    const int64_t first = series.numbers.front(), last = series.numbers.back();
    const int64_t count = static_cast<int64_t>(series.numbers.size());
    std::vector<std::string> repeated;
    for (size_t i = 1; i < series.numbers.size(); ++i)
        if (series.numbers[i] == series.numbers[i - 1]) repeated.push_back(std::to_string(series.numbers[i]));
    if (!repeated.empty())
        return series.stem + "* numbers more than one volume " + Joined(repeated) + "; one series is built from one numbering";
    if (last - first + 1 == count) return {};
    std::vector<std::string> missing;
    std::set<int64_t> present(series.numbers.begin(), series.numbers.end());
    for (int64_t n = first; n <= last && missing.size() < 5; ++n)
        if (present.count(n) == 0) missing.push_back(std::to_string(n));
    return series.stem + "* holds " + Counted(count, "volume") + ", but its numbers run from " +
           std::to_string(first) + " to " + std::to_string(last) + " (missing " + Joined(missing) +
           (last - first + 1 - count > static_cast<int64_t>(missing.size()) ? ", ..." : "") + ")";
}

}  // namespace

void SplitVolumeName(const std::string& fileName, std::string& stem, int64_t& number) {
    const std::string base = WithoutExtension(fileName);
    size_t digits = base.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1])) != 0) --digits;
    stem = base.substr(0, digits);
    // At most 18 digits are read as the number; longer runs keep their head in the stem.
    if (base.size() - digits > 18) digits = base.size() - 18, stem = base.substr(0, digits);
    number = digits == base.size() ? -1 : std::stoll(base.substr(digits));
}

std::vector<NumberedSeries> GroupVolumesByStem(const std::vector<std::filesystem::path>& volumes) {
    struct Volume {
        int64_t number;
        std::string base;
        std::filesystem::path path;
    };
    std::map<std::string, std::vector<Volume>> byStem;
    for (const std::filesystem::path& path : volumes) {
        std::string stem;
        int64_t number = 0;
        SplitVolumeName(path.filename().string(), stem, number);
        std::vector<Volume>& group = byStem[stem];
        const std::string base = WithoutExtension(path.filename().string());
        // The second file of a header-and-image pair is the same volume.
        const bool pairPartner = std::any_of(group.begin(), group.end(), [&](const Volume& v) { return v.base == base; });
        if (!pairPartner) group.push_back({number, base, path});
    }
    std::vector<NumberedSeries> series;
    for (auto& [stem, group] : byStem) {
        std::stable_sort(group.begin(), group.end(), [](const Volume& a, const Volume& b) { return a.number < b.number; });
        NumberedSeries one;
        one.stem = stem;
        for (const Volume& volume : group) {
            one.volumes.push_back(volume.path);
            one.numbers.push_back(volume.number);
        }
        series.push_back(std::move(one));
    }
    return series;
}

std::string MoreThanOneSeriesProblem(const std::vector<NumberedSeries>& groups) {
    std::vector<std::string> series;
    for (const NumberedSeries& group : groups)
        if (IsNumberedSeries(group)) series.push_back(DescribeSeries(group));
    if (series.size() < 2) return {};
    return "the folder holds " + std::to_string(series.size()) + " numbered series of different names, " +
           NamedList(series) + ", where one series of the subject was expected: move the series that is not the "
           "subject's (an earlier run's, or its volumes before a rename) out of the folder, then run again";
}

SeriesChoice ChooseSeriesToStack(const std::vector<std::filesystem::path>& volumes) {
    SeriesChoice choice;
    std::vector<NumberedSeries> groups = GroupVolumesByStem(volumes);
    if (groups.empty()) {
        choice.refusal = "no numbered volumes";
        return choice;
    }
    // Two series are one only as the detrended volumes beside the volumes they were made of.
    std::vector<const NumberedSeries*> series;
    for (const NumberedSeries& group : groups)
        if (IsNumberedSeries(group)) series.push_back(&group);
    const bool detrendedBesideItsInput =
        series.size() == 2 && (series[0]->stem == "D" + series[1]->stem || series[1]->stem == "D" + series[0]->stem);
    if (series.size() > 1 && !detrendedBesideItsInput) {
        choice.refusal = MoreThanOneSeriesProblem(groups);
        choice.firstVolume = series.front()->volumes.front();
        return choice;
    }
    size_t most = 0;
    for (const NumberedSeries& group : groups) most = std::max(most, group.volumes.size());
    std::set<std::string> largest;
    for (const NumberedSeries& group : groups)
        if (group.volumes.size() == most) largest.insert(group.stem);
    std::string chosen;
    if (largest.size() == 1) {
        chosen = *largest.begin();
    } else {
        std::vector<std::string> detrended;
        for (const std::string& stem : largest)
            if (stem.size() > 1 && stem[0] == 'D' && largest.count(stem.substr(1)) > 0) detrended.push_back(stem);
        if (detrended.size() == 1) chosen = detrended.front();
    }
    if (chosen.empty()) {
        std::vector<std::string> names;
        for (const NumberedSeries& group : groups)
            if (largest.count(group.stem) > 0) names.push_back(DescribeSeries(group));
        choice.refusal = "the folder holds series of different names (" + Joined(names) +
                         "); one series is built from the volumes of one name";
        return choice;
    }
    for (NumberedSeries& group : groups) {
        if (group.stem == chosen)
            choice.series = std::move(group);
        else
            choice.leftOut.push_back(std::move(group));
    }
    choice.firstVolume = choice.series.volumes.front();
    choice.refusal = NumberingMismatch(choice.series);
    choice.chosen = choice.refusal.empty();
    return choice;
}

std::string DescribeSeries(const NumberedSeries& series) {
    if (series.volumes.size() == 1) return series.volumes.front().filename().string();
    return series.stem + "* (" + std::to_string(series.volumes.size()) + " volumes)";
}
