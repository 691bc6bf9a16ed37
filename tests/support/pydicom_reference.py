#!/usr/bin/python3
"""Prints what pydicom reads from every .dcm file of a folder, one line each,
with the pixel values mapped the way Corvane's reader gives them:

    name  status  rows  columns  frames  hash  first  last  colour

status is "image", "lossy" (decoded by dcmtk from a lossy syntax: only the
size is compared), "none" (no pixel data), "unreadable" (not a DICOM file
pydicom can parse), "codec" (compressed data neither pydicom nor dcmtk's
decoders can decode here) or "broken" (pixel data that cannot be decoded).
Compressed files pydicom cannot decode itself are decoded with dcmtk's
dcmdjpeg or dcmdjpls first. Monochrome values are the
stored ones (signed ones as 32-bit two's complement), RGB and palette colour
become (299 R + 587 G + 114 B + 500) // 1000, YBR gives its Y. hash is FNV-1a
over the 32-bit values in frame, row, column order. colour is the same hash
over every colour pixel as 0x00RRGGBB (the top eight stored bits of each
channel, YBR turned into RGB by the standard's equations), "-" for grey.
"""
import os
import subprocess
import sys
import tempfile

import numpy
import pydicom
import pydicom.errors
from pydicom.pixel_data_handlers.util import apply_color_lut


def fnv(values):
    h = 0xCBF29CE484222325
    for b in values.astype("<u4").tobytes():
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def mapped(ds, array):
    pi = str(ds.get("PhotometricInterpretation", "")).strip()
    if pi == "PALETTE COLOR":
        array = apply_color_lut(array, ds)
        pi = "RGB"
    array = array.astype(numpy.int64)
    if pi == "RGB":
        r, g, b = array[..., 0], array[..., 1], array[..., 2]
        return (299 * r + 587 * g + 114 * b + 500) // 1000
    if pi.startswith("YBR"):
        return array[..., 0]
    return array & 0xFFFFFFFF


def channel(v):
    return numpy.where(v <= 0, 0, numpy.where(v >= 255, 255, numpy.floor(v + 0.5))).astype(numpy.int64)


def colour(ds, array):
    pi = str(ds.get("PhotometricInterpretation", "")).strip()
    if pi == "PALETTE COLOR":
        array = apply_color_lut(array, ds)
        bits = int(ds.RedPaletteColorLookupTableDescriptor[2])
        pi = "RGB"
    elif int(ds.get("SamplesPerPixel", 1)) == 3:
        bits = int(ds.BitsStored)
    else:
        return "-"
    array = array.astype(numpy.int64)
    array = array >> max(bits - 8, 0) << max(8 - bits, 0)
    a, b, c = array[..., 0], array[..., 1], array[..., 2]
    if pi.startswith("YBR"):
        y, cb, cr = a.astype(numpy.float64), b - 128.0, c - 128.0
        a = channel(y + 1.402 * cr)
        b = channel(y - 0.344136 * cb - 0.714136 * cr)
        c = channel(y + 1.772 * cb)
    return str(fnv((a << 16 | b << 8 | c).reshape(-1)))


DCMTK_DECODERS = {
    "1.2.840.10008.1.2.4.50": ("dcmdjpeg", True),
    "1.2.840.10008.1.2.4.51": ("dcmdjpeg", True),
    "1.2.840.10008.1.2.4.57": ("dcmdjpeg", False),
    "1.2.840.10008.1.2.4.70": ("dcmdjpeg", False),
    "1.2.840.10008.1.2.4.80": ("dcmdjpls", False),
    "1.2.840.10008.1.2.4.81": ("dcmdjpls", True),
}


def read(path):
    try:
        return pydicom.dcmread(path)
    except pydicom.errors.InvalidDicomError:
        return pydicom.dcmread(path, force=True)  # a data set without preamble


def decoded_by_dcmtk(path, syntax):
    tool, lossy = DCMTK_DECODERS[syntax]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "decoded.dcm")
        # Colour stays in the colour space the file names.
        options = ["--conv-never"] if tool == "dcmdjpeg" else []
        subprocess.run([tool] + options + [path, out], check=True, capture_output=True)
        ds = pydicom.dcmread(out)
        return ds, ds.pixel_array, lossy


def describe(path):
    try:
        ds = read(path)
    except Exception:
        return ["unreadable"]
    if "PixelData" not in ds or len(ds.PixelData) == 0:
        return ["none"]
    lossy = False
    try:
        array = ds.pixel_array
    except Exception:
        syntax = str(getattr(getattr(ds, "file_meta", None), "TransferSyntaxUID", ""))
        if syntax not in DCMTK_DECODERS:
            compressed = syntax.startswith("1.2.840.10008.1.2.4")
            return ["codec" if compressed else "broken"]
        try:
            ds, array, lossy = decoded_by_dcmtk(path, syntax)
        except Exception:
            return ["broken"]
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    values = mapped(ds, array).reshape(-1)
    return ["lossy" if lossy else "image", str(ds.Rows), str(ds.Columns), str(frames),
            str(fnv(values)), str(int(values[0])), str(int(values[-1])), colour(ds, array)]


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if name.endswith(".dcm"):
            print("\t".join([name] + describe(os.path.join(folder, name))))


if __name__ == "__main__":
    main()
