#include "dcmreader/ci_dcm_lib.h"

#include <gdcmAttribute.h>
#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmImageApplyLookupTable.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dcmreader/pixel_widening.h"
#include "dcmreader/text_decoder.h"

namespace dcmreader {
namespace {

// Decoded images above this size are refused rather than allocated.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(1) << 31;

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

bool IsTextVr(gdcm::VR::VRType vr) {
    switch (vr) {
        case gdcm::VR::SH: case gdcm::VR::LO: case gdcm::VR::ST: case gdcm::VR::LT:
        case gdcm::VR::PN: case gdcm::VR::UT: case gdcm::VR::UC:
            return true;
        default:
            return false;
    }
}

std::string TrimValue(const std::string& text, bool keepLeading) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    std::size_t begin = 0;
    if (!keepLeading) {
        while (begin < end && text[begin] == ' ') ++begin;
    }
    return text.substr(begin, end - begin);
}

template <typename T>
std::string NumberText(const char* bytes, std::size_t length, unsigned long index) {
    if ((index + 1) * sizeof(T) > length) return std::string();
    T value;
    std::memcpy(&value, bytes + index * sizeof(T), sizeof value);
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string AttributeTagText(const char* bytes, std::size_t length, unsigned long index) {
    if ((index + 1) * 4 > length) return std::string();
    std::uint16_t parts[2];
    std::memcpy(parts, bytes + index * 4, 4);
    return std::to_string((std::uint32_t(parts[0]) << 16) | parts[1]);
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

}  // namespace

struct CiDcmLib::Impl {
    std::string path;
    std::unique_ptr<gdcm::ImageReader> reader;
    std::unique_ptr<TextDecoder> decoder;
    std::unique_ptr<std::uint32_t[]> pixels;
    std::size_t pixelsPerFrame = 0;
    int frames = 0;

    const gdcm::DataElement* Find(unsigned group, unsigned element) const;
    gdcm::VR::VRType VrOf(const gdcm::DataElement& de) const;
    std::string Text(unsigned group, unsigned element, unsigned long index) const;
    double Number(unsigned group, unsigned element, unsigned long index, double missing) const;
    std::string ReadChecked();
    std::string Diagnose() const;
    std::string TakePixels();
};

const gdcm::DataElement* CiDcmLib::Impl::Find(unsigned group, unsigned element) const {
    if (!reader) return nullptr;
    const gdcm::Tag tag(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(element));
    const gdcm::File& file = reader->GetFile();
    if (group == 0x0002) {
        const gdcm::FileMetaInformation& header = file.GetHeader();
        return header.FindDataElement(tag) ? &header.GetDataElement(tag) : nullptr;
    }
    const gdcm::DataSet& ds = file.GetDataSet();
    return ds.FindDataElement(tag) ? &ds.GetDataElement(tag) : nullptr;
}

gdcm::VR::VRType CiDcmLib::Impl::VrOf(const gdcm::DataElement& de) const {
    gdcm::VR vr = de.GetVR();
    if (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN) {
        const gdcm::Tag& tag = de.GetTag();
        if (tag.GetElement() == 0x0000) return gdcm::VR::UL;
        const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
        vr = dicts.GetDictEntry(tag).GetVR();
    }
    if (vr == gdcm::VR::US_SS || vr == gdcm::VR::US_SS_OW) {
        return Number(0x0028, 0x0103, 0, 0) == 1 ? gdcm::VR::SS : gdcm::VR::US;
    }
    return vr;
}

std::string CiDcmLib::Impl::Text(unsigned group, unsigned element, unsigned long index) const {
    const gdcm::DataElement* de = Find(group, element);
    if (!de) return std::string();
    const gdcm::ByteValue* bv = de->GetByteValue();
    if (!bv || bv->GetLength() == 0) return std::string();
    const char* bytes = bv->GetPointer();
    const std::size_t length = bv->GetLength();
    const gdcm::VR::VRType vr = VrOf(*de);
    switch (vr) {
        case gdcm::VR::US: return NumberText<std::uint16_t>(bytes, length, index);
        case gdcm::VR::SS: return NumberText<std::int16_t>(bytes, length, index);
        case gdcm::VR::UL: return NumberText<std::uint32_t>(bytes, length, index);
        case gdcm::VR::SL: return NumberText<std::int32_t>(bytes, length, index);
        case gdcm::VR::UV: return NumberText<std::uint64_t>(bytes, length, index);
        case gdcm::VR::SV: return NumberText<std::int64_t>(bytes, length, index);
        case gdcm::VR::FL: return NumberText<float>(bytes, length, index);
        case gdcm::VR::FD: return NumberText<double>(bytes, length, index);
        case gdcm::VR::AT: return AttributeTagText(bytes, length, index);
        default: break;
    }
    if (!(gdcm::VR::IsASCII(vr) || vr == gdcm::VR::UC || vr == gdcm::VR::UR)) {
        return std::string();
    }
    std::string raw(bytes, length);
    const std::string text = IsTextVr(vr) && decoder ? decoder->ToUtf8(raw) : raw;
    const bool singleValued = vr == gdcm::VR::ST || vr == gdcm::VR::LT || vr == gdcm::VR::UT;
    std::size_t begin = 0;
    if (!singleValued) {
        for (unsigned long i = 0; i < index; ++i) {
            begin = text.find('\\', begin);
            if (begin == std::string::npos) return std::string();
            ++begin;
        }
    } else if (index > 0) {
        return std::string();
    }
    const std::size_t end = singleValued ? std::string::npos : text.find('\\', begin);
    return TrimValue(text.substr(begin, end == std::string::npos ? end : end - begin),
                     singleValued);
}

double CiDcmLib::Impl::Number(unsigned group, unsigned element, unsigned long index,
                              double missing) const {
    const std::string text = Text(group, element, index);
    if (text.empty()) return missing;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? missing : value;
}

CiDcmLib::CiDcmLib() : impl_(std::make_unique<Impl>()) {}
CiDcmLib::~CiDcmLib() = default;

void CiDcmLib::SetFilename(const std::string& path) { impl_->path = path; }

std::string CiDcmLib::Read() {
    impl_->reader.reset();
    impl_->pixels.reset();
    impl_->frames = 0;
    try {
        std::string error = impl_->ReadChecked();
        if (!error.empty()) {
            impl_->reader.reset();
            impl_->pixels.reset();
            impl_->frames = 0;
        }
        return error;
    } catch (const std::bad_alloc&) {
        impl_->reader.reset();
        impl_->pixels.reset();
        return "Not enough memory to read the file";
    } catch (const std::exception&) {
        impl_->reader.reset();
        impl_->pixels.reset();
        return "The DICOM file is damaged or truncated";
    }
}

std::string CiDcmLib::Impl::ReadChecked() {
    QuietGdcm();
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (path.empty() || code || !fs::exists(status)) return "Cannot open the file: it does not exist";
    if (!fs::is_regular_file(status)) return "Cannot open the file: it is not a regular file";
    if (fs::file_size(path, code) == 0 || code) return "The file is empty";
    if (!std::ifstream(path, std::ios::binary)) return "Cannot open the file";

    reader = std::make_unique<gdcm::ImageReader>();
    reader->SetFileName(path.c_str());
    if (!reader->Read()) return Diagnose();

    std::string charset;
    if (const gdcm::DataElement* de = Find(0x0008, 0x0005)) {
        if (const gdcm::ByteValue* bv = de->GetByteValue()) {
            charset.assign(bv->GetPointer(), bv->GetLength());
        }
    }
    decoder = std::make_unique<TextDecoder>(charset);
    const gdcm::DataElement* pixelData = Find(0x7FE0, 0x0010);
    if (!pixelData || pixelData->IsEmpty()) return "No image in the file";
    return TakePixels();
}

// Tells why GDCM could not read a file as an image.
std::string CiDcmLib::Impl::Diagnose() const {
    gdcm::Reader plain;
    plain.SetFileName(path.c_str());
    if (!plain.Read()) {
        return HasDicmMagic(path) ? "The DICOM file is damaged or truncated" : "Not a DICOM file";
    }
    const gdcm::File& file = plain.GetFile();
    if (!file.GetDataSet().FindDataElement(gdcm::Tag(0x7FE0, 0x0010))) {
        return "No image in the file";
    }
    const gdcm::TransferSyntax& ts = file.GetHeader().GetDataSetTransferSyntax();
    if (ts == gdcm::TransferSyntax::TS_END || !ts.IsValid()) {
        std::string uid;
        const gdcm::Tag tsTag(0x0002, 0x0010);
        if (file.GetHeader().FindDataElement(tsTag)) {
            if (const gdcm::ByteValue* bv = file.GetHeader().GetDataElement(tsTag).GetByteValue()) {
                uid = TrimValue(std::string(bv->GetPointer(), bv->GetLength()), false);
            }
        }
        return "Unsupported transfer syntax " + uid;
    }
    return "The image in the file cannot be read";
}

std::string CiDcmLib::Impl::TakePixels() {
    gdcm::Image& image = reader->GetImage();
    const gdcm::TransferSyntax ts = image.GetTransferSyntax();
    const unsigned int* dims = image.GetDimensions();
    PixelLayout layout;
    layout.columns = static_cast<int>(dims[0]);
    layout.rows = static_cast<int>(dims[1]);
    layout.frames = image.GetNumberOfDimensions() > 2 ? static_cast<int>(dims[2]) : 1;
    if (layout.rows <= 0 || layout.columns <= 0 || layout.frames <= 0 ||
        layout.rows > 65535 || layout.columns > 65535) {
        return "The image size in the file is not valid";
    }
    const std::uint64_t decodedBytes = std::uint64_t(layout.rows) * std::uint64_t(layout.columns) *
                                       std::uint64_t(layout.frames) * 4u;
    if (decodedBytes > kMaxPixelBytes) return "The image is too large";

    const bool palette =
        image.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::PALETTE_COLOR;
    const bool native = !ts.IsEncapsulated() && ts != gdcm::TransferSyntax::ExplicitVRBigEndian &&
                        !palette;
    std::vector<char> decoded;
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    const gdcm::Image* source = &image;
    gdcm::ImageApplyLookupTable lookup;

    if (native) {
        const gdcm::ByteValue* bv = Find(0x7FE0, 0x0010)->GetByteValue();
        if (!bv) return "The image in the file cannot be read";
        data = reinterpret_cast<const unsigned char*>(bv->GetPointer());
        length = bv->GetLength();
    } else {
        if (palette) {
            lookup.SetInput(image);
            if (!lookup.Apply()) return "The palette colour image cannot be decoded";
            source = &lookup.GetOutput();
        }
        decoded.resize(source->GetBufferLength());
        if (decoded.empty() || !source->GetBuffer(decoded.data())) {
            return "The image cannot be decoded (transfer syntax " + std::string(ts.GetString()) +
                   ")";
        }
        data = reinterpret_cast<const unsigned char*>(decoded.data());
        length = decoded.size();
    }

    const gdcm::PixelFormat& format = source->GetPixelFormat();
    layout.samplesPerPixel = format.GetSamplesPerPixel();
    layout.bitsAllocated = format.GetBitsAllocated();
    layout.bitsStored = format.GetBitsStored();
    layout.highBit = format.GetHighBit();
    layout.isSigned = format.GetPixelRepresentation() == 1;
    layout.planarConfiguration = native ? source->GetPlanarConfiguration() : 0;
    bool known = true;
    layout.photometric = ToPhotometric(source->GetPhotometricInterpretation(), !native, &known);
    if (!known) {
        return std::string("Unsupported photometric interpretation ") +
               gdcm::PhotometricInterpretation::GetPIString(
                   source->GetPhotometricInterpretation());
    }
    if (!native && layout.samplesPerPixel == 3 && source->GetPlanarConfiguration() == 1) {
        layout.planarConfiguration = 1;
    }

    pixelsPerFrame = layout.PixelsPerFrame();
    pixels.reset(new std::uint32_t[pixelsPerFrame * std::size_t(layout.frames)]);
    const std::string error = WidenPixels(data, length, layout, pixels.get());
    if (!error.empty()) return error;
    frames = layout.frames;
    return std::string();
}

std::string CiDcmLib::GetPatientName() const { return impl_->Text(0x0010, 0x0010, 0); }
std::string CiDcmLib::GetDob() const { return impl_->Text(0x0010, 0x0030, 0); }
std::string CiDcmLib::GetSex() const { return impl_->Text(0x0010, 0x0040, 0); }

std::string CiDcmLib::GetTag(unsigned group, unsigned, unsigned element,
                             unsigned long index) const {
    if (group > 0xFFFF || element > 0xFFFF) return std::string();
    try {
        return impl_->Text(group, element, index);
    } catch (const std::exception&) {
        return std::string();
    }
}

void CiDcmLib::GetSpacing(double spacing[3]) const {
    const bool pixelSpacing = impl_->Find(0x0028, 0x0030) != nullptr;
    const unsigned element = pixelSpacing ? 0x0030 : 0x1164;
    const unsigned group = pixelSpacing ? 0x0028 : 0x0018;
    spacing[0] = impl_->Number(group, element, 1, 1.0);
    spacing[1] = impl_->Number(group, element, 0, 1.0);
    spacing[2] = impl_->Number(0x0018, 0x0050, 0, impl_->Number(0x0018, 0x0088, 0, 1.0));
}

int CiDcmLib::GetNumberOfFrames() const { return impl_->frames; }

const std::uint32_t* CiDcmLib::GetDataPtr() const { return GetDataPtr(0); }

const std::uint32_t* CiDcmLib::GetDataPtr(int frame) const {
    if (!impl_->pixels || frame < 0 || frame >= impl_->frames) return nullptr;
    return impl_->pixels.get() + std::size_t(frame) * impl_->pixelsPerFrame;
}

}  // namespace dcmreader
