// The render inputs: the raw opacity volume, the region colour table, the region centres and the
// region anchors.
#include "frame/qz_3dreconstruct.h"

#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/workbook_error.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/regular_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <regex>
#include <sys/stat.h>
#include <vector>

namespace {

// A "D:\..." path names a file under the data root; any other path is used as given.
std::string ResolveInputPath(const std::string& path) {
    static const std::regex drive("^[A-Za-z]:[\\\\/].*");
    if (std::regex_match(path, drive)) return DataRootPath(path).string();
    return path;
}

// Reads the whole file; false if it is no regular file or cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    std::string read, reason;
    if (!ReadRegularFile(path, read, reason)) return false;
    bytes.assign(read.begin(), read.end());
    return true;
}

// How many of the labels 1..labelsUpTo occur among the voxels.
int LabelsHeld(const unsigned char* voxels, int64_t count, int labelsUpTo) {
    std::vector<std::array<unsigned char, 256>> seenBySlab(64);
    const int64_t slabs = static_cast<int64_t>(seenBySlab.size());
    ParallelFor(slabs, [&](int64_t begin, int64_t end) {
        for (int64_t s = begin; s < end; ++s) {
            std::array<unsigned char, 256>& seen = seenBySlab[static_cast<size_t>(s)];
            seen.fill(0);
            for (int64_t v = count * s / slabs; v < count * (s + 1) / slabs; ++v) seen[voxels[v]] = 1;
        }
    }, 1);
    int held = 0;
    for (int k = 1; k <= labelsUpTo; ++k)
        for (const auto& seen : seenBySlab)
            if (seen[static_cast<size_t>(k)]) {
                ++held;
                break;
            }
    return held;
}

// For every label 1..labelsUpTo not yet found, the index of the first voxel in scan order (z, then
// y, then x, upward) holding it whose partner (x + o, y + o, z + o) lies in the grid and holds it
// too (o = 0: the voxel itself); -1 where there is none. Slabs of slices are scanned on all cores
// and each label keeps the hit of the lowest slab that has one, which is the voxel one upward scan
// meets first.
void FirstLabelHits(const unsigned char* voxels, int nx, int ny, int nz, int offset, int labelsUpTo,
                    const std::vector<unsigned char>& found, std::vector<int64_t>& hits) {
    const size_t labels = static_cast<size_t>(labelsUpTo) + 1;
    hits.assign(labels, -1);
    const int zCount = nz - offset, yCount = ny - offset, xCount = nx - offset;
    if (zCount <= 0 || yCount <= 0 || xCount <= 0) return;
    const int64_t sliceSize = static_cast<int64_t>(nx) * ny;
    const int64_t partner = offset * sliceSize + static_cast<int64_t>(offset) * nx + offset;
    const int slabs = std::min(zCount, 64);
    std::vector<int64_t> slabHits(static_cast<size_t>(slabs) * labels, -1);
    ParallelFor(slabs, [&](int64_t begin, int64_t end) {
        for (int64_t s = begin; s < end; ++s) {
            int64_t* hit = slabHits.data() + static_cast<size_t>(s) * labels;
            const int zBegin = static_cast<int>(zCount * s / slabs), zEnd = static_cast<int>(zCount * (s + 1) / slabs);
            for (int z = zBegin; z < zEnd; ++z)
                for (int y = 0; y < yCount; ++y) {
                    const int64_t start = z * sliceSize + static_cast<int64_t>(y) * nx;
                    const unsigned char* row = voxels + start;
                    for (int x = 0; x < xCount; ++x) {
                        const int k = row[x];
                        if (k == 0 || k > labelsUpTo || found[static_cast<size_t>(k)] || hit[k] >= 0) continue;
                        if (row[x + partner] != k) continue;
                        hit[k] = start + x;
                    }
                }
        }
    }, 1);
    for (int s = 0; s < slabs; ++s)
        for (size_t k = 1; k < labels; ++k)
            if (hits[k] < 0) hits[k] = slabHits[static_cast<size_t>(s) * labels + k];
}

}  // namespace

bool QZ_3DReconstruct::StampFile(const std::string& path, FileStamp& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    stamp.path = path;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return true;
}

float* QZ_3DReconstruct::LoadRawVolume(const std::string& path, int64_t requiredVoxels) {
    const std::string file = ResolveInputPath(path);
    FileStamp stamp;
    const bool exists = StampFile(file, stamp);
    if (exists && pOpacityVolume && stamp == m_opacityStamp && m_opacityCount >= requiredVoxels)
        return pOpacityVolume;

    auto fail = [&]() -> float* {
        delete[] pOpacityVolume;
        pOpacityVolume = nullptr;
        m_opacityCount = 0;
        m_opacityStamp = FileStamp();
        ShowMessage(kOpeningFileFailed);
        return nullptr;
    };
    std::vector<unsigned char> bytes;
    if (!exists || !ReadWholeFile(file, bytes)) return fail();
    if (static_cast<int64_t>(bytes.size()) < requiredVoxels) return fail();

    delete[] pOpacityVolume;
    m_opacityCount = static_cast<int64_t>(bytes.size());
    pOpacityVolume = new float[static_cast<size_t>(m_opacityCount)]();
    // byte / 255 in double, stored as float: one table of the 256 values.
    float opacityOf[256];
    for (int b = 0; b < 256; ++b) opacityOf[b] = static_cast<float>(b / 255.0);
    float* out = pOpacityVolume;
    const unsigned char* in = bytes.data();
    ParallelFor(m_opacityCount, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) out[i] = opacityOf[in[i]];
    });
    m_opacityStamp = stamp;
    return pOpacityVolume;
}

int QZ_3DReconstruct::LoadBrainRegionColors() {
    constexpr size_t kBytes = sizeof(REGIONCOLORPAR) * kRegionColorCount;  // 5760
    if (!pRegionColors) pRegionColors = new REGIONCOLORPAR[kRegionColorCount]();
    const std::string file = ResolveInputPath(kBrainRegionColorsPath);
    FileStamp stamp;
    const bool exists = StampFile(file, stamp);
    if (exists && stamp == m_colorStamp) return 0;

    std::vector<unsigned char> bytes;
    if (!exists || !ReadWholeFile(file, bytes) || bytes.size() < kBytes) {
        std::memset(static_cast<void*>(pRegionColors), 0, kBytes);
        m_colorStamp = FileStamp();
        ShowMessage(kOpeningFileFailed);
        return -1;
    }
    // The records are little-endian float32, as this machine stores them.
    std::memcpy(static_cast<void*>(pRegionColors), bytes.data(), kBytes);
    m_colorStamp = stamp;
    return 0;
}

BACOORdPAR* QZ_3DReconstruct::ReadRegionCentres(int regions) {
    if (!pExcel) return nullptr;
    // The 84 Brodmann regions are on the "BA" sheet; more regions than that are the AAL atlas's.
    const bool aal = regions > kBrodmannCentreRegions;
    const char* sheetName = aal ? "AAL" : "BA";
    const std::string file = ResolveInputPath(kBACoordPath);
    CentreSheet& sheet = m_centreSheets[aal ? 1 : 0];
    FileStamp stamp;
    const bool exists = StampFile(file, stamp);
    if (!exists || stamp != sheet.stamp || sheet.centres.empty()) {
        sheet = CentreSheet();
        BACOORdPAR* read = nullptr;
        // The spreadsheet layer throws for a missing or malformed workbook; a rendering call never
        // lets that escape to the program.
        try {
            read = aal ? pExcel->ReadAALCoordExcel(file) : pExcel->ReadBACoordExcel(file);
        } catch (const WorkbookError& error) {
            ShowMessage(error.what());
            return nullptr;
        }
        if (!read) {
            ShowMessage(std::string(kOpeningFileFailed) + ": \"" + file + "\"");
            return nullptr;
        }
        // The spreadsheet layer's array reaches every region number of the colour table.
        const int entries = std::max(pExcel->RegionCoordCount() + 1, kRegionCoordMinimumEntries);
        sheet.centres.assign(read, read + entries);
        sheet.regions = pExcel->RegionCoordCount();
        sheet.stamp = stamp;
    }
    if (sheet.regions < regions) {
        ShowMessage("The sheet \"" + std::string(sheetName) + "\" of the region-centre workbook \"" + file +
                    "\" holds " + Counted(sheet.regions, "region") + "; " + std::to_string(regions) +
                    (regions == 1 ? " is needed." : " are needed."));
        return nullptr;
    }
    // A fresh copy on every call: a view may write its own positions into the array it is given.
    m_regionCentres = sheet.centres;
    return m_regionCentres.data();
}

BACOORdPAR* QZ_3DReconstruct::FindRegionAnchors(const nifti_image* labels, int n) {
    m_anchorFound.clear();
    if (!labels || !labels->data || labels->nbyper != 1 || labels->nx <= 0 || labels->ny <= 0 || labels->nz <= 0)
        return nullptr;
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    if (static_cast<int64_t>(nx) * ny * nz > NiftiDataBytes(labels)) return nullptr;
    if (n < 0) n = 0;

    // Grow the table to n + 1 entries, keeping what earlier calls found.
    if (m_regionAnchorCount < n + 1) {
        BACOORdPAR* grown = new BACOORdPAR[static_cast<size_t>(n) + 1];
        for (int k = 0; k < m_regionAnchorCount; ++k) grown[k] = pRegionAnchors[k];
        delete[] pRegionAnchors;
        pRegionAnchors = grown;
        m_regionAnchorCount = n + 1;
    }

    const unsigned char* voxels = static_cast<const unsigned char*>(labels->data);
    const int64_t voxelCount = static_cast<int64_t>(nx) * ny * nz;
    std::vector<unsigned char>& found = m_anchorFound;
    found.assign(static_cast<size_t>(n) + 1, 0);
    const int labelsUpTo = std::min(n, 255);  // a uint8 image holds no larger label
    AnchorSearch& last = m_lastAnchorSearch;
    const bool same = last.nx == nx && last.ny == ny && last.nz == nz && last.labelsUpTo == labelsUpTo &&
                      std::memcmp(last.voxels.data(), voxels, static_cast<size_t>(voxelCount)) == 0;
    if (!same) {
        // Passes with the partner offsets 30, 20, 10 and 5, then one without a partner, each only
        // while regions are missing. A region the image does not hold is never found, so the
        // passes stop once every region it holds is.
        last = AnchorSearch();
        std::vector<unsigned char> seen(static_cast<size_t>(labelsUpTo) + 1, 0);
        const int held = LabelsHeld(voxels, voxelCount, labelsUpTo);
        std::vector<int64_t> hits;
        for (int offset : {30, 20, 10, 5, 0}) {
            if (static_cast<int>(last.anchors.size()) >= held) break;
            FirstLabelHits(voxels, nx, ny, nz, offset, labelsUpTo, seen, hits);
            for (int k = 1; k <= labelsUpTo; ++k) {
                const int64_t at = hits[static_cast<size_t>(k)];
                if (at < 0) continue;
                const int x = static_cast<int>(at % nx), y = static_cast<int>((at / nx) % ny),
                          z = static_cast<int>(at / (static_cast<int64_t>(nx) * ny));
                last.anchors.push_back({k, BACOORdPAR{static_cast<int16_t>(x + offset),
                                                      static_cast<int16_t>(y + offset),
                                                      static_cast<int16_t>(z + offset)}});
                seen[static_cast<size_t>(k)] = 1;
            }
        }
        last.nx = nx, last.ny = ny, last.nz = nz, last.labelsUpTo = labelsUpTo;
        last.voxels.assign(voxels, voxels + voxelCount);
    }
    for (const auto& [k, anchor] : last.anchors) {
        pRegionAnchors[k] = anchor;
        found[static_cast<size_t>(k)] = 1;
    }
    return pRegionAnchors;
}
