"""CPU ray casting of the same template with Debian's VTK (vtkFixedPointVolumeRayCastMapper,
8 threads, shading on), seen from above, at the same image sizes; prints ms per re-render."""
import sys
import time

import nibabel as nib
import numpy as np
import vtk
from vtk.util import numpy_support

path = "/usr/share/mricron/templates/ch2bet.nii.gz"
data = np.asarray(nib.load(path).dataobj).astype(np.uint8)  # x, y, z
nx, ny, nz = data.shape
image = vtk.vtkImageData()
image.SetDimensions(nx, ny, nz)
flat = np.ascontiguousarray(data.transpose(2, 1, 0)).ravel()  # x fastest
image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(flat, deep=True, array_type=vtk.VTK_UNSIGNED_CHAR))

# The same linear opacity ramp as the benchmark's opacity volume (1st to 90th brain percentile).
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
prop.ShadeOn()
prop.SetInterpolationTypeToLinear()

mapper = vtk.vtkFixedPointVolumeRayCastMapper()
mapper.SetInputData(image)
mapper.SetNumberOfThreads(8)
volume = vtk.vtkVolume()
volume.SetMapper(mapper)
volume.SetProperty(prop)

renderer = vtk.vtkRenderer()
renderer.AddVolume(volume)
window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.AddRenderer(renderer)
for width, height in ((617, 317), (765, 765)):
    window.SetSize(width, height)
    camera = renderer.GetActiveCamera()
    camera.SetFocalPoint(nx / 2, ny / 2, nz / 2)
    camera.SetPosition(nx / 2, ny / 2, nz * 4)
    camera.SetViewUp(0, 1, 0)
    camera.ParallelProjectionOn()
    renderer.ResetCamera()
    window.Render()  # first render builds the mapper's tables
    runs = 10
    start = time.perf_counter()
    for i in range(runs):
        camera.Azimuth(0.5 if i % 2 == 0 else -0.5)  # force a new cast each time
        window.Render()
    elapsed = (time.perf_counter() - start) / runs * 1000.0
    print(f"VTK vtkFixedPointVolumeRayCastMapper {width}x{height}: {elapsed:.1f} ms per re-render")
    sys.stdout.flush()
