#pragma once
// In-memory fMRI series for the network tests: a nifti_image record over a vector the test owns.

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct SeriesFixture {
    nifti_image image{};
    std::vector<unsigned char> bytes;
    std::vector<std::vector<BACOORdPAR>> lists;
    std::vector<BAMASKPAR> table;

    // nx x 1 x 1 x nt series: voxel x holds values[x * nt + t] (stored as float32 or int16).
    SeriesFixture(int nx, int nt, const std::vector<double>& values, int datatype) {
        image.nx = nx;
        image.ny = 1;
        image.nz = 1;
        image.nt = nt;
        image.ndim = 4;
        image.nvox = nx * nt;
        image.datatype = datatype;
        image.nbyper = datatype == DT_INT16_CODE ? 2 : 4;
        bytes.assign(static_cast<size_t>(image.nvox) * image.nbyper, 0);
        for (int x = 0; x < nx; ++x)
            for (int t = 0; t < nt; ++t) {
                const size_t at = static_cast<size_t>(t) * nx + x;
                const double v = values[static_cast<size_t>(x) * nt + t];
                if (datatype == DT_INT16_CODE) {
                    const int16_t s = static_cast<int16_t>(v);
                    std::memcpy(&bytes[at * 2], &s, 2);
                } else {
                    const float f = static_cast<float>(v);
                    std::memcpy(&bytes[at * 4], &f, 4);
                }
            }
        image.data = bytes.data();
    }

    // A label-indexed table: slot 0 empty, slot k + 1 holds the voxels regions[k].
    BAMASKPAR* Table(const std::vector<std::vector<int>>& regions, int slots = 0) {
        const int count = std::max<int>(slots, static_cast<int>(regions.size()) + 1);
        lists.assign(count, {});
        table.assign(count, BAMASKPAR{});
        for (size_t k = 0; k < regions.size(); ++k) {
            for (int x : regions[k]) lists[k + 1].push_back(BACOORdPAR{static_cast<int16_t>(x), 0, 0});
            table[k + 1].nVoxels = static_cast<int32_t>(lists[k + 1].size());
            table[k + 1].pstVoxels = lists[k + 1].data();
        }
        return table.data();
    }
};
