/*
 * Passes the program's picture requests to the implementation object held in m_impl and hands its
 * result back unchanged. When that object could not be allocated, the requests return 0 without a
 * message. Some calls run through Guarded, which turns any exception into an error message and the
 * result 0, while others add only the null test. Images, the stored bitmap and the message sink
 * live in the implementation, so objects assigned from one another share them.
 */
#include "quorvel/kvq_3dreconstruct.h"

#include "frame/qz_3dreconstruct.h"

#include <exception>
#include <new>
#include <string>

namespace {

// Runs one rendering call; memory running out while the picture is made ends the call with a
// message and 0 instead of reaching the program.
template <class Call>
int Guarded(QZ_3DReconstruct* impl, const char* what, Call&& call) {
    // This test must come before the call: the lambdas passed in dereference m_impl without
    // checking it, and the handler below reports through the same object.
    if (!impl) return 0;
    try {
        return call();
    } catch (...) {
        // Every exception type arrives here, not only a failed allocation. The text has to be
        // built inside the handler, because std::current_exception returns null once the handler
        // has been left. The `what` argument names the task that failed.
        impl->ShowMessage(FailureMessageText(std::current_exception(), what), std::string(), MessageSeverity::Error);
        return 0;
    }
}

}  // namespace

// The nothrow form yields null when there is no memory for the implementation object itself, and
// m_impl is then left unset. That is why the forwarding methods below test m_impl first. An
// exception thrown while the object is being constructed would still reach the caller.
KVQ_3DReconstruct::KVQ_3DReconstruct() {
    QZ_3DReconstruct* impl = new (std::nothrow) QZ_3DReconstruct();
    if (impl) m_impl.reset(impl);
}

KVQ_3DReconstruct::~KVQ_3DReconstruct() = default;

KVQ_3DReconstruct& KVQ_3DReconstruct::operator=(const KVQ_3DReconstruct& other) {
    // Only the pointer is copied, as QZ_3DReconstruct cannot be copied. Afterwards both objects
    // work on one set of buffers: a rendering asked for through one replaces the picture that the
    // other would draw, and a sink set on one serves both.
    m_impl = other.m_impl;
    return *this;
}

void KVQ_3DReconstruct::SetMessageSink(MessageSink* sink) {
    // The sink is stored in the implementation and is not owned, so it has to outlive its use
    // there. Without an implementation the request is dropped.
    if (m_impl) m_impl->SetMessageSink(sink);
}

int KVQ_3DReconstruct::DrawDIB(DeviceContext* dc, int x, int y) {
    // Once this test has passed, the handler below can rely on m_impl when it shows its message.
    // The bitmap is the one already stored, so nothing is rendered here.
    if (!m_impl) return 0;
    try {
        return m_impl->DrawDIB(dc, x, y);
    } catch (...) {  // memory running out while the picture is made: a message, no picture
        m_impl->ShowMessage(FailureMessageText(std::current_exception(), "draw the picture"), std::string(),
                            MessageSeverity::Error);
        return 0;
    }
}

int KVQ_3DReconstruct::GetImageInfo(int& viewSize, int& height) {
    if (!m_impl) {
        // Both outputs are set even on failure, so a caller that ignores the result reads 0 x 0
        // instead of uninitialised values. With an implementation the result is 1 even before the
        // first rendering, when the sizes are also 0, so 1 does not prove that a picture exists.
        viewSize = height = 0;
        return 0;
    }
    return m_impl->GetImageInfo(viewSize, height);
}

int KVQ_3DReconstruct::RayCasting3D(const std::string& rawFile, const nifti_image* templateImage,
                                    const nifti_image* labels, std::span<const float> matrix, DeviceContext* dc,
                                    int mode) {
    // A 0 has two sources: the implementation refused or failed the request, or there is no
    // implementation, in which case no message appears because messages are shown through that
    // object. The matrix span carries its own length and copies no values, so its storage must
    // stay alive during the call.
    return m_impl ? m_impl->RayCasting3D(rawFile, templateImage, labels, matrix, dc, mode) : 0;
}

int KVQ_3DReconstruct::BAEConnRayCasting3D(int seed, unsigned char flag, int n, const std::string& rawFile,
                                           const nifti_image* templateImage, const nifti_image* labels,
                                           std::span<const float> matrix, DeviceContext* dc, int mode) {
    return m_impl ? m_impl->BAEConnRayCasting3D(seed, flag, n, rawFile, templateImage, labels, matrix, dc, mode) : 0;
}

int KVQ_3DReconstruct::InputBAEConRCasting3D(int seed, unsigned char flag, int n, const std::string& rawFile,
                                             const nifti_image* templateImage, const nifti_image* labels,
                                             std::span<const float> matrix, DeviceContext* dc, int mode) {
    return m_impl ? m_impl->InputBAEConRCasting3D(seed, flag, n, rawFile, templateImage, labels, matrix, dc, mode)
                  : 0;
}

int KVQ_3DReconstruct::InputBAEConRCst3DTest(int seedA, int seedB, unsigned char flag, int n,
                                             const std::string& rawFile, const nifti_image* templateImage,
                                             const nifti_image* labels, std::span<const float> matrixA,
                                             std::span<const float> matrixB, DeviceContext* dc, int mode) {
    // Argument order matters here, since the compiler cannot tell swapped seeds or swapped
    // matrices apart: seedA belongs with matrixA and seedB with matrixB.
    return m_impl ? m_impl->InputBAEConRCst3DTest(seedA, seedB, flag, n, rawFile, templateImage, labels, matrixA,
                                                  matrixB, dc, mode)
                  : 0;
}

int KVQ_3DReconstruct::LocalRayCasting3D(std::span<const float> matrix, int n, DeviceContext* dc, int type) {
    return m_impl ? m_impl->LocalRayCasting3D(matrix, n, dc, type) : 0;
}

int KVQ_3DReconstruct::BARayCasting3D(DeviceContext* dc, int type) {
    return m_impl ? m_impl->BARayCasting3D(dc, type) : 0;
}

int KVQ_3DReconstruct::BRECRayCasting3D(const THREEDPAR* par, const std::string& rawFile,
                                        const nifti_image* templateImage, const nifti_image* labels,
                                        std::span<const float> matrix, DeviceContext* dc, COLORBARPAR** bar) {
    // The record stored in *bar belongs to the implementation, whose destructor deletes it, so the
    // caller must neither free it nor keep it longer than that object. Without an implementation
    // *bar is not written, so a caller should set it to null beforehand.
    return m_impl ? m_impl->BRECRayCasting3D(par, rawFile, templateImage, labels, matrix, dc, bar) : 0;
}

int KVQ_3DReconstruct::OutputSViewColorActive(std::span<const float> values, int n,
                                              const nifti_image* templateImage, const nifti_image* labels,
                                              COLORBARPAR** bar) {
    return m_impl ? m_impl->OutputSViewColorActive(values, n, templateImage, labels, bar) : 0;
}

int KVQ_3DReconstruct::OutputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                                             const nifti_image* labels, std::span<const float> matrix, int& side) {
    // The lambda captures by reference, which is sound because Guarded runs it before returning.
    // The implementation writes `side` through that reference, so its value counts only when the
    // result is 1.
    return Guarded(m_impl.get(), "render the network view",
                   [&] { return m_impl->OutputSupViewEfConNet(slice, n, templateImage, labels, matrix, side); });
}

int KVQ_3DReconstruct::OutputAsySViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                                              const nifti_image* labels, std::span<const float> matrix, int& side) {
    return Guarded(m_impl.get(), "render the network view",
                   [&] { return m_impl->OutputAsySViewEfConNet(slice, n, templateImage, labels, matrix, side); });
}

int KVQ_3DReconstruct::InputSupViewEfConNet(unsigned char slice, int n, const nifti_image* templateImage,
                                            const nifti_image* labels, std::span<const float> matrix, int& side) {
    return Guarded(m_impl.get(), "render the network view",
                   [&] { return m_impl->InputSupViewEfConNet(slice, n, templateImage, labels, matrix, side); });
}

int KVQ_3DReconstruct::SytheticSViewBARayCasting(int seed, unsigned char slice, int n,
                                                 const nifti_image* templateImage, const nifti_image* labels,
                                                 std::span<const float> matrix, int& side) {
    // The text completes the failure message for this view; it has no influence on the rendering.
    return Guarded(m_impl.get(), "render the six-area view", [&] {
        return m_impl->SytheticSViewBARayCasting(seed, slice, n, templateImage, labels, matrix, side);
    });
}

int KVQ_3DReconstruct::OutputZoominSViewEfCNet(unsigned char slice, int n, const nifti_image* templateImage,
                                               const nifti_image* labels, std::span<const float> matrix, int& width,
                                               int& height) {
    return Guarded(m_impl.get(), "render the zoomed network view", [&] {
        return m_impl->OutputZoominSViewEfCNet(slice, n, templateImage, labels, matrix, width, height);
    });
}

int KVQ_3DReconstruct::OutputZoominAsySViewEfCNet(unsigned char slice, int n, const nifti_image* templateImage,
                                                  const nifti_image* labels, std::span<const float> matrix,
                                                  int& width, int& height) {
    return Guarded(m_impl.get(), "render the zoomed network view", [&] {
        return m_impl->OutputZoominAsySViewEfCNet(slice, n, templateImage, labels, matrix, width, height);
    });
}

int KVQ_3DReconstruct::MixedSuperiorViewRayCasting(const nifti_image* templateImage, const nifti_image* labels,
                                                   std::span<const float> matrix, int& side) {
    return m_impl ? m_impl->MixedSuperiorViewRayCasting(templateImage, labels, matrix, side) : 0;
}

int KVQ_3DReconstruct::MixedLocalSuperiorViewRayCasting(std::span<const float> matrix, int n, int& side) {
    return m_impl ? m_impl->MixedLocalSuperiorViewRayCasting(matrix, n, side) : 0;
}

int KVQ_3DReconstruct::ShortestPath3D(int firstRegion, int lastRegion, int n, const nifti_image* labels,
                                      std::span<const int> path, std::span<const float> table, BACOORdPAR** nodes,
                                      int& width, int& height) {
    // On success `nodes` points into the implementation's region anchor table, which later calls
    // may replace, so positions needed for longer must be copied. Without an implementation
    // `nodes`, `width` and `height` keep the caller's values.
    return Guarded(m_impl.get(), "draw the shortest path", [&] {
        return m_impl->ShortestPath3D(firstRegion, lastRegion, n, labels, path, table, nodes, width, height);
    });
}

int KVQ_3DReconstruct::SeedRayCasting3D(const std::string& seeds, int n, const std::string& rawFile,
                                        const nifti_image* templateImage, const nifti_image* labels,
                                        DeviceContext* dc) {
    return Guarded(m_impl.get(), "draw the seed regions", [&] {
        return m_impl->SeedRayCasting3D(seeds, n, rawFile, templateImage, labels, dc);
    });
}

int KVQ_3DReconstruct::DTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3,
                                  DeviceContext* dc, int recompute) {
    // Besides failures in drawing, the guard covers those thrown while the three files are read
    // and tracked, as all of that runs inside this one call.
    return Guarded(m_impl.get(), "draw the fibre tracks",
                   [&] { return m_impl->DTITrack3D(path1, path2, path3, dc, recompute); });
}
