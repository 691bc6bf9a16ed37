/*
 * Checks a DICOM file's structure before anything is decoded. CheckElementLengths maps the file
 * and reads its meta header, inflating a deflated data set up to kMaxInflatedBytes. It picks the
 * element encoding, then walks the top-level elements with ElementWalker, and NoteImageElement
 * copies the image attributes into a LengthCheck. CheckDataHoldsImage needs that LengthCheck, made
 * from the same path. It compares a defined pixel data length with the bits the header needs, or
 * reads the headers of encapsulated fragments from the file.
 */
#include "dcmreader/length_guard.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "common/dicom_tags/tags.h"
#include "dcmreader/codestream_header.h"
#include "dcmreader/dictionary_vr.h"
#include "dcmreader/display_values.h"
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
        // Blanks, NUL padding and a plus sign are skipped, so "12 " and "+3\0" count as 12 and 3,
        // while "1.5" or "-2" give 0.
        if (c == ' ' || c == '\0' || c == '+') continue;
        if (c < '0' || c > '9') return 0;
        // Saturates at 0xFFFFFFFF, so a run of twenty digits gives 4294967295 instead of wrapping.
        count = std::min<std::uint64_t>(count * 10 + (c - '0'), 0xFFFFFFFFu);
        digits = true;
    }
    // A value with no digits at all, such as "" or "   ", gives 0, the same as "says nothing".
    return digits ? std::uint32_t(count) : 0;
}

// Keeps what the top-level image attributes say of the image's size.
void NoteImageElement(const ElementWalker& walker, const unsigned char* data,
                      const WalkedElement& e, LengthCheck& check) {
    // Only a two-byte value that is not UN is read as an unsigned short, so a Rows element of
    // length 4 leaves rows at 0.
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
            // An undefined length has no value bytes in place to read as text.
            if (e.length != kUndefinedLength) check.frames = CountOf(data + e.value, e.length);
            break;
        case tags::kFloatPixelData.Key():
        case tags::kDoubleFloatPixelData.Key():
            check.hasFloatPixels = e.length != 0;
            break;
        case tags::kPhotometricInterpretation.Key():
            // Code strings are at most 16 characters, so a longer value leaves photometric empty.
            if (e.length <= 16) {
                check.photometric = TrimmedText(
                    std::string_view(reinterpret_cast<const char*>(data + e.value), e.length));
            }
            break;
        case tags::kPixelData.Key():
            check.hasPixelData = e.length != 0;
            check.pixelDataLength = e.length;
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
    // A file that cannot be mapped returns the defaults: fits stays true and fileBytes stays 0.
    if (!file.data()) return check;
    check.fileBytes = file.size();
    // This minimum also makes the reads of data[4], data[5] and data+128..131 further down stay
    // inside the file.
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
            // Failed or over-limit inflation counts as not fitting.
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
    // Walk reports whether every element's length fits, and sets dataEnd to where the data set
    // ends.
    check.fits = walker.Walk(
        start,
        [&](const WalkedElement& e) {
            // This only counts once a Pixel Data element with a value has been seen, so elements
            // after an empty one are not flagged.
            if (e.tag > tags::kPixelData.Key() && check.hasPixelData &&
                e.tag != tags::kDigitalSignaturesSequence.Key() &&
                e.tag != tags::kDataSetTrailingPadding.Key()) {
                check.elementsAfterPixelData = true;
            }
            NoteImageElement(walker, data, e, check);
            return true;
        },
        &dataEnd);
    // dataEnd is an offset into the inflated bytes, so a deflated file reports its own size
    // instead.
    check.dataSetEnd = inflated.empty() ? dataEnd : file.size();
    // Offsets into inflated bytes are no offsets into the file.
    if (!inflated.empty()) check.fragments.clear();
    return check;
}

std::string CheckDataHoldsImage(const std::string& path, const LengthCheck& check) {
    constexpr const char* kIncomplete = "The pixel data is incomplete (the file may be truncated)";
    constexpr const char* kOtherSize =
        "The image size in the file does not match its compressed data";
    if (!check.hasPixelData || check.rows == 0 || check.columns == 0) return std::string();
    // A frame or sample count of 0 (not given) counts as 1.
    const std::uint64_t frames = std::max<std::uint32_t>(check.frames, 1);
    const std::uint32_t samples = std::max<std::uint32_t>(check.samplesPerPixel, 1);
    const std::uint64_t pixels = std::uint64_t(check.rows) * check.columns;
    if (check.pixelDataLength != kUndefinedLength) {
        // YBR_FULL_422 keeps two samples a pixel.
        const std::uint32_t stored =
            samples == 3 && check.photometric == "YBR_FULL_422" ? 2 : samples;
        // For example, 512x512 pixels, 1 frame, YBR_FULL_422 with 8 bits allocated needs
        // 262144*2*8 bits, which is 524288 bytes, so a length of 524287 is incomplete.
        const std::uint64_t bits =
            pixels * frames * stored * std::max<std::uint32_t>(check.bitsAllocated, 1);
        return std::uint64_t(check.pixelDataLength) * 8 < bits ? kIncomplete : std::string();
    }
    if (check.fragments.empty()) return std::string();  // deflated: no offsets into the file
    std::ifstream file(path, std::ios::binary);
    const auto readAt = [&file](std::uint64_t offset, std::size_t size,
                                std::vector<unsigned char>& out) {
        out.resize(size);
        return bool(file.seekg(std::streamoff(offset)) &&
                    file.read(reinterpret_cast<char*>(out.data()), std::streamsize(size)));
    };
    std::vector<unsigned char> bytes;
    // RLE Lossless: fragment f is taken as frame f, and its 64-byte segment header is checked
    // against the pixel count, the samples, and whole bytes per sample (16 bits allocated gives
    // 2).
    if (check.syntaxUid == "1.2.840.10008.1.2.5") {
        for (std::size_t f = 0; f < check.fragments.size() && f < frames; ++f) {
            const auto& [offset, length] = check.fragments[f];
            if (length < 64 || !readAt(offset, 64, bytes)) return "The RLE data is damaged";
            if (const char* error =
                    CheckRleFragment(bytes.data(), length, pixels, int(samples),
                                     int(std::max<std::uint32_t>(check.bitsAllocated, 8) / 8))) {
                return error;
            }
        }
        return std::string();
    }
    const auto& [offset, length] = check.fragments.front();
    // Only the first fragment is read, at most 64 KiB of it; an unreadable fragment or an
    // unrecognised codestream gives no error.
    if (!readAt(offset, std::min<std::size_t>(length, 65536), bytes)) return std::string();
    const std::optional<CodestreamHeader> coded = ReadCodestreamHeader(bytes.data(), bytes.size());
    if (!coded) return std::string();
    if (std::uint32_t(coded->rows) != check.rows ||
        std::uint32_t(coded->columns) != check.columns ||
        std::uint32_t(coded->components) != samples) {
        return kOtherSize;
    }
    return std::string();
}

std::uint64_t LengthCheck::ImageBytes() const {
    // Rounds up to whole bytes, with 8 bits at least: 12 bits gives 2 bytes and 1 bit gives 1, so
    // 512x512 at 12 bits is 524288 bytes.
    const std::uint64_t sampleBytes = (std::max<std::uint32_t>(bitsAllocated, 8) + 7) / 8;
    return std::uint64_t(rows) * columns * std::max<std::uint32_t>(frames, 1) *
           std::max<std::uint32_t>(samplesPerPixel, 1) * sampleBytes;
}

}  // namespace dcmreader
