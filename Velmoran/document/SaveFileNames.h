#pragma once
// Names and file type of an image saved under a chosen path, by the path's extension:
// "nii" -> one file, both names the path, nifti_type 1; "hdr" or "img" -> the path without its
// four-character extension plus ".hdr" (header) and ".img" (voxels), nifti_type 2. The extension is
// compared without regard to case. A further ".gz" (x.nii.gz, x.hdr.gz, x.img.gz) is kept on both
// names: the files are written gzip-compressed, as the reader accepts them. Any other extension (or
// none) gives no names.

#include <QString>

#include <optional>

struct SaveFileNames {
    QString fname;
    QString iname;
    int niftiType = 0;
};

std::optional<SaveFileNames> SaveFileNamesFor(const QString& path);
