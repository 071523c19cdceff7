#pragma once
// The fitting pass of the covariate regressions, kept compact.
//
// Every voxel of a volume shares the volume's regressors (motion parameters and mean signals); only
// the voxel value differs. So instead of adding a (k+1) x (k+1) outer product into each voxel's
// 888-byte REGRESSPAR at every volume, the fit keeps per volume the k regressor values, the voxel
// values and one inside bit per voxel, and forms each voxel's normal equations at the solving call:
// sums over the volumes in call order, exactly the sums (and the same floating-point operations in
// the same order) that the per-volume accumulation gives. A voxel inside in every volume shares the
// regressor block of the sums; one inside in some volumes only gets its own.
//
// Only the voxels of the first volume's mask are kept (a brain is about a fifth of its grid), in
// voxel order: the "points" of the fit, with their values and inside bits in rows of points. A
// later volume whose mask reaches a voxel that is not a point makes every voxel a point, the rows
// kept so far laid out again on the whole grid.

#include "frame/beyond_precision.h"
#include "frame/independent_columns.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <memory>
#include <vector>

class CovariateFit {
public:
    // False when the job's earlier volumes had another voxel count or regressor count.
    bool Accepts(int64_t voxels, int k) const;
    bool Empty() const { return m_volumes == 0; }
    int Volumes() const { return m_volumes; }

    // Starts a fit of `voxels` voxels and k regressors whose points are the voxels with a nonzero
    // byte in `kept`; room for `expectedVolumes` volumes is reserved. An int16 series keeps its
    // values as int16 (half the memory of floats, the same numbers); `int16Values` says the first
    // volume is int16.
    void Begin(int64_t voxels, int k, const uint8_t* kept, int expectedVolumes, bool int16Values);

    // The points, ascending, and one byte per voxel, 0xFF for a point and 0 for another voxel (null
    // once every voxel is a point).
    const int64_t* Points() const { return m_points.data(); }
    int64_t PointCount() const { return static_cast<int64_t>(m_points.size()); }
    const uint8_t* KeptBytes() const { return m_everyVoxel ? nullptr : m_kept.data(); }
    // Whether the points are those of a grid of `voxels` voxels (they stay after ReleaseVolumes, for
    // the removal to read the mean signals from).
    bool HasPointsFor(int64_t voxels) const { return m_pointVoxels == voxels && !m_points.empty(); }
    // The index of the first point at or after voxel v.
    int64_t FirstPointFrom(int64_t v) const;

    // Adds one volume with its k regressor values x[0..k-1]. The caller fills the returned inside
    // row (one bit per point, zero-filled) and the value row where those bits are set (the fit reads
    // no other value), and may still change the volume's k regressors (until the next volume is
    // added), so the mean signals can be summed in the pass that fills the rows. Its row is
    // `values16` for an int16 volume while every volume was int16, else `values`: a float volume
    // after int16 ones turns the rows kept so far into floats.
    struct Row {
        float* values;
        int16_t* values16;
        uint64_t* inside;
        double* regressors;
    };
    Row AddVolume(const double* x, bool int16Values);
    // Makes every voxel a point: the rows of the earlier volumes are laid out on the whole grid and
    // the last volume's rows, returned, are cleared for the caller to fill again.
    Row KeepEveryVoxel();

    // Forms and solves the normal equations of every voxel into par[0..voxels-1]:
    //   A[0][0] = nt, A[0][j] = A[j][0] = sum of x_(j-1), A[i][j] = sum of x_(i-1) x_(j-1),
    //   b[0] = sum of y, b[i] = sum of x_(i-1) y        (i, j = 1..k)
    // by Cramer's rule with Determinant10 on the columns that carry something (SharedColumns; all of
    // them for a design of full rank). dbCoef[0..k] receives beta_0..beta_k where the voxel's
    // solveMask byte is nonzero and the determinant is nonzero, zeros elsewhere and for a column
    // left out; dbMatrix[0..k][0..k]
    // receives the sums of products (y as variable k) for every voxel.
    // The coefficients are also kept here, one row of all voxels per coefficient, for the removal
    // pass: it reads them for every volume, and reading them from 888-byte records costs a cache
    // line each; in rows the pass runs on vector lanes.
    // Returns how many solved voxels have a determinant or a coefficient that is not finite: their
    // sums or quotients are beyond double precision, and the fit cannot be used.
    int64_t Solve(int nt, const uint8_t* solveMask, REGRESSPAR* par);

    // The columns of the last Solve's shared regressor block (column 0 the intercept, column j
    // regressor j - 1) that carried something beyond the others: a regressor that is zero, constant
    // or a copy of another is left out of the fit of the voxels inside in every volume (the fit is
    // then least squares on the rest, which spans the same). A voxel with its own block decides its
    // own.
    const IndependentColumns& SharedColumns() const { return m_sharedColumns; }

    // The regressor value of largest magnitude among the volumes added (until ReleaseVolumes).
    LargestRegressor Largest() const;

    // The coefficients of the last Solve, when it was for `voxels` voxels and k regressors:
    // beta_j of voxel v at [j * voxels + v].
    const double* Coefficients(int64_t voxels, int k) const {
        return voxels == m_solvedVoxels && k == m_solvedK && !m_beta.empty() ? m_beta.data() : nullptr;
    }

    // The coefficients of the voxels the last Solve solved (solveMask nonzero), in voxel order: the
    // removal of a volume whose mask is that mask reads only these, a fifth of the rows' bytes for a
    // brain in its bounding grid. Null unless the last Solve was for `voxels` voxels, k regressors
    // and a mask with the same bytes as `mask`.
    struct SolvedVoxels {
        const int32_t* voxels;  // ascending
        int64_t count;
        const double* rows;     // beta_j of voxels[i] at [j * count + i]
    };
    const SolvedVoxels* SolvedVoxelsFor(int64_t voxels, int k, const uint8_t* mask) const;

    // Values of the series left out of the fit because they were not finite (counted by the caller).
    void AddNonFiniteValues(int64_t count) { m_nonFinite += count; }
    int64_t NonFiniteValues() const { return m_nonFinite; }

    // Releases the volumes of the fit (the points and the coefficients stay until Clear; the values'
    // buffer is kept for the next fit until the object is destroyed).
    void ReleaseVolumes();
    void Clear();

private:
    Row LastRow();

    int64_t m_voxels = 0;
    int m_k = -1;
    int m_volumes = 0;
    int64_t m_words = 0;             // inside words per volume
    std::vector<int64_t> m_points;   // the kept voxels, ascending
    int64_t m_pointVoxels = 0;       // the grid's voxels
    std::vector<uint8_t> m_kept;     // 0xFF for a point, per voxel
    bool m_everyVoxel = false;
    std::vector<double> m_x;         // k per volume
    struct FreeValues {
        void operator()(void* p) const;
    };
    // Points per volume (int16 and float32 values are exact as float), or as int16 while every
    // volume was int16: one of the two is held.
    std::unique_ptr<float[], FreeValues> m_values;
    std::unique_ptr<int16_t[], FreeValues> m_values16;
    size_t m_valueCapacity = 0;         // volumes the values have room for
    std::unique_ptr<void, FreeValues> m_spare;  // the last fit's values buffer, for the next fit
    size_t m_spareBytes = 0;
    std::vector<uint64_t> m_inside;  // m_words per volume
    std::vector<double> m_beta;      // k + 1 rows of voxels, from the last Solve
    std::vector<uint8_t> m_solveMask;      // the last Solve's mask
    std::vector<int32_t> m_solvedIndex;    // its nonzero voxels
    std::vector<double> m_solvedBeta;      // k + 1 rows of those voxels
    SolvedVoxels m_solved{};
    int64_t m_solvedVoxels = 0;
    int m_solvedK = -1;
    int64_t m_nonFinite = 0;
    IndependentColumns m_sharedColumns;
};
