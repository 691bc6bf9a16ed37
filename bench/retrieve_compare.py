#!/usr/bin/python3
"""retrieve_vs_getscu: Corvane --retrieve of one 200-image series from a
local Orthanc by C-GET (its image query included, the catalogue it prints
afterwards not: that scan of the fetched folder is timed alone in the same
round and taken off) against DCMTK's getscu fetching the same series; medians
of interleaved rounds, each into an empty folder.
usage: retrieve_compare.py CORVANE PLAIN_CORPUS WORK_FOLDER"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

import pydicom

# Absolute: the programs run with their own working folders.
corvane, plain, work = (os.path.abspath(arg) for arg in sys.argv[1:4])
if not shutil.which("Orthanc") and not os.path.exists("/usr/sbin/Orthanc"):
    print("retrieve_vs_getscu n/a (orthanc is not installed)")
    sys.exit(0)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    deadline = time.time() + 30
    while time.time() < deadline:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError("Orthanc did not start")


# 200 images of one series of the corpus.
series = {}
for name in sorted(os.listdir(plain)):
    header = pydicom.dcmread(os.path.join(plain, name), stop_before_pixels=True)
    series.setdefault((header.StudyInstanceUID, header.SeriesInstanceUID), []).append(name)
(study_uid, series_uid), names = max(series.items(), key=lambda item: len(item[1]))
names = names[:200]

dicom_port, http_port = free_port(), free_port()
storage = os.path.join(work, "storage")
config = os.path.join(work, "orthanc.json")
with open(config, "w") as f:
    json.dump({"StorageDirectory": storage, "IndexDirectory": storage, "HttpPort": http_port,
               "DicomPort": dicom_port, "DicomAet": "ORTHANC", "RemoteAccessAllowed": False,
               "AuthenticationEnabled": False, "Plugins": [],
               "DicomModalities": {"corvane": ["CORVANE", "127.0.0.1", free_port()]}}, f)
orthanc = subprocess.Popen(["/usr/sbin/Orthanc", "--logdir=" + work, config])
try:
    wait_for(http_port)
    wait_for(dicom_port)
    for name in names:
        with open(os.path.join(plain, name), "rb") as f:
            urllib.request.urlopen(urllib.request.Request(
                f"http://127.0.0.1:{http_port}/instances", data=f.read(), method="POST")).read()

    def timed(command, cwd):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        return time.perf_counter() - start

    def fresh(name):
        folder = os.path.join(work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "res"))  # a program folder keeps online/ there
        return folder

    node = f"ORTHANC@127.0.0.1:{dicom_port}"
    getscu, corvane_get, scans = [], [], []
    for _ in range(5):
        folder = fresh("getscu")
        getscu.append(timed(["getscu", "-aet", "CORVANE", "-aec", "ORTHANC", "127.0.0.1",
                             str(dicom_port), "-k", "QueryRetrieveLevel=SERIES",
                             "-k", f"StudyInstanceUID={study_uid}",
                             "-k", f"SeriesInstanceUID={series_uid}", "-od", folder], folder))
        folder = fresh("corvane")
        total = timed([corvane, "--retrieve", node, study_uid, series_uid], folder)
        fetched = os.path.join(folder, "online", study_uid)
        if len(os.listdir(fetched)) != len(names):
            raise RuntimeError("Corvane fetched %d of %d images" % (len(os.listdir(fetched)), len(names)))
        scan = timed([corvane, "--scan", fetched], folder)
        corvane_get.append(total - scan)
        scans.append(scan)
    ours, theirs = statistics.median(corvane_get), statistics.median(getscu)
    print(f"retrieve_vs_getscu {ours / theirs:.3f}")
    print(f"retrieve_vs_getscu_detail images {len(names)} corvane_retrieve_s {ours:.3f} "
          f"getscu_s {theirs:.3f} catalogue_scan_s {statistics.median(scans):.3f} "
          f"spread_corvane {min(corvane_get):.3f}-{max(corvane_get):.3f} "
          f"spread_getscu {min(getscu):.3f}-{max(getscu):.3f}")
finally:
    orthanc.terminate()
    orthanc.wait()
