#include "dcmreader/gdcm_parse.h"

#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmImageApplyLookupTable.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTrace.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "dcmreader/display_values.h"
#include "dcmreader/length_guard.h"
#include "dcmreader/pixel_widening.h"
#include "dcmreader/vr_codes.h"

namespace dcmreader {
namespace {

// Decoded images above this size are refused rather than allocated.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(1) << 31;
constexpr std::size_t kKeptDecodeBytes = std::size_t(64) << 20;
constexpr const char* kClaimsTooMuch =
    "The DICOM file is damaged: its data claims more memory than its image needs";

void QuietGdcm() {
    static const bool quiet = [] {
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetError(false);
        return true;
    }();
    (void)quiet;
}

bool HasDicmMagic(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char bytes[132];
    return file.read(bytes, sizeof bytes) && std::memcmp(bytes + 128, "DICM", 4) == 0;
}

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

// The transfer syntaxes whose pixel data this reader turns into samples.
bool IsDecodable(const std::string& uid) {
    using TS = gdcm::TransferSyntax;
    switch (TS::GetTSType(uid.c_str())) {
        case TS::ImplicitVRLittleEndian:
        case TS::ExplicitVRLittleEndian:
        case TS::ExplicitVRBigEndian:
        case TS::DeflatedExplicitVRLittleEndian:
        case TS::JPEGBaselineProcess1:
        case TS::JPEGExtendedProcess2_4:
        case TS::JPEGLosslessProcess14:
        case TS::JPEGLosslessProcess14_1:
        case TS::JPEGLSLossless:
        case TS::JPEGLSNearLossless:
        case TS::JPEG2000Lossless:
        case TS::JPEG2000:
        case TS::JPEG2000Part2Lossless:
        case TS::JPEG2000Part2:
        case TS::RLELossless:
            return true;
        default:
            return false;
    }
}

// The VR to read a value by: explicit files carry it, implicit ones take the
// dictionary's, and US or SS follows Pixel Representation. Empty for
// sequences and binary blobs, which are not kept.
std::string ResolvedVr(const gdcm::DataElement& de, bool signedPixels) {
    gdcm::VR vr = de.GetVR();
    if (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN) {
        const gdcm::Tag& tag = de.GetTag();
        if (tag.GetElement() == 0x0000) return "UL";
        vr = gdcm::Global::GetInstance().GetDicts().GetDictEntry(tag).GetVR();
    }
    if (vr == gdcm::VR::US_SS || vr == gdcm::VR::US_SS_OW) return signedPixels ? "SS" : "US";
    const char* code = gdcm::VR::GetVRString(vr);
    return code && IsKeptVr(code) ? std::string(code) : std::string();
}

void CollectElements(const gdcm::DataSet& ds, bool signedPixels, DicomContent& content) {
    for (const gdcm::DataElement& de : ds.GetDES()) {
        const gdcm::Tag& tag = de.GetTag();
        if (tag == gdcm::Tag(0x7FE0, 0x0010)) continue;
        const gdcm::ByteValue* bv = de.GetByteValue();
        if (!bv) continue;
        const std::string vr = ResolvedVr(de, signedPixels);
        if (vr.empty()) continue;
        content.elements[TagKey(tag.GetGroup(), tag.GetElement())] =
            DicomElement{vr, std::string(bv->GetPointer(), bv->GetLength())};
    }
}

// The data set of a sequence's first item; null when there is none.
const gdcm::DataSet* FirstItem(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    if (!ds.FindDataElement(tag)) return nullptr;
    const gdcm::SmartPointer<gdcm::SequenceOfItems> items = ds.GetDataElement(tag).GetValueAsSQ();
    if (!items || items->GetNumberOfItems() == 0) return nullptr;
    return &items->GetItem(1).GetNestedDataSet();
}

// One functional group item's rescale and window, over what base gave: the
// first items of its Pixel Value Transformation and Frame VOI LUT sequences.
FrameDisplayTexts GroupDisplay(const gdcm::DataSet& group, FrameDisplayTexts base) {
    for (const gdcm::Tag& sequence : {gdcm::Tag(0x0028, 0x9145), gdcm::Tag(0x0028, 0x9132)}) {
        const gdcm::DataSet* item = FirstItem(group, sequence);
        if (!item) continue;
        for (const gdcm::DataElement& de : item->GetDES()) {
            const gdcm::ByteValue* bv = de.GetByteValue();
            if (!bv) continue;
            TakeDisplayValue(TagKey(de.GetTag().GetGroup(), de.GetTag().GetElement()),
                             std::string_view(bv->GetPointer(), bv->GetLength()), base);
        }
    }
    return base;
}

// Enhanced multi-frame files give each frame's rescale and window in the
// per-frame functional groups, and what all frames share in the shared ones.
void CollectFrameDisplay(const gdcm::DataSet& ds, int frames, DicomContent& content) {
    const gdcm::DataSet* shared = FirstItem(ds, gdcm::Tag(0x5200, 0x9229));
    const gdcm::Tag perFrameTag(0x5200, 0x9230);
    gdcm::SmartPointer<gdcm::SequenceOfItems> perFrame;
    if (ds.FindDataElement(perFrameTag)) perFrame = ds.GetDataElement(perFrameTag).GetValueAsSQ();
    if (!shared && !perFrame) return;
    const FrameDisplayTexts common = shared ? GroupDisplay(*shared, {}) : FrameDisplayTexts{};
    for (int f = 0; f < frames; ++f) {
        const bool own = perFrame && std::size_t(f) < perFrame->GetNumberOfItems();
        content.frameDisplay.push_back(
            own ? GroupDisplay(perFrame->GetItem(std::size_t(f) + 1).GetNestedDataSet(), common)
                : common);
    }
}

// The Modality LUT Sequence's first table: Descriptor (entries, first
// mapped value, bits) and 16-bit LUT Data.
void CollectModalityLut(const gdcm::DataSet& ds, bool signedPixels, DicomContent& content) {
    const gdcm::DataSet* item = FirstItem(ds, gdcm::Tag(0x0028, 0x3000));
    if (!item) return;
    const gdcm::Tag descriptorTag(0x0028, 0x3002), dataTag(0x0028, 0x3006);
    if (!item->FindDataElement(descriptorTag) || !item->FindDataElement(dataTag)) return;
    const gdcm::ByteValue* descriptor = item->GetDataElement(descriptorTag).GetByteValue();
    const gdcm::ByteValue* data = item->GetDataElement(dataTag).GetByteValue();
    if (!descriptor || descriptor->GetLength() < 6 || !data) return;
    std::uint16_t d[3];
    std::memcpy(d, descriptor->GetPointer(), sizeof d);
    content.modalityLut =
        ModalityLutOf(d[0], d[1], signedPixels, data->GetLength() / 2, [data](std::size_t i) {
            std::uint16_t word;
            std::memcpy(&word, data->GetPointer() + 2 * i, 2);
            return word;
        });
}

// Tells why GDCM could not read a file as an image, from what the check found
// (parsing it a second time could cost as much as the first).
std::string Diagnose(const LengthCheck& check) {
    return check.hasPixelData ? "The image in the file cannot be read" : "No image in the file";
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
    const auto fileHighBit = content.elements.find(TagKey(0x0028, 0x0102));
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
gdcm::Image FrameImage(const gdcm::Image& image, const gdcm::SequenceOfFragments& fragments,
                       unsigned frame) {
    gdcm::Image one = image;
    one.SetNumberOfDimensions(2);
    // GDCM's values are counted by the element that holds them.
    const gdcm::SmartPointer<gdcm::SequenceOfFragments> own = new gdcm::SequenceOfFragments;
    own->AddFragment(fragments.GetFragment(frame));
    gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
    pixels.SetVLToUndefined();
    pixels.SetVR(gdcm::VR::OB);
    pixels.SetValue(*own);
    one.SetDataElement(pixels);
    return one;
}

// Decodes an encapsulated multi-frame image one frame at a time, each frame
// widened into its place as it comes: the whole decoded image, and the
// codec's copies of it, never exist at once. False when the file is not one
// fragment a frame, or a frame does not decode or differs from the first;
// the caller then decodes the file whole.
bool TakeFrameByFrame(const gdcm::Image& image, PixelLayout layout, const PixelAllocator& allocate,
                      DicomContent& content) {
    const gdcm::SequenceOfFragments* fragments = image.GetDataElement().GetSequenceOfFragments();
    if (layout.frames < 2 || !fragments ||
        fragments->GetNumberOfFragments() != std::size_t(layout.frames)) {
        return false;
    }
    const std::size_t total = layout.PixelsPerFrame() * std::size_t(layout.frames);
    thread_local DecodeBuffer decoded;
    PixelLayout first;
    std::uint32_t* out = nullptr;
    for (int f = 0; f < layout.frames; ++f) {
        const gdcm::Image one = FrameImage(image, *fragments, unsigned(f));
        const std::size_t length = one.GetBufferLength();
        char* buffer = length > 0 && length <= kMaxPixelBytes ? decoded.Resize(length) : nullptr;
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

std::string TakePixels(gdcm::ImageReader& reader, const PixelAllocator& allocate,
                       DicomContent& content) {
    gdcm::Image& image = reader.GetImage();
    const gdcm::TransferSyntax ts = image.GetTransferSyntax();
    const unsigned int* dims = image.GetDimensions();
    PixelLayout layout;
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

    const bool palette =
        image.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::PALETTE_COLOR;
    const bool native =
        !ts.IsEncapsulated() && ts != gdcm::TransferSyntax::ExplicitVRBigEndian && !palette;
    if (ts.IsEncapsulated() && !palette && TakeFrameByFrame(image, layout, allocate, content)) {
        return std::string();
    }
    // Kept between files: a fresh buffer per image costs a page fault per 4 KB.
    thread_local DecodeBuffer decoded;
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    const gdcm::Image* source = &image;
    gdcm::ImageApplyLookupTable lookup;

    if (native) {
        const gdcm::ByteValue* bv =
            reader.GetFile().GetDataSet().GetDataElement(gdcm::Tag(0x7FE0, 0x0010)).GetByteValue();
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
        char* buffer = length > 0 && length <= kMaxPixelBytes ? decoded.Resize(length) : nullptr;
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

// Room for GDCM's copy of the file and its structures, the decoded image, a
// codec's working copy of it and the widened samples handed over.
std::uint64_t MemoryNeed(const LengthCheck& check) {
    constexpr std::uint64_t kWorkingRoom = std::uint64_t(256) << 20;
    const std::uint64_t image = std::min<std::uint64_t>(check.ImageBytes(), kMaxPixelBytes);
    const std::uint64_t widened = std::min<std::uint64_t>(
        std::uint64_t(check.rows) * check.columns * std::max<std::uint32_t>(check.frames, 1) * 4,
        kMaxPixelBytes);
    return kWorkingRoom + 3 * check.fileBytes + 2 * image + 4 * widened;
}

std::string ParseChecked(const std::string& path, const PixelAllocator& allocate,
                         const MemoryLimit& limitMemory, DicomContent& content) {
    QuietGdcm();
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (path.empty() || code || !fs::exists(status))
        return "Cannot open the file: it does not exist";
    if (!fs::is_regular_file(status)) return "Cannot open the file: it is not a regular file";
    if (fs::file_size(path, code) == 0 || code) return "The file is empty";
    if (!std::ifstream(path, std::ios::binary)) return "Cannot open the file";
    const LengthCheck lengths = CheckElementLengths(path);
    if (!lengths.fits) {
        return HasDicmMagic(path) ? "The DICOM file is damaged or truncated" : "Not a DICOM file";
    }
    if (!lengths.syntaxUid.empty() && !IsDecodable(lengths.syntaxUid)) {
        const bool wellFormed =
            lengths.syntaxUid.find_first_not_of("0123456789.") == std::string::npos;
        return wellFormed ? "Unsupported transfer syntax " + lengths.syntaxUid
                          : "The DICOM file is damaged or truncated";
    }

    if (limitMemory) limitMemory(MemoryNeed(lengths));
    gdcm::ImageReader reader;
    reader.SetFileName(path.c_str());
    if (!reader.Read()) return Diagnose(lengths);
    const gdcm::File& file = reader.GetFile();
    const bool signedPixels = file.GetDataSet().FindDataElement(gdcm::Tag(0x0028, 0x0103)) &&
                              reader.GetImage().GetPixelFormat().GetPixelRepresentation() == 1;
    CollectElements(file.GetHeader(), signedPixels, content);
    CollectElements(file.GetDataSet(), signedPixels, content);
    const gdcm::Tag pixelTag(0x7FE0, 0x0010);
    if (!file.GetDataSet().FindDataElement(pixelTag) ||
        file.GetDataSet().GetDataElement(pixelTag).IsEmpty()) {
        return "No image in the file";
    }
    std::string error = TakePixels(reader, allocate, content);
    if (error.empty()) {
        CollectFrameDisplay(file.GetDataSet(), content.frames, content);
        CollectModalityLut(file.GetDataSet(), signedPixels, content);
    }
    return error;
}

}  // namespace

DicomContent ParseWithGdcm(const std::string& path, const PixelAllocator& allocate,
                           const MemoryLimit& limitMemory) {
    DicomContent content;
    try {
        content.error = ParseChecked(path, allocate, limitMemory, content);
    } catch (const std::bad_alloc&) {
        // Within the limit only a length that does not hold can ask for more.
        content.error = limitMemory ? kClaimsTooMuch : "Not enough memory to read the file";
    } catch (const std::exception&) {
        content.error = "The DICOM file is damaged or truncated";
    }
    if (!content.error.empty()) {
        content.elements.clear();
        content.frames = 0;
    }
    return content;
}

}  // namespace dcmreader
