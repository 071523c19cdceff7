#include "platform/QtDeviceContext.h"

#include "platform/Dib.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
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

// Makes `context` for an offscreen `surface`, both of the compatibility format, and says whether it
// can present: made, made current (it is left current), with the fixed-function calls and with
// framebuffer objects to draw the picture in.
GLPresentStatus MakeCompatibilityContext(QOpenGLContext& context, QOffscreenSurface& surface) {
    context.setFormat(CompatibilityFormat());
    surface.setFormat(CompatibilityFormat());
    surface.create();
    if (!context.create()) return GLPresentStatus::CannotCreateContext;
    if (!surface.isValid() || !context.makeCurrent(&surface)) return GLPresentStatus::CannotActivateContext;
    const bool fixedFunction = context.format().profile() != QSurfaceFormat::CoreProfile &&
                               QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(&context) != nullptr;
    const bool drawsOffscreen = QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
    return fixedFunction && drawsOffscreen ? GLPresentStatus::Drawn : GLPresentStatus::NoSuitablePixelFormat;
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

GLPresentationSurface::GLPresentationSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // picks still reach the view below
    setAttribute(Qt::WA_OpaquePaintEvent);           // every paint covers the whole widget
    hide();
}

GLPresentationSurface::~GLPresentationSurface() {
    // The framebuffer object belongs to the context and goes while it is current.
    if (m_framebuffer != nullptr && m_context->makeCurrent(m_offscreen.get())) {
        m_framebuffer.reset();
        m_context->doneCurrent();
    }
}

GLPresentStatus GLPresentationSurface::ProbeContext() {
    QOpenGLContext probe;
    QOffscreenSurface surface;
    const GLPresentStatus status = MakeCompatibilityContext(probe, surface);
    probe.doneCurrent();
    return status;
}

GLPresentStatus GLPresentationSurface::MakeContext() {
    if (m_context != nullptr) return GLPresentStatus::Drawn;
    auto context = std::make_unique<QOpenGLContext>();
    auto offscreen = std::make_unique<QOffscreenSurface>();
    const GLPresentStatus status = MakeCompatibilityContext(*context, *offscreen);
    context->doneCurrent();
    // A context that could not be made is tried again at the next presentation.
    if (status != GLPresentStatus::Drawn) return status;
    m_context = std::move(context);
    m_offscreen = std::move(offscreen);
    return status;
}

GLPresentStatus GLPresentationSurface::Present(const GLPixelPresentation& presentation) {
    const GLPresentStatus status = MakeContext();
    if (status != GLPresentStatus::Drawn) return status;
    const size_t count = static_cast<size_t>(presentation.width) * static_cast<size_t>(presentation.height);
    m_pixels.assign(presentation.pixels, presentation.pixels + count);
    m_presentation = presentation;
    m_presentation.pixels = nullptr;  // the copy is drawn, never the library's buffer
    m_overlay = nullptr;
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
    m_rendered = Render(DeviceSize());
    if (m_rendered.isNull()) {
        Withdraw();
        return GLPresentStatus::CannotActivateContext;
    }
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
    m_rendered = QImage();
    m_overlay = nullptr;
    hide();
}

QSize GLPresentationSurface::DeviceSize() const {
    const qreal ratio = devicePixelRatioF();
    return QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
}

QImage GLPresentationSurface::Render(QSize size) {
    if (m_context == nullptr || size.isEmpty() || !m_context->makeCurrent(m_offscreen.get())) return {};
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(m_context.get());
    if (m_framebuffer == nullptr || m_framebuffer->size() != size)
        m_framebuffer = std::make_unique<QOpenGLFramebufferObject>(size);
    if (gl == nullptr || !m_framebuffer->bind()) {
        m_context->doneCurrent();
        return {};
    }
    gl->glViewport(0, 0, size.width(), size.height());
    gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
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
    // The pictures' background is transparent black; the picture stays opaque, as drawn.
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl->glDrawPixels(m_presentation.width, m_presentation.height, GL_RGBA, GL_FLOAT, m_pixels.data());
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    QImage picture = m_framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    m_framebuffer->release();
    m_context->doneCurrent();
    picture.setDevicePixelRatio(devicePixelRatioF());
    return picture;
}

void GLPresentationSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A resize draws the same picture again at the new size.
    if (!m_pixels.empty() && m_rendered.size() != DeviceSize()) m_rendered = Render(DeviceSize());
    if (m_pixels.empty() || m_rendered.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(QPoint(0, 0), m_rendered);
    if (m_overlay) m_overlay(painter);
}
