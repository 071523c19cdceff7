/*
 * Manages what the renderers share: creation and release of the owned objects and buffers, message
 * routing, and replacement of images and the anchor table. Renderers allocate through the Replace
 * methods, and the destructor frees whatever the fields hold at the end. The arrowhead methods
 * wrap raw volume pointers in a VolumeView and pass it to the free functions of the same name.
 */
#include "frame/qz_3dreconstruct.h"

#include "core/arrowheads.h"
#include "core/render_volumes.h"
#include "lumbrid/KVQ_Excel.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"

#include <iostream>
#include <new>

QZ_3DReconstruct::QZ_3DReconstruct() {
    // A failed allocation leaves the field null; everything that uses these objects checks.
    pNiftiIO = new (std::nothrow) KVQ_NIFTI_IO();
    pExcel = new (std::nothrow) KVQ_Excel();
    pDTIProcessing = new (std::nothrow) KVQ_DTIProcessing();
}

// Deleting a null pointer does nothing, so unused fields need no test. A new raw owning field must
// be added here. The helper classes are only forward-declared in the header, so their full headers
// must stay included for their destructors to run.
QZ_3DReconstruct::~QZ_3DReconstruct() {
    delete[] pOpacityVolume;
    delete[] pImage;
    delete[] pTemplateLayer;
    delete[] pNodeLayer;
    delete[] pNodeAccum;
    delete[] pEdgeLayer;
    delete[] pEdgeAccum;
    delete[] pRegionAnchors;
    delete[] pRegionColors;
    delete pBmpFileHeader;
    delete pBmpInfoHeader;
    delete[] pDIBBits;
    delete pNiftiIO;
    delete pExcel;
    delete pDTIProcessing;
    delete pColorBar;
}

void QZ_3DReconstruct::SetMessageSink(MessageSink* sink) {
    m_messages = sink;
    // The DTI object keeps its own sink pointer, so both must change together.
    if (pDTIProcessing != nullptr) pDTIProcessing->SetMessageSink(sink);
}

void QZ_3DReconstruct::ShowMessage(const std::string& text, const std::string& caption, MessageSeverity severity) {
    ShowMessageThrough(m_messages, text, severity, caption);
}

int QZ_3DReconstruct::GetImageInfo(int& viewSize, int& height) const {
    viewSize = nViewSize;
    height = nImageHeight;
    return 1;
}

RGBACOLOR* QZ_3DReconstruct::ReplaceImage(RGBACOLOR*& field, int width, int height) {
    delete[] field;
    // Cleared before allocating, so if `new` throws, the destructor does not free the old block a
    // second time.
    field = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    // Widening before the multiplication avoids int overflow: 50000 x 50000 is 2.5 billion.
    field = new RGBACOLOR[static_cast<size_t>(width) * static_cast<size_t>(height)];
    return field;
}

BACOORdPAR* QZ_3DReconstruct::ReplaceRegionAnchors(int count) {
    delete[] pRegionAnchors;
    pRegionAnchors = nullptr;
    // The count is raised again only after the allocation succeeds, so it never exceeds the table.
    m_regionAnchorCount = 0;
    m_anchorFound.clear();  // the table no longer holds found anchors
    if (count <= 0) return nullptr;
    pRegionAnchors = new BACOORdPAR[static_cast<size_t>(count)];
    m_regionAnchorCount = count;
    return pRegionAnchors;
}

namespace {

VolumeView ViewOf(uint8_t* radius, float* distance, int16_t* labels, const BACOORdPAR* dims) {
    VolumeView view;
    view.labels = labels;
    view.distance = distance;
    view.radius = radius;
    // Without dims the grid stays 0 x 0 x 0, and Inside rejects every voxel.
    if (dims) view.nx = dims->x, view.ny = dims->y, view.nz = dims->z;
    return view;
}

}  // namespace

int QZ_3DReconstruct::DrawArrowHeadXY(uint8_t* radius, float* distance, int16_t* labels, int thickness,
                                      const BACOORdPAR* dims, const POINT3F* base, const POINT3F* tip) {
    // The result is 1 even when nothing is drawn, so it does not report success.
    if (!radius || !distance || !labels || !dims || !base || !tip) return 1;
    ::DrawArrowHeadXY(ViewOf(radius, distance, labels, dims), thickness, *base, *tip);
    return 1;
}

int QZ_3DReconstruct::DrawArrowHeadYZ(uint8_t* radius, float* distance, int16_t* labels, int thickness,
                                      const BACOORdPAR* dims, const POINT3F* base, const POINT3F* tip) {
    if (!radius || !distance || !labels || !dims || !base || !tip) return 1;
    ::DrawArrowHeadYZ(ViewOf(radius, distance, labels, dims), thickness, *base, *tip);
    return 1;
}

int QZ_3DReconstruct::DrawSmallArrowHeadXY(float* distance, int16_t* labels, int thickness, const BACOORdPAR* dims,
                                           const POINT3F* base, const POINT3F* tip) {
    if (!distance || !labels || !dims || !base || !tip) return 1;
    ::DrawSmallArrowHeadXY(ViewOf(nullptr, distance, labels, dims), thickness, *base, *tip);
    return 1;
}
