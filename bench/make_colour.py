#!/usr/bin/python3
"""Writes COUNT 512 x 512 8-bit RGB files of one series into FOLDER, made from
a plain corpus file (its phantom in a colour ramp), for the colour memory
figure: python3 make_colour.py SOURCE FOLDER COUNT"""
import os
import sys

import numpy
import pydicom
from pydicom.uid import ExplicitVRLittleEndian, generate_uid


def main():
    source, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    ds = pydicom.dcmread(source)
    grey = (ds.pixel_array.astype(numpy.int64) >> 4).clip(0, 255).astype(numpy.uint8)
    rgb = numpy.stack([grey, 255 - grey, grey // 2], axis=-1)
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 0
    ds.BitsAllocated = ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.SeriesNumber = 40
    ds.SeriesInstanceUID = generate_uid()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.PixelData = rgb.tobytes()
    for i in range(count):
        ds.InstanceNumber = i + 1
        ds.SOPInstanceUID = generate_uid()
        ds.save_as(os.path.join(folder, "c_%04d.dcm" % i), write_like_original=False)


if __name__ == "__main__":
    main()
