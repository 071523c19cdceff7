#include "platform/QtDeviceContext.h"

#include "platform/Dib.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QSurfaceFormat>

namespace {

// Fixed-function drawing (glOrtho, glRasterPos, glDrawPixels) needs a compatibility context;
// Mesa gives 2.1 or later with these.
QSurfaceFormat CompatibilityFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    return format;
}

}  // namespace

QtDeviceContext::QtDeviceContext(QPainter* painter, std::function<GLPresentationSurface*()> glSurface)
    : m_painter(painter), m_glSurface(std::move(glSurface)) {}

void QtDeviceContext::DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) {
    ++m_bitmapsDrawn;
    m_lastBitmapAt = QPoint(x, y);
    if (m_painter == nullptr || bits == nullptr) return;
    const int width = info.biWidth;
    const int height = info.biHeight;
    if (width <= 0 || height <= 0) return;
    m_painter->drawImage(QPoint(x, y), DibToImage(bits, width, height));
}

GLPresentStatus QtDeviceContext::DrawPixelsGL(const GLPixelPresentation& presentation) {
    GLPresentationSurface* surface = m_glSurface ? m_glSurface() : nullptr;
    if (surface == nullptr) return GLPresentStatus::CannotCreateContext;
    const GLPresentStatus status = surface->Present(presentation);
    if (status == GLPresentStatus::Drawn) m_glPictureShown = true;
    return status;
}

GLPresentationSurface::GLPresentationSurface(QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(CompatibilityFormat());
    setAttribute(Qt::WA_TransparentForMouseEvents);  // picks still reach the view below
    hide();
}

GLPresentStatus GLPresentationSurface::ProbeContext() {
    QOpenGLContext probe;
    probe.setFormat(CompatibilityFormat());
    QOffscreenSurface surface;
    surface.setFormat(CompatibilityFormat());
    surface.create();
    if (!probe.create()) return GLPresentStatus::CannotCreateContext;
    if (!surface.isValid() || !probe.makeCurrent(&surface)) return GLPresentStatus::CannotActivateContext;
    const bool fixedFunction = probe.format().profile() != QSurfaceFormat::CoreProfile &&
                               QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(&probe) != nullptr;
    probe.doneCurrent();
    return fixedFunction ? GLPresentStatus::Drawn : GLPresentStatus::NoSuitablePixelFormat;
}

GLPresentStatus GLPresentationSurface::ContextStatus() {
    // Probed once: the widget makes its own context lazily, too late to answer the library at the
    // moment it presents.
    if (!m_statusKnown) m_status = ProbeContext();
    m_statusKnown = true;
    return m_status;
}

GLPresentStatus GLPresentationSurface::Present(const GLPixelPresentation& presentation) {
    const GLPresentStatus status = ContextStatus();
    if (status != GLPresentStatus::Drawn) return status;
    const size_t count = static_cast<size_t>(presentation.width) * static_cast<size_t>(presentation.height);
    m_pixels.assign(presentation.pixels, presentation.pixels + count);
    m_presentation = presentation;
    m_presentation.pixels = nullptr;  // the copy is drawn, never the library's buffer
    m_overlay = nullptr;
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
    return status;
}

void GLPresentationSurface::SetOverlay(std::function<void(QPainter&)> overlay) {
    m_overlay = std::move(overlay);
    update();
}

void GLPresentationSurface::Withdraw() {
    m_pixels.clear();
    m_overlay = nullptr;
    hide();
}

void GLPresentationSurface::paintGL() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl == nullptr) return;
    const qreal ratio = devicePixelRatioF();
    gl->glViewport(0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_pixels.empty()) return;
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(0.0, m_presentation.orthoWidth, 0.0, m_presentation.orthoHeight, -1.0, 1.0);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    // A raster position outside the orthographic square is invalid in OpenGL and the whole picture
    // would silently not be drawn (the track picture of a small grid: a square of side 168 with its
    // position at x = 200); such an axis starts at the square's edge instead.
    const int rasterX = m_presentation.rasterX < m_presentation.orthoWidth ? m_presentation.rasterX : 0;
    const int rasterY = m_presentation.rasterY < m_presentation.orthoHeight ? m_presentation.rasterY : 0;
    gl->glRasterPos2i(rasterX, rasterY);
    gl->glPixelZoom(1.0f, 1.0f);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, m_presentation.unpackAlignment);
    // The pictures' background is transparent black; the surface stays opaque so the window
    // composes it as drawn.
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl->glDrawPixels(m_presentation.width, m_presentation.height, GL_RGBA, GL_FLOAT, m_pixels.data());
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (m_overlay) {
        QPainter painter(this);
        m_overlay(painter);
    }
}
