/*
 * Builds and keeps the viewer's pictures as byte buffers in memory, then paints them through a
 * QPainter or saves one to disk. Callers set or compose a picture first; the draw methods read the
 * stored bits and paint nothing while their slot is empty. Plain, mask and link-matrix pictures
 * share one buffer, so the last one set is the one drawn. The three-pane composition works on bits
 * passed in by the caller, not on the stored panes, and the region-value slice is built whole in
 * one call. Returned pixel and label pointers refer to buffers owned by the object, which the next
 * call of the same kind refills.
 */
#include "document/SliceBitmaps.h"

#include "platform/PathBytes.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/region_names.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/nifti_image.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// Memory offset of picture pixel (x, y-from-top) in a bottom-up bitmap.
size_t PixelOffset(int x, int yFromTop, int height, int stride) {
    // Rows are stored from the bottom up, so the top row comes last in memory. With height 4 and
    // stride 16, pixel (2, 0) is at 3 * 16 + 2 * 3 = 54. The cast comes before the multiplication
    // to keep large pictures from overflowing int.
    return static_cast<size_t>(height - 1 - yFromTop) * stride + static_cast<size_t>(x) * 3;
}

// Bytes go in blue, green, red order, as 24-bit DIBs store them: (255, 0, 0) is blue and (0, 0,
// 255) is red.
void SetPixel(unsigned char* p, unsigned char b, unsigned char g, unsigned char r) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

}  // namespace

// The caller's buffer must hold full padded rows, since the copy takes row bytes times height.
// Width and height are recorded even when the bits are null, so a non-zero width does not prove
// that there is a picture; the empty bits vector does.
int CSliceBitmaps::SetPane(Pane& pane, const unsigned char* bits, int width, int height) {
    pane.headers = MakeDibHeaders(width, height, false);
    if (bits != nullptr && width > 0 && height > 0)
        pane.bits.assign(bits, bits + static_cast<size_t>(DibRowBytes(width)) * height);
    else
        pane.bits.clear();
    pane.width = width;
    pane.height = height;
    return 1;
}

int CSliceBitmaps::SetAxialBitmap(const unsigned char* bits, int width, int height) {
    return SetPane(m_axial, bits, width, height);
}
int CSliceBitmaps::SetCoronalBitmap(const unsigned char* bits, int width, int height) {
    return SetPane(m_coronal, bits, width, height);
}
int CSliceBitmaps::SetSagittalBitmap(const unsigned char* bits, int width, int height) {
    return SetPane(m_sagittal, bits, width, height);
}

// Starts the shared single-image slot afresh: new headers and a zeroed, hence black, buffer. The
// mask and matrix setters rely on this and write only their white pixels.
void CSliceBitmaps::PreparePlain(int width, int height) {
    m_plainHeaders = MakeDibHeaders(width, height, false);
    m_plainBits.assign(static_cast<size_t>(DibRowBytes(width)) * std::max(height, 0), 0);
}

int CSliceBitmaps::SetPlainBitmap(const unsigned char* bits, int width, int height) {
    PreparePlain(width, height);
    // The length comes from the slot's own buffer, so the caller must supply that many bytes, row
    // padding included. Null bits leave a black picture of the requested size.
    if (bits != nullptr) std::memcpy(m_plainBits.data(), bits, m_plainBits.size());
    return 1;
}

int CSliceBitmaps::SetMaskBitmap(const int* values, int width, int height) {
    PreparePlain(width, height);
    // The input is tightly packed with width values per row, while the output rows are padded, so
    // the two need separate row lengths.
    const int stride = DibRowBytes(width);
    for (int i = 0; i < height; ++i)
        for (int c = 0; c < width; ++c)
            if (values[static_cast<size_t>(i) * width + c] > 10)
                SetPixel(&m_plainBits[PixelOffset(c, i, height, stride)], 255, 255, 255);
    return 1;
}

int CSliceBitmaps::SetLinkMatrixBitmap(const float* values, int width, int height) {
    PreparePlain(width, height);
    const int stride = DibRowBytes(width);
    // The comparison is exact, which works because 10000 has an exact float representation. A
    // value merely close to it, or a NaN, counts as different and turns white.
    for (int i = 0; i < height; ++i)
        for (int c = 0; c < width; ++c)
            if (values[static_cast<size_t>(i) * width + c] != 10000.0f)
                SetPixel(&m_plainBits[PixelOffset(c, i, height, stride)], 255, 255, 255);
    return 1;
}

void CSliceBitmaps::DrawPlainBitmapAt(QPainter& painter, int x, int y) const {
    // The headers are absent until one of the single-image setters has run.
    if (!m_plainHeaders) return;
    painter.drawImage(x, y, DibToImage(m_plainBits.data(), m_plainHeaders->info.biWidth, m_plainHeaders->info.biHeight));
}

// Paints whatever the shared slot holds, and returns 1 even when the slot is empty and nothing was
// painted.
int CSliceBitmaps::DrawMatrixBitmapAt(QPainter& painter, int x, int y) const {
    DrawPlainBitmapAt(painter, x, y);
    return 1;
}

void CSliceBitmaps::DrawPaneCentred(QPainter& painter, const Pane& pane, int x, int y) {
    // Tests the bits rather than the size, because a pane set with null bits still carries its
    // width and height.
    if (pane.bits.empty()) return;
    painter.drawImage(x - (pane.width >> 1), y - (pane.height >> 1), DibToImage(pane.Bits(), pane.width, pane.height));
}

void CSliceBitmaps::DrawAxialCentred(QPainter& painter, int x, int y) const { DrawPaneCentred(painter, m_axial, x, y); }
void CSliceBitmaps::DrawCoronalCentred(QPainter& painter, int x, int y) const {
    DrawPaneCentred(painter, m_coronal, x, y);
}
void CSliceBitmaps::DrawSagittalCentred(QPainter& painter, int x, int y) const {
    DrawPaneCentred(painter, m_sagittal, x, y);
}

void CSliceBitmaps::FillWhiteRect(QPainter& painter, int x, int y, int w, int h) {
    const int left = x - w / 2, top = y - h / 2;
    const int right = x + w / 2, bottom = y + h / 2;
    // Halving drops the remainder: x = 10 and w = 5 give 8 to 12, four columns. A w or h of 1
    // gives equal edges, so nothing is painted.
    if (right <= left || bottom <= top) return;
    painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::white);
}

int CSliceBitmaps::SaveBitmapFile(const QString& path, UserPrompts& prompts) const {
    bool written = false;
    // This preset text is what the user sees when the pane is empty and the writer is never
    // called; the writer gets the same string to report its own failure.
    std::string cause = "there is no axial slice to save";
    if (!m_axial.bits.empty() && m_axial.headers) {
        const size_t bytes = m_axial.bits.size();
        // Written beside the target and renamed when complete: a failed write leaves no half file.
        written = WriteFileAtomically(PathBytes(path), [&](std::FILE* f) {
            // The order is that of a .bmp file: file header, info header, pixel rows. The chain
            // stops at the first short write and makes the callback return false.
            return std::fwrite(&m_axial.headers->file, sizeof(DibFileHeader), 1, f) == 1 &&
                   std::fwrite(&m_axial.headers->info, sizeof(DibInfoHeader), 1, f) == 1 &&
                   std::fwrite(m_axial.bits.data(), 1, bytes, f) == bytes;
        }, &cause);
    }
    if (!written) {
        prompts.ShowMessage(QStringLiteral("Creating file written failed: %1: %2").arg(path, QString::fromStdString(cause)));
        return 0;
    }
    return 1;
}

// Filling with 255 makes the background white. Negative sizes become 0, giving an empty buffer
// that the clipping in CopyPane and DrawCrossHair then never touches.
void CSliceBitmaps::PrepareComposed(int W, int H) {
    W = std::max(W, 0);
    H = std::max(H, 0);
    m_composedHeaders = MakeDibHeaders(W, H, true);
    m_composedBits.assign(static_cast<size_t>(DibRowBytes(W)) * H, 255);
}

// Copies one pane, centred at (cx, cy), into the composed picture and clips it at the picture's
// edges. The record's width and height must be those of the bits, because the source row length is
// computed from them.
void CSliceBitmaps::CopyPane(int W, int H, const unsigned char* bits, const PaneRecord& pane, bool mirrored) {
    if (bits == nullptr || pane.width <= 0 || pane.height <= 0) return;
    const int halfW = pane.width >> 1, halfH = pane.height >> 1;
    const int x0 = pane.cx - halfW, y0 = pane.cy - halfH;
    const int paneStride = DibRowBytes(pane.width), stride = DibRowBytes(W);
    // An odd width or height loses its last column or row: 2 * half of each are copied.
    for (int r = 0; r < 2 * halfH; ++r) {
        const int y = y0 + r;
        if (y < 0 || y >= H) continue;
        // Here r counts from the top, so the source row is counted back from the end of the
        // bottom-up buffer.
        const unsigned char* source = bits + static_cast<size_t>(pane.height - 1 - r) * paneStride;
        for (int c = 0; c < 2 * halfW; ++c) {
            const int x = x0 + c;
            if (x < 0 || x >= W) continue;
            // At width 5, four columns are copied: 0 to 3 unmirrored, but 4, 3, 2, 1 when
            // mirrored, so the column left out is then source column 0.
            const int sourceColumn = mirrored ? pane.width - 1 - c : c;
            std::memcpy(&m_composedBits[PixelOffset(x, y, H, stride)], source + 3 * sourceColumn, 3);
        }
    }
}

// The cursor is given in composed-picture coordinates, not relative to the pane. The pane record
// sets only how far each line runs, and the line's ends are clipped to the picture.
void CSliceBitmaps::DrawCrossHair(int W, int H, CrossHairPosition cursor, const PaneRecord& pane) {
    const int halfW = pane.width >> 1, halfH = pane.height >> 1;
    const int x0 = pane.cx - halfW, y0 = pane.cy - halfH;
    const int stride = DibRowBytes(W);
    if (cursor.row >= 0 && cursor.row < H)
        for (int x = std::max(x0, 0); x < std::min(x0 + 2 * halfW, W); ++x)
            SetPixel(&m_composedBits[PixelOffset(x, cursor.row, H, stride)], 255, 0, 0);
    if (cursor.column >= 0 && cursor.column < W)
        for (int y = std::max(y0, 0); y < std::min(y0 + 2 * halfH, H); ++y)
            SetPixel(&m_composedBits[PixelOffset(cursor.column, y, H, stride)], 255, 0, 0);
}

int CSliceBitmaps::ComposeThreePanes(int W, int H, const unsigned char* coronalBits, const PaneRecord& coronal,
                                     const unsigned char* sagittalBits, const PaneRecord& sagittal,
                                     const unsigned char* axialBits, const PaneRecord& axial) {
    // Clearing must come first, as it also sizes the buffer that the copies write to. Where panes
    // overlap, the later one covers the earlier.
    PrepareComposed(W, H);
    CopyPane(W, H, coronalBits, coronal, false);
    CopyPane(W, H, sagittalBits, sagittal, true);
    CopyPane(W, H, axialBits, axial, false);
    return 1;
}

int CSliceBitmaps::ComposeThreePanesWithCursor(int W, int H, CrossHairPosition coronalCursor,
                                               const unsigned char* coronalBits, const PaneRecord& coronal,
                                               CrossHairPosition sagittalCursor, const unsigned char* sagittalBits,
                                               const PaneRecord& sagittal, CrossHairPosition axialCursor,
                                               const unsigned char* axialBits, const PaneRecord& axial) {
    // Each cross-hair follows its own pane, because copying the pane afterwards would paint over
    // the lines.
    PrepareComposed(W, H);
    CopyPane(W, H, coronalBits, coronal, false);
    DrawCrossHair(W, H, coronalCursor, coronal);
    CopyPane(W, H, sagittalBits, sagittal, true);
    DrawCrossHair(W, H, sagittalCursor, sagittal);
    CopyPane(W, H, axialBits, axial, false);
    DrawCrossHair(W, H, axialCursor, axial);
    return 1;
}

void CSliceBitmaps::DrawThreePanesWithCaption(QPainter& painter, const QString& caption) const {
    if (!m_composedHeaders) return;
    painter.drawImage(0, 0, DibToImage(m_composedBits.data(), ComposedWidth(), ComposedHeight()));
    // The caption as a plain device context writes text: black on an opaque white background.
    painter.save();
    painter.setPen(Qt::black);
    painter.setBackground(Qt::white);
    painter.setBackgroundMode(Qt::OpaqueMode);
    // drawText places the text's baseline at the given point, so moving down by the ascent keeps
    // the caption inside the top edge.
    const QFontMetrics metrics(painter.font());
    painter.drawText(QPoint(0, metrics.ascent()), caption);
    painter.restore();
}

int CSliceBitmaps::AllocThumbnails() {
    // Entries that already exist are kept, which lets SetThumbnail call this every time without
    // losing earlier thumbnails.
    if (!m_thumbnails.empty()) return 0;
    m_thumbnails.resize(100);
    for (Thumbnail& t : m_thumbnails) t.headers = DibHeaders{};
    return 0;
}

int CSliceBitmaps::SetThumbnail(const unsigned char* bits, int width, int height, int index) {
    // The result is 0 whether the thumbnail was stored or refused, so callers cannot tell the two
    // apart by it.
    if (index < 0 || index >= 100 || bits == nullptr || width <= 0 || height <= 0) return 0;
    AllocThumbnails();
    Thumbnail& t = m_thumbnails[index];
    t.headers = MakeDibHeaders(width, height, true);
    t.bits.assign(bits, bits + static_cast<size_t>(DibRowBytes(width)) * height);
    return 0;
}

int CSliceBitmaps::FreeThumbnails() {
    m_thumbnails.clear();
    // clear() alone keeps the capacity; this asks for the memory back. Drawing then finds no
    // entries, and the next SetThumbnail allocates them again.
    m_thumbnails.shrink_to_fit();
    return 0;
}

int CSliceBitmaps::DrawThumbnail(QPainter& painter, int x, int y, int index) const {
    // Testing against the current size also covers a mosaic that was never allocated or has been
    // freed.
    if (index < 0 || index >= static_cast<int>(m_thumbnails.size())) return 0;
    const Thumbnail& t = m_thumbnails[index];
    if (t.bits.empty()) return 0;
    const int w = t.headers->info.biWidth, h = t.headers->info.biHeight;
    // Ten thumbnails per row: entry 23 at 64 x 48 lands at (x + 192, y + 96). The cell size is the
    // entry's own, so the grid lines up when the entries share one size.
    painter.drawImage(x + (index % 10) * w, y + (index / 10) * h, DibToImage(t.bits.data(), w, h));
    return 0;
}

int CSliceBitmaps::SetWindowedGreyBitmap(const int* values, int width, int height, int a, int b,
                                         unsigned char** out) {
    const int stride = DibRowBytes(width);
    m_greyBits.assign(static_cast<size_t>(stride) * std::max(height, 0), 0);
    // With a = 400 and b = 40 the ramp runs from -160 to 240, and v = 40 gives floor(200 * 255 /
    // 400) = 127. Below hi, v - lo stays under a, so the result fits a byte.
    const int lo = b - (a >> 1), hi = b + (a >> 1);
    for (int i = 0; i < height; ++i) {
        unsigned char* row = m_greyBits.data() + static_cast<size_t>(i) * stride;
        for (int c = 0; c < width; ++c) {
            const int v = values[static_cast<size_t>(i) * width + c];
            unsigned char g = 0;
            if (a <= 0)
                g = v >= b ? 255 : 0;  // no ramp to divide by
            else if (v >= hi)
                g = 255;
            else if (v > lo)
                g = static_cast<unsigned char>(std::floor((v - lo) * (255.0 / a)));
            SetPixel(row + 3 * c, g, g, g);
        }
    }
    *out = m_greyBits.data();
    // The pointer handed out belongs to this object, and the next call may reallocate the buffer
    // behind it.
    return 1;
}

unsigned char* CSliceBitmaps::RenderRegionValueSlice(const ACTIVEPAR* values, int regions,
                                                     const nifti_image* labelImage, const nifti_image* templateImage,
                                                     int axis, int offset, int& outWidth, int& outHeight,
                                                     float& outMin, float& outMax, REGIONLABELPAR** outLabels) {
    unsigned char* previous = m_sliceBits.empty() ? nullptr : m_sliceBits.data();
    if (axis < 1 || axis > 3) return previous;
    if (templateImage == nullptr || templateImage->data == nullptr || templateImage->nbyper != 1 ||
        templateImage->nx <= 0 || templateImage->ny <= 0 || templateImage->nz <= 0)
        return previous;
    regions = std::max(regions, 0);
    const int nx = templateImage->nx, ny = templateImage->ny, nz = templateImage->nz;

    // Both ends start at 0, so the range always includes it: values that are all positive report a
    // minimum of 0. Null values leave both at 0.
    float minValue = 0.0f, maxValue = 0.0f;
    for (int r = 0; values != nullptr && r < regions; ++r) {
        const float v = values[r].fValue;
        if (v > maxValue)
            maxValue = v;
        else if (v < minValue)
            minValue = v;
    }
    outMax = maxValue;
    outMin = minValue;
    // Labels count from 1 while the table counts from 0. Callers must rule out label 0 first, or
    // this would read before the table.
    auto valueOf = [&](int label) { return values != nullptr ? values[label - 1].fValue : 0.0f; };

    // Slice index along the axis from the template's inverse transform (its diagonal term).
    const int a = axis == 1 ? 2 : axis == 2 ? 1 : 0;
    const int extent = a == 2 ? nz : a == 1 ? ny : nx;
    double index = 0.0;
    // The sform is preferred, then the qform, then plain voxel spacing without an origin. With a
    // diagonal term of 0.5 and a shift of 36, offset 20 gives index 46.
    if (templateImage->sform_code >= 1)
        index = offset * static_cast<double>(templateImage->sto_ijk[a][a]) + templateImage->sto_ijk[a][3];
    else if (templateImage->qform_code >= 1)
        index = offset * static_cast<double>(templateImage->qto_ijk[a][a]) + templateImage->qto_ijk[a][3];
    else {
        const float spacing = a == 2 ? templateImage->dz : a == 1 ? templateImage->dy : templateImage->dx;
        index = spacing != 0.0f ? offset / static_cast<double>(spacing) : 0.0;
    }
    // Clamping while still a double keeps the conversion to int in range; an offset outside the
    // volume shows its first or last slice.
    const int slice = static_cast<int>(std::clamp(std::trunc(index), 0.0, static_cast<double>(extent - 1)));

    // Labels are read only when the label volume is an 8-bit volume on the template's grid.
    const bool labelsUsable = labelImage != nullptr && labelImage->data != nullptr && labelImage->nbyper == 1 &&
                              labelImage->nx == nx && labelImage->ny == ny && labelImage->nz == nz;
    const auto* labelBytes = static_cast<const unsigned char*>(labelsUsable ? labelImage->data : nullptr);
    const auto* greyBytes = static_cast<const unsigned char*>(templateImage->data);
    // Voxels are stored with x running fastest, then y, then z. For axis 3 with nx = 4, ny = 3,
    // slice 2, column 1 and row 1, the index is 2 + 4 + 12 = 18.
    auto voxel = [&](int column, int row) -> size_t {  // slice row/column to voxel index
        switch (axis) {
        case 1: return column + static_cast<size_t>(row) * nx + static_cast<size_t>(slice) * nx * ny;
        case 2: return column + static_cast<size_t>(slice) * nx + static_cast<size_t>(row) * nx * ny;
        default: return slice + static_cast<size_t>(column) * nx + static_cast<size_t>(row) * nx * ny;
        }
    };
    const int columns = axis == 3 ? ny : nx;
    const int rows = axis == 1 ? ny : nz;
    // A label outside 1..regions names no region of the table.
    auto regionLabel = [&](size_t v) -> int {
        const int label = labelBytes != nullptr ? labelBytes[v] : 0;
        return label <= regions ? label : 0;
    };

    // From 90 regions up, the label itself is the number shown and every pixel is scanned. Smaller
    // tables are translated to Brodmann areas and sampled at every third pixel and row, so a tiny
    // region may get no label.
    const bool aal = regions >= 90;
    const int step = aal ? 1 : 3;
    // The extra entry lets the array be indexed by label directly; entry 0 stays unused.
    m_regionLabels.assign(static_cast<size_t>(regions) + 1, REGIONLABELPAR{});
    for (int row = 0; row < rows; row += step)
        for (int column = 0; column < columns; column += step) {
            const int label = regionLabel(voxel(column, row));
            if (label == 0 || valueOf(label) == 0.0f) continue;
            const int number = aal ? label : BrodmannAreaOfRegion(label);
            if (number == 0) continue;
            // The sagittal slice is mirrored: with ny = 109, column 0 goes to x = 148 and column
            // 108 to x = 40. The drawing loop below uses the same formula, so labels stay on their
            // regions.
            const int x = axis == 3 ? ny + 39 - column : column;
            // Each later hit overwrites the earlier one, so the position that remains is the last
            // sampled pixel of the region in scan order.
            m_regionLabels[label] = REGIONLABELPAR{static_cast<int16_t>(number), static_cast<int16_t>(x),
                                                   static_cast<int16_t>(row)};
        }

    const int W = columns + 40, H = rows;
    const int stride = DibRowBytes(W);
    m_sliceBits.assign(static_cast<size_t>(stride) * H, 0);
    for (int row = 0; row < rows; ++row) {
        unsigned char* line = m_sliceBits.data() + static_cast<size_t>(row) * stride;
        for (int column = 0; column < columns; ++column) {
            const size_t v = voxel(column, row);
            const int label = regionLabel(v);
            const double value = label != 0 ? valueOf(label) : 0.0;
            unsigned char* p = line + 3 * (axis == 3 ? ny + 39 - column : column);
            if (value > 0.0) {
                // Positive values run from red to yellow: 2 against a maximum of 4 gives green
                // 127. The small addend keeps the divisor above zero.
                const double t = std::clamp(std::trunc(value / (maxValue + 1e-9) * 255.0), 0.0, 255.0);
                SetPixel(p, 0, static_cast<unsigned char>(t), 255);
            } else if (value < 0.0) {
                // Value and minimum are both negative, so the ratio is positive; the colour goes
                // from blue to cyan as the value nears the minimum.
                const double t = std::clamp(std::trunc(value / (minValue - 1e-9) * 255.0), 0.0, 255.0);
                SetPixel(p, 255, static_cast<unsigned char>(t), 0);
            } else {
                // The template is shown at double brightness, capped at white: 100 becomes 200,
                // and 130 becomes 255. Pixels of regions whose value is 0 also end up here.
                const unsigned char g = static_cast<unsigned char>(std::min(2 * greyBytes[v], 255));
                SetPixel(p, g, g, g);
            }
        }
    }
    // Colour bar in the 20 rightmost columns: cyan to blue in the lower half, red to yellow above.
    const int half = H / 2;
    // Row 0 is the bottom of the picture. With H = 100, row 0 is cyan, row 25 has green 127, and
    // row 50 is pure red. A height of 1 makes half 0, which skips the first branch and needs the
    // guard in the second.
    for (int r = 0; r < H; ++r) {
        unsigned char* line = m_sliceBits.data() + static_cast<size_t>(r) * stride;
        for (int c = W - 20; c < W; ++c) {
            if (r < half)
                SetPixel(line + 3 * c, 255, static_cast<unsigned char>(std::trunc((half - r) * 255.0 / half)), 0);
            else
                SetPixel(line + 3 * c, 0,
                         half > 0 ? static_cast<unsigned char>(std::trunc((r - half) * 255.0 / half)) : 0, 255);
        }
    }
    outWidth = W;
    outHeight = H;
    *outLabels = m_regionLabels.data();
    return m_sliceBits.data();
}
