#pragma once
// Helpers shared by the Parvane tests: a temporary folder, file bytes, running Debian's Python, a
// small image.

#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/nifti1_header.h"
#include "velmoran_common/nifti_image.h"
#include "shell_quoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace parvane_test {

// A sound one-file header of a 4 x 3 x 2 int16 image with voxels of `voxelSize` mm, voxels from
// byte 352: the start of every test that breaks one field.
inline nifti_1_header SoundOneFileHeader(float voxelSize = 1.0f) {
    nifti_1_header h;
    std::memset(&h, 0, sizeof(h));
    h.sizeof_hdr = 348;
    h.dim[0] = 3;
    h.dim[1] = 4; h.dim[2] = 3; h.dim[3] = 2;
    for (int d = 4; d < 8; ++d) h.dim[d] = 1;
    h.datatype = 4;
    h.bitpix = 16;
    for (int d = 0; d < 8; ++d) h.pixdim[d] = voxelSize;
    h.vox_offset = 352.0f;
    std::memcpy(h.magic, "n+1\0", 4);
    return h;
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "parvane_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_path = name.data();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }
    // File names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Runs a checked-in script of testdata/parvane with Debian's Python; returns its standard output.
inline std::string RunPythonScript(const std::string& script, const std::string& arguments) {
    std::string command =
        ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(VELMORAN_TEST_DATA "/parvane/" + script) + " " + arguments;
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
        EXPECT_EQ(0, ::pclose(pipe)) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return output;
}

inline std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    return std::vector<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

// Sum of the stored voxel values (RGB24: of all three channels), in double.
inline double StoredSum(const nifti_image* image) {
    const auto n = static_cast<size_t>(image->nvox);
    const void* d = image->data;
    double sum = 0.0;
    auto add = [&](auto* values, size_t count) {
        for (size_t v = 0; v < count; ++v) sum += static_cast<double>(values[v]);
    };
    switch (image->datatype) {
        case 2: add(static_cast<const uint8_t*>(d), n); break;
        case 4: add(static_cast<const int16_t*>(d), n); break;
        case 8: add(static_cast<const int32_t*>(d), n); break;
        case 16: add(static_cast<const float*>(d), n); break;
        case 64: add(static_cast<const double*>(d), n); break;
        case 128: add(static_cast<const uint8_t*>(d), 3 * n); break;
        case 256: add(static_cast<const int8_t*>(d), n); break;
        case 512: add(static_cast<const uint16_t*>(d), n); break;
        default: ADD_FAILURE() << "no sum for datatype " << image->datatype;
    }
    return sum;
}

inline std::u16string NameOf(const char16_t* name, int length) {
    return name == nullptr ? std::u16string() : std::u16string(name, static_cast<size_t>(length));
}

}  // namespace parvane_test

namespace parvane_test {

// Every header field bit for bit (dimensions through aux_file), the data offset, byte order and the
// extensions' contents; names and voxels are compared by the callers.
inline void ExpectSameHeader(const nifti_image* a, const nifti_image* b) {
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    const size_t headerBytes = offsetof(nifti_image, fname);
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (size_t at = 0; at < headerBytes; at += 4)
        EXPECT_EQ(0, std::memcmp(pa + at, pb + at, 4)) << "header field at byte " << at << " differs";
    EXPECT_EQ(a->iname_offset, b->iname_offset);
    EXPECT_EQ(a->swapsize, b->swapsize);
    EXPECT_EQ(a->byteorder, b->byteorder);
    ASSERT_EQ(a->num_ext, b->num_ext);
    for (int e = 0; e < a->num_ext; ++e) {
        EXPECT_EQ(a->ext_list[e].esize, b->ext_list[e].esize);
        EXPECT_EQ(a->ext_list[e].ecode, b->ext_list[e].ecode);
        EXPECT_EQ(0, std::memcmp(a->ext_list[e].edata, b->ext_list[e].edata, a->ext_list[e].esize - 8));
    }
}

inline void ExpectSameVoxels(const nifti_image* a, const nifti_image* b) {
    ASSERT_EQ(NiftiDataBytes(a), NiftiDataBytes(b));
    ASSERT_NE(nullptr, a->data);
    ASSERT_NE(nullptr, b->data);
    EXPECT_EQ(0, std::memcmp(a->data, b->data, static_cast<size_t>(NiftiDataBytes(a))));
}

// A uint8 image of 2 x 2 x 2 voxels, v[i] = i, named fname and iname (not yet written).
inline nifti_image* SmallImage(KVQ_NIFTI_IO& io, const std::string& fname, const std::string& iname) {
    auto* image = new nifti_image();
    image->ndim = image->dim[0] = 3;
    image->nx = image->ny = image->nz = image->dim[1] = image->dim[2] = image->dim[3] = 2;
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    image->nvox = 8;
    image->datatype = 2;
    image->nbyper = 1;
    image->dx = image->dy = image->dz = 1.0f;
    for (int d = 1; d < 8; ++d) image->pixdim[d] = 1.0f;
    image->data = std::calloc(8, 1);
    for (int v = 0; v < 8; ++v) static_cast<unsigned char*>(image->data)[v] = static_cast<unsigned char>(v);
    io.ChangeFilePath(image, fname, iname);
    return image;
}

}  // namespace parvane_test
