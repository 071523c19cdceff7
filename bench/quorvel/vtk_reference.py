#!/usr/bin/python3
"""vtk_reference.py like|default [REPEATS]: Debian's VTK casting the same template (bench/run.sh).

Both modes use vtkFixedPointVolumeRayCastMapper (CPU, all cores) on mricron-data's ch2bet seen from
above, with the same linear opacity ramp as ours (0 outside the brain, 1st to 90th brain percentile),
grey colour, parallel projection:
  like:    like for like with ours: a viewport of the volume's projected size (181 x 217 pixels, one
           ray per voxel column), one sample per voxel along the ray, nearest samples, no shading;
  default: what a user would otherwise run: a 765 x 765 window framed by ResetCamera (about 2.3
           pixels per voxel, so about 5x ours's rays), VTK's default sampling, trilinear samples and
           gradient shading, the usual volume setup.
Needs an X display (bench/run.sh runs under xvfb-run when there is none).
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel as nib  # noqa: E402
import numpy as np  # noqa: E402
import vtk  # noqa: E402
from vtk.util import numpy_support  # noqa: E402
from bench_report import report  # noqa: E402

mode = sys.argv[1]
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
data = np.asarray(nib.load("/usr/share/mricron/templates/ch2bet.nii.gz").dataobj).astype(np.uint8)  # x, y, z
nx, ny, nz = data.shape
image = vtk.vtkImageData()
image.SetDimensions(nx, ny, nz)
flat = np.ascontiguousarray(data.transpose(2, 1, 0)).ravel()  # x fastest
image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(flat, deep=True, array_type=vtk.VTK_UNSIGNED_CHAR))

brain = data[data > 0]
lo, hi = np.percentile(brain, 1), max(np.percentile(brain, 90), np.percentile(brain, 1) + 1)
opacity = vtk.vtkPiecewiseFunction()
opacity.AddPoint(0, 0.0)
opacity.AddPoint(max(lo, 1), 0.0)
opacity.AddPoint(hi, 1.0)
opacity.AddPoint(255, 1.0)
colour = vtk.vtkColorTransferFunction()
colour.AddRGBPoint(0, 0, 0, 0)
colour.AddRGBPoint(255, 1, 1, 1)
prop = vtk.vtkVolumeProperty()
prop.SetScalarOpacity(opacity)
prop.SetColor(colour)

mapper = vtk.vtkFixedPointVolumeRayCastMapper()
mapper.SetInputData(image)
mapper.SetNumberOfThreads(os.cpu_count())
if mode == "like":
    prop.ShadeOff()
    prop.SetInterpolationTypeToNearest()
    mapper.AutoAdjustSampleDistancesOff()
    mapper.SetSampleDistance(1.0)
    mapper.SetImageSampleDistance(1.0)
    width, height = nx, ny
else:
    prop.ShadeOn()
    prop.SetInterpolationTypeToLinear()
    width, height = 765, 765
volume = vtk.vtkVolume()
volume.SetMapper(mapper)
volume.SetProperty(prop)

renderer = vtk.vtkRenderer()
renderer.AddVolume(volume)
window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.AddRenderer(renderer)
window.SetSize(width, height)
camera = renderer.GetActiveCamera()
camera.ParallelProjectionOn()
camera.SetFocalPoint((nx - 1) / 2, (ny - 1) / 2, (nz - 1) / 2)
camera.SetPosition((nx - 1) / 2, (ny - 1) / 2, nz * 4)
camera.SetViewUp(0, 1, 0)
renderer.ResetCameraClippingRange()
if mode == "like":
    camera.SetParallelScale(ny / 2)  # one pixel per voxel: the viewport is the volume's projection
else:
    renderer.ResetCamera()

window.Render()  # the first render builds the mapper's tables
seconds = []
for _ in range(max(1, repeats)):
    camera.Modified()  # a new cast each time
    start = time.perf_counter()
    window.Render()
    seconds.append(time.perf_counter() - start)
seconds.sort()
print(f"result {seconds[0]:.6f} {seconds[len(seconds) // 2]:.6f} {max(1, repeats)}")
if mode == "like":
    says = (f"vtkFixedPointVolumeRayCastMapper, {width} x {height} viewport ({width * height} rays, one per voxel "
            "column), sample distance 1 voxel, nearest samples, no shading")
else:
    scale = height / (2.0 * camera.GetParallelScale())  # pixels per voxel after ResetCamera's framing
    box = (round(nx * scale), round(ny * scale))
    says = (f"vtkFixedPointVolumeRayCastMapper, 765 x 765 window framed by ResetCamera ({scale:.1f} pixels per voxel: "
            f"the volume's box covers {box[0]} x {box[1]} pixels, {box[0] * box[1] / (nx * ny):.1f}x ours's rays), "
            "default sampling, trilinear samples, gradient shading: more rays and more work per sample than ours")
report(threads=os.cpu_count(), says=says)
