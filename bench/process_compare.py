#!/usr/bin/python3
"""Whole-process comparisons, medians of interleaved runs:
scan_vs_dcm2niix   Corvane --scan of the plain corpus against dcm2niix
                   converting it as its users do: one uncompressed NIfTI
                   volume per series (-z n, -f %s); the headers-only run is
                   in the detail line;
scan_process_vs_floor
                   Corvane --scan against a whole-process floor that reads
                   every file and keeps every image widened in a fresh
                   arena (scan_bench --floor-once), each a fresh process,
                   interleaved;
j2k_vs_dcm2niix    the same for the JPEG 2000 copy of the corpus;
scan_cold_vs_cat_cold
                   Corvane --scan of the plain corpus with the page cache
                   dropped before it, against cat reading the same files
                   cold (root only: otherwise the line says it was skipped);
multiframe_memory_vs_pixels
                   the peak memory Corvane --scan needs for one 176-frame
                   256 x 256 16-bit file beyond what it needs for one frame
                   of it (the fixed costs: libraries, the series records),
                   against the frames' widened pixels; the detail lines
                   give it for the same frames JPEG-LS coded, which the
                   helper decodes. Where a memory control group can be made
                   (root), the peak is the whole group's: the program, its
                   helpers and the blocks they share, counted once; else the
                   largest single process's resident set.
usage: process_compare.py CORVANE PLAIN_CORPUS WORK_FOLDER [SCAN_BENCH]"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

import numpy
import pydicom
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

corvane, plain, work = sys.argv[1:4]
scan_bench = sys.argv[4] if len(sys.argv) > 4 else None
os.makedirs(work, exist_ok=True)


def run(command):
    """Seconds and peak resident kilobytes of one command."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return seconds, int(peak.group(1)) if peak else 0


def memory_group_root():
    """A memory control group folder this process may make groups in, or None."""
    for line in open("/proc/self/cgroup"):
        number, controllers, path = line.rstrip("\n").split(":", 2)
        if number == "0" and os.path.exists(f"/sys/fs/cgroup{path}/memory.peak"):
            return f"/sys/fs/cgroup{path}", "memory.peak"
        if "memory" in controllers.split(","):
            return f"/sys/fs/cgroup/memory{path}", "memory.max_usage_in_bytes"
    return None, None


def group_peak_kb(command):
    """Peak kilobytes of a command and every process it starts, or None."""
    root, peak_file = memory_group_root()
    if not root:
        return None
    group = os.path.join(root, f"corvane-bench-{os.getpid()}")
    try:
        os.mkdir(group)
    except OSError:
        return None
    try:
        def enter():
            with open(os.path.join(group, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))
        subprocess.run(command, stdout=subprocess.DEVNULL, preexec_fn=enter, check=True)
        with open(os.path.join(group, peak_file)) as f:
            return int(f.read()) // 1024
    finally:
        os.rmdir(group)


def peak_kb(command):
    """The whole group's peak where it can be had, else the largest process's."""
    total = group_peak_kb(command)
    return (total, "group") if total is not None else (run(command)[1], "process")


def dcm2niix(headers_only):
    out = os.path.join(work, "nifti")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    options = ["-b", "o"] if headers_only else ["-z", "n"]
    return run(["dcm2niix"] + options + ["-o", out, "-f", "%s", plain])


if shutil.which("dcm2niix"):
    run([corvane, "--scan", plain])  # warm the page cache
    scans, fulls, headers = [], [], []
    for _ in range(5):
        scans.append(run([corvane, "--scan", plain])[0])
        fulls.append(dcm2niix(False)[0])
        headers.append(dcm2niix(True)[0])
    scan, full, header = (statistics.median(v) for v in (scans, fulls, headers))
    print(f"scan_vs_dcm2niix {scan / full:.3f}")
    print(f"scan_vs_dcm2niix_detail scan_s {scan:.3f} dcm2niix_s {full:.3f} "
          f"dcm2niix_headers_only_s {header:.3f}")
    # Each scan a fresh process, with dcm2niix filling and freeing memory between.
    print(f"scan_process_spread {min(scans):.3f}-{max(scans):.3f} s "
          f"({max(scans) / min(scans):.2f}x)")
    j2k = os.path.join(os.path.dirname(plain), "j2k")
    if os.path.isdir(j2k):
        scans, fulls = [], []
        for _ in range(3):
            scans.append(run([corvane, "--scan", j2k])[0])
            out = os.path.join(work, "nifti")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            fulls.append(run(["dcm2niix", "-z", "n", "-o", out, "-f", "%s", j2k])[0])
        scan, full = statistics.median(scans), statistics.median(fulls)
        print(f"j2k_vs_dcm2niix {scan / full:.3f}")
        print(f"j2k_vs_dcm2niix_detail scan_s {scan:.3f} dcm2niix_s {full:.3f}")
else:
    print("scan_vs_dcm2niix n/a (dcm2niix is not installed)")

if scan_bench:
    run([corvane, "--scan", plain])
    scans, floors = [], []
    for _ in range(5):
        scans.append(run([corvane, "--scan", plain])[0])
        floors.append(run([scan_bench, "--floor-once", plain])[0])
    scan, floor = statistics.median(scans), statistics.median(floors)
    print(f"scan_process_vs_floor {scan / floor:.3f}")
    print(f"scan_process_vs_floor_detail scan_s {scan:.3f} floor_s {floor:.3f}")


def drop_page_cache():
    """Whether the kernel's page cache could be emptied."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


if drop_page_cache():
    files = [os.path.join(plain, name) for name in sorted(os.listdir(plain))]
    scans, cats = [], []
    for _ in range(3):
        drop_page_cache()
        scans.append(run([corvane, "--scan", plain])[0])
        drop_page_cache()
        cats.append(run(["cat"] + files)[0])
    scan, cat = statistics.median(scans), statistics.median(cats)
    print(f"scan_cold_vs_cat_cold {scan / cat:.3f}")
    print(f"scan_cold_detail scan_s {scan:.3f} cat_s {cat:.3f}")
else:
    print("scan_cold_vs_cat_cold n/a (the page cache cannot be dropped here: not root, "
          "or /proc/sys is read-only)")

source = pydicom.dcmread(os.path.join(plain, sorted(os.listdir(plain))[0]))
frames, size = 176, 256
image = source.pixel_array[::2, ::2].astype(numpy.uint16)
stack = numpy.stack([numpy.roll(image, k, axis=1) for k in range(frames)])
ds = source
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.SOPInstanceUID = generate_uid()
ds.Rows = ds.Columns = size
ds.NumberOfFrames = frames
ds.PixelRepresentation = 0
ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
ds.PixelData = stack.tobytes()
multiframe = os.path.join(work, "multiframe.dcm")
single = os.path.join(work, "single.dcm")
ds.save_as(multiframe, write_like_original=False)
ds.NumberOfFrames = 1
ds.PixelData = stack[0].tobytes()
ds.save_as(single, write_like_original=False)


def memory_vs_pixels(multi, one):
    """How the peak of a scan of multi grows over a scan of one, per widened pixel byte."""
    bases = [peak_kb([corvane, "--scan", one]) for _ in range(3)]
    peaks = [peak_kb([corvane, "--scan", multi]) for _ in range(3)]
    base = statistics.median(kb for kb, _ in bases)
    peak = statistics.median(kb for kb, _ in peaks)
    return (peak - base) / pixels_kb, peak, base, peaks[0][1]


pixels_kb = (frames - 1) * size * size * 4 / 1024
ratio, peak, base, counted = memory_vs_pixels(multiframe, single)
print(f"multiframe_memory_vs_pixels {ratio:.3f}")
print(f"multiframe_memory_detail frames {frames} pixels_kb {pixels_kb:.0f} "
      f"peak_kb {peak} one_frame_peak_kb {base} counted {counted}")
# The same frames JPEG-LS coded, which the helper decodes into a block it hands over.
coded = {}
for name, path in (("multiframe", multiframe), ("single", single)):
    coded[name] = os.path.join(work, name + "-jpegls.dcm")
    subprocess.run(["gdcmconv", "--jpegls", path, coded[name]], check=True)
ratio, peak, base, counted = memory_vs_pixels(coded["multiframe"], coded["single"])
print(f"multiframe_jpegls_memory_detail vs_pixels {ratio:.3f} peak_kb {peak} "
      f"one_frame_peak_kb {base} coded_kb {os.path.getsize(coded['multiframe']) // 1024} "
      f"counted {counted}")
