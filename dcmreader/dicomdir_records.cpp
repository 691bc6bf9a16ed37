#include "dcmreader/dicomdir_records.h"

#include <optional>
#include <string_view>

#include "common/dicom_tags/tags.h"
#include "dcmreader/dicomdir_dcmtk.h"
#include "dcmreader/dictionary_vr.h"
#include "dcmreader/element_walker.h"
#include "dcmreader/file_bytes.h"

namespace dcmreader {
namespace {

// A text value without its padding (CS values pad on either side).
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

std::vector<std::string> Components(std::string_view value) {
    std::vector<std::string> components;
    for (std::size_t start = 0;;) {
        const std::size_t end = value.find('\\', start);
        components.emplace_back(Trimmed(value.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return components;
}

// What one directory record says, gathered element by element.
struct RecordFields {
    std::string type;
    std::string fileId;
    std::string sopInstanceUid;
    std::string seriesUid;
    bool inUse = true;
};

// The index walked in its own bytes, never built into objects: its memory
// is the file's size and the records that name files. Nothing when its
// structure does not hold to the end or it is not little endian.
std::optional<DicomdirContent> WalkDicomdir(const std::string& path) {
    DicomdirContent content;
    const MappedFile file(path);
    const std::optional<MetaHeader> meta =
        file.data() ? ReadMetaHeader(file.data(), file.size()) : std::nullopt;
    if (!meta) return std::nullopt;
    const DataSetEncoding encoding = EncodingOf(meta->syntaxUid);
    if (encoding.deflated || encoding.encoding == Encoding::ExplicitBig) return std::nullopt;
    const VrLookup dictionary = [](std::uint32_t tag) { return DictionaryVr(tag); };
    const ElementWalker walker(file.data(), file.size(), encoding.encoding, dictionary, false);
    auto text = [&](const WalkedElement& e) {
        return Trimmed(
            std::string_view(reinterpret_cast<const char*>(file.data()) + e.value, e.length));
    };

    bool listed = false;
    bool whole = true;
    const bool walked = walker.Walk(meta->datasetStart, [&](const WalkedElement& records) {
        if (records.tag != tags::kDirectoryRecordSequence.Key()) return true;
        listed = true;
        // The records in the order they stand, each under the last SERIES
        // record before it, as DICOMDIRs list their records depth-first.
        std::string seriesUid;
        int current = -1;
        RecordFields fields;
        auto finish = [&] {
            if (current < 0) return;
            if (fields.type == "SERIES") seriesUid = fields.seriesUid;
            if (fields.fileId.empty()) return;
            DirectoryRecord record;
            record.type = fields.type;
            record.inUse = fields.inUse;
            record.fileId = Components(fields.fileId);
            record.sopInstanceUid = fields.sopInstanceUid;
            record.seriesUid = seriesUid;
            content.records.push_back(std::move(record));
        };
        whole = walker.WalkItems(records, [&](int item, const WalkedElement& e) {
            if (item != current) {
                finish();
                current = item;
                fields = RecordFields{};
            }
            if (e.length == kUndefinedLength) return true;  // a sequence inside the record
            if (e.tag == tags::kDirectoryRecordType.Key()) {
                fields.type = text(e);
            } else if (e.tag == tags::kReferencedFileID.Key()) {
                fields.fileId = text(e);
            } else if (e.tag == tags::kReferencedSOPInstanceUIDInFile.Key()) {
                fields.sopInstanceUid = text(e);
            } else if (e.tag == tags::kSeriesInstanceUID.Key()) {
                fields.seriesUid = text(e);
            } else if (e.tag == tags::kRecordInUseFlag.Key() && e.length == 2) {
                fields.inUse = walker.U16(e.value) != 0;
            }
            return true;
        });
        finish();
        return false;  // nothing after the records matters
    });
    if (!walked || !whole) return std::nullopt;
    if (!listed) content.error = "The DICOMDIR lists no files";
    return content;
}

}  // namespace

DicomdirContent ParseDicomdir(const std::string& path) {
    if (std::optional<DicomdirContent> walked = WalkDicomdir(path)) return std::move(*walked);
    return LoadDicomdirWithDcmtk(path);
}

}  // namespace dcmreader
