#include "core/NumberedSeries.h"

#include "core/VolumeFileNames.h"
#include "velmoran_common/name_order.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

// The longest digit run read as a number: longer ones are text (no folder counts so many volumes).
constexpr size_t kLongestNumber = 18;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The separators after which a digit run may count volumes; any other character after it makes it
// part of a word.
bool EndsANumber(char c) { return c == '-' || c == '_' || c == '.'; }

// A name without its ending, for a name that is no image file's: the text before its last dot.
std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

struct ReadVolume {
    std::filesystem::path file;
    std::string name;  // the file's name
    VolumeName read;
    std::vector<int64_t> values;  // read.digits by value
};

// The text runs of a name, which names of one series share.
std::string ShapeOf(const VolumeName& name) {
    std::string shape;
    for (const std::string& text : name.texts) shape += text + '\0';
    return shape;
}

size_t DistinctValues(const std::vector<const ReadVolume*>& group, size_t run) {
    std::set<int64_t> values;
    for (const ReadVolume* volume : group) values.insert(volume->values[run]);
    return values.size();
}

// How often the run counts on by one from a volume to the next, in the group's order.
size_t StepsOfOne(const std::vector<const ReadVolume*>& group, size_t run) {
    size_t steps = 0;
    for (size_t i = 1; i < group.size(); ++i) steps += group[i]->values[run] == group[i - 1]->values[run] + 1 ? 1 : 0;
    return steps;
}

// The series of one group of names of one shape (NumberedSeries.h), added to `out`.
void SplitIntoSeries(std::vector<const ReadVolume*> group, std::vector<NumberedSeries>& out) {
    const size_t runs = group.front()->values.size();
    std::vector<size_t> distinct(runs);
    size_t counting = 0;
    for (size_t run = 0; run < runs; ++run) {
        distinct[run] = DistinctValues(group, run);
        if (distinct[run] >= distinct[counting]) counting = run;  // of equal ones, the later
    }
    std::sort(group.begin(), group.end(), [counting](const ReadVolume* a, const ReadVolume* b) {
        if (a->values[counting] != b->values[counting]) return a->values[counting] < b->values[counting];
        return NameBeforeAsRead(a->name, b->name);
    });
    std::vector<size_t> rising, splitting;
    for (size_t run = 0; run < runs; ++run) {
        if (run == counting || distinct[run] < 2) continue;
        bool rises = true;
        for (size_t i = 1; i < group.size() && rises; ++i) {
            const ReadVolume &before = *group[i - 1], &after = *group[i];
            rises = before.values[counting] == after.values[counting] ? before.values[run] == after.values[run]
                                                                       : before.values[run] < after.values[run];
        }
        (rises ? rising : splitting).push_back(run);
    }
    if (!splitting.empty()) {
        // Each value of the run that splits into the fewest parts is a series of its own (an echo), read
        // again alone: two echoes counted across one image numbering (echo 1 on odd, echo 2 on even image
        // numbers) split by the echo, after which the acquisition rises with the image number in each.
        // Split by every such run at once, they would fall apart into single images.
        const size_t by = *std::min_element(splitting.begin(), splitting.end(),
                                            [&distinct](size_t a, size_t b) { return distinct[a] < distinct[b]; });
        std::map<int64_t, std::vector<const ReadVolume*>> parts;
        for (const ReadVolume* volume : group) parts[volume->values[by]].push_back(volume);
        for (auto& [value, part] : parts) SplitIntoSeries(std::move(part), out);
        return;
    }

    std::vector<bool> counts(runs, false);
    counts[counting] = true;
    for (size_t run : rising) counts[run] = true;
    NumberedSeries series;
    const VolumeName& first = group.front()->read;
    series.namingParts.emplace_back();
    for (size_t run = 0; run < runs; ++run) {
        series.namingParts.back() += first.texts[run];
        if (counts[run]) series.namingParts.emplace_back();
        else series.namingParts.back() += first.digits[run];
    }
    series.namingParts.back() += first.texts[runs];
    // The numbers told are those of the run that counts on by one most often: a gap named in them is
    // the volumes missing.
    size_t told = counting;
    for (size_t run : rising)
        if (StepsOfOne(group, run) > StepsOfOne(group, told)) told = run;
    for (size_t run = 0; run < runs; ++run)
        if (counts[run] && run != told) series.risingAlong.emplace_back();
    for (const ReadVolume* volume : group) {
        series.volumes.push_back(volume->file);
        series.numbers.push_back(volume->values[told]);
        size_t along = 0;
        for (size_t run = 0; run < runs; ++run)
            if (counts[run] && run != told) series.risingAlong[along++].push_back(volume->values[run]);
    }
    out.push_back(std::move(series));
}

// Whether the name ends in ".hdr" or ".img" (in any case, compressed or not): one file of a pair.
bool IsPairFile(const std::string& name, const std::string& base) {
    std::string ending = name.substr(base.size(), 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".hdr" || ending == ".img";
}

}  // namespace

VolumeName ReadVolumeName(const std::string& fileName) {
    std::string base = ImageFileStem(fileName);
    if (base.empty()) base = WithoutExtension(fileName);
    VolumeName name;
    name.ending = fileName.substr(base.size());
    name.texts.emplace_back();
    for (size_t at = 0; at < base.size();) {
        size_t end = at;
        while (end < base.size() && IsDigit(base[end])) ++end;
        if (end == at) {
            name.texts.back() += base[at++];
            continue;
        }
        if (end - at <= kLongestNumber && (end == base.size() || EndsANumber(base[end]))) {
            name.digits.push_back(base.substr(at, end - at));
            name.texts.emplace_back();
        } else {
            name.texts.back() += base.substr(at, end - at);
        }
        at = end;
    }
    return name;
}

std::string NumberedSeries::Naming() const {
    std::string naming;
    for (size_t i = 0; i < namingParts.size(); ++i) naming += (i == 0 ? "" : "*") + namingParts[i];
    return naming;
}

std::vector<NumberedSeries> GroupVolumesIntoSeries(const std::vector<std::filesystem::path>& volumes) {
    std::vector<ReadVolume> read;
    read.reserve(volumes.size());
    std::set<std::filesystem::path> pairs;  // by folder and name without the ending
    for (const std::filesystem::path& file : volumes) {
        ReadVolume volume{file, file.filename().string(), {}, {}};
        volume.read = ReadVolumeName(volume.name);
        const std::string base = volume.name.substr(0, volume.name.size() - volume.read.ending.size());
        // The second file of a header-and-image pair is the same volume.
        // The compressed and the plain files of one name are two volumes, not a pair.
        const bool compressed = volume.read.ending.size() > 4;
        if (IsPairFile(volume.name, base) &&
            !pairs.insert(file.parent_path() / (base + (compressed ? ".gz" : ""))).second)
            continue;
        for (const std::string& digits : volume.read.digits) volume.values.push_back(std::stoll(digits));
        read.push_back(std::move(volume));
    }
    std::vector<NumberedSeries> series;
    std::map<std::string, std::vector<const ReadVolume*>> byShape;
    for (const ReadVolume& volume : read) {
        if (!volume.values.empty()) {
            byShape[ShapeOf(volume.read)].push_back(&volume);
            continue;
        }
        // A name without number is no volume of a series: a group of its own.
        NumberedSeries alone;
        alone.namingParts = {volume.read.texts.front()};
        alone.volumes = {volume.file};
        alone.numbers = {-1};
        series.push_back(std::move(alone));
    }
    for (auto& [shape, group] : byShape) SplitIntoSeries(std::move(group), series);
    std::vector<std::string> namings;
    std::vector<size_t> order(series.size());
    for (size_t i = 0; i < series.size(); ++i) order[i] = i, namings.push_back(series[i].Naming());
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (namings[a] != namings[b]) return namings[a] < namings[b];
        return NameBeforeAsRead(series[a].volumes.front().filename().string(),
                                series[b].volumes.front().filename().string());
    });
    std::vector<NumberedSeries> ordered;
    ordered.reserve(series.size());
    for (size_t i : order) ordered.push_back(std::move(series[i]));
    return ordered;
}

std::string SeriesNaming(const NumberedSeries& series) {
    const std::string naming = series.Naming();
    if (series.volumes.empty() || naming.empty() || naming.back() == '*') return naming;
    const auto endingOf = [](const std::filesystem::path& file) {
        return ReadVolumeName(file.filename().string()).ending;
    };
    const std::string ending = endingOf(series.volumes.front());
    for (const std::filesystem::path& volume : series.volumes)
        if (endingOf(volume) != ending) return naming;
    return naming + ending;
}

std::string DescribeSeries(const NumberedSeries& series) {
    if (series.volumes.size() == 1) return series.volumes.front().filename().string();
    return SeriesNaming(series) + " (" + std::to_string(series.volumes.size()) + " volumes)";
}
