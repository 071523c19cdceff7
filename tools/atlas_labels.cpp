/*
 * Turns the label values of two atlases into region numbers by looking up each voxel's byte in a
 * 256-entry table. The Brodmann path builds one table per side of the midline and chooses between
 * them voxel by voxel. The AAL path takes two calls: ReadAALLabelValues parses and checks the text
 * table into a vector from region to value, and MapAALLabels inverts that vector into a table from
 * value to region. Table entries that nothing fills stay 0, which is how unlisted values become 0.
 */
#include "atlas_labels.h"

#include <array>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "mni_grid.h"
#include "velmoran_common/region_names.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/text_file.h"

namespace {

// Compares datatypes and dimensions, not the voxel-to-world transforms. The callers rely on it
// before they use one voxel offset for both buffers.
void RequireSameByteGrid(const nifti_image& a, const nifti_image& b) {
    if (a.datatype != DT_UINT8_CODE || b.datatype != DT_UINT8_CODE || a.nx != b.nx || a.ny != b.ny || a.nz != b.nz)
        throw std::invalid_argument("label volumes must be 8-bit on one grid");
}

// Applies a value -> label table to every voxel.
void MapVoxels(const nifti_image& in, const std::array<uint8_t, 256>& table, nifti_image& out) {
    const auto* from = static_cast<const uint8_t*>(in.data);
    auto* to = static_cast<uint8_t*>(out.data);
    ParallelFor(in.nvox, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) to[v] = table[from[v]];
    });
}

// One "value name code" line of a label table, with its line number from 1.
struct LabelLine {
    int number;
    int value;
    std::string name;
};

std::vector<LabelLine> ReadLabelLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<LabelLine> lines;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line);
        LabelLine entry{number, 0, {}};
        // A line that does not start with an integer and a word, such as a blank one, is skipped
        // but still counted, so the numbers in the error messages match the file. The code field
        // is not read.
        if (fields >> entry.value >> entry.name) lines.push_back(std::move(entry));
    }
    return lines;
}

// A name with two values, or a value with two names, leaves a region without its voxels or gives it
// another region's: such a table is refused, naming both lines. A line repeated as it is changes nothing.
void RequireOneValuePerName(const std::vector<LabelLine>& lines, const std::filesystem::path& labelTable) {
    std::map<std::string, const LabelLine*> byName;
    std::map<int, const LabelLine*> byValue;
    const auto where = [](const LabelLine& line) {
        return "line " + std::to_string(line.number) + " (" + std::to_string(line.value) + " " + line.name + ")";
    };
    for (const LabelLine& line : lines) {
        // emplace keeps an entry that is already there and returns it, so sameName is the first
        // line with this name, or this very line, which then agrees with itself. The maps point
        // into lines, which must not change while they are in use.
        const LabelLine* sameName = byName.emplace(line.name, &line).first->second;
        if (sameName->value != line.value)
            throw std::runtime_error("The AAL label table " + labelTable.string() + " gives " + line.name +
                                     " two values: " + where(*sameName) + " and " + where(line));
        const LabelLine* sameValue = byValue.emplace(line.value, &line).first->second;
        if (sameValue->name != line.name)
            throw std::runtime_error("The AAL label table " + labelTable.string() + " gives the value " +
                                     std::to_string(line.value) + " to two names: " + where(*sameValue) + " and " +
                                     where(line));
    }
}

}  // namespace

void SplitBrodmannAtMidline(const nifti_image& atlas, nifti_image& regions) {
    RequireSameByteGrid(atlas, regions);
    std::array<uint8_t, 256> leftRegion{}, rightRegion{};
    for (int area = 1; area < 256; ++area) {
        // Position k = 3 gives label 5 on the left and 6 on the right. An area without a position
        // keeps the tables' initial 0.
        if (int k = BrodmannOrderOfArea(area); k > 0) {
            leftRegion[area] = static_cast<uint8_t>(2 * k - 1);
            rightRegion[area] = static_cast<uint8_t>(2 * k);
        }
    }
    const auto* from = static_cast<const uint8_t*>(atlas.data);
    auto* to = static_cast<uint8_t*>(regions.data);
    const int64_t sliceVoxels = static_cast<int64_t>(atlas.nx) * atlas.ny;
    ParallelFor(atlas.nz, [&](int64_t zBegin, int64_t zEnd) {
        for (int64_t z = zBegin; z < zEnd; ++z)
            for (int y = 0; y < atlas.ny; ++y)
                for (int x = 0; x < atlas.nx; ++x) {
                    const int64_t v = z * sliceVoxels + static_cast<int64_t>(atlas.nx) * y + x;
                    // The side comes from the atlas's own transform, not from the voxel index, so
                    // it also holds for an atlas whose x axis runs from right to left. A voxel at
                    // exactly 0 counts as right.
                    const bool left = VoxelToWorld(atlas, x, y, static_cast<int>(z))[0] < 0.0;
                    to[v] = (left ? leftRegion : rightRegion)[from[v]];
                }
    });
}

std::vector<int> ReadAALLabelValues(const std::filesystem::path& labelTable) {
    std::string text, reason;
    if (!ReadTextFile(labelTable, text, reason))
        throw std::runtime_error("Cannot read the AAL label table " + labelTable.string() + ": " + reason);
    const std::vector<LabelLine> lines = ReadLabelLines(text);
    RequireOneValuePerName(lines, labelTable);
    // One element more than there are regions, so that region numbers index it directly. 0 stands
    // for "not found yet", which cannot clash with a real value because values below 1 are refused
    // in the loop.
    std::vector<int> valueOfRegion(kAALRegionCount + 1, 0);
    for (int region = 1; region <= kAALRegionCount; ++region) {
        const std::string name = AALRegionName(region);
        // The scan goes on after a match; repeated lines do no harm, since RequireOneValuePerName
        // has made sure that they agree.
        for (const LabelLine& line : lines) {
            if (line.name != name) continue;
            // Only lines that name a region get this range check, so other lines of the table may
            // hold larger values.
            if (line.value < 1 || line.value > 255)
                throw std::runtime_error("AAL label " + name + " has the value " + std::to_string(line.value) +
                                         ", which an 8-bit atlas cannot hold");
            valueOfRegion[region] = line.value;
        }
        if (valueOfRegion[region] == 0)
            throw std::runtime_error("The AAL label table " + labelTable.string() + " has no region " + name);
    }
    return valueOfRegion;
}

void MapAALLabels(const nifti_image& atlas, const std::vector<int>& valueOfRegion, nifti_image& regions) {
    RequireSameByteGrid(atlas, regions);
    std::array<uint8_t, 256> table{};
    // Inverts the vector: if region 5 has the value 40, table[40] becomes 5. Starting at 1 skips
    // the filler element 0, whose value would otherwise address the entry for background voxels.
    // The values index the table unchecked, so they must lie in 0..255, as those from
    // ReadAALLabelValues do.
    for (int region = 1; region < static_cast<int>(valueOfRegion.size()); ++region)
        table[valueOfRegion[region]] = static_cast<uint8_t>(region);
    MapVoxels(atlas, table, regions);
}
