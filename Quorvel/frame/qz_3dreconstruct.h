#pragma once
// QZ_3DReconstruct: the rendering library's implementation object. It owns every image buffer of a
// rendering, the stored bitmap, the region tables, the colour bar record and the outside-library
// objects, and holds the steps all renderers share: render inputs, cell shaders, arrowheads and
// presentation. One object serves one document and one call at a time; each call runs on the
// caller's thread (the casts inside it spread over all cores).
//
// Buffers are raw owned pointers (null until first used, freed by the destructor) because the
// renderers replace them at the sizes they need; the *Count accessors say how many entries each
// holds, so a caller never indexes past what was allocated.

#include "core/cell_shaders.h"
#include "core/render_scratch.h"
#include "quorvel/device_context.h"
#include "quorvel/dib_headers.h"
#include "quorvel/image_records.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class KVQ_NIFTI_IO;
class KVQ_Excel;
class RenderVolumes;
class KVQ_DTIProcessing;
struct PixelRect;
struct ZoominScene;

// The library's message texts.
inline constexpr const char* kOpeningFileFailed = "Opening file failed";
inline constexpr const char* kGLNoPixelFormat = "GLWindow: Can't Find A Suitable PixelFormat.";
inline constexpr const char* kGLCannotSetPixelFormat = "GLWindow: Can't Set The PixelFormat.";
inline constexpr const char* kGLCannotCreateContext = "GLWindow: Can't Create A GL Rendering Context.";
inline constexpr const char* kGLCannotActivateContext = "GLWindow: Can't Activate The GL Rendering Context.";
inline constexpr const char* kGLErrorCaption = "ERROR";

// Fixed path of the region colour table (kRegionColorCount records of 48 bytes).
inline constexpr const char* kBrainRegionColorsPath = "D:\\ZQV\\BrainRegionColors\\BrainRegionColors.dat";
// Fixed path of the workbook of the Brodmann-area region centres.
inline constexpr const char* kBACoordPath = "D:\\ZQV\\ExcelTemplate\\BACoord.xlsx";
// Its "BA" sheet holds the 84 Brodmann regions; a view of more regions reads its "AAL" sheet.
inline constexpr int kBrodmannCentreRegions = 84;

// The cell shaders and their colours (pRegionColors, fFixed*Color) are the object's own: a view
// shades with them through the inherited members.
class QZ_3DReconstruct : public CellShading {
public:
    QZ_3DReconstruct();
    ~QZ_3DReconstruct();
    QZ_3DReconstruct(const QZ_3DReconstruct&) = delete;
    QZ_3DReconstruct& operator=(const QZ_3DReconstruct&) = delete;

    // Messages go to `sink` (not owned; null writes them to standard error).
    // The graph library's failures reach the person through the same sink.
    void SetMessageSink(MessageSink* sink);
    void ShowMessage(const std::string& text, const std::string& caption = "",
                     MessageSeverity severity = MessageSeverity::Warning);

    // ---- frame ----
    // The side of the main view and the height of the last image (0, 0 before any rendering).
    int GetImageInfo(int& viewSize, int& height) const;

    // Frees `field` and makes it a zero-filled (black, transparent) image of width x height; null
    // for a size that is not positive.
    static RGBACOLOR* ReplaceImage(RGBACOLOR*& field, int width, int height);

    // ---- render inputs ----
    // Loads the raw opacity volume (one byte per template voxel, opacity byte / 255) into
    // pOpacityVolume. A "D:\..." path is taken under the data root. The volume is kept while the
    // file is unchanged. A file that cannot be read, or holds fewer than requiredVoxels bytes,
    // shows "Opening file failed", frees the volume and returns null.
    float* LoadRawVolume(const std::string& path, int64_t requiredVoxels = 0);
    int64_t OpacityCount() const { return m_opacityCount; }

    // Loads the 120-record region colour table into pRegionColors; 0 on success. A missing or short
    // file shows "Opening file failed", zeroes the table and returns -1.
    int LoadBrainRegionColors();

    // One anchor voxel per region number 1..n of a uint8 label image (entry k for region k), in
    // pRegionAnchors, which grows to n + 1 entries when it holds fewer and keeps earlier entries
    // otherwise. Null for a label image without uint8 voxels.
    BACOORdPAR* FindRegionAnchors(const nifti_image* labels, int n);
    int RegionAnchorCount() const { return m_regionAnchorCount; }
    // Whether the last FindRegionAnchors call found region k in its label image. An entry it did not
    // find still holds (0, 0, 0) or another atlas's anchor, where nothing is to be drawn.
    bool RegionAnchorFound(int k) const {
        return k >= 0 && k < static_cast<int>(m_anchorFound.size()) && m_anchorFound[static_cast<size_t>(k)] != 0;
    }
    // The region centres of the region-centre workbook, read through pExcel: element k
    // (1..regions) is region k's centre in voxel indexes of the template grid. Up to 84 regions
    // come from its "BA" sheet, more from its "AAL" sheet. The parsed sheet is kept while the file
    // is unchanged; every call hands out a fresh copy, owned by this object and valid until the
    // next call, which the caller may write into. A workbook that is missing or bad, or a sheet
    // holding fewer than `regions` regions, stops the rendering: the spreadsheet layer's message
    // (or the shortfall) is shown and null returned.
    BACOORdPAR* ReadRegionCentres(int regions);
    // Replaces pRegionAnchors with `count` zeroed entries (renderers that lay out their own nodes).
    BACOORdPAR* ReplaceRegionAnchors(int count);

    // ---- arrowheads (dims holds nx, ny, nz; voxels outside are skipped) ----
    // These forms on raw volumes record no written voxels. Volumes whose casts and clears keep to
    // the recorded voxels (RenderVolumes) take their arrowheads through the VolumeView forms of
    // core/arrowheads.h, or the barbs, which leave the tube's box, are neither cast nor cleared.
    int DrawArrowHeadXY(uint8_t* radius, float* distance, int16_t* labels, int thickness, const BACOORdPAR* dims,
                        const POINT3F* base, const POINT3F* tip);
    int DrawArrowHeadYZ(uint8_t* radius, float* distance, int16_t* labels, int thickness, const BACOORdPAR* dims,
                        const POINT3F* base, const POINT3F* tip);
    int DrawSmallArrowHeadXY(float* distance, int16_t* labels, int thickness, const BACOORdPAR* dims,
                             const POINT3F* base, const POINT3F* tip);

    // ---- presentation ----
    // Turns a w x h image into the stored 24-bit bitmap (row 0 at the bottom, channels clamped to
    // 0..255, alpha dropped); 1, or 0 with the stored bitmap unchanged for a null image or a size
    // that is not positive.
    int BuildDIB(const RGBACOLOR* image, int width, int height);
    // Draws the stored bitmap at (x, y); 1, or 0 when no bitmap has been built or dc is null.
    int DrawDIB(DeviceContext* dc, int x, int y) const;
    // Presents a size x size image through OpenGL at raster position (120, 140) with row alignment 4;
    // a failed set-up step shows its message. 1 when drawn, else 0.
    int ShowImageGL(const RGBACOLOR* image, int size, DeviceContext* dc);
    // The same for a width x height image in an orthographic space of side `width`.
    int ShowImageGL(const RGBACOLOR* image, int width, int height, DeviceContext* dc);
    // The fibre-track presentation: raster position (200, 140), row alignment 1.
    int ShowTrackImageGL(const RGBACOLOR* image, int size, DeviceContext* dc);
    // The end of a dispatcher: when `rendered`, builds the bitmap of pImage (nImageWidth x
    // nImageHeight), draws it at (0, 0) and returns 1; otherwise draws nothing and returns 0.
    int PresentRendering(DeviceContext* dc, bool rendered);
    // A copy of the picture an entry point has just rendered (pImage, nImageWidth x nImageHeight):
    // what a later call that renders nothing presents again. A copy, because other renderings
    // replace pImage without going through the entry points.
    void KeepLastPicture();
    bool HasLastPicture() const { return !m_lastPicture.empty(); }
    // Presents the kept picture again: as the stored bitmap at (0, 0) (`asBitmap`) or through
    // OpenGL (whose set-up failures show their message). pImage and its size stay as they are.
    // False when nothing was drawn.
    bool PresentLastPicture(DeviceContext* dc, bool asBitmap);

    // ---- render dispatch (frame/render_dispatch.cpp) ----
    // The entry points through which the program asks for a picture. Each picks one renderer from
    // its table by mode or type (and by the sign flag where it has one), checks everything that
    // renderer will read, loads the opacity volume where the picture shows the template, renders
    // into pImage and presents it on dc: as the stored bitmap (BAEConnRayCasting3D,
    // InputBAEConRCasting3D, BRECRayCasting3D) or through OpenGL (the others).
    // Result 1 when a picture was rendered and presented. A mode, type or flag without a renderer
    // renders nothing and presents the last picture an entry point rendered again (result 1), or,
    // before any, is refused. 0 when the call is refused (inputs that do not fit, nothing rendered
    // yet): one message, nothing drawn, pImage and the stored bitmap unchanged. After a square or zoomed view, which
    // has no legend strip, nViewSize is the picture's width.
    int RayCasting3D(const std::string& rawFile, const nifti_image* templateImage, const nifti_image* labels,
                     std::span<const float> matrix, DeviceContext* dc, int mode);
    int BAEConnRayCasting3D(int seed, unsigned char flag, int n, const std::string& rawFile,
                            const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                            DeviceContext* dc, int mode);
    int InputBAEConRCasting3D(int seed, unsigned char flag, int n, const std::string& rawFile,
                              const nifti_image* templateImage, const nifti_image* labels,
                              std::span<const float> matrix, DeviceContext* dc, int mode);
    int InputBAEConRCst3DTest(int seedA, int seedB, unsigned char flag, int n, const std::string& rawFile,
                              const nifti_image* templateImage, const nifti_image* labels,
                              std::span<const float> matrixA, std::span<const float> matrixB, DeviceContext* dc,
                              int mode);
    int LocalRayCasting3D(std::span<const float> matrix, int n, DeviceContext* dc, int type);
    int BARayCasting3D(DeviceContext* dc, int type);
    // The colour views store pColorBar into *bar (when bar is not null).
    int BRECRayCasting3D(const THREEDPAR* par, const std::string& rawFile, const nifti_image* templateImage,
                         const nifti_image* labels, std::span<const float> matrix, DeviceContext* dc,
                         COLORBARPAR** bar);

    // ---- Brodmann-area network views (brodmann_networks/) ----
    // The 84 Brodmann regions as balls at the centres of the region-centre workbook, the entries of
    // an 84 x 84 matrix as lines between them, over the ray-cast template. The template and the
    // label image are uint8 on one grid, and the opacity volume of that template is loaded. Each
    // fills pImage and pTemplateLayer as side x side images, side = (int)sqrtf(nx^2 + ny^2 + nz^2),
    // and returns 1; 0 (one message, nothing changed) when an input does not fit or the workbook
    // cannot be read.
    int BANetSupView(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                     int& side);
    int BANetLowXView(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                      int& side);
    int BANetHighXView(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                       int& side);
    int BANetHighYView(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                       int& side);
    int BANetLowYView(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                      int& side);
    // Typed connections (values 1..4) from above; exported, the result stays in pImage.
    int MixedSuperiorViewRayCasting(const nifti_image* templateImage, const nifti_image* labels,
                                    std::span<const float> matrix, int& side);
    // Typed connections (values 1..6) from low x.
    int BANetTypedLowXView(const nifti_image* templateImage, const nifti_image* labels,
                           std::span<const float> matrix, int& side);
    // Connections as tubes with a small arrowhead at mid-tube, seen from below.
    int BANetArrowInfView(const nifti_image* templateImage, const nifti_image* labels, std::span<const float> matrix,
                          int& side);

    // ---- whole-brain network views (whole_brain_networks/whole_brain_views.cpp) ----
    // The connections of one sign of an n x n effective-connectivity table (row i for region i + 1:
    // columns 0..n - 3 its links, column n - 2 its node value) as shaded tubes with arrowheads, the
    // regions with a node value as balls in their colours, over the tinted template seen from above
    // (Sup), below (Inf), the low-x or the high-x side, with a legend strip of the balls, ten to a
    // row, at column M + 30 (M = max(nx, ny, nz)). Pos draws the entries above 0 (warm tubes), Neg
    // those below 0 (cool tubes). The picture is (M + 400) x H, H = M + 100 or, when the legend's
    // rows need more, 40 per row of ten regions plus 20; nViewSize = M. Only regions the label
    // image holds are drawn. The template and the label image are uint8 on one grid and the opacity
    // volume of that template is loaded. 1, or 0 (one message, nothing changed) when an input does
    // not fit or the region colours cannot be read.
    int BRECSupViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                       std::span<const float> table, int& width, int& height);
    int BRECSupViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                       std::span<const float> table, int& width, int& height);
    int BRECInfViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                       std::span<const float> table, int& width, int& height);
    int BRECInfViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                       std::span<const float> table, int& width, int& height);
    int BRECLowXViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                        std::span<const float> table, int& width, int& height);
    int BRECLowXViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                        std::span<const float> table, int& width, int& height);
    int BRECHighXViewPos(int n, const nifti_image* templateImage, const nifti_image* labels,
                         std::span<const float> table, int& width, int& height);
    int BRECHighXViewNeg(int n, const nifti_image* templateImage, const nifti_image* labels,
                         std::span<const float> table, int& width, int& height);

    // ---- whole-network views (slice_networks/) ----
    // The connections of one n x n slice of a stack of slices (row i for region i + 1: column 0 its
    // node value, column k the weight of its connection with region k + 1; only entries above 0
    // draw) at the centres of the region-centre workbook, seen from above over the tinted template,
    // with a legend panel of the drawn regions' balls, eight to a row, at column nx + 30. The
    // picture is side x side, side = (int)(sqrtf(nx^2 + ny^2 + nz^2) + 430) (765 for a
    // 181 x 217 x 181 template); nViewSize and nImageHeight are left as they were. A region whose
    // workbook centre is (0, 0, 0) draws no ball and no tube. The template and the label image are
    // uint8 on one grid and the opacity volume of that template is loaded. 1, or 0 (one message,
    // nothing of the object changed) when an input does not fit or the workbook or the region
    // colours cannot be read.
    // Outgoing connections as tubes with arrowheads toward the target, warm (Sup) or cool (Asy);
    // balls of radius (int)(3 v) for the node values.
    int OutputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                              const nifti_image* labels, std::span<const float> matrix, int& side);
    int OutputAsySViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                               const nifti_image* labels, std::span<const float> matrix, int& side);
    // Each region's connections as entering it: a layer per region with an entry above 0, its
    // arrowheads at mid-tube pointing back at the region.
    int InputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                             const nifti_image* labels, std::span<const float> matrix, int& side);
    // One region's layer of those views, cast into a fresh nx x ny pEdgeLayer (its tubes, warm or
    // cool) or pNodeLayer (its ball from entry (region - 1, column)). The same checks, without the
    // opacity volume; a region or column outside the matrix is refused as well.
    int RenderEfConEdges(int region, unsigned char slice, int n, const nifti_image* templateImage,
                         const nifti_image* labels, std::span<const float> matrix);
    int RenderEfConEdgesAsy(int region, unsigned char slice, int n, const nifti_image* templateImage,
                            const nifti_image* labels, std::span<const float> matrix);
    int RenderEfConNode(int region, int column, unsigned char slice, int n, const nifti_image* templateImage,
                        const nifti_image* labels, std::span<const float> matrix);
    int RenderEfConNodeAsy(int region, int column, unsigned char slice, int n, const nifti_image* templateImage,
                           const nifti_image* labels, std::span<const float> matrix);
    // One region's tubes (into pEdgeLayer) with its own ball and its targets' balls (into
    // pNodeLayer); the targets' sizes come from entries column + k of the region's own row only.
    int RenderOutputEfConRegion(int region, int column, unsigned char slice, int n, const nifti_image* templateImage,
                                const nifti_image* labels, std::span<const float> matrix);
    int RenderOutputEfConRegionAsy(int region, int column, unsigned char slice, int n,
                                   const nifti_image* templateImage, const nifti_image* labels,
                                   std::span<const float> matrix);
    // Region m's incoming layer of the input-arrow view (first entry above 0 in column firstColumn)
    // into a fresh side x side pNodeLayer, and its outgoing cool twin (targets' sizes from entries
    // firstColumn + k of the row).
    int RenderInputEfConRegion(int m, int firstColumn, unsigned char slice, int n, const nifti_image* templateImage,
                               const nifti_image* labels, std::span<const float> matrix, int& side);
    int RenderOutputEfConLayerAsy(int m, int firstColumn, unsigned char slice, int n,
                                  const nifti_image* templateImage, const nifti_image* labels,
                                  std::span<const float> matrix, int& side);
    // ---- zoomed network views (slice_networks/zoomed_network_view.cpp) ----
    // The regions of one n x n slice of a stack (as the whole-network views read it) whose node
    // value is above 0, laid out afresh in one plane (slice_networks/zoomed_network_layout.h) and written
    // into the positions ReadRegionCentres handed out; their balls (radius (int)(3 v)) and the
    // connections above 0 between them as tubes with arrowheads toward the target, warm (S) or
    // cool (AsyS), on black, no template and no legend. The picture is width x height, the
    // layout's size; nViewSize and the recorded image size are left as they were. Neither image is
    // read. 1, or 0 (one message, nothing drawn) for a region count outside 1..119, a stack
    // without the slice, a workbook sheet without n regions, unreadable region colours or a slice
    // in which no region has a node value above 0.
    int OutputZoominSViewEfCNet(unsigned char slice, int n, const nifti_image* templateImage,
                                const nifti_image* labels, std::span<const float> matrix, int& width, int& height);
    int OutputZoominAsySViewEfCNet(unsigned char slice, int n, const nifti_image* templateImage,
                                   const nifti_image* labels, std::span<const float> matrix, int& width,
                                   int& height);
    // Their region renderers within one call: region `region`'s tubes and arrowheads into
    // pEdgeLayer (warm or cool), its ball from entry (region - 1, column) into pNodeLayer, each
    // layer cleared of the previous one's pixels first; each returns the rectangle its cast changed.
    PixelRect RenderZoominEdges(ZoominScene& scene, int region);
    PixelRect RenderZoominEdgesAsy(ZoominScene& scene, int region);
    PixelRect RenderZoominNode(ZoominScene& scene, int region, int column);
    PixelRect RenderZoominNodeAsy(ZoominScene& scene, int region, int column);

    // ---- six-area and region pair views (slice_networks/six_area_view.cpp, slice_networks/region_pair_views.cpp) ----
    // The template from above in a side x side picture (as the whole-network views'), with balls in
    // the region colours at the workbook's centres and a panel beside it at column nx + 30;
    // nViewSize and nImageHeight are left as they were. The template and the label image are uint8
    // on one grid and the opacity volume of that template is loaded; 1, or 0 (one message, nothing
    // changed) otherwise or when the workbook or the region colours cannot be read.
    // The six Brodmann regions 61, 64, 24, 83, 9 and 12 as balls of radius 12, whatever the
    // matrix; the legend panel shows, for the seed's row of slice `slice` of an n x n stack, a ball
    // of radius 10 for every region with an entry above 0, and the seed's. 1 <= seed <= n <= 119.
    int SytheticSViewBARayCasting(int seed, unsigned char slice, int n, const nifti_image* templateImage,
                                  const nifti_image* labels, std::span<const float> matrix, int& side);
    // A fixed connection between regions a and b (1..118, within the workbook sheet that holds the
    // higher number): a tube of radius 5 shaded by the plain tube shader, balls of radius 7, and
    // a legend panel with ball B at b's slot and ball A at a's; slice, n and matrix are not read.
    // Ball B and its legend ball show the colours of region a + 1.
    int PairSViewBARayCasting(int a, int b, unsigned char slice, int n, const nifti_image* templateImage,
                              const nifti_image* labels, std::span<const float> matrix, int& side);
    // The same pair with a cool tube of radius 4 and an arrowhead at its middle pointing at A,
    // ball A of radius 20 and ball B of 12 (region a + 1's colours), and a key of the two balls.
    int InputPairSViewBARayCasting(int a, int b, unsigned char slice, int n, const nifti_image* templateImage,
                                   const nifti_image* labels, std::span<const float> matrix, int& side);

    // ---- AAL legend (legends/aal_legend_view.cpp) ----
    // The 116 AAL regions' balls (radius 12) in their colours, ten to a row, in a strip at column
    // M + 30 of a black (M + 430) x H picture, M = max(nx, ny, nz) of the template (only its grid
    // is read), H = max(M + 100, 500); nViewSize = M, the size through width and height (the
    // recorded image size is left). 1, or 0 (one message) without a template or region colours.
    int AALLegendView(int seed, unsigned char slice, int n, const nifti_image* templateImage,
                      const nifti_image* labels, std::span<const float> matrix, int& width, int& height);

    // ---- region connection views (seed_connections/region_connection_views.cpp) ----
    // One seed region's connections, row seed - 1 of an n x n matrix (entry j for region j + 1),
    // of one sign: tubes from the seed's anchor to every partner's (radius trunc(2|w| + 0.5) below
    // |w| = 12, trunc(2(|w|/10) + 0.5) from 12 on, at most 255), an arrowhead on each, pointing away
    // from the seed from 65 % of the way (BAEConn...) or at the seed from half the way
    // (InputBAEConn...), a ball of radius 15 on the seed and of 12 on each partner in the region
    // colours, over the tinted template seen from above (Sup), below (Inf), high x or low x, with a
    // legend strip of the balls, ten to a row, at column M + 30. Pos draws the weights above 0
    // (warm tubes), Neg those below 0 (cool tubes). The picture is (M + 400) x H, M = max(nx, ny,
    // nz), H = M + 100 or, when the legend's rows need more, 40 per row of ten regions plus 20;
    // nViewSize = M. Only regions the label image holds are drawn. The template and the label
    // image are uint8 on one grid, the opacity volume of that template is loaded, 1 <= seed <= n
    // <= 119. 1, or 0 (one message, nothing changed) when an input does not fit or the region
    // colours cannot be read.
    int BAEConnSupViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                          std::span<const float> matrix, int& width, int& height);
    int BAEConnSupViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                          std::span<const float> matrix, int& width, int& height);
    int BAEConnInfViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                          std::span<const float> matrix, int& width, int& height);
    int BAEConnInfViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                          std::span<const float> matrix, int& width, int& height);
    int BAEConnHighXViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                            std::span<const float> matrix, int& width, int& height);
    int BAEConnHighXViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                            std::span<const float> matrix, int& width, int& height);
    int BAEConnLowXViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                           std::span<const float> matrix, int& width, int& height);
    int BAEConnLowXViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                           std::span<const float> matrix, int& width, int& height);
    int InputBAEConnSupViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                               std::span<const float> matrix, int& width, int& height);
    int InputBAEConnSupViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                               std::span<const float> matrix, int& width, int& height);
    int InputBAEConnInfViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                               std::span<const float> matrix, int& width, int& height);
    int InputBAEConnInfViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                               std::span<const float> matrix, int& width, int& height);
    int InputBAEConnHighXViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                                 std::span<const float> matrix, int& width, int& height);
    int InputBAEConnHighXViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                                 std::span<const float> matrix, int& width, int& height);
    int InputBAEConnLowXViewPos(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                                std::span<const float> matrix, int& width, int& height);
    int InputBAEConnLowXViewNeg(int seed, int n, const nifti_image* templateImage, const nifti_image* labels,
                                std::span<const float> matrix, int& width, int& height);
    // InputBAEConnSupViewPos of seed A with matrix A, then of seed B with matrix B into the same
    // buffers, so seed B's view remains; the height goes to nImageHeight and the flag selects
    // nothing. 1, or 0 as the view refuses.
    int InputBAEConnTwoSeeds(int seedA, int seedB, unsigned char flag, int n, const nifti_image* templateImage,
                             const nifti_image* labels, std::span<const float> matrixA,
                             std::span<const float> matrixB, int& width);

    // ---- activation colour views (region_colours/activation_colour_views.cpp) ----
    // Every region painted by its value in column n - 2 of an n x n table (row L - 1 for label L):
    // red to yellow above 0, blue to cyan below, over the brightened grey template, with a bar of
    // coloured blocks at column B + 10 (B = nx for the views along z, ny for those along x). From
    // above (OutputS), from the low-x side (LowX), and cut at the plane of the world origin: the
    // part above the horizontal plane seen from it (CutInf), below it (CutSup), at lower x
    // (CutHighX) and at higher x (CutLowX). pImage and pTemplateLayer become S x S,
    // S = max(nx, ny) + 100, nViewSize = max(nx, ny); pColorBar (made once, overwritten by each
    // call) holds the picture's size, the scale's two values and where their texts go, and is
    // stored into *bar (when bar is not null). The template and the label image are uint8 on one
    // grid, every label is at most n, the opacity volume of that template is loaded and, for the
    // cuts, the world origin lies on the grid. 1, or 0 (one message, nothing changed) otherwise.
    int OutputSViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                               const nifti_image* labels, COLORBARPAR** bar);
    int LowXViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                            const nifti_image* labels, COLORBARPAR** bar);
    int CutInfViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                              const nifti_image* labels, COLORBARPAR** bar);
    int CutSupViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                              const nifti_image* labels, COLORBARPAR** bar);
    int CutHighXViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                                const nifti_image* labels, COLORBARPAR** bar);
    int CutLowXViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                               const nifti_image* labels, COLORBARPAR** bar);

    // ---- local network views (local_networks/local_network_views.cpp) ----
    // n nodes on a fixed grid with the n x n matrix's connections, seen from above: lines of the
    // positive entries in red, or (typed) values 1..4 in four colours on a light background.
    int LocalNetSupView(std::span<const float> matrix, int n, int& side);
    int MixedLocalSuperiorViewRayCasting(std::span<const float> matrix, int n, int& side);

    // ---- Brodmann legend (legends/brodmann_legend_view.cpp) ----
    // The 84 regions' balls in their colours of the region colour table, 8 to a row; side 400.
    int BALegendView(int& side);

    // ---- shortest path (paths/shortest_path_view.cpp) ----
    // The chain of regions `path` (0-based region indexes, first to last) as a flat diagram seen from
    // above: a ball per region at its laid-out position, sized and tinted by the region's normalised
    // activation (column n of the n x (n + 2) table), and a tube with an arrowhead per step, sized
    // and tinted by the normalised connection (table entry (n + 2) from + to). The diagram is
    // (nx + 100) x (ny + 100) of the uint8 label image, on black; `nodes` receives pRegionAnchors,
    // the n laid-out positions (pixel x, pixel y, voxel z), valid until the next call that replaces
    // them. firstRegion and lastRegion (the path's ends) draw nothing. ShortestPath3D builds the
    // bitmap without drawing it. 1 when drawn; 0 when the call is refused (a label image that is not
    // uint8, a region count outside 1..10921, a table shorter than n (n + 2) values or holding a
    // value the picture reads outside -1..1, a path entry outside 0..n - 1): one message, nothing
    // of the object changed.
    int ShortestPath3D(int firstRegion, int lastRegion, int n, const nifti_image* labels, std::span<const int> path,
                       std::span<const float> table, BACOORdPAR** nodes, int& width, int& height);
    int RenderShortestPath(int firstRegion, int lastRegion, int n, const nifti_image* labels,
                           std::span<const int> path, std::span<const float> table, BACOORdPAR** nodes, int& width,
                           int& height);
    // One step of the path, composited into pEdgeLayer, and one region's ball, composited into
    // pImage; both draw into `volumes` (W x H x D), which the caller clears between them.
    void RenderPathEdge(RenderVolumes& volumes, const BACOORdPAR* anchors, int W, int H, int D, int from, int to,
                        int n, std::span<const float> table);
    void RenderPathNode(RenderVolumes& volumes, const BACOORdPAR* anchors, int W, int H, int D, int k, int n,
                        std::span<const float> table);

    // ---- seed regions (paths/seed_view.cpp) ----
    // The regions the comma-separated `seeds` text lists (region numbers of the uint8 label image)
    // as balls of radius 16 at their anchors, over the tinted template seen from above; the seed at
    // list position i takes the colours of record i + 1 of the region colour table. The picture is
    // (M + 400) x (M + 100), M = max(nx, ny, nz), with nViewSize = M. A seed outside 1..n, or absent
    // from the label image, keeps its place in the list and draws nothing; seeds past the 119th are
    // not drawn (the colour table has no record for them), with a message. SeedRayCasting3D loads
    // the opacity volume from rawFile, renders, builds the bitmap and draws it at (0, 0). 1 when
    // drawn; 0 with one message when the images do not fit or a render input cannot be read.
    int SeedRayCasting3D(const std::string& seeds, int n, const std::string& rawFile, const nifti_image* templateImage,
                         const nifti_image* labels, DeviceContext* dc);
    int RenderSeeds(const std::string& seeds, int n, const nifti_image* templateImage, const nifti_image* labels,
                    int& width, int& height);

    // ---- fibre tracks (paths/fibre_track_view.cpp) ----
    // The tracks of more than 10 points of a per-voxel track table (one TRACKPAR per voxel of an
    // nx x ny x nz volume, x fastest) seen from above, each pixel in the colour |direction| / 1.0001
    // of the highest track voxel of its column (directions: three volumes of nx ny nz floats, x, y
    // and z components). The picture is N x N, N = (int)sqrtf(nx^2 + ny^2 + nz^2), the volume in its
    // lower-left corner; nImageWidth := N. Points outside the volume are skipped. 1, or 0 with one
    // message for a missing table or a grid that is not positive.
    int RenderFACTTracks(const TRACKPAR* tracks, const float* directions, int nx, int ny, int nz, int& side);
    // Tracks the fibres of the three files with the DTI library and renders them as above.
    int RenderFACTTracks(const std::string& path1, const std::string& path2, const std::string& path3, int& side);
    // With recompute = 1 renders the files' tracks; then presents the last track picture through
    // OpenGL at raster position (200, 140), row alignment 1. Another flag draws the last track
    // picture again at its own side (whatever has been rendered since). 1 when presented; 0 with one
    // message when nothing could be tracked or there is no track picture to draw again.
    int DTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3, DeviceContext* dc,
                   int recompute);

    // The work volumes and legends the views keep from one rendering to the next.
    RenderScratch& Scratch() { return m_scratch; }

    // ---- fields shared by all renderers ----
    int nViewSize = 0;     // side of the main view left of the legend strip
    int nImageHeight = 0;  // height of the last result image
    int nImageWidth = 0;   // width of the last result image

    float* pOpacityVolume = nullptr;   // OpacityCount() floats
    RGBACOLOR* pImage = nullptr;       // the result image
    RGBACOLOR* pTemplateLayer = nullptr;
    RGBACOLOR* pNodeLayer = nullptr;
    RGBACOLOR* pNodeAccum = nullptr;
    RGBACOLOR* pEdgeLayer = nullptr;
    RGBACOLOR* pEdgeAccum = nullptr;
    BACOORdPAR* pRegionAnchors = nullptr;      // RegionAnchorCount() entries
    DibFileHeader* pBmpFileHeader = nullptr;
    DibInfoHeader* pBmpInfoHeader = nullptr;
    unsigned char* pDIBBits = nullptr;
    KVQ_NIFTI_IO* pNiftiIO = nullptr;
    KVQ_Excel* pExcel = nullptr;
    KVQ_DTIProcessing* pDTIProcessing = nullptr;
    COLORBARPAR* pColorBar = nullptr;

private:
    // Identity of a file as last read: the kept data is reused while all of it matches.
    struct FileStamp {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        int64_t modifiedNs = -1;
        int64_t changedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    static bool StampFile(const std::string& path, FileStamp& stamp);

    MessageSink* m_messages = nullptr;
    // The last picture an entry point rendered (KeepLastPicture).
    std::vector<RGBACOLOR> m_lastPicture;
    int m_lastPictureWidth = 0;
    int m_lastPictureHeight = 0;
    int64_t m_opacityCount = 0;
    FileStamp m_opacityStamp;
    FileStamp m_colorStamp;
    int m_regionAnchorCount = 0;
    std::vector<unsigned char> m_anchorFound;  // per region number, of the last FindRegionAnchors
    // The last anchor search: its label image's grid and voxels, the largest label it sought and
    // the anchor of each label it found (a program renders one atlas many times over).
    struct AnchorSearch {
        int nx = 0, ny = 0, nz = 0, labelsUpTo = -1;
        std::vector<unsigned char> voxels;
        std::vector<std::pair<int, BACOORdPAR>> anchors;
    };
    AnchorSearch m_lastAnchorSearch;
    RenderScratch m_scratch;
    // The region-centre workbook's "BA" (0) and "AAL" (1) sheets as last parsed, and the copy the
    // last ReadRegionCentres call handed out.
    struct CentreSheet {
        FileStamp stamp;
        std::vector<BACOORdPAR> centres;
        int regions = 0;
    };
    CentreSheet m_centreSheets[2];
    std::vector<BACOORdPAR> m_regionCentres;
    // The last fibre-track picture and its side, drawn again by DTITrack3D without recomputing.
    std::vector<RGBACOLOR> m_trackImage;
    int m_trackSide = 0;
    // The DTI library's fibre tracking of three files: the per-voxel track table (owned by the DTI
    // library) with the direction volumes and the grid, or null after a message.
    const TRACKPAR* TrackFibres(const std::string& path1, const std::string& path2, const std::string& path3,
                                float** directions, int& nx, int& ny, int& nz);
};
