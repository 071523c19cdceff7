/*
 * Finds which voxels carry which label, either as voxel lists per region or as plain counts. Each
 * function wraps its image in a LabelVolume, splits the voxels into consecutive blocks and lets
 * every block work on its own counters, which are combined serially afterwards. BuildSlots makes
 * two passes over the image, counting first and filling second, so that each list is allocated
 * once at its exact size; BuildRegionTable and CollectLabelVoxels differ only in the rule that
 * maps a value to a slot.
 */
#include "connectivity/region_tables.h"

#include <algorithm>
#include <vector>

#include "connectivity/region_tables_label_volume.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

namespace tavelon {

namespace {

// The volume is cut into blocks of consecutive voxels; each block counts and then fills its own
// voxels, so blocks run in parallel and the lists still come out in storage order.
int BlockCountFor(int64_t voxels, int slotCount) {
    // One block covers 262,144 voxels. A 91 x 109 x 91 volume has 902,629, which rounds up to 4
    // blocks if the limit allows it. The lower clamp of 1 gives an empty volume one block, so
    // dividing by the block count stays defined.
    constexpr int64_t kVoxelsPerBlock = 1 << 18;
    const int64_t byVolume = (voxels + kVoxelsPerBlock - 1) / kVoxelsPerBlock;
    // Per-block counters cost blocks x slots ints; keep them to a few tens of megabytes.
    const int64_t byMemory = std::max<int64_t>(1, (int64_t{8} << 20) / std::max(slotCount, 1));
    const int64_t limit = std::min<int64_t>(4 * WorkerThreadCount(), byMemory);
    return static_cast<int>(std::clamp<int64_t>(byVolume, 1, limit));
}

// Inverts index = x + nx * (y + ny * z): with nx = 4 and ny = 3, index 17 gives x = 1, y = 1, z =
// 1. The 16-bit casts fit because LabelVolume refuses sides above 32767.
BACOORdPAR CoordinatesOf(int64_t index, int nx, int ny) {
    BACOORdPAR c;
    c.x = static_cast<int16_t>(index % nx);
    c.y = static_cast<int16_t>((index / nx) % ny);
    c.z = static_cast<int16_t>(index / (static_cast<int64_t>(nx) * ny));
    return c;
}

// Counts, sizes and fills the voxel lists of slots [firstListedSlot, slots) of a fresh table, with
// slotOf(value) giving a voxel's slot or -1.
template <class SlotOf>
BAMASKPAR* BuildSlots(const LabelVolume& volume, int slots, int firstListedSlot, SlotOf slotOf) {
    // An unreadable volume is treated as having 0 voxels, so the passes visit nothing and the
    // listed slots get lists of length 0.
    const int64_t voxels = volume.valid() ? volume.voxelCount() : 0;
    const int blocks = BlockCountFor(voxels, slots);
    // Neighbouring blocks share a boundary, so no voxel is missed or visited twice: 10 voxels in 3
    // blocks split at 0, 3, 6 and 10.
    auto blockBegin = [voxels, blocks](int64_t b) { return voxels * b / blocks; };

    // Counting pass, one row of counters per block.
    std::vector<int32_t> blockCounts(static_cast<size_t>(blocks) * slots, 0);
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) {
            int32_t* counts = blockCounts.data() + b * slots;
            volume.VisitValues(blockBegin(b), blockBegin(b + 1), [&](int64_t, double value) {
                const int s = slotOf(value);
                if (s >= 0) ++counts[s];
            });
        }
    }, 1);

    // Exact-size lists; block b writes each slot from the sum of the earlier blocks' counts on.
    BAMASKPAR* table = new BAMASKPAR[slots];
    // Running sums turn counts into write positions. If three blocks hold 3, 0 and 2 voxels of a
    // slot, they start writing at 0, 3 and 3, and the list length is 5.
    for (int s = 0; s < slots; ++s) {
        int32_t total = 0;
        for (int b = 0; b < blocks; ++b) {
            int32_t& count = blockCounts[static_cast<size_t>(b) * slots + s];
            const int32_t blockVoxels = count;
            count = total;  // becomes the block's first write position
            total += blockVoxels;
        }
        if (s >= firstListedSlot) {
            table[s].pstVoxels = new BACOORdPAR[total];
            table[s].nVoxels = total;
        }
    }

    // Filling pass.
    const int nx = volume.nx(), ny = volume.ny();
    // Needs no locking: each block advances its own row of positions and writes a range of the
    // list that no other block touches. This holds only while slotOf gives the same answer as in
    // the counting pass.
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) {
            int32_t* position = blockCounts.data() + b * slots;
            volume.VisitValues(blockBegin(b), blockBegin(b + 1), [&](int64_t index, double value) {
                const int s = slotOf(value);
                if (s >= firstListedSlot) table[s].pstVoxels[position[s]++] = CoordinatesOf(index, nx, ny);
            });
        }
    }, 1);
    return table;
}

}  // namespace

BAMASKPAR* BuildRegionTable(const nifti_image* labels, const RegionTableLayout& layout, bool* readable) {
    const LabelVolume volume(labels);
    if (readable != nullptr) *readable = volume.valid();
    const int slots = layout.slotCount;
    if (slots < 1) return nullptr;
    const int first = layout.firstSlotLabel;
    // With firstSlotLabel 0, label 3 goes to slot 3 and slot 0 stays without a list; with 1, label
    // 3 goes to slot 2. A label below firstSlotLabel yields a negative slot, which both passes
    // skip.
    return BuildSlots(volume, slots, first == 0 ? 1 : 0, [slots, first](double value) -> int {
        const int64_t label = LabelVolume::LabelOf(value);
        if (label < 1) return -1;
        const int64_t slot = label - first;
        return slot < slots ? static_cast<int>(slot) : -1;
    });
}

BACOORdPAR* CollectLabelVoxels(const nifti_image* labels, int64_t label, int32_t& count, bool* readable) {
    const LabelVolume volume(labels);
    if (readable != nullptr) *readable = volume.valid();
    // Reuses the table builder with a single slot, so the list has the same exact size and storage
    // order as a region's list.
    BAMASKPAR* found = BuildSlots(volume, 1, 0, [label](double value) {
        return LabelVolume::LabelOf(value) == label ? 0 : -1;
    });
    BACOORdPAR* voxels = found[0].pstVoxels;
    count = found[0].nVoxels;
    // Detaches the list before the one-slot table is deleted, since the caller now owns it.
    found[0].pstVoxels = nullptr;
    delete[] found;
    return voxels;
}

int64_t CountLabelVoxels(const nifti_image* labels, int64_t label, bool* readable) {
    const LabelVolume volume(labels);
    if (readable != nullptr) *readable = volume.valid();
    if (!volume.valid()) return 0;
    const int blocks = BlockCountFor(volume.voxelCount(), 1);
    std::vector<int64_t> counts(blocks, 0);
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) {
            // Counts in a local and stores once per block, so the threads share no counter.
            int64_t count = 0;
            volume.VisitValues(volume.voxelCount() * b / blocks, volume.voxelCount() * (b + 1) / blocks,
                               [&](int64_t, double value) { count += LabelVolume::LabelOf(value) == label; });
            counts[b] = count;
        }
    }, 1);
    int64_t total = 0;
    for (int64_t c : counts) total += c;
    return total;
}

bool CountLabelVoxelsAbove(const nifti_image* labels, const nifti_image* probabilities, int n,
                           double threshold, float* counts) {
    // These arguments are refused before anything is written; past this point counts is zeroed
    // first, which is why later failures leave zeros.
    if (counts == nullptr || n < 1) return false;
    std::fill(counts, counts + n, 0.0f);
    const LabelVolume labelVolume(labels);
    const LabelVolume probabilityVolume(probabilities);
    if (!labelVolume.valid() || !probabilityVolume.valid() || !labelVolume.SameGrid(probabilityVolume))
        return false;
    const int64_t voxels = labelVolume.voxelCount();
    const int blocks = BlockCountFor(voxels, n);
    std::vector<int64_t> blockCounts(static_cast<size_t>(blocks) * n, 0);
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) {
            int64_t* blockCount = blockCounts.data() + b * n;
            labelVolume.VisitValues(voxels * b / blocks, voxels * (b + 1) / blocks, [&](int64_t i, double v) {
                const int64_t label = LabelVolume::LabelOf(v);
                // Both images are read at the same linear index, which names the same voxel only
                // because the grids were found equal above.
                if (label >= 1 && label <= n && probabilityVolume.ValueAt(i) > threshold)
                    ++blockCount[label - 1];
            });
        }
    }, 1);
    // Whole counts, exact in float up to 2^24 voxels per label.
    for (int b = 0; b < blocks; ++b)
        for (int r = 0; r < n; ++r) counts[r] += static_cast<float>(blockCounts[static_cast<size_t>(b) * n + r]);
    return true;
}

}  // namespace tavelon
