#include "dcmreader/length_guard.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "common/dicom_tags/tags.h"
#include "dcmreader/dictionary_vr.h"
#include "dcmreader/element_walker.h"
#include "dcmreader/file_bytes.h"

namespace dcmreader {
namespace {

// Shorter files cannot hold the preamble the parsing library reads first.
constexpr std::size_t kMinimumSize = 132;

// Number of Frames is text (IS); a value that is no plain count says nothing.
std::uint32_t CountOf(const unsigned char* value, std::uint32_t length) {
    std::uint64_t count = 0;
    bool digits = false;
    for (std::uint32_t i = 0; i < length; ++i) {
        const unsigned char c = value[i];
        if (c == ' ' || c == '\0' || c == '+') continue;
        if (c < '0' || c > '9') return 0;
        count = std::min<std::uint64_t>(count * 10 + (c - '0'), 0xFFFFFFFFu);
        digits = true;
    }
    return digits ? std::uint32_t(count) : 0;
}

// Keeps what the top-level image attributes say of the image's size.
void NoteImageElement(const ElementWalker& walker, const unsigned char* data,
                      const WalkedElement& e, LengthCheck& check) {
    const bool word = e.length == 2 && e.vr != "UN";
    switch (e.tag) {
        case tags::kSamplesPerPixel.Key():
            if (word) check.samplesPerPixel = walker.U16(e.value);
            break;
        case tags::kRows.Key():
            if (word) check.rows = walker.U16(e.value);
            break;
        case tags::kColumns.Key():
            if (word) check.columns = walker.U16(e.value);
            break;
        case tags::kBitsAllocated.Key():
            if (word) check.bitsAllocated = walker.U16(e.value);
            break;
        case tags::kNumberOfFrames.Key():
            if (e.length != kUndefinedLength) check.frames = CountOf(data + e.value, e.length);
            break;
        case tags::kFloatPixelData.Key():
        case tags::kDoubleFloatPixelData.Key():
            check.hasFloatPixels = e.length != 0;
            break;
        case tags::kPixelData.Key():
            check.hasPixelData = e.length != 0;
            check.fragments.assign(e.fragments.begin(), e.fragments.end());
            break;
        default:
            break;
    }
}

}  // namespace

LengthCheck CheckElementLengths(const std::string& path) {
    LengthCheck check;
    const MappedFile file(path);
    if (!file.data()) return check;
    check.fileBytes = file.size();
    if (file.size() < kMinimumSize) {
        check.fits = false;
        return check;
    }
    const VrLookup dictionary = [](std::uint32_t tag) { return DictionaryVr(tag); };
    Encoding encoding = Encoding::ExplicitLittle;
    std::size_t start = 0;
    const unsigned char* data = file.data();
    std::size_t size = file.size();
    std::vector<unsigned char> inflated;
    if (const std::optional<MetaHeader> meta = ReadMetaHeader(data, size)) {
        check.syntaxUid = meta->syntaxUid;
        start = meta->datasetStart;
        const DataSetEncoding stored = EncodingOf(meta->syntaxUid);
        encoding = stored.encoding;
        if (stored.deflated) {
            if (!Inflate(data + start, size - start, kMaxInflatedBytes, inflated)) {
                check.fits = false;
                return check;
            }
            data = inflated.data();
            size = inflated.size();
            start = 0;
        }
    } else if (std::memcmp(data + 128, "DICM", 4) == 0) {
        check.fits = false;  // a meta group whose structure does not hold
        return check;
    } else {
        // No meta header: explicit VR shows as two capital letters after the tag.
        const bool explicitVr = std::isupper(data[4]) && std::isupper(data[5]);
        encoding = explicitVr ? Encoding::ExplicitLittle : Encoding::ImplicitLittle;
    }
    const ElementWalker walker(data, size, encoding, dictionary, false);
    std::size_t dataEnd = size;
    check.fits = walker.Walk(
        start,
        [&](const WalkedElement& e) {
            if (e.tag > tags::kPixelData.Key() && check.hasPixelData &&
                e.tag != tags::kDigitalSignaturesSequence.Key() &&
                e.tag != tags::kDataSetTrailingPadding.Key()) {
                check.elementsAfterPixelData = true;
            }
            NoteImageElement(walker, data, e, check);
            return true;
        },
        &dataEnd);
    check.dataSetEnd = inflated.empty() ? dataEnd : file.size();
    // Offsets into inflated bytes are no offsets into the file.
    if (!inflated.empty()) check.fragments.clear();
    return check;
}

std::uint64_t LengthCheck::ImageBytes() const {
    const std::uint64_t sampleBytes = (std::max<std::uint32_t>(bitsAllocated, 8) + 7) / 8;
    return std::uint64_t(rows) * columns * std::max<std::uint32_t>(frames, 1) *
           std::max<std::uint32_t>(samplesPerPixel, 1) * sampleBytes;
}

}  // namespace dcmreader
