#pragma once
// CSliceBitmaps: every bitmap the viewer shows. The three orthogonal slice panes of the current image
// (copies of the NIfTI layer's slices), the composed three-pane picture with its blue cross-hair, a
// single-image slot, a 100-entry thumbnail mosaic, a window/level grey picture and the region-value
// slice with its region label positions. All bitmaps are 24-bit bottom-up DIBs (Dib.h); drawing is
// 1:1 on a QPainter. Nothing here needs a widget.

#include "velmoran_common/records.h"
#include "platform/Dib.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QPainter;
class UserPrompts;
struct nifti_image;

// A slice pane of the composed picture: bitmap size, slice index and centre (picture pixels, y from
// the top).
struct PaneRecord {
    int width = 0;
    int height = 0;
    int slice = 0;
    int cx = 0;
    int cy = 0;
};

// Where the label of one region sits in the region-value slice (y counted from the bottom).
struct REGIONLABELPAR {
    int16_t nRegion = 0;  // Brodmann area or AAL region shown; 0 = no label
    int16_t x = 0;
    int16_t y = 0;
};
static_assert(sizeof(REGIONLABELPAR) == 6);

// Cross-hair of one pane: the column of its vertical and the row of its horizontal line.
struct CrossHairPosition {
    int column = 0;
    int row = 0;
};

class CSliceBitmaps {
public:
    // Pane setters copy the caller's bits (a bottom-up DIB of width x height, rows padded to four
    // bytes) and fill the pane's headers. A copy, because the NIfTI layer reuses and reallocates its
    // per-plane buffer on its next slice request, which may come from another caller; null bits (or
    // an empty size) leave the pane empty.
    int SetAxialBitmap(const unsigned char* bits, int width, int height);
    int SetCoronalBitmap(const unsigned char* bits, int width, int height);
    int SetSagittalBitmap(const unsigned char* bits, int width, int height);
    const unsigned char* AxialBits() const { return m_axial.Bits(); }
    const unsigned char* CoronalBits() const { return m_coronal.Bits(); }
    const unsigned char* SagittalBits() const { return m_sagittal.Bits(); }
    int AxialWidth() const { return m_axial.width; }
    int AxialHeight() const { return m_axial.height; }
    int CoronalWidth() const { return m_coronal.width; }
    int CoronalHeight() const { return m_coronal.height; }
    int SagittalWidth() const { return m_sagittal.width; }
    int SagittalHeight() const { return m_sagittal.height; }
    bool HasPanes() const { return AxialBits() && CoronalBits() && SagittalBits(); }

    // Single-image slot.
    int SetPlainBitmap(const unsigned char* bits, int width, int height);
    // Value > 10 white, anything else black; input row i is picture row i from the top.
    int SetMaskBitmap(const int* values, int width, int height);
    // Value other than 10000.0 (no connection) white, exactly 10000.0 black; row i from the top.
    int SetLinkMatrixBitmap(const float* values, int width, int height);
    void DrawPlainBitmapAt(QPainter& painter, int x, int y) const;
    int DrawMatrixBitmapAt(QPainter& painter, int x, int y) const;
    const std::vector<unsigned char>& PlainBits() const { return m_plainBits; }

    // A slice pane drawn 1:1 centred at (x, y): top-left at (x - (w >> 1), y - (h >> 1)).
    void DrawAxialCentred(QPainter& painter, int x, int y) const;
    void DrawCoronalCentred(QPainter& painter, int x, int y) const;
    void DrawSagittalCentred(QPainter& painter, int x, int y) const;
    // White over (x - w / 2, y - h / 2) to (x + w / 2, y + h / 2), right and bottom edges excluded
    // (an odd w or h covers one pixel less).
    static void FillWhiteRect(QPainter& painter, int x, int y, int w, int h);

    // Writes the axial pane as an uncompressed 24-bit .bmp file. On failure shows
    // "Creating file written failed" and returns 0; 1 on success.
    int SaveBitmapFile(const QString& path, UserPrompts& prompts) const;

    // The composed W x H picture: white, then the coronal, sagittal (mirrored) and axial panes.
    int ComposeThreePanes(int W, int H, const unsigned char* coronalBits, const PaneRecord& coronal,
                          const unsigned char* sagittalBits, const PaneRecord& sagittal,
                          const unsigned char* axialBits, const PaneRecord& axial);
    // As above, with a one-pixel blue cross-hair over each pane's extent.
    int ComposeThreePanesWithCursor(int W, int H, CrossHairPosition coronalCursor, const unsigned char* coronalBits,
                                    const PaneRecord& coronal, CrossHairPosition sagittalCursor,
                                    const unsigned char* sagittalBits, const PaneRecord& sagittal,
                                    CrossHairPosition axialCursor, const unsigned char* axialBits,
                                    const PaneRecord& axial);
    // The composed picture at (0, 0), then the caption (the last opened path) at the top left.
    void DrawThreePanesWithCaption(QPainter& painter, const QString& caption) const;
    const std::vector<unsigned char>& ComposedBits() const { return m_composedBits; }
    int ComposedWidth() const { return m_composedHeaders ? m_composedHeaders->info.biWidth : 0; }
    int ComposedHeight() const { return m_composedHeaders ? m_composedHeaders->info.biHeight : 0; }
    const std::optional<DibHeaders>& ComposedHeaders() const { return m_composedHeaders; }

    // Thumbnail mosaic of 100 entries; entry i is drawn at (x + (i mod 10) * w, y + (i div 10) * h).
    int AllocThumbnails();
    int SetThumbnail(const unsigned char* bits, int width, int height, int index);
    int FreeThumbnails();
    int DrawThumbnail(QPainter& painter, int x, int y, int index) const;

    // Window/level grey picture: lo = b - a/2, hi = b + a/2; lo < v < hi -> floor((v - lo) * 255 / a),
    // v >= hi -> 255, v <= lo -> 0. Input row i goes to memory row i. A width a <= 0 has no ramp:
    // v >= b gives 255, anything else 0.
    int SetWindowedGreyBitmap(const int* values, int width, int height, int a, int b, unsigned char** out);

    // Region-value slice of a label atlas over a grey template (axis 1 axial, 2 coronal, 3 sagittal,
    // offset in millimetres) with a 20-column colour bar; returns the bits (bottom-up), the picture
    // size, the value range and the label array of regions + 1 entries. An invalid axis (or a
    // template without 8-bit voxels) returns the previous bits and writes nothing.
    unsigned char* RenderRegionValueSlice(const ACTIVEPAR* values, int regions, const nifti_image* labelImage,
                                          const nifti_image* templateImage, int axis, int offset, int& outWidth,
                                          int& outHeight, float& outMin, float& outMax,
                                          REGIONLABELPAR** outLabels);

private:
    struct Pane {
        std::vector<unsigned char> bits;
        const unsigned char* Bits() const { return bits.empty() ? nullptr : bits.data(); }
        int width = 0;
        int height = 0;
        std::optional<DibHeaders> headers;
    };
    struct Thumbnail {
        std::optional<DibHeaders> headers;
        std::vector<unsigned char> bits;
    };
    static int SetPane(Pane& pane, const unsigned char* bits, int width, int height);
    static void DrawPaneCentred(QPainter& painter, const Pane& pane, int x, int y);
    void PrepareComposed(int W, int H);
    void CopyPane(int W, int H, const unsigned char* bits, const PaneRecord& pane, bool mirrored);
    void DrawCrossHair(int W, int H, CrossHairPosition cursor, const PaneRecord& pane);
    void PreparePlain(int width, int height);

    Pane m_axial;
    Pane m_coronal;
    Pane m_sagittal;
    std::vector<unsigned char> m_composedBits;
    std::optional<DibHeaders> m_composedHeaders;
    std::vector<unsigned char> m_sliceBits;
    std::vector<unsigned char> m_plainBits;
    std::optional<DibHeaders> m_plainHeaders;
    std::vector<unsigned char> m_greyBits;
    std::vector<Thumbnail> m_thumbnails;  // 100 entries once allocated
    std::vector<REGIONLABELPAR> m_regionLabels;
};
