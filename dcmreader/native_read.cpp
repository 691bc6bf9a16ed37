/*
 * Reads a DICOM file from a memory mapping and returns it as a DicomContent. It first finds the
 * transfer syntax, from the meta header or, for a bare data set, from its first eight bytes, and
 * inflates a deflated data set. It then walks the top-level elements once: Keep copies element
 * values, NestedDisplay gathers the sequences it knows, and the Pixel Data or float pixel element
 * is noted. Layout and CheckDataHoldsImage vet the header against the pixel bytes before
 * TakeFrames widens each frame into its own PixelBlock, and NestedDisplay::Finish runs last, once
 * the frame count is known. When a result could differ from the helper's it answers nullopt; when
 * the file itself is at fault it returns content carrying an error text, with its elements
 * cleared.
 */
#include "dcmreader/native_read.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "dcmreader/codestream_header.h"
#include "dcmreader/dictionary_vr.h"
#include "dcmreader/element_walker.h"
#include "dcmreader/file_bytes.h"
#include "dcmreader/float_pixels.h"
#include "dcmreader/nested_display.h"
#include "dcmreader/pixel_widening.h"
#include "dcmreader/rle_decoder.h"
#include "dcmreader/vr_codes.h"

namespace dcmreader {
namespace {

// Key of Pixel Data, compared against each walked tag and skipped by Keep.
constexpr std::uint32_t kPixelData = tags::kPixelData.Key();
// The Transfer Syntax UIDs SyntaxOf accepts; the meta header's value is compared only after
// Trimmed has stripped its padding.
constexpr std::string_view kImplicit = "1.2.840.10008.1.2";
constexpr std::string_view kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr std::string_view kExplicitBig = "1.2.840.10008.1.2.2";
constexpr std::string_view kDeflated = "1.2.840.10008.1.2.1.99";
constexpr std::string_view kRle = "1.2.840.10008.1.2.5";

// Strips trailing spaces and NULs but only leading spaces, so both padded text like "MONOCHROME2 "
// and a NUL-padded UID compare equal to their bare forms.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Binary values of a big-endian file are kept little endian, as every
// other reader's are.
std::string LittleEndian(std::string bytes, std::string_view vr) {
    // Sample width in bytes by VR; every VR not listed keeps width 0.
    std::size_t width = 0;
    if (vr == "US" || vr == "SS" || vr == "AT") width = 2;
    if (vr == "UL" || vr == "SL" || vr == "FL") width = 4;
    if (vr == "FD" || vr == "UV" || vr == "SV") width = 8;
    TurnRound(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), width);
    return bytes;
}

// A US value, or -1 when the element is absent or not one US value.
int UnsignedShort(const DicomContent& content, std::uint32_t tag) {
    // Answers -1 for any length other than 2, so a multi-valued US of 4 bytes counts as absent.
    const auto found = content.elements.find(tag);
    if (found == content.elements.end() || found->second.bytes.size() != 2) return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(found->second.bytes.data());
    // Read little endian because Keep stores every binary value that way: bytes 0x00 0x02 give
    // 512.
    return p[0] | p[1] << 8;
}

// An empty view when the tag is absent; otherwise the view points into the element kept in
// content, so it lasts only while that element is not replaced or erased.
std::string_view Text(const DicomContent& content, std::uint32_t tag) {
    const auto found = content.elements.find(tag);
    return found == content.elements.end() ? std::string_view() : Trimmed(found->second.bytes);
}

// Number of Frames: 1 when absent, 0 when it is not a number.
int FrameCount(std::string_view text) {
    // Trimmed turns a value of only padding into an empty text, so it also counts as one frame.
    if (text.empty()) return 1;
    int frames = 0;
    for (char c : text) {
        // The bound is checked before each digit is added, which stops overflow: "1000009" is read
        // as 1000009, but "10000100" gives 0 once its prefix 100001 passes the bound. Signs and
        // inner spaces give 0 too.
        if (c < '0' || c > '9' || frames > 100000) return 0;
        frames = frames * 10 + (c - '0');
    }
    return frames;
}

// The pixel layout, when it is one this reader takes; palette colour and
// unusual sample formats are left to the helper.
std::optional<PixelLayout> Layout(const DicomContent& content) {
    // Absent or malformed US elements arrive as -1, and the range checks below reject them.
    PixelLayout layout;
    layout.rows = UnsignedShort(content, tags::kRows.Key());
    layout.columns = UnsignedShort(content, tags::kColumns.Key());
    layout.samplesPerPixel = UnsignedShort(content, tags::kSamplesPerPixel.Key());
    layout.bitsAllocated = UnsignedShort(content, tags::kBitsAllocated.Key());
    layout.bitsStored = UnsignedShort(content, tags::kBitsStored.Key());
    layout.highBit = UnsignedShort(content, tags::kHighBit.Key());
    // An absent Planar Configuration (-1) becomes 0.
    layout.planarConfiguration =
        std::max(UnsignedShort(content, tags::kPlanarConfiguration.Key()), 0);
    const int representation = UnsignedShort(content, tags::kPixelRepresentation.Key());
    // An absent Pixel Representation also leaves isSigned false, but the check below rejects
    // anything other than 0 or 1.
    layout.isSigned = representation == 1;
    const std::string_view photometric = Text(content, tags::kPhotometricInterpretation.Key());
    const std::string_view frames = Text(content, tags::kNumberOfFrames.Key());
    layout.frames = FrameCount(frames);
    // MONOCHROME1 and MONOCHROME2 both become Monochrome in the layout.
    if (photometric == "MONOCHROME1" || photometric == "MONOCHROME2") {
        layout.photometric = Photometric::Monochrome;
        if (layout.samplesPerPixel != 1) return std::nullopt;
    } else if (photometric == "RGB" || photometric == "YBR_FULL" || photometric == "YBR_FULL_422") {
        layout.photometric = photometric == "RGB"        ? Photometric::Rgb
                             : photometric == "YBR_FULL" ? Photometric::YbrFull
                                                         : Photometric::YbrFull422;
        // Colour is read here only as three unsigned samples.
        if (layout.samplesPerPixel != 3 || layout.isSigned) return std::nullopt;
    } else {
        // Every other photometric interpretation, such as PALETTE COLOR, is not read here.
        return std::nullopt;
    }
    const int bits = layout.bitsAllocated;
    // For example, 16 bits allocated with 12 stored passes with a high bit of 11 or 15, but fails
    // with a high bit of 10 or 16. A 1-bit image must have one sample.
    if (layout.rows <= 0 || layout.columns <= 0 || layout.frames <= 0 ||
        (bits != 1 && bits != 8 && bits != 16 && bits != 32) || layout.bitsStored <= 0 ||
        layout.bitsStored > bits || layout.highBit < layout.bitsStored - 1 ||
        layout.highBit >= bits || (representation != 0 && representation != 1) ||
        (bits == 1 && layout.samplesPerPixel != 1)) {
        return std::nullopt;
    }
    return layout;
}

// The syntaxes this reader reads: every uncompressed one, and RLE.
struct Syntax {
    DataSetEncoding stored;
    bool rle = false;
};

// Only the five UIDs above; every other syntax answers nullopt, and ReadNative then does too.
std::optional<Syntax> SyntaxOf(std::string_view uid) {
    if (uid != kImplicit && uid != kExplicitLittle && uid != kExplicitBig && uid != kDeflated &&
        uid != kRle) {
        return std::nullopt;
    }
    return Syntax{EncodingOf(uid), uid == kRle};
}

// Keeps an element the way the helper's library would: the file's VR, or
// the dictionary's where the file has none (UN); US or SS by Pixel
// Representation; binary values little endian.
void Keep(const WalkedElement& e, const unsigned char* data, Encoding encoding,
          DicomContent& content, std::vector<std::uint32_t>& usOrSs) {
    // Pixel Data, empty values and values of undefined length are not kept; sequence contents
    // reach NestedDisplay instead.
    if (e.tag == kPixelData || e.length == 0 || e.length == kUndefinedLength) return;
    std::string_view vr = e.vr;
    // In implicit VR files the VR counts as the dictionary's, as it does for UN, so US-or-SS tags
    // are noted for retyping once Pixel Representation is known.
    const bool fromDictionary = vr == "UN" || encoding == Encoding::ImplicitLittle;
    if (vr == "UN") vr = DictionaryVr(e.tag);
    if (!IsKeptVr(vr)) return;
    if (fromDictionary && IsUsOrSs(e.tag)) usOrSs.push_back(e.tag);
    // Copies the value out of the mapped or inflated buffer, so the kept element does not depend
    // on that buffer living on.
    std::string bytes(reinterpret_cast<const char*>(data + e.value), e.length);
    // Values that were UN are little endian in every file.
    if (encoding == Encoding::ExplicitBig && e.vr != "UN")
        bytes = LittleEndian(std::move(bytes), vr);
    // A repeated tag would overwrite its earlier value, but ReadNative rejects any walk whose tags
    // are not strictly ascending.
    content.elements[e.tag] = DicomElement{std::string(vr), std::move(bytes)};
}

// The frame's stored samples in little-endian order; big-endian words are
// turned round into scratch.
const unsigned char* LittleEndianSamples(const unsigned char* frame, std::size_t bytes, int width,
                                         bool bigEndian, std::vector<unsigned char>& scratch) {
    // One-byte samples and little-endian files are used in place; otherwise scratch is
    // overwritten, and the pointer returned lasts only until scratch next changes.
    if (!bigEndian || width == 1) return frame;
    scratch.assign(frame, frame + bytes);
    TurnRound(scratch.data(), bytes, std::size_t(width));
    return scratch.data();
}

// A colour frame's colour beside its luminance.
std::string KeepColour(const unsigned char* samples, std::size_t length, const PixelLayout& layout,
                       DicomContent& content) {
    // A monochrome frame adds nothing to frameColour; a colour frame adds one block, pushed before
    // its luminance block.
    if (layout.samplesPerPixel != 3) return std::string();
    PixelBlock colour(layout.PixelsPerFrame());
    std::string error = WidenColour(samples, length, layout, colour.get());
    content.frameColour.push_back(std::move(colour));
    return error;
}

// Whether the pixel data can hold the image its header describes, judged
// before memory is taken for that image: an error text when it cannot.
std::string CheckDataHoldsImage(const WalkedElement& pixels, const unsigned char* data,
                                const Syntax& syntax, const PixelLayout& layout) {
    // A fragment count that does not match the frames gives no error here; TakeFrames then answers
    // false. Each fragment is checked against one frame's decoded size before any block is
    // allocated.
    if (syntax.rle) {
        if (pixels.fragments.size() != std::size_t(layout.frames)) return std::string();
        for (const auto& [offset, length] : pixels.fragments) {
            if (const char* error =
                    CheckRleFragment(data + offset, length, layout.PixelsPerFrame(),
                                     layout.samplesPerPixel, layout.bitsAllocated / 8)) {
                return error;
            }
        }
        return std::string();
    }
    // Counted in 64 bits so that a large header cannot overflow. For a 1-bit image, 10 by 10
    // pixels in one frame is 100 bits, rounded up to 13 bytes.
    const std::uint64_t bits =
        std::uint64_t(layout.PixelsPerFrame()) * std::uint64_t(layout.frames) *
        std::uint64_t(layout.samplesPerPixel) * std::uint64_t(layout.bitsAllocated);
    const std::uint64_t needed =
        layout.bitsAllocated == 1 ? (bits + 7) / 8 : std::uint64_t(layout.BytesNeeded());
    // Pixel data longer than needed is accepted.
    return pixels.length < needed ? "The pixel data is incomplete (the file may be truncated)"
                                  : std::string();
}

// Widens every frame into its own block; false when the pixel data cannot
// be read here.
// A frame's file pages are let go once it is widened (release is given the
// frame's byte range), so a multi-frame file costs about its widened pixels.
bool TakeFrames(const WalkedElement& pixels, const unsigned char* data, const Syntax& syntax,
                PixelLayout layout, DicomContent& content,
                const std::function<void(std::size_t, std::size_t)>& release) {
    const std::size_t count = layout.PixelsPerFrame();
    const int frames = layout.frames;
    // From here the layout describes one frame, so BytesNeeded and the widening calls see a single
    // frame's bytes. The copy leaves the caller's layout unchanged.
    layout.frames = 1;
    std::vector<unsigned char> scratch;
    for (int f = 0; f < frames; ++f) {
        // Each frame is allocated before its checks, and PixelBlock throws bad_alloc when memory
        // cannot be had.
        PixelBlock block(count);
        if (!block.get()) return false;
        std::string error;
        if (syntax.rle) {
            // Frame f is decoded from fragment f, so the counts must match.
            if (pixels.fragments.size() != std::size_t(frames) || layout.bitsAllocated == 1)
                return false;
            const int width = layout.bitsAllocated / 8;
            // The layout now describes the decoded scratch rather than the stored bytes, so it is
            // given as planar, and YBR_FULL_422 as YBR_FULL.
            layout.planarConfiguration = 1;
            if (layout.photometric == Photometric::YbrFull422)
                layout.photometric = Photometric::YbrFull;
            // One decoded frame: 512 by 512 RGB at 8 bits is 262144 × 3 × 1 = 786432 bytes.
            scratch.resize(count * std::size_t(layout.samplesPerPixel) * std::size_t(width));
            const auto& [offset, length] = pixels.fragments[std::size_t(f)];
            error = DecodeRleFrame(data + offset, length, count, layout.samplesPerPixel, width,
                                   scratch.data());
            if (error.empty())
                error = WidenPixels(scratch.data(), scratch.size(), layout, block.get());
            if (error.empty()) error = KeepColour(scratch.data(), scratch.size(), layout, content);
        } else if (layout.bitsAllocated == 1) {
            // Big-endian OW turns words round; OB keeps its bytes.
            const bool swapped =
                syntax.stored.encoding == Encoding::ExplicitBig && pixels.vr != "OB";
            if (swapped || !pixels.fragments.empty()) return false;
            // UnpackBits gets the whole value and the frame's first pixel index, because a 1-bit
            // frame need not start on a byte: frame 1 of a 10 by 10 image starts at bit 100.
            error = UnpackBits(data + pixels.value, pixels.length, std::size_t(f) * count, count,
                               block.get());
        } else {
            if (!pixels.fragments.empty()) return false;
            const std::size_t frameBytes = layout.BytesNeeded();
            const std::size_t start = std::size_t(f) * frameBytes;
            // Repeats CheckDataHoldsImage's bound for each frame, so that no read passes the
            // value's end.
            if (pixels.length < start + frameBytes) return false;
            // 8-bit samples in big-endian OW are swapped in pairs: the helper's to judge.
            const bool bigEndian = syntax.stored.encoding == Encoding::ExplicitBig;
            if (bigEndian && layout.bitsAllocated == 8 && pixels.vr != "OB") return false;
            const unsigned char* samples =
                LittleEndianSamples(data + pixels.value + start, frameBytes,
                                    layout.bitsAllocated / 8, bigEndian, scratch);
            error = WidenPixels(samples, frameBytes, layout, block.get());
            if (error.empty()) error = KeepColour(samples, frameBytes, layout, content);
            // Runs only after WidenPixels and KeepColour, because samples may still point into
            // these pages. RLE and 1-bit frames are never released.
            release(pixels.value + start, pixels.value + start + frameBytes);
        }
        // Blocks already pushed stay in content, but ReadNative then answers nullopt and drops it.
        if (!error.empty()) return false;
        content.framePixels.push_back(std::move(block));
    }
    // Set only once every frame has been taken.
    content.frames = frames;
    content.pixelsPerFrame = count;
    return true;
}

// A Float or Double Float Pixel Data image: one sample a pixel, mapped
// onto the catalogue's samples with the mapping as every frame's rescale.
std::optional<DicomContent> TakeFloatFrames(const WalkedElement& floats, const unsigned char* data,
                                            bool bigEndian, const NestedDisplay& nested,
                                            DicomContent& content) {
    // Layout is not used here: bits and photometric interpretation do not apply to float samples,
    // and an absent Samples per Pixel (-1) is accepted.
    const int rows = UnsignedShort(content, tags::kRows.Key());
    const int columns = UnsignedShort(content, tags::kColumns.Key());
    const int samples = UnsignedShort(content, tags::kSamplesPerPixel.Key());
    const int frames = FrameCount(Text(content, tags::kNumberOfFrames.Key()));
    if (rows <= 0 || columns <= 0 || frames <= 0 || (samples != -1 && samples != 1))
        return std::nullopt;
    // Float Pixel Data holds 4-byte values; Double Float Pixel Data holds 8-byte values.
    const int width = floats.tag == tags::kFloatPixelData.Key() ? 4 : 8;
    const std::size_t pixels = std::size_t(rows) * std::size_t(columns);
    content.error = CheckFloatLength(floats.length, width, pixels, frames);
    if (!content.error.empty()) {
        content.elements.clear();
        return std::move(content);
    }
    // The rescale is derived from every frame's values, so all frames share one mapping.
    const FloatValues all{data + floats.value, pixels * std::size_t(frames), width, bigEndian};
    const FloatRescale rescale = FloatRescaleOf(all);
    for (int f = 0; f < frames; ++f) {
        PixelBlock block(pixels);
        FloatValues frame = all;
        // Frame 2 of a 256 by 256 double image starts 2 × 65536 × 8 = 1048576 bytes in.
        frame.data += std::size_t(f) * pixels * std::size_t(width);
        frame.count = pixels;
        MapFloatValues(frame, rescale, block.get());
        content.framePixels.push_back(std::move(block));
    }
    content.frames = frames;
    content.pixelsPerFrame = pixels;
    // Finish may push one display entry per frame from the functional groups. The resize then
    // makes sure there are that many, and every entry's slope and intercept are replaced by the
    // mapping while its other values are kept.
    nested.Finish(frames, false, content);
    // Functional groups may give rescales of their own: the mapping is what
    // turns these samples back into the file's values.
    content.frameDisplay.resize(std::size_t(frames));
    for (FrameDisplayTexts& frame : content.frameDisplay) {
        frame.slope = ExactText(rescale.slope);
        frame.intercept = ExactText(rescale.intercept);
    }
    return std::move(content);
}

}  // namespace

std::optional<DicomContent> ReadNative(const std::string& path) {
    // A null data pointer means the file could not be mapped.
    const MappedFile file(path);
    if (!file.data()) return std::nullopt;
    const VrLookup dictionary = [](std::uint32_t tag) { return DictionaryVr(tag); };
    DicomContent content;
    std::size_t datasetStart = 0;
    std::optional<Syntax> syntax;
    // The meta group is walked explicit little endian from offset 132 (128-byte preamble and
    // "DICM") up to meta->datasetStart. Its US-or-SS tags are collected into a vector that is then
    // discarded.
    if (const std::optional<MetaHeader> meta = ReadMetaHeader(file.data(), file.size())) {
        const ElementWalker walker(file.data(), meta->datasetStart, Encoding::ExplicitLittle,
                                   dictionary, true);
        std::vector<std::uint32_t> none;
        if (!walker.Walk(132, [&](const WalkedElement& e) {
                Keep(e, file.data(), Encoding::ExplicitLittle, content, none);
                return true;
            })) {
            return std::nullopt;
        }
        datasetStart = meta->datasetStart;
        // A missing or unknown UID leaves syntax empty, and the read answers nullopt.
        syntax = SyntaxOf(Text(content, tags::kTransferSyntaxUID.Key()));
    } else if (file.size() >= 8) {
        // A bare data set starting with group 0008: explicit VR shows as two
        // capital letters after the tag, big endian as the group's byte order.
        const unsigned char* d = file.data();
        const bool explicitVr = std::isupper(d[4]) && std::isupper(d[5]);
        // For example, bytes 08 00 05 00 'C' 'S' start an explicit little-endian set. Implicit big
        // endian is not recognised, and a file under 8 bytes without a meta header is not read.
        if (d[0] == 0x08 && d[1] == 0) syntax = SyntaxOf(explicitVr ? kExplicitLittle : kImplicit);
        if (d[0] == 0 && d[1] == 0x08 && explicitVr) syntax = SyntaxOf(kExplicitBig);
    }
    if (!syntax) return std::nullopt;

    std::vector<unsigned char> inflated;
    const unsigned char* data = file.data();
    std::size_t size = file.size();
    // Once inflated, every offset refers to the inflated buffer, and release does nothing because
    // data is no longer the mapping.
    if (syntax->stored.deflated) {
        if (!Inflate(file.data() + datasetStart, file.size() - datasetStart, kMaxInflatedBytes,
                     inflated)) {
            return std::nullopt;
        }
        data = inflated.data();
        size = inflated.size();
        datasetStart = 0;
    }
    // This walker spans the whole buffer, and the walk starts after the meta group.
    const ElementWalker walker(data, size, syntax->stored.encoding, dictionary, true);
    std::optional<WalkedElement> pixels, floats;
    std::uint32_t previous = 0;
    bool ordered = true;
    std::vector<std::uint32_t> usOrSs;
    NestedDisplay nested(walker, data);
    bool nestedHolds = true;
    const bool walked = walker.Walk(datasetStart, [&](const WalkedElement& e) {
        // Requires strictly ascending tags and no group 0002 in the data set, so a duplicated tag
        // also fails. previous starts at 0, so any first tag passes.
        ordered = ordered && e.tag > previous && e.tag >> 16 != 0x0002;
        previous = e.tag;
        if (e.tag == kPixelData) pixels = e;
        if (e.tag == tags::kFloatPixelData.Key() || e.tag == tags::kDoubleFloatPixelData.Key())
            floats = e;
        // The && stops calling Visit after the first structure that does not hold.
        nestedHolds = nestedHolds && nested.Visit(e);
        Keep(e, data, syntax->stored.encoding, content, usOrSs);
        return true;
    });
    // Repeated or unordered tags are the helper's to judge.
    if (!walked || !ordered || !nestedHolds) return std::nullopt;
    // Retyping waits until the walk ends, because US-or-SS elements may come before Pixel
    // Representation.
    if (UnsignedShort(content, tags::kPixelRepresentation.Key()) == 1) {
        for (std::uint32_t tag : usOrSs) content.elements[tag].vr = "SS";
    }
    const bool bigEndian = syntax->stored.encoding == Encoding::ExplicitBig;
    // The float path is taken only when Pixel Data is absent or empty and a float element has a
    // defined, non-zero length.
    if ((!pixels || pixels->length == 0) && floats && floats->length != 0 &&
        floats->length != kUndefinedLength) {
        return TakeFloatFrames(*floats, data, bigEndian, nested, content);
    }
    if (!pixels || pixels->length == 0) {
        content.error = kNoImage;
        content.failure = Failure::NoImage;
        content.elements.clear();
        return content;
    }
    // Both a non-numeric value and "0" give 0 here.
    if (FrameCount(Text(content, tags::kNumberOfFrames.Key())) == 0) {
        content.error = "The number of frames in the file is not valid";
        content.elements.clear();
        return content;
    }
    const bool encapsulated = pixels->length == kUndefinedLength;
    // Encapsulated data in an uncompressed syntax, or native data in RLE, is not read here.
    if (encapsulated != syntax->rle) return std::nullopt;
    const std::optional<PixelLayout> layout = Layout(content);
    const auto release = [&](std::size_t begin, std::size_t end) {
        if (data == file.data()) file.Release(begin, end);
    };
    // Checked after release is built, but before any pixel is touched.
    if (!layout) return std::nullopt;
    if (std::string error = CheckDataHoldsImage(*pixels, data, *syntax, *layout); !error.empty()) {
        content.error = std::move(error);
        content.elements.clear();
        return content;
    }
    // TakeFrames works on a copy of the layout, so layout->isSigned and the checked layout are
    // unchanged for Finish.
    if (!TakeFrames(*pixels, data, *syntax, *layout, content, release)) return std::nullopt;
    nested.Finish(content.frames, layout->isSigned, content);
    return content;
}

}  // namespace dcmreader
