"""Writes a DICOMDIR whose records name other directory files, as vendor
discs do: python3 write_dicomdir.py OUT FILE_ID... (each FILE_ID with "/"
between its components)."""
import sys

from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

out, file_ids = sys.argv[1], sys.argv[2:]
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.1.3.10"
meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.8.498.1"
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = FileDataset(out, {}, file_meta=meta, preamble=b"\0" * 128)
ds.FileSetID = "VENDOR"
ds.OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity = 0
ds.OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity = 0
ds.FileSetConsistencyFlag = 0
records = []
for file_id in file_ids:
    record = Dataset()
    record.OffsetOfTheNextDirectoryRecord = 0
    record.RecordInUseFlag = 0xFFFF
    record.OffsetOfReferencedLowerLevelDirectoryEntity = 0
    record.DirectoryRecordType = "PRIVATE"
    record.ReferencedFileID = file_id.split("/")
    records.append(record)
ds.DirectoryRecordSequence = records
ds.is_little_endian = True
ds.is_implicit_VR = False
ds.save_as(out, write_like_original=False)
