#pragma once
// A caller may hand a method's previous output back to it as the input. The method renews its
// output before it has read the input, so such an input is read from a full copy made first.

#include "velmoran_common/nifti_image.h"

#include <new>

class InputCopy {
public:
    InputCopy() = default;
    ~InputCopy() { FreeNiftiImage(m_copy); }
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;

    // The input itself, or a copy of it when it is the method's output (kept until this object
    // goes). Throws std::bad_alloc when the copy's voxels cannot be made.
    nifti_image* Readable(nifti_image* input, const nifti_image* output) {
        if (input == nullptr || input != output) return input;
        if (FullCopyInto(m_copy, input) == nullptr) throw std::bad_alloc();
        return m_copy;
    }

private:
    nifti_image* m_copy = nullptr;
};
