#pragma once
// Helpers shared by the rendering library's tests: a message sink that records, a device context
// that keeps what was presented, and small files and label images.

#include "quorvel/device_context.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "temporary_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

// The value of a field of a packed record (the bitmap headers) at byte `offset`, copied out: a
// packed field may sit at a misaligned address, where binding a reference to it is undefined.
template <class T, class Record>
T PackedField(const Record& record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
    return value;
}

// PACKED(record, field): the field's value copied out of the packed record, with its own type.
#define PACKED(record, field) \
    PackedField<decltype((record).field)>((record), offsetof(std::remove_cvref_t<decltype(record)>, field))

struct RecordedMessage {
    std::string text;
    std::string caption;
    MessageSeverity severity;
};

class RecordingMessages : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) override {
        messages.push_back({text, caption, severity});
    }
    std::vector<RecordedMessage> messages;
};

// Keeps every bitmap and every OpenGL presentation it is given.
class RecordingDeviceContext : public DeviceContext {
public:
    struct Bitmap {
        DibInfoHeader info;
        std::vector<unsigned char> bits;
        int x = 0, y = 0;
    };
    void DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) override {
        Bitmap b;
        b.info = info;
        const size_t size = static_cast<size_t>(DibRowBytes(info.biWidth)) * static_cast<size_t>(info.biHeight);
        b.bits.assign(bits, bits + size);
        b.x = x, b.y = y;
        bitmaps.push_back(b);
    }
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation& presentation) override {
        glPresentations.push_back(presentation);
        return glStatus;
    }
    std::vector<Bitmap> bitmaps;
    std::vector<GLPixelPresentation> glPresentations;
    GLPresentStatus glStatus = GLPresentStatus::Drawn;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A uint8 label image nx x ny x nz, all 0 (free with FreeNiftiImage).
inline nifti_image* MakeLabelImage(int nx, int ny, int nz) {
    nifti_image* image = new nifti_image();
    image->ndim = 3;
    image->nx = nx, image->ny = ny, image->nz = nz, image->nt = 1;
    image->dim[0] = 3, image->dim[1] = nx, image->dim[2] = ny, image->dim[3] = nz;
    image->nvox = nx * ny * nz;
    image->nbyper = 1;
    image->datatype = DT_UINT8_CODE;
    image->data = std::calloc(static_cast<size_t>(image->nvox), 1);
    return image;
}

inline void FillLabelCube(nifti_image* image, int x0, int y0, int z0, int side, uint8_t label) {
    auto* v = static_cast<uint8_t*>(image->data);
    for (int z = z0; z < z0 + side; ++z)
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x) v[x + image->nx * (y + image->ny * z)] = label;
}
