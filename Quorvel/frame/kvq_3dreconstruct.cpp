#include "quorvel/kvq_3dreconstruct.h"

#include "frame/qz_3dreconstruct.h"

#include <new>

KVQ_3DReconstruct::KVQ_3DReconstruct() {
    QZ_3DReconstruct* impl = new (std::nothrow) QZ_3DReconstruct();
    if (impl) m_impl.reset(impl);
}

KVQ_3DReconstruct::~KVQ_3DReconstruct() = default;

KVQ_3DReconstruct& KVQ_3DReconstruct::operator=(const KVQ_3DReconstruct& other) {
    m_impl = other.m_impl;
    return *this;
}

void KVQ_3DReconstruct::SetMessageSink(MessageSink* sink) {
    if (m_impl) m_impl->SetMessageSink(sink);
}

int KVQ_3DReconstruct::DrawDIB(DeviceContext* dc, int x, int y) { return m_impl ? m_impl->DrawDIB(dc, x, y) : 0; }

int KVQ_3DReconstruct::GetImageInfo(int& viewSize, int& height) {
    if (!m_impl) {
        viewSize = height = 0;
        return 0;
    }
    return m_impl->GetImageInfo(viewSize, height);
}
