"""Scans 100 good JPEG-LS files and 100 copies whose JPEG-LS frame header
claims a 16384 x 32768 image (the kind of file that made the reader's helper
allocate and fill gigabytes), and prints how much longer the hostile scan
takes and how much more memory the helper needed, against the good scan.
usage: hostile_scan.py CORVANE CORPUS_FOLDER WORK_FOLDER"""
import os
import re
import shutil
import subprocess
import sys
import time

corvane, corpus, work = sys.argv[1:4]
good = os.path.join(work, "good")
hostile = os.path.join(work, "hostile")
for folder in (good, hostile):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
names = sorted(n for n in os.listdir(corpus) if n.endswith(".dcm"))[:100]
for name in names:
    data = bytearray(open(os.path.join(corpus, name), "rb").read())
    shutil.copy(os.path.join(corpus, name), good)
    frame = data.find(b"\xff\xf7", data.find(b"\xff\xd8\xff"))
    data[frame + 5:frame + 9] = b"\x40\x00\x80\x00"  # lines, samples per line
    open(os.path.join(hostile, name), "wb").write(data)


def scan(folder):
    start = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-v", corvane, "--scan", folder],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return seconds, peak_kb


scan(good)  # warm the page cache and the helper's start
good_s, good_kb = scan(good)
hostile_s, hostile_kb = scan(hostile)
print(f"hostile_scan_ratio {hostile_s / good_s:.2f}")
print(f"hostile_scan_detail good {good_s:.2f} s peak {good_kb} KB; "
      f"hostile {hostile_s:.2f} s peak {hostile_kb} KB; "
      f"hostile peak / good peak {hostile_kb / good_kb:.2f}")
