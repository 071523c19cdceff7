// FACT, the method: a line starts at the seed voxel's centre and runs along the voxel's principal
// direction until it leaves the voxel through a face; there it takes the direction of the voxel it
// enters, its sign chosen to stay within 90 degrees of the last step (a direction has no sign), and
// goes on. It is run both ways from the seed. It stops outside the volume, in a voxel whose FA is
// below kFactMinimumFa, where the new direction turns more than kFactMaximumTurnDegrees from the
// last step, or in a voxel the line has already passed (so a track never loops).
#include "dti/fact_tracking.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ostrel {
namespace {

struct Vec3 {
    double x, y, z;
};

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class Tracker {
public:
    explicit Tracker(const FactFields& fields)
        : f_(fields), voxels_(static_cast<int64_t>(fields.nx) * fields.ny * fields.nz),
          minimumCosine_(std::cos(kFactMaximumTurnDegrees * std::numbers::pi / 180.0)) {}

    int64_t Index(int x, int y, int z) const {
        return x + static_cast<int64_t>(f_.nx) * (y + static_cast<int64_t>(f_.ny) * z);
    }

    // The unit principal direction of a voxel; false where it has none (zero or not a number).
    bool UnitDirection(int64_t v, Vec3& d) const {
        d = {f_.directions[v], f_.directions[voxels_ + v], f_.directions[2 * voxels_ + v]};
        const double length = std::sqrt(Dot(d, d));
        if (!(length > 1e-12) || !std::isfinite(length)) return false;
        d = {d.x / length, d.y / length, d.z / length};
        return true;
    }

    bool Trackable(int64_t v) const { return f_.fa[v] >= kFactMinimumFa; }

    bool IsSeed(int64_t v) const {
        Vec3 d;
        return Trackable(v) && (f_.seeds == nullptr || f_.seeds[v] != 0) && UnitDirection(v, d);
    }

    // Follows the line from the seed one way (sign +1 or -1 on the seed's direction), appending
    // the voxels entered after the seed.
    void Follow(int sx, int sy, int sz, double sign, std::vector<BACOORdPAR>& path,
                const std::vector<BACOORdPAR>& alreadyPassed) const {
        Vec3 p{static_cast<double>(sx), static_cast<double>(sy), static_cast<double>(sz)};
        int cx = sx, cy = sy, cz = sz;
        Vec3 step;
        UnitDirection(Index(sx, sy, sz), step);
        step = {step.x * sign, step.y * sign, step.z * sign};
        for (;;) {
            // Distance along the step to the face where the line leaves voxel (cx, cy, cz); the
            // voxel spans [c - 0.5, c + 0.5] on each axis.
            const double along[3] = {step.x, step.y, step.z};
            const double pos[3] = {p.x, p.y, p.z};
            const int cell[3] = {cx, cy, cz};
            double exit = std::numeric_limits<double>::infinity();
            for (int a = 0; a < 3; ++a) {
                if (along[a] > 1e-12) exit = std::min(exit, (cell[a] + 0.5 - pos[a]) / along[a]);
                else if (along[a] < -1e-12) exit = std::min(exit, (cell[a] - 0.5 - pos[a]) / along[a]);
            }
            exit = std::max(exit, 0.0);
            p = {p.x + exit * step.x, p.y + exit * step.y, p.z + exit * step.z};
            // The next voxel: across the face(s) the line reached.
            int next[3] = {cx, cy, cz};
            const double reached[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                if (along[a] > 1e-12 && reached[a] >= cell[a] + 0.5 - 1e-9) next[a] = cell[a] + 1;
                else if (along[a] < -1e-12 && reached[a] <= cell[a] - 0.5 + 1e-9) next[a] = cell[a] - 1;
            }
            if (next[0] < 0 || next[1] < 0 || next[2] < 0 || next[0] >= f_.nx || next[1] >= f_.ny || next[2] >= f_.nz)
                return;
            const int64_t v = Index(next[0], next[1], next[2]);
            if (!Trackable(v)) return;
            Vec3 d;
            if (!UnitDirection(v, d)) return;
            double cosine = Dot(d, step);
            if (cosine < 0) {
                d = {-d.x, -d.y, -d.z};
                cosine = -cosine;
            }
            if (cosine < minimumCosine_) return;
            const auto samePoint = [&](const BACOORdPAR& q) {
                return q.x == next[0] && q.y == next[1] && q.z == next[2];
            };
            if (std::any_of(path.begin(), path.end(), samePoint) ||
                std::any_of(alreadyPassed.begin(), alreadyPassed.end(), samePoint))
                return;
            path.push_back({static_cast<int16_t>(next[0]), static_cast<int16_t>(next[1]), static_cast<int16_t>(next[2])});
            cx = next[0];
            cy = next[1];
            cz = next[2];
            step = d;
        }
    }

    std::vector<BACOORdPAR> Track(int x, int y, int z) const {
        std::vector<BACOORdPAR> backward, forward;
        if (!IsSeed(Index(x, y, z))) return {};
        const BACOORdPAR seed{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
        forward.push_back(seed);
        Follow(x, y, z, +1.0, forward, backward);
        Follow(x, y, z, -1.0, backward, forward);
        std::vector<BACOORdPAR> track(backward.rbegin(), backward.rend());
        track.insert(track.end(), forward.begin(), forward.end());
        return track;
    }

private:
    const FactFields& f_;
    int64_t voxels_;
    double minimumCosine_;
};

}  // namespace

std::vector<BACOORdPAR> FactTrackFromSeed(const FactFields& fields, int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= fields.nx || y >= fields.ny || z >= fields.nz) return {};
    return Tracker(fields).Track(x, y, z);
}

std::vector<std::vector<BACOORdPAR>> FactTrackAll(const FactFields& fields) {
    const int64_t voxels = static_cast<int64_t>(fields.nx) * fields.ny * fields.nz;
    std::vector<std::vector<BACOORdPAR>> tracks(static_cast<size_t>(std::max<int64_t>(voxels, 0)));
    const Tracker tracker(fields);
    const int64_t slice = static_cast<int64_t>(fields.nx) * fields.ny;
    ParallelFor(voxels, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const int z = static_cast<int>(v / slice);
            const int y = static_cast<int>((v % slice) / fields.nx);
            const int x = static_cast<int>(v % fields.nx);
            tracks[static_cast<size_t>(v)] = tracker.Track(x, y, z);
        }
    });
    return tracks;
}

}  // namespace ostrel
