/*
 * Creates, copies and frees NIfTI images together with the buffers they own. The image, its names
 * and its extension array come from new, while the voxel data and each extension's bytes come from
 * calloc, so each needs its matching release. The copies build on one another: the header copy
 * leaves the destination's names and data alone, HeaderCopyInto then sets names and a zeroed data
 * block, and FullCopyInto fills that block.
 */
#include "velmoran_common/nifti_image.h"

#include "velmoran_common/file_names.h"
#include "velmoran_common/message_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>

nifti_image::nifti_image() {
    // Zero the whole header first: the pointer fields below are set explicitly afterwards.
    std::memset(static_cast<void*>(this), 0, sizeof(nifti_image));
    fname = nullptr;
    iname = nullptr;
    data = nullptr;
    ext_list = nullptr;
    fname_len = 0;
    iname_len = 0;
    num_ext = 0;
}

int FreeNiftiExtensions(nifti_image* image, MessageSink* sink) {
    if (image == nullptr) return 0;
    if (image->num_ext > 0 && image->ext_list != nullptr) {
        for (int i = 0; i < image->num_ext; ++i) {
            std::free(image->ext_list[i].edata);
            image->ext_list[i].edata = nullptr;
        }
        delete[] image->ext_list;
    } else if (image->num_ext > 0 || image->ext_list != nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "** warning: nifti extension num/ptr mismatch (%d,%p)", image->num_ext,
                      static_cast<void*>(image->ext_list));
        ShowMessageThrough(sink, text, MessageSeverity::Warning);
        // The list is about to be forgotten: release the array itself so that it does not leak. Its
        // entries' data cannot be counted without a trustworthy num_ext, so they are left alone.
        delete[] image->ext_list;
    }
    image->num_ext = 0;
    image->ext_list = nullptr;
    return 0;
}

// Takes over the image, which must have been made with new; null is accepted and does nothing.
void FreeNiftiImage(nifti_image* image) {
    if (image == nullptr) return;
    delete[] image->fname;
    image->fname = nullptr;
    delete[] image->iname;
    image->iname = nullptr;
    std::free(image->data);
    image->data = nullptr;
    FreeNiftiExtensions(image);
    delete image;
}

void CopyNiftiHeader(nifti_image* dst, const nifti_image* src) {
    // The test for the same image matters: freeing dst's extensions below would otherwise destroy
    // the list that is about to be copied.
    if (dst == nullptr || src == nullptr || dst == src) return;
    // The memcpy below overwrites every field, so dst's own buffers are set aside first. Otherwise
    // they would leak, and both images would hold src's pointers and free them twice.
    char16_t* fname = dst->fname;
    char16_t* iname = dst->iname;
    int32_t fnameLen = dst->fname_len;
    int32_t inameLen = dst->iname_len;
    void* data = dst->data;
    FreeNiftiExtensions(dst);

    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(nifti_image));

    dst->fname = fname;
    dst->iname = iname;
    dst->fname_len = fnameLen;
    dst->iname_len = inameLen;
    dst->data = data;
    // After the memcpy these fields still describe src's array. They are cleared before the
    // allocation, so that if new throws, dst does not share src's list.
    dst->num_ext = 0;
    dst->ext_list = nullptr;
    if (src->num_ext > 0 && src->ext_list != nullptr) {
        dst->ext_list = new nifti1_extension[src->num_ext];
        for (int i = 0; i < src->num_ext; ++i) {
            const nifti1_extension& from = src->ext_list[i];
            nifti1_extension& to = dst->ext_list[i];
            to.esize = from.esize;
            to.ecode = from.ecode;
            to.edata = nullptr;
            // An entry without data keeps a null edata, though its esize and ecode are still
            // copied.
            if (from.edata != nullptr && from.esize > 0) {
                to.edata = static_cast<char*>(std::calloc(static_cast<size_t>(from.esize), 1));
                if (to.edata == nullptr) {
                    // No half-copied list: release what was copied and leave dst without extensions.
                    for (int made = 0; made < i; ++made) std::free(dst->ext_list[made].edata);
                    delete[] dst->ext_list;
                    dst->ext_list = nullptr;
                    throw std::bad_alloc();
                }
                std::memcpy(to.edata, from.edata, static_cast<size_t>(from.esize));
            }
        }
        // Set only once every entry is complete; until then the count stays 0.
        dst->num_ext = src->num_ext;
    }
}

static void ReplaceName(char16_t*& name, int32_t& length, const std::u16string& text) {
    delete[] name;
    // Counts char16_t units, not bytes and not the terminator: "ab" gives 2, with 3 units
    // allocated.
    length = static_cast<int32_t>(text.size());
    name = new char16_t[text.size() + 1];
    std::memcpy(name, text.data(), text.size() * sizeof(char16_t));
    name[text.size()] = 0;  // not counted; keeps the buffer printable in a debugger
}

void SetNiftiNames(nifti_image* image, const std::u16string& fname, const std::u16string& iname) {
    ReplaceName(image->fname, image->fname_len, fname);
    ReplaceName(image->iname, image->iname_len, iname);
}

static std::u16string NameOf(const char16_t* name, int32_t length) {
    if (name == nullptr || length <= 0) return {};
    return std::u16string(name, static_cast<size_t>(length));
}

nifti_image* HeaderCopyInto(nifti_image*& slot, const nifti_image* src, char16_t prefix) {
    if (slot == nullptr) slot = new nifti_image();
    CopyNiftiHeader(slot, src);
    // The names are read from src because CopyNiftiHeader left the slot with its old ones.
    std::u16string fname = NameOf(src->fname, src->fname_len);
    std::u16string iname = NameOf(src->iname, src->iname_len);
    if (prefix != 0) {
        fname = InsertPrefixAfterLastSeparator(fname, prefix);
        iname = InsertPrefixAfterLastSeparator(iname, prefix);
    }
    SetNiftiNames(slot, fname, iname);
    std::free(slot->data);
    // At least one byte is requested, since calloc of zero bytes may return null, which would look
    // like a failed allocation.
    slot->data = std::calloc(static_cast<size_t>(std::max<int64_t>(NiftiDataBytes(src), 1)), 1);
    // On failure the slot still holds the image, with its new header and names but null data.
    return slot->data != nullptr ? slot : nullptr;
}

nifti_image* FullCopyInto(nifti_image*& slot, const nifti_image* src) {
    // Without this test HeaderCopyInto would free src's own data and put zeros in its place before
    // the copy.
    if (slot != nullptr && slot == src) return slot;  // already a full copy of itself
    if (HeaderCopyInto(slot, src) == nullptr) return nullptr;
    // When src has no data, the slot keeps the zeroed block.
    if (src->data != nullptr && NiftiDataBytes(src) > 0)
        std::memcpy(slot->data, src->data, static_cast<size_t>(NiftiDataBytes(src)));
    return slot;
}
