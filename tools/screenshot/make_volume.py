#!/usr/bin/python3
"""Writes a CT-like volume for the reformat screenshot: 80 axial slices of
160 x 160 pixels (1 mm, slices 2 mm apart, Slice Thickness 5), a body of
water with a bone ring, a bright vessel curving through it and a ball, in
shuffled Instance Numbers.

usage: make_volume.py FOLDER"""
import os
import random
import sys

import numpy
from pydicom.uid import CTImageStorage, generate_uid

from slice_dataset import new_slice

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
size, count = 160, 80
study, series = generate_uid(), generate_uid()
numbers = list(range(1, count + 1))
random.Random(5).shuffle(numbers)
y, x = numpy.mgrid[0:size, 0:size] - size / 2 + 0.5
for k in range(count):
    z = -80 + 2 * k
    body = (x / 70) ** 2 + (y / 55) ** 2 <= 1
    hu = numpy.where(body, 40, -1000).astype(numpy.float64)
    ring = ((x / 62) ** 2 + (y / 48) ** 2 <= 1) & ((x / 56) ** 2 + (y / 42) ** 2 > 1)
    hu[ring] = 900
    cx, cy = 20 * numpy.sin(z / 25), 10
    hu[(x - cx) ** 2 + (y - cy) ** 2 <= 16] = 350
    hu[(x + 25) ** 2 + (y + 10) ** 2 + (z - 10) ** 2 <= 225] = 120
    ds = new_slice(CTImageStorage, ("Volume^Demo", "VOL1"), "CT", study, series, 3, numbers[k])
    ds.ImagePositionPatient = [-size / 2, -size / 2, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing, ds.SliceThickness = [1, 1], 5
    ds.Rows = ds.Columns = size
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = 0, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = hu.astype(numpy.int16).tobytes()
    ds.save_as(os.path.join(folder, f"slice{k:03d}.dcm"), write_like_original=False)
