#pragma once
// The Qt side of the rendering library's drawing surface. QtDeviceContext draws the library's
// bitmaps 1:1 with a QPainter (the view on screen, a printer, a print preview) and hands OpenGL
// presentations to a GLPresentationSurface. A context without a painter serves the moment a
// rendering is made: the library keeps its last bitmap and the view draws it when it paints.

#include "quorvel/device_context.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QPainter;
class GLPresentationSurface;

class QtDeviceContext : public DeviceContext {
public:
    // glSurface gives the surface on the first OpenGL presentation (it may make it then); null
    // when there is none.
    QtDeviceContext(QPainter* painter, std::function<GLPresentationSurface*()> glSurface);

    void DrawBitmap(const DibInfoHeader& info, const unsigned char* bits, int x, int y) override;
    GLPresentStatus DrawPixelsGL(const GLPixelPresentation& presentation) override;

    // What the library presented through this context: bitmaps (the last one's corner) and OpenGL
    // pictures actually drawn.
    int BitmapsDrawn() const { return m_bitmapsDrawn; }
    QPoint LastBitmapAt() const { return m_lastBitmapAt; }
    bool GLPictureShown() const { return m_glPictureShown; }

private:
    QPainter* m_painter;
    std::function<GLPresentationSurface*()> m_glSurface;
    int m_bitmapsDrawn = 0;
    QPoint m_lastBitmapAt;
    bool m_glPictureShown = false;
};

// A widget over its parent's client area that shows one OpenGL presentation. The picture is drawn
// with the fixed-function pipeline into a framebuffer object of an offscreen context (viewport = the
// whole widget, an orthographic space of orthoWidth x orthoHeight, the pixels drawn at the raster
// position at zoom 1), read back and painted like any other widget, so the window around it keeps
// composing as a raster window. It keeps a copy of the pixels, so repaints and resizes draw the same
// picture, and one OpenGL context for its whole life.
class GLPresentationSurface : public QWidget {
public:
    explicit GLPresentationSurface(QWidget* parent);
    ~GLPresentationSurface() override;

    // Copies the presentation, covers the parent's client area and draws it. A context that cannot
    // be made (or lacks the fixed-function calls or framebuffer objects) returns its status and
    // shows nothing.
    GLPresentStatus Present(const GLPixelPresentation& presentation);
    // Hides the surface (the parent shows something else) and forgets the picture.
    void Withdraw();
    // What a surface of this kind would answer a presentation, probed with a context of its format
    // (window thread only): how a rendering made elsewhere learns it before it starts.
    static GLPresentStatus ProbeContext();
    // Drawn with a QPainter over the picture on every paint (texts beside a legend); cleared by
    // Present and Withdraw.
    void SetOverlay(std::function<void(QPainter&)> overlay);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The offscreen context, made on the first presentation; one that cannot be made is tried again
    // at the next.
    GLPresentStatus MakeContext();
    QSize DeviceSize() const;  // the widget's size in device pixels
    // The picture at `size` device pixels, drawn in the offscreen context and read back; null when
    // the context cannot be made current.
    QImage Render(QSize size);

    std::vector<RGBACOLOR> m_pixels;
    std::function<void(QPainter&)> m_overlay;
    GLPixelPresentation m_presentation;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_offscreen;
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
    QImage m_rendered;  // the picture at the size last drawn
};
