#!/usr/bin/python3
"""Writes a real MR volume kept as NIfTI-1 (such as the Colin 27 brain of
Debian's mricron-data, /usr/share/mricron/templates/ch2.nii.gz) as the
sagittal MR series a scanner's 3D T1 gives: one file per sagittal slice,
anterior at the left of each image and superior at the top, positions and
orientation in DICOM's patient space, a window as scanners set one.

usage: nifti_to_series.py VOLUME.nii[.gz] FOLDER"""
import gzip
import os
import struct
import sys

import numpy
from pydicom.uid import MRImageStorage, generate_uid

from slice_dataset import new_slice

source, folder = sys.argv[1], sys.argv[2]
opener = gzip.open if source.endswith(".gz") else open
with opener(source, "rb") as f:
    raw = f.read()
if struct.unpack("<i", raw[0:4])[0] != 348:
    sys.exit(f"{source}: not a little-endian NIfTI-1 file")
dims = struct.unpack("<8h", raw[40:56])
datatype = struct.unpack("<h", raw[70:72])[0]
offset = int(struct.unpack("<f", raw[108:112])[0])
slope, intercept = struct.unpack("<ff", raw[112:120])
sform_code = struct.unpack("<h", raw[254:256])[0]
srow = numpy.array(struct.unpack("<12f", raw[280:328]), dtype=float).reshape(3, 4)
types = {2: numpy.uint8, 4: numpy.int16, 512: numpy.uint16, 16: numpy.float32}
if dims[0] < 3 or datatype not in types or sform_code <= 0:
    sys.exit(f"{source}: only 3D volumes of 8/16-bit or float samples with an sform are read")
ni, nj, nk = dims[1:4]
count = ni * nj * nk
data = numpy.frombuffer(raw, dtype=types[datatype], count=count, offset=offset)
data = data.reshape((nk, nj, ni)).astype(numpy.float64)  # [k][j][i]
if slope not in (0.0, 1.0) or intercept != 0.0:
    data = data * (slope or 1.0) + intercept
axes = srow[:, :3]
if numpy.count_nonzero(axes - numpy.diag(numpy.diag(axes))) or (numpy.diag(axes) <= 0).any():
    sys.exit(f"{source}: only volumes along the RAS axes are read")
spacing = numpy.diag(axes)
stored = numpy.clip(numpy.rint(data), 0, 65535).astype(numpy.uint16)
inside = stored[stored > 0]
low, high = numpy.percentile(inside, [1, 99.5]) if inside.size else (0, 1)


def lps(i, j, k):
    """Patient point (DICOM LPS) of voxel (i, j, k); NIfTI's world is RAS."""
    x, y, z = srow @ numpy.array([i, j, k, 1.0])
    return [-x, -y, z]


os.makedirs(folder, exist_ok=True)
study, series = generate_uid(), generate_uid()
for number, i in enumerate(range(ni - 1, -1, -1), start=1):  # the patient's right first
    # Columns run from anterior to posterior (j down), rows from superior to inferior (k down).
    image = stored[::-1, ::-1, i]
    ds = new_slice(MRImageStorage, ("Colin27^Template", "CH2"), "MR", study, series, 2, number)
    ds.StudyDescription, ds.SeriesDescription = "Brain", "T1 sagittal 3D (Colin 27)"
    ds.ImagePositionPatient = [round(v, 4) for v in lps(i, nj - 1, nk - 1)]
    ds.ImageOrientationPatient = [0, 1, 0, 0, 0, -1]
    ds.PixelSpacing = [float(spacing[2]), float(spacing[1])]  # between rows, between columns
    ds.SliceThickness = float(spacing[0])
    ds.Rows, ds.Columns = image.shape
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.WindowCenter, ds.WindowWidth = round((low + high) / 2), round(high - low)
    ds.PixelData = numpy.ascontiguousarray(image).tobytes()
    ds.save_as(os.path.join(folder, f"sag{number:03d}.dcm"), write_like_original=False)
