#pragma once
// What the folder batches share about one subject: the output folder named after the subject,
// and images read for one subject and released with it.
// (The motion table of its "rp_" file: MotionTable.h.)

#include "core/MotionTable.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class KVQ_NIFTI_IO;
struct nifti_image;

// The name of a subject's output folder: "Sub" followed by the rest of the subject folder's name
// when that name begins "Sub" or "sub" (sub07 -> Sub07), else the folder's own name. Only the
// subject folder's name counts, never a parent's, so each subject has its own output folder.
std::string SubjectOutputName(const std::filesystem::path& subjectFolder);

// An image read for one subject, released through its reader when the holder goes.
struct ImageReleaser {
    KVQ_NIFTI_IO* io = nullptr;
    void operator()(nifti_image* image) const;
};
using SubjectImage = std::unique_ptr<nifti_image, ImageReleaser>;
// Reads an image with its voxels; null with why in `error` (the path and the reader's reason), and,
// when `memoryRanOut` is given, whether the reader ran out of memory rather than found a fault.
SubjectImage ReadSubjectImage(KVQ_NIFTI_IO& io, const std::filesystem::path& path, std::string& error,
                              bool* memoryRanOut = nullptr);

// The image's file (its voxels' file, the .nii of a one-file image) as a path.
std::filesystem::path ImageFileOf(const nifti_image& image);
// Points both file names of the image into `folder`, keeping the file names. False for an image
// without names.
bool MoveImageNamesInto(KVQ_NIFTI_IO& io, nifti_image& image, const std::filesystem::path& folder);
