/*
 * Turns a DicomFixture into a DICOM file on disk through GDCM. The chainable setters fill the
 * fixture's pixel layout, its pixel bytes and a list of extra elements. WriteDicom builds a GDCM
 * image from the layout and pixels, transcodes it when the fixture names another transfer syntax,
 * and lays the fixture's elements over the data set last so they win over what GDCM set.
 * WriteBareDataset writes the same kind of data set with no preamble or file meta header. Explicit
 * and Item build the raw bytes that a fixture's SQ value is made of.
 */
#include "tests/support/dicom_fixture.h"

#include <gdcmAttribute.h>
#include <gdcmExplicitDataElement.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmSwapper.h>
#include <gdcmTrace.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/support/raw_dicom.h"

namespace testing_support {
namespace {

// Turns one fixture element into a GDCM element. An SQ value must already hold encoded items. Any
// other value goes in as raw bytes with the VR looked up from its two-letter code.
gdcm::DataElement Element(const FixtureElement& e) {
    if (e.vr == "SQ") {
        // The value is the items in explicit VR little endian: GDCM reads
        // them into a sequence of its own.
        const std::string bytes = TagBytes(e.group, e.element) + "SQ" + std::string(2, '\0') +
                                  Le32(std::uint32_t(e.value.size())) + e.value;
        // The header is the tag, "SQ", two zero bytes and a four-byte length, so GDCM parses it as
        // one explicit element. SwapperNoOp reads the bytes as they stand, without swapping.
        std::istringstream in(bytes);
        gdcm::ExplicitDataElement sequence;
        sequence.Read<gdcm::SwapperNoOp>(in);
        return sequence;
    }
    gdcm::DataElement de(gdcm::Tag(e.group, e.element));
    de.SetVR(gdcm::VR::GetVRType(e.vr.c_str()));
    std::string value = e.value;
    // Values must have even length. A UI is padded with a NUL, any other VR with a space, so "ABC"
    // becomes "ABC " with length 4.
    if (value.size() % 2 == 1) value.push_back(e.vr == "UI" ? '\0' : ' ');
    de.SetByteValue(value.data(), static_cast<gdcm::VL::Type>(value.size()));
    return de;
}

gdcm::PhotometricInterpretation::PIType PhotometricOf(const std::string& name) {
    return gdcm::PhotometricInterpretation::GetPIType(name.c_str());
}

// GDCM keeps writing without a file meta header to its own subclasses.
class BareDatasetWriter : public gdcm::Writer {
  public:
    using gdcm::Writer::SetWriteDataSetOnly;
};

}  // namespace

// A tag that is already present keeps its place in the list and gets the new VR and value. A new
// tag goes to the end. Either way the fixture is returned so calls chain.
DicomFixture& DicomFixture::With(std::uint16_t group, std::uint16_t element, const std::string& vr,
                                 const std::string& value) {
    for (FixtureElement& e : elements) {
        if (e.group == group && e.element == element) {
            e.vr = vr;
            e.value = value;
            return *this;
        }
    }
    elements.push_back({group, element, vr, value});
    return *this;
}

DicomFixture& DicomFixture::Samples16(const std::vector<std::uint16_t>& samples) {
    // Copies the samples' bytes in host order, two per sample. Rows, columns and bit depth are
    // left as they are, so the 16-bit depth comes only from the struct's defaults or the caller.
    pixelBytes.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    return *this;
}

DicomFixture& DicomFixture::Samples8(const std::vector<std::uint8_t>& samples) {
    // The depth is set to match one byte per sample, because WriteDicom builds its pixel format
    // from these fields.
    bitsAllocated = bitsStored = 8;
    highBit = 7;
    pixelBytes.assign(reinterpret_cast<const char*>(samples.data()), samples.size());
    return *this;
}

// Samples, photometric, interleaved planar configuration and 8-bit depth are set together.
// WriteDicom passes planarConfiguration on only when samplesPerPixel is 3.
DicomFixture& DicomFixture::Rgb8(const std::string& bytes) {
    samplesPerPixel = 3;
    photometric = "RGB";
    planarConfiguration = 0;
    bitsAllocated = bitsStored = 8;
    highBit = 7;
    pixelBytes = bytes;
    return *this;
}

DicomFixture DicomFixture::Basic(const std::string& patient) {
    DicomFixture fixture;
    fixture.With(0x0010, 0x0010, "PN", patient)
        .With(0x0010, 0x0030, "DA", "19700101")
        .With(0x0010, 0x0040, "CS", "F")
        .With(0x0008, 0x0060, "CS", "CT")
        .With(0x0020, 0x0011, "IS", "1")
        .With(0x0020, 0x0013, "IS", "1")
        .With(0x0008, 0x0031, "TM", "101010")
        .With(0x0018, 0x1030, "LO", "Head")
        .With(0x0018, 0x0024, "SH", "seq")
        .With(0x0028, 0x0030, "DS", "0.5\\0.25")
        .With(0x0018, 0x0050, "DS", "5")
        // One study for every fixture: GDCM would give each file a study of its own.
        .With(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.10.1011.7.1");
    // With the default 4 x 3 grid this stores 12 samples, 0 to 11. A caller who changes rows or
    // columns afterwards has to set new samples to match.
    fixture.Samples16(Ramp16(std::size_t(fixture.rows) * std::size_t(fixture.columns)));
    return fixture;
}

std::vector<std::uint16_t> Ramp16(std::size_t count, std::uint16_t start, std::uint16_t step) {
    std::vector<std::uint16_t> samples(count);
    // The sum is computed in size_t and cut to 16 bits by the cast, so the ramp wraps. For
    // example, start 65535 and step 1 give 65535, 0, 1.
    for (std::size_t i = 0; i < count; ++i) samples[i] = std::uint16_t(start + i * step);
    return samples;
}

void WriteDicom(const std::string& path, const DicomFixture& fixture) {
    gdcm::Trace::SetWarning(false);
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    // A single frame is written as a 2-D image, and only several frames get a third dimension.
    image.SetNumberOfDimensions(fixture.frames > 1 ? 3 : 2);
    image.SetDimension(0, fixture.columns);
    image.SetDimension(1, fixture.rows);
    if (fixture.frames > 1) image.SetDimension(2, fixture.frames);
    gdcm::PixelFormat format(static_cast<unsigned short>(fixture.samplesPerPixel),
                             static_cast<unsigned short>(fixture.bitsAllocated),
                             static_cast<unsigned short>(fixture.bitsStored),
                             static_cast<unsigned short>(fixture.highBit),
                             static_cast<unsigned short>(fixture.isSigned ? 1 : 0));
    image.SetPixelFormat(format);
    image.SetPhotometricInterpretation(PhotometricOf(fixture.photometric));
    if (fixture.samplesPerPixel == 3) image.SetPlanarConfiguration(fixture.planarConfiguration);
    image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    gdcm::DataElement pixelData(gdcm::Tag(0x7FE0, 0x0010));
    std::string bytes = fixture.pixelBytes;
    // Pixel data of odd length gets one zero byte, so the element has even length.
    if (bytes.size() % 2 == 1) bytes.push_back('\0');
    pixelData.SetByteValue(bytes.data(), static_cast<gdcm::VL::Type>(bytes.size()));
    image.SetDataElement(pixelData);
    // The writer writes the image's own rescale over the data set's.
    for (const FixtureElement& e : fixture.elements) {
        // std::stod throws std::invalid_argument when one of these values is not a number.
        if (e.group == 0x0028 && e.element == 0x1053) image.SetSlope(std::stod(e.value));
        if (e.group == 0x0028 && e.element == 0x1052) image.SetIntercept(std::stod(e.value));
    }

    const gdcm::TransferSyntax target =
        gdcm::TransferSyntax::GetTSType(fixture.transferSyntax.c_str());
    // For any syntax other than explicit VR little endian, GDCM encodes the pixels and the writer
    // takes the encoded image. When it cannot do so, runtime_error names the requested UID.
    if (target != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
        gdcm::ImageChangeTransferSyntax change;
        change.SetTransferSyntax(target);
        change.SetInput(image);
        if (!change.Change())
            throw std::runtime_error("GDCM cannot encode " + fixture.transferSyntax);
        writer.SetImage(change.GetOutput());
    }

    gdcm::DataSet& ds = writer.GetFile().GetDataSet();
    gdcm::UIDGenerator uids;
    // Insert leaves an element that is already present alone. The fixture's elements go in
    // afterwards with Replace, so a fixture can override the SOP class and the freshly generated
    // instance UID.
    ds.Insert(Element({0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7"}));
    ds.Insert(Element({0x0008, 0x0018, "UI", uids.Generate()}));
    for (const FixtureElement& e : fixture.elements) ds.Replace(Element(e));
    writer.SetFileName(path.c_str());
    if (!writer.Write()) throw std::runtime_error("GDCM cannot write " + path);
}

void WriteBareDataset(const std::string& path, const DicomFixture& fixture) {
    BareDatasetWriter writer;
    gdcm::DataSet& ds = writer.GetFile().GetDataSet();
    // Each US value is the two bytes of the number in host order.
    auto us = [&](std::uint16_t element, std::uint16_t value) {
        std::string bytes(reinterpret_cast<const char*>(&value), 2);
        ds.Replace(Element({0x0028, element, "US", bytes}));
    };
    us(0x0002, std::uint16_t(fixture.samplesPerPixel));
    us(0x0010, std::uint16_t(fixture.rows));
    us(0x0011, std::uint16_t(fixture.columns));
    us(0x0100, std::uint16_t(fixture.bitsAllocated));
    us(0x0101, std::uint16_t(fixture.bitsStored));
    us(0x0102, std::uint16_t(fixture.highBit));
    us(0x0103, std::uint16_t(fixture.isSigned ? 1 : 0));
    ds.Replace(Element({0x0028, 0x0004, "CS", fixture.photometric}));
    ds.Replace(Element({0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7"}));
    ds.Replace(Element({0x0008, 0x0018, "UI", "1.2.3.4"}));
    for (const FixtureElement& e : fixture.elements) ds.Replace(Element(e));
    ds.Replace(Element({0x7FE0, 0x0010, "OW", fixture.pixelBytes}));
    writer.GetFile().GetHeader().SetDataSetTransferSyntax(
        gdcm::TransferSyntax::ImplicitVRLittleEndian);
    // Only the data set is written. The meta-information check is off because there is no header
    // to check.
    writer.SetWriteDataSetOnly(true);
    writer.SetCheckFileMetaInformation(false);
    writer.SetFileName(path.c_str());
    if (!writer.Write()) throw std::runtime_error("GDCM cannot write " + path);
}

// Builds little-endian explicit VR by hand: u16 writes the low byte first, and u32 writes its two
// 16-bit halves. A non-SQ element keeps only the low 16 bits of its size, and its value is not
// padded. For example, (0x0008, 0x0060, "CS", "CT") gives bytes 08 00 60 00 'C' 'S' 02 00 'C' 'T'.
std::string Explicit(std::uint16_t group, std::uint16_t element, const std::string& vr,
                     const std::string& value) {
    auto u16 = [](std::uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto u32 = [&](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    std::string out = u16(group) + u16(element) + vr;
    if (vr == "SQ") return out + std::string(2, '\0') + u32(std::uint32_t(value.size())) + value;
    return out + u16(std::uint32_t(value.size())) + value;
}

// The four fixed tag bytes are followed by the length of the elements, low byte first. For
// example, 10 bytes of elements give 0A 00 00 00.
std::string Item(const std::string& elements) {
    std::string header("\xFE\xFF\x00\xE0", 4);
    const std::uint32_t length = std::uint32_t(elements.size());
    for (int i = 0; i < 4; ++i) header += char(length >> (8 * i) & 0xFF);
    return header + elements;
}

}  // namespace testing_support
