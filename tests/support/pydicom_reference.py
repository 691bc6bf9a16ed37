#!/usr/bin/python3
"""Prints what pydicom reads from every .dcm file of a folder, one line each,
with the pixel values mapped the way Corvane's reader gives them:

    name  status  rows  columns  frames  hash  first  last  colour

status is "image", "lossy" (decoded by dcmtk from a lossy syntax: only the
size is compared), "none" (no pixel data), "unreadable" (not a DICOM file
pydicom can parse), "codec" (compressed data none of the decoders below
decodes) or "broken" (pixel data that cannot be decoded).

The decoders are fixed, whatever else is installed: pydicom's own numpy
and RLE handlers (never Pillow, GDCM or pylibjpeg, which pydicom would
otherwise pick up when present), dcmtk's dcmdjpeg and dcmdjpls for the
JPEG family, and OpenJPEG's opj_decompress for JPEG 2000 codestreams.
Monochrome values are the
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
import pydicom.config
import pydicom.errors
from pydicom.encaps import generate_pixel_data_frame
from pydicom.pixel_data_handlers import numpy_handler, rle_handler
from pydicom.pixel_data_handlers.util import apply_color_lut

pydicom.config.pixel_data_handlers = [numpy_handler, rle_handler]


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


JPEG2000 = {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"}


def decoded_by_openjpeg(ds):
    """Every frame's codestream through opj_decompress, as pydicom would
    arrange it: frames, rows, columns, samples."""
    frames = []
    rows, columns = int(ds.Rows), int(ds.Columns)
    count = int(ds.get("NumberOfFrames", 1) or 1)
    with tempfile.TemporaryDirectory() as folder:
        for index, codestream in enumerate(generate_pixel_data_frame(ds.PixelData, count)):
            kind = "jp2" if codestream[4:8] == b"jP  " else "j2k"
            source = os.path.join(folder, "%d.%s" % (index, kind))
            out = os.path.join(folder, "%d.rawl" % index)
            with open(source, "wb") as f:
                f.write(codestream)
            result = subprocess.run(["opj_decompress", "-i", source, "-o", out],
                                    capture_output=True)
            if result.returncode != 0 or not os.path.exists(out):
                raise ValueError("opj_decompress refused the codestream")
            samples = int(ds.SamplesPerPixel)
            precision, signed = codestream_format(codestream)
            dtype = ("<i" if signed else "<u") + ("1" if precision <= 8 else "2")
            planes = numpy.fromfile(out, dtype=dtype)
            if planes.size != rows * columns * samples:
                raise ValueError("the codestream's size is not the image's")
            # The data set's Pixel Representation says what the samples mean:
            # an unsigned codestream of a signed image holds two's complement.
            if int(ds.PixelRepresentation) == 1 and not signed:
                planes = planes.astype(numpy.int64)
                planes = numpy.where(planes >= 1 << (precision - 1), planes - (1 << precision), planes)
            planes = planes.reshape(samples, rows, columns)
            frames.append(numpy.moveaxis(planes, 0, -1) if samples > 1 else planes[0])
    return numpy.stack(frames) if count > 1 else frames[0]


def codestream_format(codestream):
    """Precision and sign of the first component, from the SIZ marker."""
    at = codestream.find(b"\xff\x51")
    ssiz = codestream[at + 40]
    return (ssiz & 0x7F) + 1, bool(ssiz & 0x80)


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
    syntax = str(getattr(getattr(ds, "file_meta", None), "TransferSyntaxUID", ""))
    try:
        if syntax in JPEG2000:
            array = decoded_by_openjpeg(ds)
            # OpenJPEG undoes the codestream's colour transform: RGB.
            if str(ds.PhotometricInterpretation).strip() in ("YBR_RCT", "YBR_ICT"):
                ds.PhotometricInterpretation = "RGB"
        else:
            array = ds.pixel_array
    except Exception:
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
