// velmoran_slice_bench [REPEATS]: one cursor move of the viewer over a 61 x 73 x 61 x 230 int16
// series, as a drag repeats it: the three slice bitmaps rebuilt, the three-pane picture composed
// with its cross-hairs, and that picture painted with its caption into a window-sized 1440 x 860
// image, as the view's paint does. Each run is 50 moves; the times printed are per move, to set
// beside one frame of a 60 Hz display (16.7 ms).
#include "parvane/KVQ_NIFTI_IO.h"
#include "document/SliceBitmaps.h"
#include "document/ThreePaneGeometry.h"
#include "bench_report.h"
#include "velmoran_common/nifti_image.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int repeats = RepeatsArgument(argc, argv, 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    std::vector<int16_t> voxels(static_cast<size_t>(61) * 73 * 61 * 230);
    uint32_t state = 12345;
    for (int16_t& v : voxels) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int16_t>(state >> 20);
    }
    nifti_image image;
    image.nx = 61, image.ny = 73, image.nz = 61, image.nt = 230;
    image.nvox = static_cast<int32_t>(voxels.size());
    image.nbyper = 2;
    image.datatype = DT_INT16_CODE;
    image.data = voxels.data();

    KVQ_NIFTI_IO io;
    CSliceBitmaps bitmaps;
    unsigned char* bits = nullptr;
    int w = 0, h = 0, move = 0;
    const int W = 1440, H = 860, kMovesPerRun = 50;
    QImage window(W, H, QImage::Format_RGB32);
    const QString caption = "/data/subject01/series_61x73x61x230.nii";
    const BenchTimes run = TimeRepeats(repeats, [&] {
        for (int m = 0; m < kMovesPerRun; ++m, ++move) {
            const VoxelIndex cursor{move % 61, (move * 7) % 73, (move * 3) % 61};
            io.ObtainAxial24BitsBmp(&image, cursor.z, 300, 500, &bits, w, h);
            bitmaps.SetAxialBitmap(bits, w, h);
            io.ObtainCoronal24BitsBmp(&image, cursor.y, 300, 500, &bits, w, h);
            bitmaps.SetCoronalBitmap(bits, w, h);
            io.ObtainSagittal24BitsBmp(&image, cursor.x, 300, 500, &bits, w, h);
            bitmaps.SetSagittalBitmap(bits, w, h);
            const ThreePanes panes =
                LayoutThreePanes(W, H, bitmaps.CoronalWidth(), bitmaps.CoronalHeight(), bitmaps.SagittalWidth(),
                                 bitmaps.SagittalHeight(), bitmaps.AxialWidth(), bitmaps.AxialHeight(), cursor);
            const ThreeCrossHairs lines = CrossHairsOf(panes, cursor);
            bitmaps.ComposeThreePanesWithCursor(W, H, lines.coronal, bitmaps.CoronalBits(), panes.coronal,
                                                lines.sagittal, bitmaps.SagittalBits(), panes.sagittal, lines.axial,
                                                bitmaps.AxialBits(), panes.axial);
            QPainter painter(&window);
            painter.fillRect(window.rect(), Qt::black);
            bitmaps.DrawThreePanesWithCaption(painter, caption);
        }
    });
    image.data = nullptr;
    ReportTimes({run.best / kMovesPerRun, run.median / kMovesPerRun}, repeats);
    ReportThreads(1);
    ReportSays("one cursor move: three int16 slices to 24-bit bitmaps, the three panes composed with cross-hairs and "
               "painted with the caption at 1440 x 860; one 60 Hz frame is 16.7 ms");
    return 0;
}
