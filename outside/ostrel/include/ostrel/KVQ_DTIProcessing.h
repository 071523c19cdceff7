#pragma once
// Ostrel, the DTI library: structural networks from fibre counts and the graph measures on them.
// Every array a method returns belongs to the object, stays valid until the next call of a method
// of the same kind and is never freed by the caller; each call reuses the object's buffer, so
// repeated calls do not grow memory.
//
// One object serves one thread at a time. It is a lockable: a caller that makes a sequence of calls
// and reads their results (adjacency, then paths, then centrality) holds the lock for the whole
// sequence, e.g. std::scoped_lock hold(dti).
//
// A call that fails (missing or invalid input, not enough memory) returns its failed result (0 or
// null) and says why in one error message through the sink its owner installs, the same seam the
// processing and rendering libraries use; without a sink the text goes to standard error.

#include "velmoran_common/message_sink.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct nifti_image;

namespace ostrel {
struct StructureFunctionSummary;
class TensorSeries;
struct VoxelTrackIndex;
}

class KVQ_DTIProcessing {
public:
    KVQ_DTIProcessing();
    ~KVQ_DTIProcessing();
    KVQ_DTIProcessing(const KVQ_DTIProcessing&) = delete;
    KVQ_DTIProcessing& operator=(const KVQ_DTIProcessing&) = delete;

    // Where the messages of failed calls go; the sink outlives this object or is replaced first.
    void SetMessageSink(MessageSink* sink) { messages_ = sink; }

    // The structural adjacency of an n x n fibre-count matrix (rows == cols == n) at a sparsity
    // (structural_adjacency.h): *adjacency = n x n lengths, 10000 where no edge. Returns 1; returns
    // 0, sets *adjacency to null and says why when the sizes are not a square, the counts are
    // missing or the sparsity is not a number.
    int ObtainLocalBAAdjMatrix(const int* counts, int rows, int cols, float sparsity, float** adjacency);
    // The structural adjacency of a whole-brain count matrix (84 Brodmann areas, 116 AAL regions):
    // the same rule, result and failures as ObtainLocalBAAdjMatrix, into the same buffer.
    int ObtainAdjMatrix(const int* counts, int rows, int cols, float sparsity, float** adjacency);

    // All-pairs shortest paths of an n x n distance matrix (10000 = no edge): *paths = the path
    // table of path_table.h (2 n^2 ints), *pathLengths = n x n lengths (0 on the diagonal, 10000
    // where no path joins the pair). Returns 1; 0 with null results and a message for n < 1 or no matrix.
    int ObtainShortestPathInfo(const float* adjacency, int n, int** paths, float** pathLengths);

    // The path table of path_table.h (2 n^2 ints) of an n x n distance matrix (10000 = no edge),
    // as ObtainShortestPathInfo makes it, without handing out the lengths. Returns 1; 0 with a null
    // table and a message for n < 1 or no matrix.
    int ShortestPath(const float* matrix, int n, int** paths);

    // The shortest directed path from region `from` to region `to` (0-based) through the links of an
    // effective-connectivity table of n + 2 columns (effective_paths.h: a link is a non-zero entry
    // of the first n rows and columns, of length 0.001 / |weight|). *path = count region indexes
    // from `from` to `to`, valid until the next call; `length` its length. No path joins them:
    // count 0 and length 10000 (returns 1). Returns 0, with count 0, length 10000, a null path and a
    // message, for n < 1, no table, or an end outside 0 .. n - 1.
    int DirectShortestPathBTPoints(int from, int to, int n, const float* table, int** path, int& count,
                                   float& length);

    // The binary degree of every node (graph_measures.h): the number of edge lengths in its row of
    // an n x n distance matrix, read by graph_lengths.h's rules, so 10000 (the no-edge value of
    // both the functional networks of the processing library and the structural ones above), 0,
    // negatives and non-numbers are no edge and the diagonal never counts. n values, valid until the
    // next call; null with a message for n < 1 or no matrix.
    float* NodalDegree(const float* adjacency, int n);

    // Node betweenness centrality (betweenness.h) of the graph a path table was made from:
    // n values, normalised to the fraction of node pairs. The caller may reorder the values in
    // place. Null, with a message, for n < 1 or no table.
    float* Centrality(const int* paths, int n);

    // Tensor and FA images of a diffusion series, given one volume per call in volume order
    // (tensor_series.cpp): volumeIndex counts from 0 to nB0 + nB1000 - 1, `last` is 1 on the last
    // call only, `directions` holds 3 floats per volume (x, y, z; NaN read as 0) and bValue the
    // volume's own b-value. Every call copies its volume; the last one fits the tensors and sets
    // *tensor (six float32 volumes Dxx, Dxy, Dyy, Dxz, Dyz, Dzz, "<folder>/Tensor.nii") and *fa
    // ("<folder>/FA.nii", float32), <folder> being the volume's folder. The images belong to the
    // object until the next series ends. Returns 1; 0, null outputs and one message for a volume
    // out of order or on another grid, a series with a volume missing, or gradients that cannot
    // determine a tensor (later calls of that series then return 0 without a further message).
    int ObtainTensorandFANIm(const float* directions, int nB0, int nB1000, int volumeIndex, int last,
                             nifti_image* volume, nifti_image** tensor, nifti_image** fa, float bValue);

    // The template-space atlas warped onto the reference grid through the normalisation parameters
    // of a "*seg_sn.mat" file (segmentation_warp.h), nearest neighbour, so labels stay labels. The
    // result is a new 3-D image on the reference grid with the atlas's datatype, named by outPath
    // (.hdr gives an .img voxel name) and not yet written; the caller owns it (FreeNiftiImage).
    // Null, with one message, for a missing image, an unreadable or malformed parameter file. Voxels
    // where the warp cannot be inverted get 0 and are counted in one message.
    nifti_image* ObtainDTIBAMask(const std::string& matPath, const nifti_image* atlas, const nifti_image* reference,
                                 const std::string& outPath);
    // The same with the subject's positions first adjusted (ostrel/normalisation_adjustment.h);
    // null adjustment or all zeros give ObtainDTIBAMask's result.
    nifti_image* ObtainDTIBAMaskNew(const std::string& matPath, const nifti_image* atlas,
                                    const nifti_image* reference, const std::string& outPath,
                                    const struct NORMADJPAR* adjustment);

    // FACT fibre tracking of one subject (fact_tracking.h). faPath: FA, a raw float32 ".dat" or a
    // NIfTI image; vectPath: the principal directions, a raw ".dat" of three float32 volumes (x, y,
    // z), a three-volume NIfTI image or the six-volume tensor image; labelPath: a NIfTI image whose
    // grid is the tracking grid and whose non-zero voxels are the seeds (empty: FA's NIfTI grid,
    // every voxel a candidate). Seeds need FA >= 0.2. Returns one track per voxel (x fastest),
    // sets *directions to the three direction volumes and nx, ny, nz to the grid; all belong to
    // the object until the next tracking. Null, with one message, for unreadable files or sizes
    // that fit no grid.
    const TRACKPAR* FACTTrack(const std::string& faPath, const std::string& vectPath, const std::string& labelPath,
                              float** directions, int& nx, int& ny, int& nz);

    // Writes the voxel index file of a Brodmann label image: for each region 1..84 an int32 count,
    // then that many int32 voxel indexes (x fastest). Returns 1; 0 with a message when the image
    // cannot be read or the file cannot be written (no half-written file is left).
    int ObtainPixelNumBAIndex(const std::string& labelPath, const std::string& outputPath);

    // The fibre counts between the 84 Brodmann regions of a label image, from the tracks of the
    // last FACTTrack that the tracking image shows (more than 10 points): each track adds 1 to
    // the pair of the regions of its first and last labelled voxels (84 x 84 int32, row-major,
    // symmetric, diagonal 0). Null with a message when there is no tracking, or the image or the
    // labels are on another grid than the tracks.
    const int* ObtainBAFibrConnInfo(const std::string& labelPath, const nifti_image* trackImage);

    // ---- Fibre connectivity of the last FACTTrack (KVQ_DTIProcessing_fibreconn.cpp, fibre_counts.h).
    // `tracks` must be the array that FACTTrack returned last; other tracks are refused. A label
    // counts as a region when it is a whole number 1..regions; other values count as none.

    // Brackets a series of whole-brain counts of `regions` regions: keeps the result buffers at
    // their size until FACTFibreConnUninitialize releases them. Returns 1; 0 for regions < 1.
    int FACTFibreConnInitialize(int regions);
    void FACTFibreConnUninitialize();
    // The regions x regions int32 fibre counts between the regions of a label image on the
    // tracking's grid (each track longer than kFactLongestNoiseTrack points adds 1 to the pair of
    // the regions of its first and last labelled voxels, diagonal 0), and through *distances the
    // regions x regions float32 distances in mm between the regions' centroids (voxel sizes from
    // the image; a pair with an empty region 0). Null, with a message, when the image cannot be
    // read, holds no numbers or lies on another grid than the tracks.
    const int* ObtainFACTFibreConnInfo(const std::string& labelPath, int regions, const TRACKPAR* tracks,
                                       float** distances);
    // The voxels x voxels int32 counts of the tracks (longer than kFactLongestNoiseTrack points)
    // through both voxels of every pair of one area: element (a, b) for the area's voxels a and b in
    // the order of area->pstVoxels, diagonal 0. area->nReserved holds the label image's nx, ny, nz,
    // which must be the tracking's grid. The voxels of the tracking's labelled (seed) image are
    // indexed once per tracking, not once per area. Null, with a message, for an area that does not
    // fit the tracking (grid, voxel count, positions off the grid).
    const int* ObtainLocalBAFACTFibreConnInfo(const BAMASKPAR* area, int voxels, int areaNumber,
                                              const TRACKPAR* tracks);
    // The voxels x voxels float32 distances in mm between the centres of the voxels of label
    // areaNumber (voxel sizes from the image), the voxels in storage order (x fastest) as the
    // processing library's region tables list them; `voxels` gets their number. Returns 1; 0, a
    // null matrix and 0 voxels, with a message, for an image without whole-volume numbers.
    int ObtainDTILocalEurlaAdjMatrix(const nifti_image* labels, int areaNumber, float** distances, int& voxels);

    // The functional-structural class of every voxel pair of one area's record (m x m, row-major):
    // 1 where the functional value is above 0 and the fibre count above 0, 2 where the functional
    // value is above 0 and the count 0, 0 elsewhere and on the diagonal (a non-number value is not
    // above 0). The distances are part of the call but decide no class. *classes = m x m float32
    // codes, valid until the next call. Returns 1; 0, a null result and a message for m < 1 or a
    // missing matrix.
    int ObtainGlobalfMRIandDTIPairInfo(const float* functional, const int* fibreCounts, const float* distances, int m,
                                       float** classes);

    // ---- Tracking images and DTI files as NIfTI images (KVQ_DTIProcessing_images.cpp). The inputs
    // are read as FACTTrack reads them: FA is one float32 volume, the directions three (x, y, z),
    // little-endian ".dat" files on the given grid, or NIfTI images (FA; three direction volumes;
    // the six-volume tensor image by its principal eigenvector). A file whose size fits no grid is
    // refused with a message naming it and the expected size.
    //
    // Every image these return belongs to this object until ReleaseImage(image) or the object's
    // end; a later call never frees an earlier image, so a caller may keep showing it.
    //
    // A colour is |direction| * 255 per component (red x, green y, blue z), each |component|
    // taken at most 1 and rounded to the nearest byte.

    // FACT tracking of every voxel with FA >= 0.2 on the header template's grid: an RGB24 image
    // with the template's header (one volume) in which each voxel of a track longer than 10 points
    // has its own direction's colour, all others black. The tracks stay for ObtainBAFibrConnInfo.
    // Named "<FA file's folder>/FACTTrack.nii", never the template's own files.
    nifti_image* FibreFactTrack(const std::string& faPath, const nifti_image* headerTemplate,
                                const std::string& vectPath);
    // The same with each colour component also times the voxel's FA (taken in 0..1);
    // "FAFACTTrack.nii".
    nifti_image* ShowVecfAFibreFactTrack(const std::string& faPath, const nifti_image* headerTemplate,
                                         const std::string& vectPath);
    // FibreFactTrack's image for the seeds of a chosen image, on its grid and with its header: the
    // seeds are its non-zero voxels (first volume) with FA >= 0.2; "NewFACTTrack.nii".
    nifti_image* NewFibreFactTrack(const std::string& faPath, const std::string& vectPath,
                                   const std::string& imagePath);
    // The FA file as a float32 image on the template's grid and header, named by outPath (".nii":
    // one file; ".hdr"/".img": a pair; another or no extension gets ".nii"), not yet written.
    nifti_image* DTIDatToNIm(const std::string& faPath, const nifti_image* headerTemplate, const std::string& outPath);
    // The direction file as an RGB24 colour image, likewise.
    nifti_image* DTIRGBDatToNIm(const std::string& vectPath, const nifti_image* headerTemplate,
                                const std::string& outPath);
    // Frees an image one of the calls above returned. Returns 1, or 0 (freeing nothing) for null or
    // an image this object does not hold. Safe while another thread holds the object's lock.
    int ReleaseImage(nifti_image* image);

    // ---- Structure-function summaries (KVQ_DTIProcessing_summaries.cpp, structure_function.h): one
    // RATIOPAR of three m x m matrices (functional values, fibre counts, distances in mm): pfArray1 /
    // pfArray3 the mean functional value of the connected / unconnected pairs per 1 mm distance bin
    // (nNum1 bins), pfArray2 / pfArray4 the mean functional value / distance of the pairs with e
    // fibres (nNum2 = largest count + 1), fValue1 the correlation of functional value and fibre count
    // (connected pairs), fValue2 of functional value and distance, fValue3 the mean functional value
    // of the connected pairs, fValue4 the connected fraction. *out points to the object's record,
    // valid until the next summary. Returns 1; 0 with *out null and a message for a missing matrix,
    // a negative side or count, or a distance or count beyond the summary's bins.

    // Bracket a run of per-area summaries; the end releases the summary's buffers.
    int fMRIandDTIInfInitialize();
    int fMRIandDTIInfUninitialize();
    // Pearson's r over all pairs of one area's voxel matrices.
    int ObtainfMRIandDTIInfo(const float* fc, const int* fibres, const float* distances, int m, RATIOPAR** out);
    // Pearson's r over all pairs of a whole-brain record.
    int ObtainGlobalfMRIandDTIConnInfo(const float* fc, const int* fibres, const float* distances, int m,
                                       RATIOPAR** out);
    // Spearman's rho (tied values share their mean rank) over all pairs.
    int GlobalfMRIandDTIConnInfoNew(const float* fc, const int* fibres, const float* distances, int m, RATIOPAR** out);
    // Pearson's r over the pairs within one hemisphere (the labels r + 1 and c + 1 of one parity) or
    // across the hemispheres (of different parity).
    int GlobalfMRIandDTIConnInfoIntra(const float* fc, const int* fibres, const float* distances, int m,
                                      RATIOPAR** out);
    int GlobalfMRIandDTIConnInfoInter(const float* fc, const int* fibres, const float* distances, int m,
                                      RATIOPAR** out);

    void lock() { useLock_.lock(); }
    void unlock() { useLock_.unlock(); }
    bool try_lock() { return useLock_.try_lock(); }

private:
    void Refuse(const std::string& text) const;

    MessageSink* messages_ = nullptr;
    std::mutex useLock_;
    std::vector<float> adjacency_;
    std::vector<int32_t> pathTable_;
    std::vector<float> pathLengths_;
    std::vector<float> centrality_;
    std::vector<int> directPath_;
    std::vector<float> degree_;
    std::unique_ptr<ostrel::TensorSeries> tensorSeries_;
    bool ReadTrackingField(const std::string& path, int64_t voxels, int volumes, std::vector<float>& out,
                           const std::string& failure);
    // Tracks every seed on a grid; the results replace factPoints_ ... factNz_. False (nothing kept)
    // after a message.
    bool TrackOnGrid(const std::string& faPath, const std::string& vectPath, int nx, int ny, int nz,
                     const std::vector<uint8_t>& seeds);
    bool SeedsOfImage(const nifti_image& image, const std::string& path, std::vector<uint8_t>& seeds);
    void ForgetTracking();
    enum class TrackColour { Direction, DirectionTimesFa };
    nifti_image* TrackingImage(const nifti_image& header, TrackColour colour, const std::string& name);
    // Tracks on the header template's grid and colours the tracking image named <FA folder>/imageName;
    // null after one message when the template, the files or the memory do not allow it.
    nifti_image* TrackOnTemplate(const std::string& faPath, const nifti_image* headerTemplate,
                                 const std::string& vectPath, TrackColour colour, const std::string& imageName);
    nifti_image* ConvertedImage(const std::string& path, const nifti_image* headerTemplate, const std::string& outPath,
                                bool colour);
    nifti_image* Keep(nifti_image* image);
    std::vector<std::vector<BACOORdPAR>> factPoints_;
    std::vector<TRACKPAR> factTracks_;
    std::vector<float> factDirections_;
    std::vector<float> factFa_;
    struct ImageDeleter {
        void operator()(nifti_image* image) const;
    };
    std::mutex heldImagesLock_;
    std::vector<std::unique_ptr<nifti_image, ImageDeleter>> heldImages_;
    int factNx_ = 0, factNy_ = 0, factNz_ = 0;
    std::vector<int32_t> regionConnections_;
    // The fibre connectivity of the last tracking: its seed image (the voxels worth indexing), the
    // voxel-to-track index made on first use, and the result buffers.
    bool TracksAreTheLast(const TRACKPAR* tracks, const std::string& failure) const;
    std::vector<uint8_t> factSeeds_;
    std::shared_ptr<const ostrel::VoxelTrackIndex> factIndex_;
    std::vector<int64_t> pairScratch_;
    std::vector<int32_t> factConnCounts_;
    std::vector<float> factConnDistances_;
    int Summarise(const float* fc, const int* fibres, const float* distances, int m, int pairs, int spearman,
                  RATIOPAR** out);
    std::unique_ptr<ostrel::StructureFunctionSummary> summary_;
    RATIOPAR summaryRecord_;
    std::vector<int32_t> localConnCounts_;
    std::vector<float> localDistances_;
    std::vector<float> pairClasses_;
};
