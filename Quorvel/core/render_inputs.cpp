// The render inputs: the raw opacity volume, the region colour table, the region centres and the
// region anchors.
#include "frame/qz_3dreconstruct.h"

#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/workbook_error.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/parallel_for.h"

#include <cstring>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <vector>

namespace {

// A "D:\..." path names a file under the data root; any other path is used as given.
std::string ResolveInputPath(const std::string& path) {
    // Needs a letter, a colon and a slash of either kind, so "D:\a.raw" goes to the data root
    // while "D:a.raw" is used as given. Static, so the pattern is compiled once.
    static const std::regex drive("^[A-Za-z]:[\\\\/].*");
    if (std::regex_match(path, drive)) return DataRootPath(path).string();
    return path;
}

// Reads the whole file; false if it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff length = in.tellg();
    if (length < 0) return false;
    bytes.resize(static_cast<size_t>(length));
    in.seekg(0);
    // An empty file succeeds with an empty buffer; a short read sets the stream's fail state and
    // gives false.
    return length == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), length));
}

}  // namespace

// Fills the stamp that the loaders compare to decide whether a file must be read again. False,
// with the stamp untouched, for a missing path or anything but a regular file, such as a
// directory.
bool QZ_3DReconstruct::StampFile(const std::string& path, FileStamp& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    stamp.path = path;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // The change time also moves when a file is rewritten and its modification time then put back,
    // which size and modifiedNs alone would miss.
    stamp.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return true;
}

// Gives one float from 0 to 1 per byte of the file, which may hold more than requiredVoxels. The
// member keeps the array, and a later call that reloads or fails deletes it, so callers must not
// hold the pointer across calls.
float* QZ_3DReconstruct::LoadRawVolume(const std::string& path, int64_t requiredVoxels) {
    const std::string file = ResolveInputPath(path);
    FileStamp stamp;
    const bool exists = StampFile(file, stamp);
    if (exists && pOpacityVolume && stamp == m_opacityStamp && m_opacityCount >= requiredVoxels)
        return pOpacityVolume;

    // Every failure drops the old volume too, so opacities from an earlier file never stand in for
    // the requested one.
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
    // The stamp was taken before the read, so a file altered in between differs from it at the
    // next call and is loaded again.
    m_opacityStamp = stamp;
    return pOpacityVolume;
}

// Copies the first 5760 bytes of the file into the colour table and ignores the rest. Returns 0
// when the table is loaded or still current, and -1 on failure, with all colours zero.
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

// Null means no usable centres: without pExcel that is silent, while an unreadable workbook or one
// with too few regions shows a message.
BACOORdPAR* QZ_3DReconstruct::ReadRegionCentres(int regions) {
    if (!pExcel) return nullptr;
    const std::string file = ResolveInputPath(kBACoordPath);
    BACOORdPAR* centres = nullptr;
    // The spreadsheet layer throws for a missing or malformed workbook; a rendering call never lets
    // that escape to the program.
    try {
        centres = pExcel->ReadBACoordExcel(file);
    } catch (const WorkbookError& error) {
        ShowMessage(error.what());
        return nullptr;
    }
    if (!centres || pExcel->RegionCoordCount() < regions) {
        ShowMessage("The region-centre workbook \"" + file + "\" holds " + std::to_string(pExcel->RegionCoordCount()) +
                    " regions; " + std::to_string(regions) + " are needed.");
        return nullptr;
    }
    return centres;
}

// Picks one voxel for each region 1..n it can find. A voxel and the one offset steps further along
// x, y and z must share the label, and the further one is recorded. Larger offsets are tried
// first; regions that fit none take their first voxel in scan order. m_anchorFound tells which
// entries this call set, so check it before using one: the others are left from earlier calls or
// were never filled.
BACOORdPAR* QZ_3DReconstruct::FindRegionAnchors(const nifti_image* labels, int n) {
    m_anchorFound.clear();
    if (!labels || !labels->data || labels->nbyper != 1 || labels->nx <= 0 || labels->ny <= 0 || labels->nz <= 0)
        return nullptr;
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    // At one byte per voxel, this keeps the scans below within the data the image holds.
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
    const int64_t sliceSize = static_cast<int64_t>(nx) * ny;
    std::vector<unsigned char>& found = m_anchorFound;
    found.assign(static_cast<size_t>(n) + 1, 0);
    int foundCount = 0;
    for (int offset : {30, 20, 10, 5}) {
        if (foundCount >= n) break;
        for (int z = 0; z + offset < nz; ++z)
            for (int y = 0; y + offset < ny; ++y) {
                const unsigned char* row = voxels + z * sliceSize + static_cast<int64_t>(y) * nx;
                const unsigned char* partnerRow = row + offset * sliceSize + static_cast<int64_t>(offset) * nx;
                for (int x = 0; x + offset < nx; ++x) {
                    const int k = row[x];
                    if (k == 0 || k > n || found[static_cast<size_t>(k)] || partnerRow[x + offset] != k) continue;
                    // With offset 30, label 7 at (40, 50, 60) and at (70, 80, 90) gives region 7
                    // the anchor (70, 80, 90).
                    pRegionAnchors[k] = BACOORdPAR{static_cast<int16_t>(x + offset), static_cast<int16_t>(y + offset),
                                                   static_cast<int16_t>(z + offset)};
                    found[static_cast<size_t>(k)] = 1;
                    ++foundCount;
                }
            }
    }
    if (foundCount < n) {
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const int k = voxels[z * sliceSize + static_cast<int64_t>(y) * nx + x];
                    if (k == 0 || k > n || found[static_cast<size_t>(k)]) continue;
                    pRegionAnchors[k] =
                        BACOORdPAR{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
                    found[static_cast<size_t>(k)] = 1;
                }
    }
    return pRegionAnchors;
}
