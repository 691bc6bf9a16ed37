#!/usr/bin/python3
"""The peer for reformat_bench: VTK's vtkImageReslice on the same volume
(512 x 512 x 500 16-bit values, 0.7 x 0.7 x 1.25 mm), one coronal plane at
0.7 mm and a 20 mm maximum slab, trilinear, medians of repeated runs.
Prints vtk_coronal_ms and vtk_mip_20mm_ms, or a line that VTK is missing."""
import statistics
import time

try:
    import numpy
    import vtk
    from vtk.util import numpy_support
except ImportError:
    print("vtk_coronal_ms n/a (python3-vtk9 is not installed)")
    raise SystemExit(0)

size, slices = 512, 500
i = numpy.arange(size * size, dtype=numpy.int64)
volume = numpy.empty((slices, size, size), dtype=numpy.int16)
for k in range(slices):
    volume[k] = ((i * 7 + k * 13) % 2000 - 1024).reshape(size, size)
image = vtk.vtkImageData()
image.SetDimensions(size, size, slices)
image.SetSpacing(0.7, 0.7, 1.25)
image.GetPointData().SetScalars(
    numpy_support.numpy_to_vtk(volume.ravel(), deep=True, array_type=vtk.VTK_SHORT))


def coronal(slab_slices):
    reslice = vtk.vtkImageReslice()
    reslice.SetInputData(image)
    # Rows of the output along x, columns down z; the plane at y = 100 rows in.
    reslice.SetResliceAxesDirectionCosines(1, 0, 0, 0, 0, -1, 0, 1, 0)
    reslice.SetResliceAxesOrigin(0, 100 * 0.7, 0)
    reslice.SetOutputDimensionality(2)
    reslice.SetOutputSpacing(0.7, 0.7, 0.7)
    reslice.SetInterpolationModeToLinear()
    if slab_slices > 1:
        reslice.SetSlabNumberOfSlices(slab_slices)
        reslice.SetSlabModeToMax()
    start = time.perf_counter()
    reslice.Update()
    return 1e3 * (time.perf_counter() - start)


coronal(1)
print(f"vtk_coronal_ms {statistics.median(coronal(1) for _ in range(15)):.2f}")
print(f"vtk_mip_20mm_ms {statistics.median(coronal(29) for _ in range(5)):.1f}")
