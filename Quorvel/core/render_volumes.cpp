#include "render_volumes.h"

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
    VolumeView view = View();
    for (int z = box.lo[2]; z <= box.hi[2]; ++z) {
        for (int y = box.lo[1]; y <= box.hi[1]; ++y) {
            const int64_t start = view.Index(box.lo[0], y, z);
            std::memset(m_labels.data() + start, 0, rowLength * sizeof(int16_t));
            std::memset(m_distance.data() + start, 0, rowLength * sizeof(float));
            std::memset(m_radius.data() + start, 0, rowLength);
        }
    }
    m_touched = VoxelBox();
}
