/*
 * Allocates the label, distance and radius arrays of a grid, zeroed, and later zeroes just the
 * voxels recorded in m_written. Clearing therefore costs the written runs, not the grid, but a
 * voxel written without being recorded would survive it.
 */
#include "render_volumes.h"

#include <cstring>
#include <new>

void RenderVolumes::Resize(int nx, int ny, int nz) {
    m_labels.reset(), m_distance.reset(), m_radius.reset();
    m_nx = std::max(nx, 0), m_ny = std::max(ny, 0), m_nz = std::max(nz, 0);
    const size_t count = static_cast<size_t>(m_nx) * m_ny * m_nz;
    if (count > 0) {
        m_labels.reset(static_cast<int16_t*>(std::calloc(count, sizeof(int16_t))));
        m_distance.reset(static_cast<float*>(std::calloc(count, sizeof(float))));
        m_radius.reset(static_cast<uint8_t*>(std::calloc(count, sizeof(uint8_t))));
        // If one allocation fails, all three go and the grid becomes empty before the throw, so
        // sizes never outlive their arrays.
        if (!m_labels || !m_distance || !m_radius) {
            m_labels.reset(), m_distance.reset(), m_radius.reset();
            m_nx = m_ny = m_nz = 0;
            m_written.Reset(0, 0);
            throw std::bad_alloc();
        }
    }
    m_written.Reset(m_ny, m_nz);
}

void RenderVolumes::Clear() {
    const VolumeView view = View();
    m_written.ForEachRunThenForget([&](int y, int z, const XRun& run) {
        const int64_t start = view.Index(run.lo, y, z);
        // Both ends count: a run from 3 to 5 is 3 voxels.
        const size_t length = static_cast<size_t>(run.hi - run.lo + 1);
        std::memset(m_labels.get() + start, 0, length * sizeof(int16_t));
        std::memset(m_distance.get() + start, 0, length * sizeof(float));
        std::memset(m_radius.get() + start, 0, length);
    });
}
