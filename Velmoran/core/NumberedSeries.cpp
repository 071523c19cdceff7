#include "core/NumberedSeries.h"

#include "velmoran_common/counted_noun.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// The name without its image extension (".nii", ".hdr", ".img", each also with ".gz").
std::string WithoutExtension(const std::string& name) {
    std::string base = name;
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0) base.resize(base.size() - 3);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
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

std::string DescribeSeries(const NumberedSeries& series) {
    if (series.volumes.size() == 1) return series.volumes.front().filename().string();
    return series.stem + "* (" + std::to_string(series.volumes.size()) + " volumes)";
}
