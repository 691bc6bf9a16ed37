"""Reads every .dcm file of a folder with pydicom and keeps its pixels widened
to 32 bits, as a catalogue holds them; prints the median time of three runs."""
import pathlib
import statistics
import sys
import time

import numpy
import pydicom


def scan(files):
    start = time.perf_counter()
    kept = []
    for path in files:
        dataset = pydicom.dcmread(path)
        kept.append(dataset.pixel_array.astype(numpy.uint32))
    return time.perf_counter() - start


files = sorted(str(p) for p in pathlib.Path(sys.argv[1]).glob("*.dcm"))
scan(files)
print("pydicom_s %.4f" % statistics.median(scan(files) for _ in range(3)))
