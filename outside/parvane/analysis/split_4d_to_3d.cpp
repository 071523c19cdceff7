// A 4D series split into its volumes, written beside it as "<stem>_0001", "<stem>_0002", ... in the
// series' own form (one .nii, a .nii.gz or a .hdr/.img pair), so tools that take one volume at a time
// can read them.
#include "call_boundary.h"
#include "format/nifti_writer.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/image_file_names.h"
#include "velmoran_common/file_names.h"

#include <cstdio>
#include <cstring>

nifti_image* KVQ_NIFTI_IO::nifti_image_4Dto3D(const std::string& path) {
    return Guarded<nifti_image*>("split the series into volumes", nullptr, &m_lastOperationFailure,
                   [&]() -> nifti_image* {
        if (path.empty()) return Refuse("no series was chosen");
        nifti_image* series = nifti_image_read(path, 1);
        if (series == nullptr) return Refuse("the series " + path + " could not be read: " + LastReadFailure());
        std::string extension;
        const std::string stem = parvane::ImageStem(path, extension);
        if (extension.empty()) extension = "nii";

        const int64_t volumeVoxels = static_cast<int64_t>(series->nx) * series->ny * series->nz;
        const int64_t volumes = volumeVoxels > 0 ? series->nvox / volumeVoxels : 0;
        const size_t volumeBytes = static_cast<size_t>(volumeVoxels) * static_cast<size_t>(series->nbyper);
        nifti_image volume;
        CopyNiftiHeader(&volume, series);
        volume.ndim = volume.dim[0] = 3;
        for (int d = 4; d <= 7; ++d) volume.dim[d] = 1;
        volume.nt = volume.nu = volume.nv = volume.nw = 1;
        volume.nvox = static_cast<int32_t>(volumeVoxels);
        bool written = true;
        for (int64_t t = 0; t < volumes && written; ++t) {
            char number[24];  // "_" and up to 19 digits of a 64-bit count
            std::snprintf(number, sizeof(number), "_%04lld", static_cast<long long>(t + 1));
            std::string problem;
            written = parvane::NameResult(volume, stem + number + "." + extension, std::string(), problem);
            // The record borrows the series' voxels of volume t; it is released without them.
            volume.data = static_cast<unsigned char*>(series->data) + static_cast<size_t>(t) * volumeBytes;
            std::string cause = problem;
            written = written && parvane::WriteImageFiles(volume, &cause);
            volume.data = nullptr;
            if (!written) Refuse("volume " + std::to_string(t + 1) + " of " + path + " could not be written: " + cause);
        }
        delete[] volume.fname;
        delete[] volume.iname;
        volume.fname = volume.iname = nullptr;
        FreeNiftiExtensions(&volume);
        if (!written) return nullptr;
        m_lastOperationFailure.clear();
        return series;
    });
}
