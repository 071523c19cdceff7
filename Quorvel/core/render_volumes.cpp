#include "render_volumes.h"

#include "parallel_for.h"

#include <cstring>

void RenderVolumes::Resize(int nx, int ny, int nz) {
    m_nx = std::max(nx, 0), m_ny = std::max(ny, 0), m_nz = std::max(nz, 0);
    const size_t count = static_cast<size_t>(m_nx) * m_ny * m_nz;
    m_labels.assign(count, 0);
    m_distance.assign(count, 0.0f);
    m_radius.assign(count, 0);
    m_touched = VoxelBox();
}

void RenderVolumes::Clear() {
    if (m_touched.Empty()) return;
    const VoxelBox box = m_touched;
    const size_t rowLength = static_cast<size_t>(box.hi[0] - box.lo[0] + 1);
    const VolumeView view = View();
    const int rowsPerSlice = box.hi[1] - box.lo[1] + 1;
    const int64_t rows = static_cast<int64_t>(rowsPerSlice) * (box.hi[2] - box.lo[2] + 1);
    ParallelFor(rows, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            const int y = box.lo[1] + static_cast<int>(r % rowsPerSlice);
            const int z = box.lo[2] + static_cast<int>(r / rowsPerSlice);
            const int64_t start = view.Index(box.lo[0], y, z);
            std::memset(m_labels.data() + start, 0, rowLength * sizeof(int16_t));
            std::memset(m_distance.data() + start, 0, rowLength * sizeof(float));
            std::memset(m_radius.data() + start, 0, rowLength);
        }
    });
    m_touched = VoxelBox();
}
