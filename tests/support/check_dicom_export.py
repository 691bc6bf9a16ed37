#!/usr/bin/python3
"""Checks a DICOM export against the files it was made from, on its own
reading (pydicom, DCMTK's dcmftest and dicom3tools' dciodvfy), not on
Corvane's:

    check_dicom_export.py SOURCES EXPORT copy|anonymized

Every file the DICOMDIR names is there and is a DICOM file both pydicom and
DCMTK read; every file under EXPORT/DICOM is named by the DICOMDIR; the
DICOMDIR is a valid Basic Directory; the pixel data of the sources and the
copies are the same bytes in the same transfer syntaxes. A copy keeps every
UID; an anonymized export holds none of the sources' instance UIDs, keeps
files of one series (and study) together under one new UID, holds the text
SECRET nowhere (the sources put it in every identifying attribute), and
holds none of the attributes listed below with a value. Prints "ok" or the
problems, one a line.

The list below is typed from PS3.15 Table E.1-1 (attributes the Basic
Profile removes or empties) on its own, not taken from Corvane's table.
"""
import glob
import hashlib
import os
import subprocess
import sys

import pydicom

PROFILE = [
    (0x0008, 0x0050), (0x0008, 0x0080), (0x0008, 0x0081), (0x0008, 0x0090),
    (0x0008, 0x0092), (0x0008, 0x0094), (0x0008, 0x1010), (0x0008, 0x1030),
    (0x0008, 0x103E), (0x0008, 0x1040), (0x0008, 0x1048), (0x0008, 0x1050),
    (0x0008, 0x1060), (0x0008, 0x1070), (0x0008, 0x1080), (0x0008, 0x2111),
    (0x0008, 0x0020), (0x0008, 0x0021), (0x0008, 0x0022), (0x0008, 0x0023),
    (0x0008, 0x0030), (0x0008, 0x0031), (0x0008, 0x0032), (0x0008, 0x0033),
    (0x0010, 0x0030), (0x0010, 0x0032), (0x0010, 0x0040), (0x0010, 0x1000),
    (0x0010, 0x1001), (0x0010, 0x1010), (0x0010, 0x1020), (0x0010, 0x1030),
    (0x0010, 0x1040), (0x0010, 0x1060), (0x0010, 0x1090), (0x0010, 0x2154),
    (0x0010, 0x2160), (0x0010, 0x2180), (0x0010, 0x21B0), (0x0010, 0x4000),
    (0x0018, 0x1000), (0x0018, 0x1030), (0x0018, 0x4000), (0x0020, 0x0010),
    (0x0020, 0x4000), (0x0032, 0x1032), (0x0032, 0x1060), (0x0032, 0x4000),
    (0x0038, 0x0010), (0x0038, 0x0300), (0x0040, 0x0244), (0x0040, 0x0254),
    (0x0040, 0x2400), (0x0040, 0xA075), (0x4000, 0x4000),
]
UID_TAGS = [(0x0008, 0x0018), (0x0020, 0x000D), (0x0020, 0x000E), (0x0020, 0x0052)]


def problems(sources, export, mode):
    found = []
    index = pydicom.dcmread(os.path.join(export, "DICOMDIR"))
    named = set()
    for record in index.DirectoryRecordSequence:
        if "ReferencedFileID" in record:
            parts = record.ReferencedFileID
            parts = [parts] if isinstance(parts, str) else list(parts)
            named.add(os.path.join(export, *parts))
    copies = sorted(p for p in glob.glob(os.path.join(export, "DICOM", "**"), recursive=True)
                    if os.path.isfile(p))
    if set(copies) != named:
        found.append("files and DICOMDIR differ: %s" % sorted(set(copies) ^ named))
    verify = subprocess.run(["dciodvfy", os.path.join(export, "DICOMDIR")],
                            capture_output=True, text=True)
    found += ["DICOMDIR: " + line for line in (verify.stdout + verify.stderr).splitlines()
              if line.startswith("Error")]

    def pixels(ds):
        return (hashlib.sha256(ds.PixelData).hexdigest(), str(ds.file_meta.TransferSyntaxUID))

    originals = {}
    for path in sorted(glob.glob(os.path.join(sources, "*.dcm"))):
        ds = pydicom.dcmread(path)
        originals[pixels(ds)] = ds
    mapped = {}
    for path in copies:
        if subprocess.run(["dcmftest", path], capture_output=True).returncode != 0:
            found.append("%s: DCMTK does not read it as a DICOM file" % path)
        ds = pydicom.dcmread(path)
        original = originals.pop(pixels(ds), None)
        if original is None:
            found.append("%s: pixels or transfer syntax of no source" % path)
            continue
        for tag in UID_TAGS:
            old, new = str(original.get(tag).value), str(ds.get(tag).value)
            if mode == "copy" and old != new:
                found.append("%s: %04X,%04X changed" % (path, *tag))
            if mode == "anonymized":
                if old == new:
                    found.append("%s: %04X,%04X kept" % (path, *tag))
                if mapped.setdefault((tag, old), new) != new:
                    found.append("%s: %04X,%04X not replaced alike" % (path, *tag))
        if mode == "anonymized":
            if b"SECRET" in open(path, "rb").read():
                found.append("%s: holds SECRET" % path)
            for tag in PROFILE:
                if tag in ds and ds[tag].value not in (None, "", b""):
                    found.append("%s: %04X,%04X has a value" % (path, *tag))
            if ds.get("PatientIdentityRemoved") != "YES":
                found.append("%s: Patient Identity Removed is not YES" % path)
            if ds.SOPClassUID != original.SOPClassUID:
                found.append("%s: SOP class changed" % path)
    if mode == "anonymized":
        news = {}
        for (tag, old), new in mapped.items():
            if news.setdefault((tag, new), old) != old:
                found.append("%04X,%04X: two UIDs became one" % tag)
    found += ["%s: not exported" % ds.filename for ds in originals.values()]
    return found


if __name__ == "__main__":
    result = problems(*sys.argv[1:4])
    print("\n".join(result) if result else "ok")
