/*
 * Turns an image header and raw voxel buffers into report text, and offers two helpers for
 * ordering ints in place. The header text is assembled segment by segment through Append, with
 * small lookup functions supplying the wording for coded fields. The two voxel listings work on
 * plain arrays and dimensions, so the caller must pass a buffer that really holds nx * ny * nz
 * values. No state is kept between calls, which lets the listings run on a worker thread.
 */
#include "reports/ImageInfoText.h"

#include "velmoran_common/nifti_image.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

const char* kLineBreak = "\r\n";

// Formats into a fixed buffer, so one call adds at most 255 characters and cuts the rest.
// vsnprintf returns the length the full text would have had, hence the min before appending; a
// negative result (a formatting error) adds nothing.
void Append(std::string& text, const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length > 0) text.append(buffer, static_cast<size_t>(std::min<int>(length, sizeof buffer - 1)));
}

// Float fields shown as whole numbers are truncated toward zero first.
int Truncated(float value) { return std::isfinite(value) ? static_cast<int>(std::trunc(value)) : 0; }

// The descriptions carry their own leading spaces and comma, which differ between codes and are
// part of the printed text. For a code not listed the result is null, and ImageHeaderText then
// drops the whole segment, number included.
const char* DatatypeDescription(int code) {
    switch (code) {
    case 2: return " , NIFTI_TYPE_UINT8,unsigned char.";
    case 4: return " ,  NIFTI_TYPE_INT16,signed short.";
    case 8: return " ,  NIFTI_TYPE_INT32,signed int.";
    case 16: return "  , NIFTI_TYPE_FLOAT32,32 bit float.";
    case 32: return "  ,  NIFTI_TYPE_COMPLEX64,64 bit complex = 2 32 bit floats.";
    case 64: return " ,  NIFTI_TYPE_FLOAT64,64 bit float = double.";
    case 128: return " ,  NIFTI_TYPE_RGB24,3 8 bit bytes.";
    case 256: return " ,  NIFTI_TYPE_INT8,signed char.";
    case 512: return " ,  NIFTI_TYPE_UINT16,unsigned short.";
    default: return nullptr;
    }
}

// Covers every int, so unlike the other lookups it never returns null and its caller needs no
// check: negatives read as 0, and anything above 2 as 3.
const char* NiftiTypeDescription(int code) {
    if (code <= 0) return ",< 0==ANALYZE. ";
    if (code == 1) return ",1==NIFTI-1 (1 file). ";
    if (code == 2) return ",2==NIFTI-1 (2 files). ";
    return ",3==NIFTI-ASCII (1 file). ";
}

// Null outside 0 to 4, which makes ImageHeaderText leave out sform_code altogether.
const char* SformDescription(int code) {
    switch (code) {
    case 0: return ",Arbitrary coordinates (Method 1.)";
    case 1: return ",Scanner-based anatomical coordinates.";
    case 2: return ",Coordinates aligned to another file's,or to anatomical truth.";
    case 3: return ",Coordinates aligned to Talairach-Tournoux Atlas; (0,0,0)=AC, etc.";
    case 4: return ",MNI 152 normalized coordinates.";
    default: return nullptr;
    }
}

// NIfTI-1 time unit codes: 8 seconds, 24 microseconds.
const char* TimeUnitDescription(int code) {
    switch (code) {
    case 8: return ", NIFTI code for seconds.";
    case 24: return ", NIFTI code for microseconds.";
    default: return nullptr;
    }
}

// Code 0 has a text of its own, so unspecified units still print a segment; only codes above 3 or
// below 0 give null and print none.
const char* SpaceUnitDescription(int code) {
    switch (code) {
    case 0: return ", NIFTI code for unspecified units.";
    case 1: return ", NIFTI code for meters.";
    case 2: return ", NIFTI code for millimeters.";
    case 3: return ", NIFTI code for micrometers.";
    default: return nullptr;
    }
}

}  // namespace

std::string ImageHeaderText(const nifti_image& im) {
    // Every segment but the very first starts with the two-space separator, also the first
    // segment of lines 2 to 8; the text itself starts with one space.
    std::string text = " ";
    // Truncated before printing: 7.9 shows as 7, -0.5 as 0, and an infinite or NaN value as 0.
    Append(text, "cal_max: %d", Truncated(im.cal_max));
    Append(text, "  cal_min: %d", Truncated(im.cal_min));
    if (const char* d = DatatypeDescription(im.datatype)) Append(text, "  datatype: %d%s", im.datatype, d);
    text += kLineBreak;

    Append(text, "  grid space dx: %f", im.dx);
    Append(text, "  grid space dy: %f", im.dy);
    Append(text, "  grid space dz: %f", im.dz);
    Append(text, "  grid space dt: %f", im.dt);
    Append(text, "  grid space dv: %f", im.dv);
    Append(text, "  grid space du: %f", im.du);
    Append(text, "  grid space dw: %f", im.dw);
    text += kLineBreak;

    Append(text, "  nbyper: %d", im.nbyper);
    Append(text, "  nifti_type: %d%s", im.nifti_type, NiftiTypeDescription(im.nifti_type));
    text += kLineBreak;

    Append(text, "  nvox: %d,number of voxels = nx*ny*nz*...*nw ", im.nvox);
    text += kLineBreak;

    Append(text, "  dimension: %d:   ", im.dim[0]);
    Append(text, "  time series(time points): %d:   ", im.dim[4]);
    Append(text, "  nx: %d", im.nx);
    Append(text, "  ny: %d", im.ny);
    Append(text, "  nz: %d", im.nz);
    Append(text, "  nt: %d", im.nt);
    Append(text, "  nv: %d", im.nv);
    Append(text, "  nu: %d", im.nu);
    Append(text, "  nw: %d", im.nw);
    text += kLineBreak;

    Append(text, "  qfac: %d", Truncated(im.qfac));
    Append(text, "  qform_code: %d", im.qform_code);
    if (const char* d = SformDescription(im.sform_code)) Append(text, "  sform_code: %d%s", im.sform_code, d);
    text += kLineBreak;

    Append(text, "  qoff_x: %0.2f", im.qoffset_x);
    Append(text, "  qoff_y: %0.2f", im.qoffset_y);
    Append(text, "  qoff_z: %0.2f", im.qoffset_z);
    Append(text, "  scl_slope: %0.8f", im.scl_slope);
    Append(text, "  scl_inter: %0.8f", im.scl_inter);
    Append(text, "  slice_duration: %d", Truncated(im.slice_duration));
    Append(text, "  slice_start: %d", im.slice_start);
    Append(text, "  slice_end: %d", im.slice_end);
    text += kLineBreak;

    // Each unit segment stands or falls alone; when neither code is known, the text ends with the
    // line break above.
    if (const char* d = TimeUnitDescription(im.time_units)) Append(text, "  time_units: %d%s", im.time_units, d);
    if (const char* d = SpaceUnitDescription(im.xyz_units)) Append(text, "  xyz_units: %d%s", im.xyz_units, d);
    return text;
}

// One pass marks the stored values that occur and finds the largest; the second loop writes one
// entry per k. Voxels 0, 2, 2, 5 unscaled give six entries: 0, 0, 2, 0, 0, 5. With slope 0.5 and
// intercept 1 they give 1.00000, 0, 2.00000, 0, 0, 3.50000.
std::string UInt8ValuesText(const unsigned char* data, int nx, int ny, int nz, VoxelScaling scaling) {
    std::array<bool, 256> held{};
    // Starts at 0, so an empty image still yields one entry, a 0, without data being read.
    int largest = 0;
    // The cast comes first so that the whole product is computed in size_t rather than int; a
    // negative dimension counts as 0.
    const size_t count = static_cast<size_t>(std::max(nx, 0)) * std::max(ny, 0) * std::max(nz, 0);
    for (size_t n = 0; n < count; ++n) {
        held[data[n]] = true;
        largest = std::max(largest, static_cast<int>(data[n]));
    }
    const bool scaled = !IsUnscaled(scaling);
    std::string text;
    for (int k = 0; k <= largest; ++k) {
        if (scaled && held[k]) Append(text, "\r\n%0.5f\r\n", k * scaling.slope + scaling.intercept);
        else Append(text, "\r\n%d\r\n", held[k] ? k : 0);
    }
    return text;
}

std::string Float32ValuesText(const float* data, int nx, int ny, int nz) {
    const size_t count = static_cast<size_t>(std::max(nx, 0)) * std::max(ny, 0) * std::max(nz, 0);
    // At least 1, because it divides below even when nx is 0.
    const size_t rowLength = static_cast<size_t>(std::max(nx, 1));
    std::string text;
    // Room for 5 spaces and 13 characters of number per voxel, plus 2 per row break. This is an
    // estimate, not a limit: longer numbers only make the string grow again.
    text.reserve(count * 18 + 2 * (count / rowLength));
    char number[64];
    for (size_t n = 0; n < count; ++n) {
        // One image row (nx values) per line: a text editor cannot lay out a single line of
        // millions of values (a 181 x 217 x 181 listing would show as an empty window).
        if (n > 0 && n % rowLength == 0) text += kLineBreak;
        // Writes without a format string or the locale, which matters over millions of voxels; 1.5
        // becomes "1.50000".
        const auto result = std::to_chars(number, number + sizeof number, data[n], std::chars_format::fixed, 5);
        text += "  ";
        if (result.ec == std::errc()) {
            text.append(number, result.ptr);
        } else {  // beyond the buffer: the C library's printf formatting
            Append(text, "%0.5f", static_cast<double>(data[n]));
        }
        text += "   ";
    }
    return text;
}

// std::sort takes a half-open range, hence the + 1 for the inclusive high: low 2 and high 4 sort
// three values. The guard runs before any pointer arithmetic.
void QuickSortInt(int* values, int low, int high) {
    if (values == nullptr || low >= high) return;
    std::sort(values + low, values + high + 1);
}

// Needs a non-null array and low <= high, as the pivot is read at once. During the loop
// values[low..next-1] are below the pivot and values[next..j-1] are not, so equal values end up
// after it. For 3, 1, 4, 2 the pivot is 2: the 1 swaps with the 3, then the 2 with the 3, giving
// 1, 2, 4, 3 and index 1.
int QuickSortIntPartition(int* values, int low, int high) {
    const int pivot = values[high];
    int next = low;
    for (int j = low; j < high; ++j) {
        if (values[j] < pivot) {
            if (next != j) std::swap(values[next], values[j]);
            ++next;
        }
    }
    if (next != high) std::swap(values[next], values[high]);
    return next;
}
