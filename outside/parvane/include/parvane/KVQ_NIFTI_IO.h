#pragma once
// KVQ_NIFTI_IO: the NIfTI-1 layer. Reads and writes `nifti_image` records (.nii, .nii.gz, .hdr/.img
// pairs and ANALYZE 7.5 headers), copies them, converts voxel <-> world coordinates and joins files
// that were shipped in three parts.
//
// Paths are UTF-8 std::string; the record keeps them as UTF-16 (char16_t) names.
//
// Ownership of the images this object returns (nifti_image_read, nifti_hdr_read):
//   * the object owns them. A caller uses the pointer and makes a full copy (FullCopyInto /
//     NiftiImageCopy) of what it keeps; it never calls FreeNiftiImage on them.
//   * ReleaseImage(image) frees one of them early. A caller that reads one image per subject calls it
//     when done with the subject, so a long batch does not grow.
//   * whatever is still owned when the object is destroyed is freed by the destructor.
// Images a caller made itself (copies, outputs of other layers) are never owned by this object.
//
// Voxels are kept in their stored datatype and in native byte order; scl_slope / scl_inter are kept
// as stored (ScalingOf in velmoran_common/voxel_values.h reads them by the "0 or NaN means unscaled" rule), and an
// ANALYZE 7.5 header's SPM scale factor becomes scl_slope.
//
// One object is used by one thread at a time (a job takes the object for its whole run); the list of
// owned images is nevertheless guarded, so releasing from another thread is safe.

#include "parvane/nifti1_header.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

class MessageSink;
namespace parvane {
enum class VoxelSizes;
}

class KVQ_NIFTI_IO {
public:
    KVQ_NIFTI_IO();
    ~KVQ_NIFTI_IO();
    KVQ_NIFTI_IO(const KVQ_NIFTI_IO&) = delete;
    KVQ_NIFTI_IO& operator=(const KVQ_NIFTI_IO&) = delete;

    // Reads a .nii, .nii.gz, .hdr/.img (or .hdr.gz/.img.gz) or ANALYZE 7.5 image. readData 0 reads the
    // header only (data stays null). fname and iname name the header and the image file. Returns null,
    // with nothing left allocated, for a missing, truncated or malformed file, dims <= 0, a voxel
    // count beyond 32 bits, a .nii whose vox_offset is below 352, a voxel size (pixdim) of a spatial
    // dimension that is 0 or not finite, a .hdr without its .img, a datatype that is not NIfTI-1's,
    // or a NIfTI-2 file (the record is NIfTI-1's); LastReadFailure() then tells why.
    // An ANALYZE 7.5 header with a finite, non-zero float at byte 112 (funused1, where SPM keeps its
    // scale factor) gives the record that factor as scl_slope (and scl_inter 0).
    nifti_image* nifti_image_read(const std::string& path, int readData = 1);
    // As nifti_image_read with its voxels, except that a spatial voxel size of 0 or not finite is
    // taken (as 1 mm), for NImCorrection to mend: the one reader of such a file.
    nifti_image* ReadImageToMend(const std::string& path);

    // Why the last nifti_image_read or nifti_hdr_read of this object gave null, as a phrase to show
    // after the path ("the file is shorter than its header says (...)"); empty after a success.
    const std::string& LastReadFailure() const { return m_lastReadFailure; }
    // Whether the last nifti_image_read gave null because memory ran out (for its voxels, or
    // anywhere in the call) rather than for a fault of the file: a caller that can wait for memory
    // to be freed may try again.
    bool LastReadRanOutOfMemory() const { return m_lastReadRanOutOfMemory; }

    // Writes the image to fname (nifti_type 1: one .nii file) or its header to fname and its voxels to
    // iname (nifti_type 2; also used for 0, ANALYZE, which is written as a NIfTI-1 pair). A name ending
    // ".gz" is written gzip-compressed. Each file goes to a temporary name in its folder and is renamed
    // when complete, so a failed write leaves no partial file and keeps an existing one.
    // Returns 1 on success, 0 on failure (null image, no names or data, a target this user may not
    // write, a full disk); LastOperationFailure() then holds the cause in the system's words
    // ("Permission denied", "No space left on device", "File name too long").
    int nifti_image_write(nifti_image* image);
    // As nifti_image_write, for a caller that stages the files itself (fname and iname are staged
    // files it renames onto their targets when the whole set is written): each file is written
    // straight into its name, without a temporary name of its own.
    int WriteIntoStagedNames(nifti_image* image);

    // A new image (owned by this object, no voxels) built from a 348-byte header, either byte order.
    // fname is the path; iname is the path too for a one-file header ("n+1"), else the path with its
    // .hdr changed to .img. Returns null when the header is not a valid NIfTI-1 / ANALYZE header
    // (LastReadFailure() tells why). SPM's ANALYZE scale factor is taken as nifti_image_read does.
    nifti_image* nifti_hdr_read(const nifti_1_header& header, const std::string& path);

    // Full copy: header, names and voxels of src into dst. dst's name arrays are written in place when
    // they already have src's lengths (and replaced otherwise); the voxels are written into dst->data,
    // which the caller made with nvox * nbyper bytes of src (made here when dst->data is null).
    // dst never shares src's extension list. Returns 1; 0 for a null argument, or when dst's voxel
    // buffer cannot be made (dst is then left as it was).
    int NiftiImageCopy(nifti_image* dst, const nifti_image* src);

    // Header copy: every header field and a deep copy of the extensions; dst's names, name lengths
    // and data stay. Returns 1, or 0 for a null argument.
    int NiftiParCopy(nifti_image* dst, const nifti_image* src);

    // Replaces both file names (and their lengths). Returns 1, or 0 for a null image.
    int ChangeFilePath(nifti_image* image, const std::string& fname, const std::string& iname);

    // The voxel nearest to world (0, 0, 0): the viewer's first cursor. Results may lie outside the
    // grid (a negative k tells the caller to use nz / 2). Returns 1 when the voxel is inside the
    // grid, 0 otherwise.
    int NiftiOff(const nifti_image* image, int& i, int& j, int& k);

    // Voxel (i, j, k) to world millimetres: by the sform when sform_code > 0, else by the qform when
    // qform_code > 0, else (i * dx, j * dy, k * dz). Returns 1, or 0 for a null image.
    int NiftiCoordijkToXyz(const nifti_image* image, int i, int j, int k, float& x, float& y, float& z);

    // World millimetres to the nearest voxel, by the inverse of the same transform. Each index is
    // rounded to the nearest integer, halves away from zero (std::lround), so voxel v covers
    // (v - 0.5, v + 0.5). Returns 1 when the voxel is inside the grid, 0 otherwise (the indexes are
    // still set; a singular transform gives 0 and indexes 0).
    int NiftiCoordxyzToIjk(const nifti_image* image, float x, float y, float z, int& i, int& j, int& k);

    // Joins three part files, in order, into one file beside the first part named like it without
    // the part number: ".../GWCMask1.dat" -> ".../GWCMask.dat". Only when all three parts exist and
    // the first part's name ends in "1" before its extension; a failed join changes nothing.
    // The caller deletes the parts. Returns 1 on success, 0 otherwise.
    int IntegerateFiles(const std::string& part1, const std::string& part2, const std::string& part3);

    // Joins three image parts ".../xMas1.nii", "xMas2.nii", "xMas3.nii" into ".../xMask.nii", on the
    // same terms as IntegerateFiles.
    int IntegerateNImFiles(const std::string& part1, const std::string& part2, const std::string& part3);

    // Frees an image this object returned and forgets it. Returns 1, or 0 (and frees nothing) when
    // the image is null or not owned by this object.
    int ReleaseImage(nifti_image* image);

    // How many images this object currently owns.
    size_t OwnedImageCount() const;

    // One slice of the first volume as a 24-bit bitmap for the viewer: rows bottom-up (memory row 0 is
    // the lowest y or z), each row padded to a multiple of 4 bytes, blue-green-red bytes. Axial slice
    // k is nx x ny (x across, y up), coronal slice j nx x nz (x across, z up), sagittal slice i
    // ny x nz (y across, z up). The bits live in a buffer of this object, one per plane, valid until
    // the next call for that plane; callers never free them. p1 is the window width and p2 the window
    // centre, both in thousandths of the first volume's value range (taken from a regular sample of at
    // most 65536 voxels; a width <= 0 acts as 1). RGB24 and RGBA32 images keep their colours (alpha
    // is ignored); complex images show their magnitude and float128 ones their value as a double. A slice index outside the grid is clamped. Returns
    // 1, or 0 (bits null, sizes 0) for an image without voxels or of a datatype that is not
    // NIfTI-1's. (slice_bitmaps.cpp)
    int ObtainAxial24BitsBmp(const nifti_image* image, int slice, int p1, int p2, unsigned char** bits,
                             int& width, int& height);
    int ObtainCoronal24BitsBmp(const nifti_image* image, int slice, int p1, int p2, unsigned char** bits,
                               int& width, int& height);
    int ObtainSagittal24BitsBmp(const nifti_image* image, int slice, int p1, int p2, unsigned char** bits,
                                int& width, int& height);


    // ---- Image operations (one file each). Every image they return is owned by this object, like
    // a read image (ReleaseImage frees it early). They return null (Resampling and NImCorrection: 0)
    // for a null or voxel-less input, a datatype they do not take, a singular transform, a refused
    // output name or a voxel buffer that cannot be made; LastOperationFailure() then tells why.
    //
    // Output names (outPath, outExtension) follow parvane/image_file_names.h: "nii" or ".nii" gives
    // one .nii file, "hdr"/"img" (with or without the dot) a .hdr/.img pair, an empty extension the
    // path's own; others are refused. The path's own image extension is replaced.

    // `image` on `reference`'s grid through both world transforms (sform, else qform, else the
    // spacings): nearest neighbour, halves rounded up; a point outside [0, n - 1] on an axis gives 0.
    // Keeps the image's datatype, scaling and volumes. (grid_transform.cpp)
    nifti_image* NiftiImageTransform(const nifti_image* image, const nifti_image* reference,
                                     const std::string& outPath, const std::string& outExtension);

    // The same with trilinear interpolation; integer results rounded half away from zero and
    // saturated. (grid_transform.cpp)
    nifti_image* NiftiImageTransformTrilinearInter(const nifti_image* image, const nifti_image* reference,
                                                   const std::string& outPath, const std::string& outExtension);

    // An RGB24 image on the reference's grid, trilinear per colour channel. (grid_transform.cpp)
    nifti_image* NiftiRGBTransform(const nifti_image* image, const nifti_image* reference, const std::string& outPath,
                                   const std::string& outExtension);

    // A Talairach label image (the Brodmann mask) on an MNI reference grid: each reference voxel's
    // MNI point is taken to Talairach by the piecewise-linear MNI-to-Talairach matrices and labelled
    // by the nearest voxel of `talairachMask`. Keeps the mask's datatype. (ba_mask_to_mni.cpp)
    nifti_image* BATalMaskToBAMNIMask(const nifti_image* talairachMask, const nifti_image* mniReference,
                                      const std::string& outPath, const std::string& outExtension);

    // Resamples `image` onto an axis-aligned grid of its smallest spacing that covers its world
    // bounding box (nibabel.processing.resample_to_output, order 1), every volume, and writes it to
    // outPath (its own extension decides the form). Returns 1 when written, 0 otherwise.
    // (resampling.cpp)
    int Resampling(const nifti_image* image, const std::string& outPath);

    // An RGB24 overlay on `second`'s grid: `second` as grey (its 1st to 99th percentile mapped to 0 to
    // 255), `first` read at each voxel's world position by nearest neighbour. An integer `first` is a
    // label image: each non-zero label gets a colour of its own, blended half with the grey. A float
    // `first` shows values with |v| >= threshold in a hot scale (positive: red to yellow) or a cool
    // one (negative: blue to cyan). Named "o" + `second`'s names. (nifti_image_overlay.cpp)
    nifti_image* NiftiImageOverlayNew(const nifti_image* first, const nifti_image* second, float threshold);

    // The image as float32 with its scaling applied (the result is unscaled), named "f" + its
    // names, beside the input, in the input's form. Refuses RGB and complex images.
    // (datatype_convert.cpp)
    nifti_image* NImDataTypeConvert(const nifti_image* image);

    // `image` on `reference`'s header (only its header is used) through `matrix`: a 3 x 4 affine,
    // row-major, in millimetres, from the reference's world to the image's world; trilinear, 0
    // outside. Keeps the image's datatype; named "r" + the image's names. (coreg_transform.cpp)
    nifti_image* NImCoregTransform(const nifti_image* image, const nifti_image* reference, const TMATRIXPAR* matrix);

    // Reads a 4D file and writes each volume beside it as "<stem>_0001" ... in the input's form
    // (".nii", ".nii.gz" or a .hdr/.img pair). Returns the 4D image read (owned), or null when it
    // cannot be read or a volume cannot be written (volumes written before stay). (split_4d_to_3d.cpp)
    nifti_image* nifti_image_4Dto3D(const std::string& path);

    // Mends an image in place: non-finite float voxels become 0, a scale slope of 0 or not finite
    // becomes 1 (the intercept 0 when not finite), a spacing <= 0 or not finite becomes 1, and a
    // missing qform is taken from a valid sform. Returns the number of fixes (each voxel and each
    // header field counts once); 0 also for a null image. (image_correction.cpp)
    int NImCorrection(nifti_image* image);

    // The covariate image of one subject from its three tissue segments (grey matter, white matter,
    // CSF; one grid): uint8 on segment 1's grid and header (one volume, unscaled), `value` where the
    // three segments' values (with their scaling) sum to 0.5 or more, 0 elsewhere. Named
    // "<outputFolder>/Covariant<subject>.nii"; the folder is made when missing. (covariate_image.cpp)
    nifti_image* ObtainCovariantNIm(const nifti_image* segment1, const nifti_image* segment2,
                                    const nifti_image* segment3, const std::string& outputFolder, int subject,
                                    unsigned char value);

    // Why the last image operation (or nifti_image_write) of this object failed; empty after a success.
    const std::string& LastOperationFailure() const { return m_lastOperationFailure; }

    // Where a call stopped by an exception reports. Every call above that makes anything (reads,
    // writes, copies, names, joins, slice bitmaps, image operations) stops an exception at its
    // boundary, running out of memory above all: it gives its failed result (null, 0) and one
    // message, "Not enough memory to <what>." (or "Could not <what>: <reason>."), through this sink
    // (standard error when none is installed), which is also its LastReadFailure or
    // LastOperationFailure; the object stays usable. (call_boundary.h)
    void SetMessageSink(MessageSink* sink) { m_messages = sink; }

private:
    nifti_image* Adopt(nifti_image* image);
    // nifti_image_write (each file staged) or WriteIntoStagedNames.
    int WriteImage(nifti_image* image, bool stageEachFile);
    nifti_image* ReadImage(const std::string& path, bool readData, parvane::VoxelSizes sizes);

    // Runs `call`; an exception from it gives `failed`, one message and, when `reason` is given,
    // the message as that failure reason. (call_boundary.h)
    template <typename Result, typename Call>
    Result Guarded(const char* what, Result failed, std::string* reason, Call&& call);

    // Ends an operation: null with `why` as LastOperationFailure().
    nifti_image* Refuse(const std::string& why);
    // Names a made result from the output path and extension and adopts it; frees it and refuses
    // when the name is refused.
    nifti_image* NamedResult(nifti_image* result, const std::string& outPath, const std::string& outExtension);
    // A result of `image` on `reference`'s grid by one interpolation (the two transforms).
    nifti_image* TransformOntoGrid(const nifti_image* image, const nifti_image* reference, const std::string& outPath,
                                   const std::string& outExtension, int interpolation, bool rgb);

    std::string m_lastOperationFailure;
    MessageSink* m_messages = nullptr;

    std::string m_lastReadFailure;
    bool m_lastReadRanOutOfMemory = false;
    bool m_lastCallRanOutOfMemory = false;  // the last guarded call was stopped by running out of memory

    mutable std::mutex m_ownedMutex;
    std::unordered_set<nifti_image*> m_ownedImages;

    // Per-plane slice bitmap buffers (slice_bitmaps.cpp).
    std::vector<unsigned char> m_axialBmp;
    std::vector<unsigned char> m_coronalBmp;
    std::vector<unsigned char> m_sagittalBmp;
};
