#pragma once
// KVQ_3DReconstruct: the rendering library's exported class. Every method forwards to the method of
// the same name of the implementation object it holds.
//
// Assignment makes two facades share one implementation object; the object lives until the last
// facade that shares it is destroyed. A facade whose implementation could not be made answers
// every call with 0 and draws nothing.

#include "quorvel/device_context.h"
#include "quorvel/image_records.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/records.h"

#include <memory>
#include <span>
#include <string>

class QZ_3DReconstruct;

class KVQ_3DReconstruct {
public:
    KVQ_3DReconstruct();
    ~KVQ_3DReconstruct();
    KVQ_3DReconstruct& operator=(const KVQ_3DReconstruct& other);

    // Where message boxes go (not owned; null: standard error).
    void SetMessageSink(MessageSink* sink);

    // Draws the stored bitmap of the last rendering at (x, y): 1, or 0 when there is none.
    int DrawDIB(DeviceContext* dc, int x, int y);
    // The side of the main view and the height of the last image (0, 0 before any rendering).
    int GetImageInfo(int& viewSize, int& height);

    // The rendering entry points and the two exported renderers; see QZ_3DReconstruct.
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
    int BRECRayCasting3D(const THREEDPAR* par, const std::string& rawFile, const nifti_image* templateImage,
                         const nifti_image* labels, std::span<const float> matrix, DeviceContext* dc,
                         COLORBARPAR** bar);
    // The activation colour view from above into the implementation object's image, the colour
    // bar record stored into *bar; nothing is loaded, built or drawn, and the image size the
    // dispatchers record is left as it was. It reads the opacity volume an earlier dispatcher call
    // loaded: without one of the template's size it refuses (one message, result 0).
    int OutputSViewColorActive(std::span<const float> values, int n, const nifti_image* templateImage,
                               const nifti_image* labels, COLORBARPAR** bar);
    // The whole-network views of one slice of a stack of n x n matrices into the implementation
    // object's image (side x side, the side written through `side`); nothing is loaded, built or
    // drawn. They read the opacity volume an earlier dispatcher call loaded: without one of the
    // template's size they refuse (one message, result 0). Memory running out gives a message and 0.
    int OutputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                              const nifti_image* labels, std::span<const float> matrix, int& side);
    int OutputAsySViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                               const nifti_image* labels, std::span<const float> matrix, int& side);
    int InputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                             const nifti_image* labels, std::span<const float> matrix, int& side);
    // The six-area view into the implementation object's image (side x side, written through
    // `side`); nothing is loaded, built or drawn. It reads the opacity volume an earlier dispatcher
    // call loaded: without one of the template's size it refuses (one message, result 0).
    int SytheticSViewBARayCasting(int seed, unsigned char slice, int n, const nifti_image* templateImage,
                                  const nifti_image* labels, std::span<const float> matrix, int& side);
    // The zoomed network views of one slice of a stack of n x n matrices into the implementation
    // object's image (width x height, the layout's size, written through the two references);
    // nothing is loaded, built or drawn, and neither image is read. No region with a node value
    // above 0, or inputs that do not fit: one message and 0. Memory running out gives a message
    // and 0.
    int OutputZoominSViewEfCNet(unsigned char slice, int n, const nifti_image* templateImage,
                                const nifti_image* labels, std::span<const float> matrix, int& width, int& height);
    int OutputZoominAsySViewEfCNet(unsigned char slice, int n, const nifti_image* templateImage,
                                   const nifti_image* labels, std::span<const float> matrix, int& width,
                                   int& height);
    // The shortest path as a flat diagram (bitmap built, not drawn; the laid-out positions through
    // nodes), the seed regions over the template (drawn as the stored bitmap) and the fibre tracks
    // (through OpenGL); see QZ_3DReconstruct. Memory running out gives a message and 0.
    int ShortestPath3D(int firstRegion, int lastRegion, int n, const nifti_image* labels, std::span<const int> path,
                       std::span<const float> table, BACOORdPAR** nodes, int& width, int& height);
    int SeedRayCasting3D(const std::string& seeds, int n, const std::string& rawFile, const nifti_image* templateImage,
                         const nifti_image* labels, DeviceContext* dc);
    int DTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3, DeviceContext* dc,
                   int recompute);
    // Render into the object without presenting; the picture stays in the implementation's pImage.
    int MixedSuperiorViewRayCasting(const nifti_image* templateImage, const nifti_image* labels,
                                    std::span<const float> matrix, int& side);
    int MixedLocalSuperiorViewRayCasting(std::span<const float> matrix, int n, int& side);

    // The implementation object (null if it could not be made).
    QZ_3DReconstruct* Implementation() const { return m_impl.get(); }

private:
    std::shared_ptr<QZ_3DReconstruct> m_impl;
};
