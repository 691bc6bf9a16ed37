#include "dcmreader/gdcm_parse.h"

#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmImageReader.h>
#include <gdcmImageRegionReader.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTrace.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dcmreader/bounded_stream.h"
#include "dcmreader/display_values.h"
#include "dcmreader/float_pixels.h"
#include "dcmreader/gdcm_pixels.h"
#include "dcmreader/gdcm_tag.h"
#include "dcmreader/length_guard.h"
#include "dcmreader/vr_codes.h"

namespace dcmreader {
namespace {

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
        case TS::JPEGSpectralSelectionProcess6_8:
        case TS::JPEGFullProgressionProcess10_12:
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
        if (tag == GdcmTag(tags::kPixelData)) continue;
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

// One functional group item's rescale, window, place and stack, over what
// base gave: the first items of its sequences that hold them.
FrameDisplayTexts GroupDisplay(const gdcm::DataSet& group, FrameDisplayTexts base) {
    for (const tags::Tag& tag : kFrameGroupSequences) {
        const gdcm::Tag sequence = GdcmTag(tag);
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
    const gdcm::DataSet* shared = FirstItem(ds, GdcmTag(tags::kSharedFunctionalGroupsSequence));
    const gdcm::Tag perFrameTag = GdcmTag(tags::kPerFrameFunctionalGroupsSequence);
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

// The measurement units a Real World Value Mapping item in ds names.
std::string MappingUnits(const gdcm::DataSet& ds) {
    const gdcm::DataSet* mapping = FirstItem(ds, GdcmTag(tags::kRealWorldValueMappingSequence));
    const gdcm::DataSet* code =
        mapping ? FirstItem(*mapping, GdcmTag(tags::kMeasurementUnitsCodeSequence)) : nullptr;
    if (!code || !code->FindDataElement(GdcmTag(tags::kCodeValue))) return std::string();
    const gdcm::ByteValue* bv = code->GetDataElement(GdcmTag(tags::kCodeValue)).GetByteValue();
    return bv ? TrimmedText(std::string_view(bv->GetPointer(), bv->GetLength())) : std::string();
}

// The units of the values: the data set's own Real World Value Mapping, or
// the functional groups' (shared, else the first frame's).
void CollectValueUnits(const gdcm::DataSet& ds, DicomContent& content) {
    content.valueUnits = MappingUnits(ds);
    if (!content.valueUnits.empty()) return;
    if (const gdcm::DataSet* shared = FirstItem(ds, GdcmTag(tags::kSharedFunctionalGroupsSequence)))
        content.valueUnits = MappingUnits(*shared);
    if (!content.valueUnits.empty()) return;
    if (const gdcm::DataSet* first =
            FirstItem(ds, GdcmTag(tags::kPerFrameFunctionalGroupsSequence)))
        content.valueUnits = MappingUnits(*first);
}

// The raw value of tag in ds as a number of type T (the file's own byte
// order, little-endian here); fallback where it is missing or of another size.
template <typename T>
T RawNumber(const gdcm::DataSet& ds, const tags::Tag& tag, T fallback) {
    const gdcm::Tag t = GdcmTag(tag);
    if (!ds.FindDataElement(t)) return fallback;
    const gdcm::ByteValue* bv = ds.GetDataElement(t).GetByteValue();
    if (!bv || bv->GetLength() != sizeof(T)) return fallback;
    T value{};
    std::memcpy(&value, bv->GetPointer(), sizeof(T));
    return value;
}

// Spacing that sits in sequences: the functional groups' Pixel Measures
// and the regions of an ultrasound image.
void CollectNestedSpacing(const gdcm::DataSet& ds, DicomContent& content) {
    for (const tags::Tag& groups :
         {tags::kSharedFunctionalGroupsSequence, tags::kPerFrameFunctionalGroupsSequence}) {
        const gdcm::DataSet* group = FirstItem(ds, GdcmTag(groups));
        const gdcm::DataSet* measures =
            group ? FirstItem(*group, GdcmTag(tags::kPixelMeasuresSequence)) : nullptr;
        if (!measures || !measures->FindDataElement(GdcmTag(tags::kPixelSpacing))) continue;
        const gdcm::ByteValue* bv =
            measures->GetDataElement(GdcmTag(tags::kPixelSpacing)).GetByteValue();
        if (!bv) continue;
        content.groupPixelSpacing =
            TrimmedText(std::string_view(bv->GetPointer(), bv->GetLength()));
        break;
    }
    const gdcm::Tag regionsTag = GdcmTag(tags::kSequenceOfUltrasoundRegions);
    if (!ds.FindDataElement(regionsTag)) return;
    const gdcm::SmartPointer<gdcm::SequenceOfItems> regions =
        ds.GetDataElement(regionsTag).GetValueAsSQ();
    if (!regions) return;
    for (std::size_t i = 1; i <= regions->GetNumberOfItems() && i <= kMaxUltrasoundRegions; ++i) {
        const gdcm::DataSet& item = regions->GetItem(i).GetNestedDataSet();
        UltrasoundRegion r;
        r.x0 = RawNumber<std::uint32_t>(item, tags::kRegionLocationMinX0, 0);
        r.y0 = RawNumber<std::uint32_t>(item, tags::kRegionLocationMinY0, 0);
        r.x1 = RawNumber<std::uint32_t>(item, tags::kRegionLocationMaxX1, 0);
        r.y1 = RawNumber<std::uint32_t>(item, tags::kRegionLocationMaxY1, 0);
        r.unitsX = RawNumber<std::uint16_t>(item, tags::kPhysicalUnitsXDirection, 0);
        r.unitsY = RawNumber<std::uint16_t>(item, tags::kPhysicalUnitsYDirection, 0);
        r.deltaX = RawNumber<double>(item, tags::kPhysicalDeltaX, 0.0);
        r.deltaY = RawNumber<double>(item, tags::kPhysicalDeltaY, 0.0);
        content.ultrasoundRegions.push_back(r);
    }
}

// The Modality LUT Sequence's first table: Descriptor (entries, first
// mapped value, bits) and 16-bit LUT Data.
void CollectModalityLut(const gdcm::DataSet& ds, bool signedPixels, DicomContent& content) {
    const gdcm::DataSet* item = FirstItem(ds, GdcmTag(tags::kModalityLUTSequence));
    if (!item) return;
    const gdcm::Tag descriptorTag = GdcmTag(tags::kLUTDescriptor);
    const gdcm::Tag dataTag = GdcmTag(tags::kLUTData);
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

// A valid DICOM object without an image.
std::string NoImage(DicomContent& content) {
    content.failure = Failure::NoImage;
    return kNoImage;
}

// Tells why GDCM could not read a file as an image, from what the check found
// (parsing it a second time could cost as much as the first).
std::string Diagnose(const LengthCheck& check, DicomContent& content) {
    return check.hasPixelData ? "The image in the file cannot be read" : NoImage(content);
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

// The attributes of the header and the data set; answers whether the
// pixels are signed.
bool CollectAttributes(const gdcm::File& file, const gdcm::Image& image, DicomContent& content) {
    const bool signedPixels =
        file.GetDataSet().FindDataElement(GdcmTag(tags::kPixelRepresentation)) &&
        image.GetPixelFormat().GetPixelRepresentation() == 1;
    CollectElements(file.GetHeader(), signedPixels, content);
    CollectElements(file.GetDataSet(), signedPixels, content);
    return signedPixels;
}

void CollectDisplay(const gdcm::File& file, bool signedPixels, DicomContent& content) {
    CollectFrameDisplay(file.GetDataSet(), content.frames, content);
    CollectModalityLut(file.GetDataSet(), signedPixels, content);
    CollectValueUnits(file.GetDataSet(), content);
    CollectNestedSpacing(file.GetDataSet(), content);
}

// Reads each frame's compressed bytes from the file as the frame is decoded.
class FileFragments {
  public:
    FileFragments(const std::string& path, const LengthCheck& check)
        : file_(path, std::ios::binary), fragments_(check.fragments) {}

    bool operator()(unsigned frame, gdcm::Fragment& fragment) {
        if (frame >= fragments_.size()) return false;
        const auto [offset, length] = fragments_[frame];
        std::vector<char> bytes(length);
        if (!file_.seekg(std::streamoff(offset)) || !file_.read(bytes.data(), length)) return false;
        fragment = gdcm::Fragment();
        fragment.SetByteValue(bytes.data(), gdcm::VL(length));
        return true;
    }

  private:
    std::ifstream file_;
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& fragments_;
};

// An encapsulated multi-frame file with a fragment a frame: GDCM reads its
// attributes only, and each frame's bytes are read from the file as the
// frame is decoded, so the compressed image is not held whole either. False
// when the file is not such a file, or its frames cannot be read this way:
// the caller then reads it whole.
bool ReadFramesFromFile(const std::string& path, const LengthCheck& lengths,
                        const PixelAllocator& allocate, DicomContent& content) {
    // GDCM reads no further than the pixel data here: what follows it needs the whole file.
    if (lengths.frames < 2 || lengths.fragments.size() != lengths.frames ||
        lengths.elementsAfterPixelData) {
        return false;
    }
    gdcm::ImageRegionReader reader;
    reader.SetFileName(path.c_str());
    if (!reader.ReadInformation()) return false;
    gdcm::Image& image = reader.GetImage();
    // Only the pixel data gives the image its transfer syntax, and it is not read.
    image.SetTransferSyntax(reader.GetFile().GetHeader().GetDataSetTransferSyntax());
    PixelLayout layout;
    if (!image.GetTransferSyntax().IsEncapsulated() ||
        image.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::PALETTE_COLOR ||
        !ImageSize(image, layout).empty() || layout.frames != int(lengths.frames)) {
        return false;
    }
    FileFragments fragmentOf(path, lengths);
    gdcm::Fragment first;
    if (!fragmentOf(0, first) || !TakeCodestreamFormat(image, first)) return false;
    const bool signedPixels = CollectAttributes(reader.GetFile(), image, content);
    if (!TakeFrameByFrame(image, layout, std::ref(fragmentOf), allocate, content)) return false;
    CollectDisplay(reader.GetFile(), signedPixels, content);
    return true;
}

// A US value the attributes hold; missing when there is none.
int UnsignedShortOf(const DicomContent& content, tags::Tag tag, int missing) {
    const auto found = content.elements.find(tag.Key());
    if (found == content.elements.end() || found->second.bytes.size() != 2) return missing;
    const auto* b = reinterpret_cast<const unsigned char*>(found->second.bytes.data());
    return b[0] | b[1] << 8;
}

// A Float or Double Float Pixel Data image, which GDCM reads as a data set
// but not as an image: one sample a pixel, mapped onto the catalogue's
// samples with the mapping as every frame's rescale.
std::string ParseFloatImage(gdcm::Reader& reader, const PixelAllocator& allocate,
                            DicomContent& content) {
    if (!reader.Read()) return "The DICOM file is damaged or truncated";
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    CollectElements(reader.GetFile().GetHeader(), false, content);
    CollectElements(ds, false, content);
    const int rows = UnsignedShortOf(content, tags::kRows, 0);
    const int columns = UnsignedShortOf(content, tags::kColumns, 0);
    const auto framesText = content.elements.find(tags::kNumberOfFrames.Key());
    const int frames =
        framesText == content.elements.end() ? 1 : std::atoi(framesText->second.bytes.c_str());
    if (UnsignedShortOf(content, tags::kSamplesPerPixel, 1) != 1 || rows <= 0 || columns <= 0)
        return "The image size in the file is not valid";
    const bool single = ds.FindDataElement(GdcmTag(tags::kFloatPixelData));
    const gdcm::ByteValue* bytes =
        ds.GetDataElement(GdcmTag(single ? tags::kFloatPixelData : tags::kDoubleFloatPixelData))
            .GetByteValue();
    if (!bytes) return NoImage(content);
    const int width = single ? 4 : 8;
    const std::size_t pixels = std::size_t(rows) * std::size_t(columns);
    if (std::string error = CheckFloatLength(bytes->GetLength(), width, pixels, frames);
        !error.empty()) {
        return error;
    }
    const FloatValues values{reinterpret_cast<const unsigned char*>(bytes->GetPointer()),
                             pixels * std::size_t(frames), width, false};
    std::uint32_t* out = allocate(values.count);
    if (!out) return "Not enough memory to read the file";
    const FloatRescale rescale = FloatRescaleOf(values);
    MapFloatValues(values, rescale, out);
    content.frames = frames;
    content.pixelsPerFrame = pixels;
    CollectFrameDisplay(ds, frames, content);
    CollectValueUnits(ds, content);
    CollectNestedSpacing(ds, content);
    content.frameDisplay.resize(std::size_t(frames));
    for (FrameDisplayTexts& frame : content.frameDisplay) {
        frame.slope = ExactText(rescale.slope);
        frame.intercept = ExactText(rescale.intercept);
    }
    return std::string();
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
    if (fs::file_size(path, code) == 0 || code) {
        // Nothing in it is DICOM: a disc or tree passes it over as it does other files.
        if (!code) content.failure = Failure::NotDicom;
        return "The file is empty";
    }
    if (!std::ifstream(path, std::ios::binary)) return "Cannot open the file";
    const LengthCheck lengths = CheckElementLengths(path);
    if (!lengths.fits) {
        if (HasDicmMagic(path)) return "The DICOM file is damaged or truncated";
        content.failure = Failure::NotDicom;
        return kNotDicom;
    }
    if (!lengths.syntaxUid.empty() && !IsDecodable(lengths.syntaxUid)) {
        const bool wellFormed =
            lengths.syntaxUid.find_first_not_of("0123456789.") == std::string::npos;
        return wellFormed ? "Unsupported transfer syntax " + lengths.syntaxUid
                          : "The DICOM file is damaged or truncated";
    }

    if (std::string error = CheckDataHoldsImage(path, lengths); !error.empty()) return error;
    if (limitMemory) limitMemory(MemoryNeed(lengths));
    if (DicomContent streamed; ReadFramesFromFile(path, lengths, allocate, streamed)) {
        content = std::move(streamed);
        return std::string();
    }
    // A padded file is read only up to its padding.
    std::optional<BoundedFileStream> bounded;
    if (lengths.dataSetEnd < lengths.fileBytes) {
        bounded.emplace(path, std::size_t(lengths.dataSetEnd));
        if (!bounded->Opened()) return "Cannot open the file";
    }
    const auto source = [&](gdcm::Reader& reader) {
        if (bounded) {
            reader.SetStream(*bounded);
        } else {
            reader.SetFileName(path.c_str());
        }
    };
    if (lengths.hasFloatPixels && !lengths.hasPixelData) {
        gdcm::Reader reader;
        source(reader);
        return ParseFloatImage(reader, allocate, content);
    }
    gdcm::ImageReader reader;
    source(reader);
    if (!reader.Read()) return Diagnose(lengths, content);
    const gdcm::File& file = reader.GetFile();
    const bool signedPixels = CollectAttributes(file, reader.GetImage(), content);
    const gdcm::Tag pixelTag = GdcmTag(tags::kPixelData);
    if (!file.GetDataSet().FindDataElement(pixelTag) ||
        file.GetDataSet().GetDataElement(pixelTag).IsEmpty()) {
        return NoImage(content);
    }
    std::string error = TakePixels(reader, allocate, content);
    if (error.empty()) CollectDisplay(file, signedPixels, content);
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
        if (content.failure == Failure::None) content.failure = Failure::Other;
    } else {
        content.failure = Failure::None;
    }
    return content;
}

}  // namespace dcmreader
