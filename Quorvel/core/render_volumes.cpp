#include "render_volumes.h"

#include <cstring>

void RenderVolumes::Resize(int nx, int ny, int nz) {
    m_nx = std::max(nx, 0), m_ny = std::max(ny, 0), m_nz = std::max(nz, 0);
    const size_t count = static_cast<size_t>(m_nx) * m_ny * m_nz;
    m_labels.assign(count, 0);
    m_distance.assign(count, 0.0f);
    m_radius.assign(count, 0);
    m_written.Reset(m_ny, m_nz);
}

void RenderVolumes::Clear() {
    const VolumeView view = View();
    m_written.ForEachRunThenForget([&](int y, int z, const XRun& run) {
        const int64_t start = view.Index(run.lo, y, z);
        const size_t length = static_cast<size_t>(run.hi - run.lo + 1);
        std::memset(m_labels.data() + start, 0, length * sizeof(int16_t));
        std::memset(m_distance.data() + start, 0, length * sizeof(float));
        std::memset(m_radius.data() + start, 0, length);
    });
}
