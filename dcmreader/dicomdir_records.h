#pragma once

#include <string>
#include <vector>

namespace dcmreader {

// One directory record of a DICOMDIR that names a file.
struct DirectoryRecord {
    std::string type;                 // Directory Record Type: "IMAGE", "RT DOSE" ...
    bool inUse = true;                // Record In-use Flag is not 0000H
    std::vector<std::string> fileId;  // Referenced File ID, component by component
    std::string sopInstanceUid;       // Referenced SOP Instance UID in File
    // Of the SERIES record the record stands under: the last one before it,
    // as DICOMDIRs list their records depth-first.
    std::string seriesUid;
};

// What reading a DICOMDIR gave: an error text, or its records that name a
// file, in the order they stand in the file.
struct DicomdirContent {
    std::string error;
    std::vector<DirectoryRecord> records;
};

// The helper's side: takes the records from the Directory Record Sequence
// item by item, so that records out of order or broken offsets between
// them do not matter. A well-formed little-endian index is walked in its
// bytes (its memory is the file's size and the records kept, however many
// it holds); any other is left to DCMTK, which reads what it can.
DicomdirContent ParseDicomdir(const std::string& path);

}  // namespace dcmreader
