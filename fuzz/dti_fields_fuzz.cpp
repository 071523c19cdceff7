// The DTI layer's FA and direction files from bytes no one checked. The input's first byte picks the
// form and the next three a grid of at most 16 x 16 x 16 voxels; the rest is
//   form 0: an FA ".dat" (the first 4 bytes of each voxel) followed by a direction ".dat" (the rest),
//           raw float32 as a person's files hold them, whatever their size;
//   form 1: a NIfTI image (a three-volume direction or six-volume tensor image) read for the
//           directions, with a fixed FA file of the grid.
// Each is tracked on a header template of the grid (FibreFactTrack, ShowVecfAFibreFactTrack) and
// converted (DTIDatToNIm, DTIRGBDatToNIm). Any float values (NaN, infinities, huge) and any size must
// give an image of the grid or a refusal; every image's voxels are touched (a short buffer shows under
// AddressSanitizer) and released (LeakSanitizer checks nothing stays).

#include "ostrel/KVQ_DTIProcessing.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

nifti_image GridTemplate(int nx, int ny, int nz) {
    nifti_image header;
    header.ndim = header.dim[0] = 3;
    header.nx = header.dim[1] = nx;
    header.ny = header.dim[2] = ny;
    header.nz = header.dim[3] = nz;
    header.nt = header.nu = header.nv = header.nw = 1;
    for (int d = 4; d < 8; ++d) header.dim[d] = 1;
    header.dx = header.dy = header.dz = 1.0f;
    header.nvox = nx * ny * nz;
    header.datatype = DT_RGB24_CODE;
    header.nbyper = 3;
    return header;
}

unsigned Touch(KVQ_DTIProcessing& dti, nifti_image* image, int voxels) {
    if (image == nullptr) return 0;
    if (image->nvox != voxels || image->data == nullptr) __builtin_trap();
    const auto* bytes = static_cast<const volatile uint8_t*>(image->data);
    unsigned sum = 0;
    for (int64_t b = 0; b < NiftiDataBytes(image); ++b) sum += bytes[b];
    if (dti.ReleaseImage(image) != 1) __builtin_trap();
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int form = data[0] % 2;
    const int nx = 1 + data[1] % 16, ny = 1 + data[2] % 16, nz = 1 + data[3] % 16;
    const int voxels = nx * ny * nz;
    data += 4;
    size -= 4;
    std::string faPath, directionPath;
    if (form == 0) {
        const size_t faBytes = std::min(size, static_cast<size_t>(voxels) * 4);
        faPath = WriteScratchFile("fa.dat", data, faBytes).string();
        directionPath = WriteScratchFile("dirs.dat", data + faBytes, size - faBytes).string();
    } else {
        const std::vector<float> fa(static_cast<size_t>(voxels), 0.5f);
        faPath = WriteScratchFile("fa.dat", reinterpret_cast<const uint8_t*>(fa.data()), fa.size() * 4).string();
        directionPath = WriteScratchFile("dirs.nii", data, size).string();
    }
    RecordingSink sink;
    KVQ_DTIProcessing dti;
    dti.SetMessageSink(&sink);
    const nifti_image header = GridTemplate(nx, ny, nz);
    unsigned sum = 0;
    sum += Touch(dti, dti.FibreFactTrack(faPath, &header, directionPath), voxels);
    sum += Touch(dti, dti.ShowVecfAFibreFactTrack(faPath, &header, directionPath), voxels);
    const std::string out = (ScratchFolder() / "out.nii").string();
    sum += Touch(dti, dti.DTIDatToNIm(faPath, &header, out), voxels);
    sum += Touch(dti, dti.DTIRGBDatToNIm(directionPath, &header, out), voxels);
    return static_cast<int>(sum & 0);
}
