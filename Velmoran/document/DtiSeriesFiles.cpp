/*
 * Turns a folder listing into a diffusion series: the volumes in number order, one b-value per
 * volume and one direction per volume. OrderDTIFiles picks the files by name, ReadBValues fills
 * the list that fixes the number of volumes, and ReadBVectors lays out the directions for that
 * number, so it has to come after ReadBValues. Each returns false with a sentence for the person
 * in `problem`, and the output is then not to be used.
 */
#include "document/DtiSeriesFiles.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/shown_text.h"
#include "velmoran_common/text_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

std::string Lower(std::string text) {
    // Taken as unsigned char because tolower is undefined for the negative values a plain char can
    // have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The number k of "<stem>_<k>.hdr", or -1 when the name does not end that way.
long long VolumeNumber(const std::string& name) {
    // Drops ".hdr"; the caller has checked that ending, so the name has at least four characters.
    const std::string stem = name.substr(0, name.size() - 4);
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore + 1 == stem.size()) return -1;
    const std::string digits = stem.substr(underscore + 1);
    // Nine digits at most, so stoll cannot overflow. "dti_007.hdr" gives 7, and "dti_7a.hdr" gives
    // -1.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stoll(digits);
}

// The numbers of a text, token by token. False with the first token that is not a number.
bool ReadNumbers(std::istream& in, std::vector<double>& numbers, std::string& bad) {
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        // The whole token has to be used up: "0.5x" is refused though strtod reads 0.5 from it.
        // "nan" passes, and ReadBVectors deals with it.
        if (end == token.c_str() || *end != '\0') {
            bad = token;
            return false;
        }
        numbers.push_back(value);
    }
    return true;
}

}  // namespace

bool OrderDTIFiles(const std::vector<std::filesystem::path>& files, DtiSeriesFiles& series, std::string& problem) {
    series = DtiSeriesFiles{};
    std::vector<std::pair<long long, std::filesystem::path>> numbered;
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        const std::string lower = Lower(name);
        // A missing b-value or direction file is not refused here: its path stays empty and the
        // reader of that file reports it. Names that match none of the endings, such as the .img
        // halves, are passed over.
        if (EndsWith(lower, "bval") || EndsWith(lower, "bvals")) {
            series.bvalFile = file;
        } else if (EndsWith(lower, "bvec") || EndsWith(lower, "bvecs")) {
            series.bvecFile = file;
        } else if (EndsWith(lower, ".hdr")) {
            const long long k = VolumeNumber(name);
            // Catches both the -1 of an unnumbered name and a series counted from 0.
            if (k < 1) {
                problem = "The volume " + name + " has no number of 1 or more after its last \"_\"; the folder was not used.";
                return false;
            }
            numbered.emplace_back(k, file);
        }
    }
    if (numbered.empty()) {
        problem = "The folder holds no diffusion volumes (<name>_1.hdr, <name>_2.hdr, ...).";
        return false;
    }
    // Sorts by number, so volume 10 follows 9 and not 1 as it would by name.
    std::sort(numbered.begin(), numbered.end());
    for (size_t i = 0; i < numbered.size(); ++i) {
        const long long expected = static_cast<long long>(i) + 1;
        if (numbered[i].first == expected) continue;
        // Numbers 1, 2, 2 meet expected 3 with 2, a duplicate; 1, 2, 4 meet it with 4, so 3 is
        // missing. As no number is below 1, a duplicate cannot turn up at i = 0 and i - 1 is a
        // valid index.
        if (numbered[i].first < expected)
            problem = "Volume " + std::to_string(numbered[i].first) + " is there twice (" +
                      numbered[i - 1].second.filename().string() + ", " + numbered[i].second.filename().string() +
                      "); the folder was not used.";
        else
            problem = "Volume " + std::to_string(expected) + " is missing; the folder was not used.";
        return false;
    }
    for (auto& [k, file] : numbered) series.volumes.push_back(file);
    return true;
}

bool ReadBValues(const std::filesystem::path& file, DtiGradients& gradients, std::string& problem) {
    RegularFileStream in;
    std::string reason;
    if (file.empty() || !in.Open(file, reason)) {
        problem = "Opening file *.BVAL failed";
        if (!file.empty()) problem += ": " + file.filename().string() + ": " + reason;
        return false;
    }
    SkipByteOrderMark(in);
    // Clears the directions and both counters too, so a second read does not add to the first.
    gradients = DtiGradients{};
    std::string token;
    // At most 230 values are taken. "0 1000 1000 100 0" gives three b-values, nB0 = 1 and nB1000 =
    // 2: the 100 ends the list and is not stored.
    for (int read = 0; read < 230 && in >> token; ++read) {
        char* end = nullptr;
        const double b = std::strtod(token.c_str(), &end);
        if (end == token.c_str() || *end != '\0') {
            problem = file.filename().string() + " holds \"" + ShownText(token) + "\", which is not a b-value.";
            return false;
        }
        if (b == 100.0) break;  // the value that ends a b-value list
        gradients.bValues.push_back(static_cast<float>(b));
        // Small b-values count as unweighted, so a 5 goes to nB0; everything above 50 goes to
        // nB1000 whatever its size.
        if (b <= 50.0)
            ++gradients.nB0;
        else
            ++gradients.nB1000;
    }
    return true;
}

bool ReadBVectors(const std::filesystem::path& file, DtiGradients& gradients, std::string& problem) {
    RegularFileStream in;
    std::string reason;
    if (file.empty() || !in.Open(file, reason)) {
        problem = "Opening file *.BVEC failed";
        if (!file.empty()) problem += ": " + file.filename().string() + ": " + reason;
        return false;
    }
    SkipByteOrderMark(in);
    const size_t n = gradients.bValues.size();
    std::vector<std::vector<double>> lines;
    std::string line, bad;
    while (std::getline(in, line)) {
        std::istringstream text(line);
        std::vector<double> numbers;
        if (!ReadNumbers(text, numbers, bad)) {
            problem = file.filename().string() + " holds \"" + ShownText(bad) + "\", which is not a number.";
            return false;
        }
        // Blank lines are dropped, so they do not upset the line counts that tell the two layouts
        // apart.
        if (!numbers.empty()) lines.push_back(std::move(numbers));
    }
    gradients.directions.assign(3 * n, 0.0f);
    auto store = [&gradients](size_t volume, int axis, double value) {
        // Volume v owns the elements 3v to 3v + 2, and a NaN component is stored as 0.
        gradients.directions[3 * volume + axis] = std::isnan(value) ? 0.0f : static_cast<float>(value);
    };
    const auto hasLength = [](size_t length) {
        return [length](const std::vector<double>& l) { return l.size() == length; };
    };
    // One line per axis. This layout is tried first, so with exactly 3 b-values, where a 3 x 3
    // file fits both, the lines are read as axes.
    if (lines.size() == 3 && std::all_of(lines.begin(), lines.end(), hasLength(n))) {
        for (size_t v = 0; v < n; ++v)
            for (int axis = 0; axis < 3; ++axis) store(v, axis, lines[axis][v]);
        return true;
    }
    // One line per volume, its three numbers being the direction.
    if (lines.size() == n && std::all_of(lines.begin(), lines.end(), hasLength(3))) {
        for (size_t v = 0; v < n; ++v)
            for (int axis = 0; axis < 3; ++axis) store(v, axis, lines[v][axis]);
        return true;
    }
    problem = file.filename().string() + " does not hold 3 directions for each of the " +
              Counted(static_cast<int64_t>(n), "b-value") + " (3 lines of " + Counted(static_cast<int64_t>(n), "number") +
              ", or " + Counted(static_cast<int64_t>(n), "line") + " of 3).";
    return false;
}
