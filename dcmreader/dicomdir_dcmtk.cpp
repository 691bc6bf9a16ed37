/*
 * Loads a DICOMDIR through DCMTK into a DicomdirContent. It silences DCMTK's logging once, loads
 * the file, then walks the Directory Record Sequence in order. Each record that names a Referenced
 * File ID becomes a DirectoryRecord with its type, SOP Instance UID, in-use flag, the file ID
 * split into path components, and the UID of the latest SERIES record before it.
 */
#include "dcmreader/dicomdir_dcmtk.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/oflog/oflog.h>

#include <exception>

namespace dcmreader {

DicomdirContent LoadDicomdirWithDcmtk(const std::string& path) {
    // A function-local static runs the logger setup only on the first call, and C++ makes that
    // initialisation happen once even across threads.
    static const bool quiet = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        return true;
    }();
    (void)quiet;
    DicomdirContent content;
    DcmFileFormat file;
    bool loaded = false;
    // DCMTK throws on some damaged records (a record type it cannot check).
    try {
        loaded = file.loadFile(path.c_str()).good();
    } catch (const std::exception&) {
    }
    if (!loaded) {
        content.error = "The DICOMDIR cannot be read";
        return content;
    }
    DcmSequenceOfItems* records = nullptr;
    if (file.getDataset()->findAndGetSequence(DCM_DirectoryRecordSequence, records).bad() ||
        !records) {
        content.error = "The DICOMDIR lists no files";
        return content;
    }
    OFString seriesUid;
    // Item by item along the list: getItem(i) would seek from the first each time.
    for (DcmObject* next = records->nextInContainer(nullptr); next;
         next = records->nextInContainer(next)) {
        DcmItem* item = OFstatic_cast(DcmItem*, next);
        OFString recordType;
        if (item && item->findAndGetOFString(DCM_DirectoryRecordType, recordType).good() &&
            recordType == "SERIES") {
            // Cleared first, so a SERIES record without a UID does not pass on the previous
            // series' UID.
            seriesUid.clear();
            item->findAndGetOFString(DCM_SeriesInstanceUID, seriesUid);
        }
        OFString fileId;
        // Records without a file ID still update seriesUid above but give no entry. The array form
        // returns every backslash-separated component in one string.
        if (!item || item->findAndGetOFStringArray(DCM_ReferencedFileID, fileId).bad() ||
            fileId.empty()) {
            continue;
        }
        DirectoryRecord record;
        OFString type, uid;
        item->findAndGetOFString(DCM_DirectoryRecordType, type);
        item->findAndGetOFString(DCM_ReferencedSOPInstanceUIDInFile, uid);
        // record.inUse is changed only when the flag element can be read.
        Uint16 inUse = 0xFFFF;
        if (item->findAndGetUint16(DCM_RecordInUseFlag, inUse).good()) record.inUse = inUse != 0;
        record.type = type.c_str();
        record.sopInstanceUid = uid.c_str();
        record.seriesUid = seriesUid.c_str();
        std::string components = fileId.c_str();
        // Splits at backslashes into path components. For example, IMG, a backslash, then 0001
        // gives IMG and 0001.
        for (std::size_t start = 0;;) {
            const std::size_t end = components.find('\\', start);
            record.fileId.push_back(components.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        content.records.push_back(std::move(record));
    }
    return content;
}

}  // namespace dcmreader
