#!/usr/bin/python3
"""A patient's disc of 5,000 files in 50 folders, indexed by DCMTK's
dcmmkdir, opened the way its users open it:
tree_vs_floor      Corvane --scan --tree of the disc against a floor that
                   finds and reads the same files (find | xargs cat), medians
                   of interleaved runs with a warm page cache;
tree_first_series_ms and tree_window_s come from tree_bench (the window
itself, offscreen): the first series shown, and the whole disc read.
usage: tree_compare.py CORVANE TREE_BENCH WORK_FOLDER"""
import os
import statistics
import subprocess
import sys
import time

import numpy
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

corvane, tree_bench, work = sys.argv[1:4]
disc = os.path.join(work, "DISC")


def make_disc():
    """50 series of 100 128 x 128 CT-like slices, ISO 9660 names, a DICOMDIR."""
    study = generate_uid()
    rows = columns = 128
    y, x = numpy.mgrid[0:rows, 0:columns]
    for series in range(50):
        folder = os.path.join(disc, "SE%03d" % series)
        os.makedirs(folder, exist_ok=True)
        series_uid = generate_uid()
        for slice_ in range(100):
            ds = Dataset()
            ds.file_meta = FileMetaDataset()
            ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
            ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
            ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
            ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
            ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
            ds.PatientName, ds.PatientID, ds.PatientBirthDate, ds.PatientSex = "Disc^Bench", "D1", "19700101", "O"
            ds.StudyInstanceUID, ds.StudyDate, ds.StudyTime, ds.StudyID = study, "20260101", "1000", "1"
            ds.AccessionNumber, ds.ReferringPhysicianName = "", ""
            ds.SeriesInstanceUID, ds.SeriesNumber, ds.Modality = series_uid, series + 1, "CT"
            ds.InstanceNumber = slice_ + 1
            ds.Rows, ds.Columns, ds.SamplesPerPixel = rows, columns, 1
            ds.PhotometricInterpretation = "MONOCHROME2"
            ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
            ds.RescaleIntercept, ds.RescaleSlope = "-1024", "1"
            pixels = (1024 + 400 * numpy.exp(-((x - 64) ** 2 + (y - 64 - slice_ % 20) ** 2) / 800.0))
            ds.PixelData = pixels.astype("<u2").tobytes()
            ds.save_as(os.path.join(folder, "IM%04d" % slice_), write_like_original=False)
    subprocess.run(["dcmmkdir", "-q", "+r", "+I", "-Pgp"] + sorted(os.listdir(disc)), cwd=disc,
                   check=True)


def seconds(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   **kwargs)
    return time.perf_counter() - start


if not os.path.exists(os.path.join(disc, "DICOMDIR")):
    make_disc()
floor = "find %s -type f -print0 | xargs -0 cat > /dev/null" % disc
corvane_s, floor_s = [], []
seconds(["bash", "-c", floor])  # the page cache warm for both
for _ in range(5):
    corvane_s.append(seconds([corvane, "--scan", "--tree", disc]))
    floor_s.append(seconds(["bash", "-c", floor]))
print("tree_vs_floor %.3f" % (statistics.median(corvane_s) / statistics.median(floor_s)))
print("tree_detail corvane_s %.3f floor_s %.3f files 5000 folders 50"
      % (statistics.median(corvane_s), statistics.median(floor_s)))
window = subprocess.run([tree_bench, disc], capture_output=True, text=True,
                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
sys.stdout.write(window.stdout)
