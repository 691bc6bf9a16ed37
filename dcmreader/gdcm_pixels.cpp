#include "dcmreader/gdcm_pixels.h"

#include <gdcmImageApplyLookupTable.h>
#include <gdcmJPEG2000Codec.h>
#include <gdcmJPEGLSCodec.h>
#include <gdcmRLECodec.h>
#include <gdcmSequenceOfFragments.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

namespace dcmreader {
namespace {

constexpr std::size_t kKeptDecodeBytes = std::size_t(64) << 20;

Photometric ToPhotometric(const gdcm::PhotometricInterpretation& pi, bool decoded, bool* known) {
    *known = true;
    switch (pi) {
        case gdcm::PhotometricInterpretation::MONOCHROME1:
        case gdcm::PhotometricInterpretation::MONOCHROME2:
            return Photometric::Monochrome;
        case gdcm::PhotometricInterpretation::RGB:
        case gdcm::PhotometricInterpretation::YBR_ICT:
        case gdcm::PhotometricInterpretation::YBR_RCT:
            return Photometric::Rgb;
        case gdcm::PhotometricInterpretation::YBR_FULL:
            return Photometric::YbrFull;
        case gdcm::PhotometricInterpretation::YBR_FULL_422:
            // Decoders hand back full-resolution interleaved samples.
            return decoded ? Photometric::YbrFull : Photometric::YbrFull422;
        default:
            *known = false;
            return Photometric::Monochrome;
    }
}

// A buffer whose bytes are not cleared: the decoder writes what it decodes,
// so a header that claims a huge image costs no more than it fills.
class DecodeBuffer {
  public:
    char* Resize(std::size_t size) {
        if (size > capacity_ || (capacity_ > kKeptDecodeBytes && size <= kKeptDecodeBytes)) {
            bytes_.reset();
            bytes_.reset(new char[size]);
            capacity_ = size;
        }
        return bytes_.get();
    }

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
};

// Kept between files: a fresh buffer per image costs a page fault per 4 KB.
thread_local DecodeBuffer t_decoded;

// The layout of source's decoded samples. GDCM may correct a decoded
// image's pixel format from its codestream, so this is read after decoding.
std::string ReadLayout(const gdcm::Image& source, bool native, const DicomContent& content,
                       PixelLayout& layout) {
    const gdcm::PixelFormat& format = source.GetPixelFormat();
    layout.samplesPerPixel = format.GetSamplesPerPixel();
    layout.bitsAllocated = format.GetBitsAllocated();
    layout.bitsStored = format.GetBitsStored();
    layout.highBit = format.GetHighBit();
    // GDCM moves a High Bit that is not Bits Stored - 1; stored samples sit
    // below the file's High Bit, as the in-process reader takes them.
    const auto fileHighBit = content.elements.find(tags::kHighBit.Key());
    if (native && fileHighBit != content.elements.end() && fileHighBit->second.bytes.size() == 2) {
        const std::string& bytes = fileHighBit->second.bytes;
        layout.highBit = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1])
                                                                    << 8;
    }
    layout.isSigned = format.GetPixelRepresentation() == 1;
    layout.planarConfiguration = source.GetPlanarConfiguration() == 1 ? 1 : 0;
    bool known = true;
    layout.photometric = ToPhotometric(source.GetPhotometricInterpretation(), !native, &known);
    if (!known) {
        return std::string("Unsupported photometric interpretation ") +
               gdcm::PhotometricInterpretation::GetPIString(source.GetPhotometricInterpretation());
    }
    return std::string();
}

// Widens frames' samples (and colour, after all frames' samples) into out,
// which holds total pixels a plane.
std::string WidenInto(const unsigned char* data, std::size_t length, const PixelLayout& layout,
                      std::uint32_t* out, std::size_t total) {
    std::string error = WidenPixels(data, length, layout, out);
    if (error.empty() && layout.samplesPerPixel == 3)
        error = WidenColour(data, length, layout, out + total);
    return error;
}

bool SameLayout(const PixelLayout& a, const PixelLayout& b) {
    return a.samplesPerPixel == b.samplesPerPixel && a.bitsAllocated == b.bitsAllocated &&
           a.bitsStored == b.bitsStored && a.highBit == b.highBit && a.isSigned == b.isSigned &&
           a.planarConfiguration == b.planarConfiguration && a.photometric == b.photometric;
}

// The file's image cut to one frame and that frame's fragment: GDCM decodes
// it, and corrects its pixel format, just as it does the whole file.
gdcm::Image FrameImage(const gdcm::Image& image, const gdcm::Fragment& fragment) {
    gdcm::Image one = image;
    one.SetNumberOfDimensions(2);
    // GDCM's values are counted by the element that holds them.
    const gdcm::SmartPointer<gdcm::SequenceOfFragments> own = new gdcm::SequenceOfFragments;
    own->AddFragment(fragment);
    gdcm::DataElement pixels(GdcmTag(tags::kPixelData));
    pixels.SetVLToUndefined();
    pixels.SetVR(gdcm::VR::OB);
    pixels.SetValue(*own);
    one.SetDataElement(pixels);
    return one;
}

// The fragments of each frame: first fragment and how many.
struct FrameSpan {
    std::size_t first = 0;
    std::size_t count = 1;
};

bool StartsCodestream(const gdcm::Fragment& fragment) {
    const gdcm::ByteValue* bytes = fragment.GetByteValue();
    if (!bytes || bytes->GetLength() < 12) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->GetPointer());
    const bool jpeg = b[0] == 0xFF && b[1] == 0xD8;                 // JPEG, JPEG-LS
    const bool j2k = b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF;  // JPEG 2000 codestream
    const bool jp2 = std::memcmp(b, "\0\0\0\x0CjP  ", 8) == 0;      // JPEG 2000 file
    return jpeg || j2k || jp2;
}

// The fragments of each frame: one each when there are as many as frames;
// else grouped by the Basic Offset Table where it has an entry a frame, or
// a frame begins at each fragment that begins a codestream. Nothing when
// neither gives exactly one group a frame.
std::optional<std::vector<FrameSpan>> FrameFragments(const gdcm::SequenceOfFragments& sequence,
                                                     std::size_t frames) {
    const std::size_t count = sequence.GetNumberOfFragments();
    if (count == frames) {
        std::vector<FrameSpan> spans(frames);
        for (std::size_t f = 0; f < frames; ++f) spans[f].first = f;
        return spans;
    }
    std::vector<std::size_t> firsts;
    const gdcm::ByteValue* table = sequence.GetTable().GetByteValue();
    if (table && table->GetLength() == 4 * frames) {
        // Offsets count from the first fragment's item tag; an item takes 8
        // bytes before its value.
        std::vector<std::uint64_t> at(count);
        for (std::size_t i = 1; i < count; ++i)
            at[i] = at[i - 1] + 8 + sequence.GetFragment(i - 1).GetVL();
        for (std::size_t f = 0; f < frames; ++f) {
            std::uint32_t offset;
            std::memcpy(&offset, table->GetPointer() + 4 * f, 4);
            const auto found = std::find(at.begin(), at.end(), offset);
            if (found == at.end()) return std::nullopt;
            firsts.push_back(std::size_t(found - at.begin()));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            if (StartsCodestream(sequence.GetFragment(i))) firsts.push_back(i);
        }
    }
    if (firsts.size() != frames || firsts.empty() || firsts[0] != 0) return std::nullopt;
    std::vector<FrameSpan> spans;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t end = f + 1 < frames ? firsts[f + 1] : count;
        if (end <= firsts[f]) return std::nullopt;
        spans.push_back({firsts[f], end - firsts[f]});
    }
    return spans;
}

// One fragment holding a frame's whole codestream.
bool JoinFragments(const gdcm::SequenceOfFragments& sequence, const FrameSpan& span,
                   gdcm::Fragment& joined) {
    if (span.count == 1) {
        joined = sequence.GetFragment(span.first);
        return true;
    }
    std::vector<char> bytes;
    for (std::size_t i = span.first; i < span.first + span.count; ++i) {
        const gdcm::ByteValue* part = sequence.GetFragment(i).GetByteValue();
        if (!part) return false;
        bytes.insert(bytes.end(), part->GetPointer(), part->GetPointer() + part->GetLength());
    }
    if (bytes.size() % 2) bytes.push_back(0);
    joined = gdcm::Fragment();
    joined.SetByteValue(bytes.data(), gdcm::VL(std::uint32_t(bytes.size())));
    return true;
}

}  // namespace

std::string ImageSize(const gdcm::Image& image, PixelLayout& layout) {
    const unsigned int* dims = image.GetDimensions();
    layout.columns = static_cast<int>(dims[0]);
    layout.rows = static_cast<int>(dims[1]);
    layout.frames = image.GetNumberOfDimensions() > 2 ? static_cast<int>(dims[2]) : 1;
    if (layout.rows <= 0 || layout.columns <= 0 || layout.frames <= 0 || layout.rows > 65535 ||
        layout.columns > 65535) {
        return "The image size in the file is not valid";
    }
    const std::uint64_t decodedBytes = std::uint64_t(layout.rows) * std::uint64_t(layout.columns) *
                                       std::uint64_t(layout.frames) * 4u;
    if (decodedBytes > kMaxPixelBytes) return "The image is too large";
    return std::string();
}

bool TakeFrameByFrame(const gdcm::Image& image, PixelLayout layout, const FrameFragment& fragmentOf,
                      const PixelAllocator& allocate, DicomContent& content) {
    if (layout.frames < 2) return false;
    const std::size_t total = layout.PixelsPerFrame() * std::size_t(layout.frames);
    PixelLayout first;
    std::uint32_t* out = nullptr;
    gdcm::Fragment fragment;
    for (int f = 0; f < layout.frames; ++f) {
        if (!fragmentOf(unsigned(f), fragment)) return false;
        const gdcm::Image one = FrameImage(image, fragment);
        const std::size_t length = one.GetBufferLength();
        char* buffer = length > 0 && length <= kMaxPixelBytes ? t_decoded.Resize(length) : nullptr;
        if (!buffer || !one.GetBuffer(buffer)) return false;
        PixelLayout frame = layout;
        frame.frames = 1;
        if (!ReadLayout(one, false, content, frame).empty() ||
            !CheckPixelLayout(length, frame).empty()) {
            return false;
        }
        if (f == 0) {
            first = frame;
            out = allocate(frame.samplesPerPixel == 3 ? 2 * total : total);
            if (!out) return false;
        } else if (!SameLayout(frame, first)) {
            return false;
        }
        const auto* data = reinterpret_cast<const unsigned char*>(buffer);
        if (!WidenInto(data, length, frame, out + std::size_t(f) * frame.PixelsPerFrame(), total)
                 .empty()) {
            return false;
        }
    }
    content.colourAfterSamples = first.samplesPerPixel == 3;
    content.frames = layout.frames;
    content.pixelsPerFrame = layout.PixelsPerFrame();
    return true;
}

bool TakeCodestreamFormat(gdcm::Image& image, const gdcm::Fragment& fragment) {
    const gdcm::ByteValue* bytes = fragment.GetByteValue();
    if (!bytes || bytes->GetLength() == 0) return false;
    const gdcm::TransferSyntax ts = image.GetTransferSyntax();
    gdcm::TransferSyntax found;
    gdcm::PixelFormat coded;
    std::stringstream stream(std::string(bytes->GetPointer(), bytes->GetLength()));
    if (gdcm::JPEGLSCodec jpegls; jpegls.CanDecode(ts)) {
        if (!jpegls.GetHeaderInfo(stream, found)) return false;
        coded = jpegls.GetPixelFormat();
    } else if (gdcm::JPEG2000Codec j2k; j2k.CanDecode(ts)) {
        if (!j2k.GetHeaderInfo(stream, found)) return false;
        coded = j2k.GetPixelFormat();
    } else if (gdcm::RLECodec().CanDecode(ts)) {
        return true;  // its segments carry no pixel format
    } else {
        // GDCM's JPEG codec cannot read a codestream's header before it
        // knows the pixel format: such files are read whole.
        return false;
    }
    gdcm::PixelFormat& header = image.GetPixelFormat();
    if (coded.GetSamplesPerPixel() != header.GetSamplesPerPixel() ||
        coded.GetBitsAllocated() != header.GetBitsAllocated() ||
        coded.GetPixelRepresentation() != header.GetPixelRepresentation()) {
        return false;
    }
    header.SetBitsStored(coded.GetBitsStored());
    return true;
}

std::string TakePixels(gdcm::ImageReader& reader, const PixelAllocator& allocate,
                       DicomContent& content) {
    gdcm::Image& image = reader.GetImage();
    const gdcm::TransferSyntax ts = image.GetTransferSyntax();
    PixelLayout layout;
    if (std::string error = ImageSize(image, layout); !error.empty()) return error;

    const bool palette =
        image.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::PALETTE_COLOR;
    const bool native =
        !ts.IsEncapsulated() && ts != gdcm::TransferSyntax::ExplicitVRBigEndian && !palette;
    const gdcm::SequenceOfFragments* fragments = image.GetDataElement().GetSequenceOfFragments();
    // Frames are decoded one by one wherever it is known which fragments
    // hold each: GDCM refuses multi-frame files whose frames span several.
    const std::optional<std::vector<FrameSpan>> spans =
        fragments && layout.frames > 1 ? FrameFragments(*fragments, std::size_t(layout.frames))
                                       : std::nullopt;
    const auto inMemory = [&](unsigned frame, gdcm::Fragment& fragment) {
        return frame < spans->size() && JoinFragments(*fragments, (*spans)[frame], fragment);
    };
    if (!palette && spans && TakeFrameByFrame(image, layout, inMemory, allocate, content)) {
        return std::string();
    }
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    const gdcm::Image* source = &image;
    gdcm::ImageApplyLookupTable lookup;

    if (native) {
        const gdcm::ByteValue* bv =
            reader.GetFile().GetDataSet().GetDataElement(GdcmTag(tags::kPixelData)).GetByteValue();
        if (!bv) return "The image in the file cannot be read";
        data = reinterpret_cast<const unsigned char*>(bv->GetPointer());
        length = bv->GetLength();
    } else {
        if (palette) {
            lookup.SetInput(image);
            if (!lookup.Apply()) return "The palette colour image cannot be decoded";
            source = &lookup.GetOutput();
        }
        length = source->GetBufferLength();
        char* buffer = length > 0 && length <= kMaxPixelBytes ? t_decoded.Resize(length) : nullptr;
        if (!buffer || !source->GetBuffer(buffer)) {
            return "The image cannot be decoded (transfer syntax " + std::string(ts.GetString()) +
                   ")";
        }
        data = reinterpret_cast<const unsigned char*>(buffer);
    }

    if (std::string error = ReadLayout(*source, native, content, layout); !error.empty())
        return error;
    // Samples that fall short of the image are refused before room for the
    // widened image is made.
    if (std::string error = CheckPixelLayout(length, layout); !error.empty()) return error;
    const std::size_t total = layout.PixelsPerFrame() * std::size_t(layout.frames);
    const bool colour = layout.samplesPerPixel == 3;
    std::uint32_t* out = allocate(colour ? 2 * total : total);
    if (!out) return "Not enough memory to read the file";
    if (std::string error = WidenInto(data, length, layout, out, total); !error.empty())
        return error;
    content.colourAfterSamples = colour;
    content.frames = layout.frames;
    content.pixelsPerFrame = layout.PixelsPerFrame();
    return std::string();
}

}  // namespace dcmreader
