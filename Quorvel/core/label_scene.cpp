/*
 * Holds the label and distance volumes of a rendering and finds the first label along rays through
 * them. Prepare comes first: on an unchanged grid it zeroes the recorded runs, otherwise it maps
 * new blocks. View then hands out raw pointers together with the shared write record, and
 * FirstLabelPerPixel walks that same record, so a voxel written without being recorded would be
 * neither found nor zeroed later.
 */
#include "core/label_scene.h"

#include "core/thread_budget.h"
#include "velmoran_common/parallel_for.h"

#include <cstring>
#include <sys/mman.h>

LabelScene::ZeroPages::ZeroPages(size_t bytes) : m_bytes(bytes) {
    // MAP_NORESERVE sets no swap aside, so a large grid can be mapped even if few of its pages are
    // ever touched. On failure `m_data` stays null, which Prepare tests through Data() and the
    // destructor uses to skip munmap.
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped != MAP_FAILED) m_data = mapped;
}

LabelScene::ZeroPages::~ZeroPages() {
    if (m_data) ::munmap(m_data, m_bytes);
}

bool LabelScene::Prepare(int nx, int ny, int nz, int distanceVolumes) {
    if (m_labels && nx == m_nx && ny == m_ny && nz == m_nz) {
        const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz);
        bool made = true;
        // Missing distance volumes are added and surplus ones kept, so asking for fewer frees
        // nothing. If a mapping fails, control falls through to the full rebuild below.
        while (made && static_cast<int>(m_distances.size()) < distanceVolumes) {
            m_distances.push_back(std::make_unique<ZeroPages>(count * sizeof(float)));
            made = m_distances.back()->Data() != nullptr;
        }
        if (made) {
            // Only the written runs can be non-zero.
            const int64_t rowLength = nx, sliceSize = static_cast<int64_t>(nx) * ny;
            // One record serves the labels and all distance volumes, so a run is zeroed in each of
            // them. Runs include both ends: with nx = 100 and ny = 50, the run 3..7 at y = 2, z =
            // 1 starts at 3 + 200 + 5000 = 5203 and is 5 voxels long.
            m_written.ForEachRunThenForget([&](int y, int z, const XRun& run) {
                const int64_t start = run.lo + y * rowLength + z * sliceSize;
                const size_t length = static_cast<size_t>(run.hi - run.lo + 1);
                std::memset(static_cast<int16_t*>(m_labels->Data()) + start, 0, length * sizeof(int16_t));
                for (const auto& distance : m_distances)
                    std::memset(static_cast<float*>(distance->Data()) + start, 0, length * sizeof(float));
            });
            return true;
        }
    }
    // The old blocks go before new ones are mapped, so both sets never exist at once. Pointers
    // from an earlier View end here.
    m_labels.reset();
    m_distances.clear();
    m_nx = m_ny = m_nz = 0;
    if (nx <= 0 || ny <= 0 || nz <= 0) return false;
    const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz);
    auto fail = [&] {
        m_labels.reset();
        m_distances.clear();
        return false;
    };
    m_labels = std::make_unique<ZeroPages>(count * sizeof(int16_t));
    if (!m_labels->Data()) return fail();
    for (int k = 0; k < distanceVolumes; ++k) {
        m_distances.push_back(std::make_unique<ZeroPages>(count * sizeof(float)));
        if (!m_distances.back()->Data()) return fail();
    }
    // The sizes are set once every block exists; after a failure they stay 0.
    m_nx = nx, m_ny = ny, m_nz = nz;
    m_written.Reset(ny, nz);
    return true;
}

VolumeView LabelScene::View(int distanceVolume) {
    VolumeView view;
    view.labels = m_labels ? static_cast<int16_t*>(m_labels->Data()) : nullptr;
    if (distanceVolume >= 0 && distanceVolume < static_cast<int>(m_distances.size()))
        view.distance = static_cast<float*>(m_distances[static_cast<size_t>(distanceVolume)]->Data());
    view.nx = m_nx, view.ny = m_ny, view.nz = m_nz;
    // The view points at the scene's own record, so it must not outlive the scene.
    view.written = &m_written;
    return view;
}

std::vector<int16_t> FirstLabelPerPixel(const LabelScene& scene, const RayView& pixelOf, const LineScan& scan,
                                        int16_t lowest, int16_t highest, int width, int height) {
    std::vector<int16_t> first(static_cast<size_t>(width) * static_cast<size_t>(std::max(height, 0)), 0);
    const int dims[3] = {scene.Nx(), scene.Ny(), scene.Nz()};
    const int ua = pixelOf.uAxis, va = pixelOf.vAxis, along = scan.axis;
    if (!scene.Labels() || width <= 0 || height <= 0) return first;
    const int16_t* labels = scene.Labels();
    const WrittenVoxels& written = scene.Written();
    const int64_t nx = dims[0], sliceSize = static_cast<int64_t>(dims[0]) * dims[1];
    auto inRange = [&](int16_t label) { return label >= lowest && label <= highest; };
    // The voxel indexes of the rays the cast visits.
    const int uLast = dims[ua] - 2, vLast = dims[va] - 2;
    // Threads split the v indexes, and with a non-zero `vStep` each index has its own pixel row,
    // so no two threads write the same pixel.
    ParallelFor(vLast + 1, [&](int64_t begin, int64_t end) {
        int voxel[3];
        for (int64_t vc = begin; vc < end; ++vc) {
            voxel[va] = static_cast<int>(vc);
            // With `vOrigin` 99 and `vStep` -1, voxel 10 lands on pixel row 89.
            const int py = pixelOf.vOrigin + pixelOf.vStep * voxel[va];
            if (py < 0 || py >= height) continue;
            int16_t* row = first.data() + static_cast<int64_t>(py) * width;
            auto pixelOfU = [&](int u) -> int16_t* {
                const int px = pixelOf.uOrigin + pixelOf.uStep * u;
                return px >= 0 && px < width ? row + px : nullptr;
            };
            if (along == 0) {
                // Each ray is one row of x: walk its written run in scan order.
                for (voxel[ua] = 0; voxel[ua] <= uLast; ++voxel[ua]) {
                    // Row takes y and z, which are the two pixel axes when the scan runs along x.
                    const XRun run = written.Row(voxel[1], voxel[2]);
                    int16_t* pixel = pixelOfU(voxel[ua]);
                    if (run.Empty() || !pixel) continue;
                    const int16_t* line = labels + voxel[1] * nx + voxel[2] * sliceSize;
                    if (scan.ascending) {
                        for (int x = run.lo; x <= run.hi; ++x)
                            if (inRange(line[x])) {
                                *pixel = line[x];
                                break;
                            }
                    } else {
                        for (int x = run.hi; x >= run.lo; --x)
                            if (inRange(line[x])) {
                                *pixel = line[x];
                                break;
                            }
                    }
                }
                continue;
            }
            // x runs across the pixel row: walk the scan axis slice by slice; a pixel keeps the first
            // label it meets.
            for (int n = 0; n < dims[along]; ++n) {
                voxel[along] = scan.ascending ? n : dims[along] - 1 - n;
                const XRun run = written.Row(voxel[1], voxel[2]);
                if (run.Empty()) continue;
                const int16_t* line = labels + voxel[1] * nx + voxel[2] * sliceSize;
                // The run may reach the last column, which has no ray, hence the cap at `uLast`.
                for (int x = run.lo; x <= std::min(run.hi, uLast); ++x) {
                    if (!inRange(line[x])) continue;
                    int16_t* pixel = pixelOfU(x);
                    // 0 doubles as "nothing met yet", so slices later in the scan cannot replace a
                    // label already found.
                    if (pixel && *pixel == 0) *pixel = line[x];
                }
            }
        }
    }, 0, nullptr, ThreadsForWork(sliceSize * dims[2] / 8));
    return first;
}
