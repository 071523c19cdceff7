#pragma once
// The data root the prepare-data-root tool writes from Debian's mricron-data: the brain template,
// the Brodmann label image, the opacity volume, the region colour table and the region-centre
// workbook. It is prepared once per build for every test process (a lock keeps concurrent test
// processes from preparing it twice), and the rendering tests read it as the program would.

#include "velmoran_common/nifti_image.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Prepares the data root when needed and names it in VELMORAN_DATA_ROOT. Empty with `why` set when
// it cannot be had (mricron-data missing, the tool failing).
std::filesystem::path UsePreparedDataRoot(std::string& why);

// The fixed names the program renders with.
inline constexpr const char* kRenderTemplate = "D:\\ZQV\\RenderTemplate\\ch2bet2multi181217181Mask.nii";
inline constexpr const char* kBrodmannLabels = "D:\\ZQV\\RenderTemplate\\BAMNI2mut181217181Mask.nii";
inline constexpr const char* kAALLabels = "D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii";
inline constexpr const char* kOpacityFile = "D:\\ZQV\\RenderTemplate\\GWCMask.dat";

struct FreeImage {
    void operator()(nifti_image* image) const { FreeNiftiImage(image); }
};
using ImagePtr = std::unique_ptr<nifti_image, FreeImage>;

// Reads one image of the data root by its fixed name (null when it cannot be read).
ImagePtr ReadDataRootImage(const char* windowsPath);
