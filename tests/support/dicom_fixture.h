#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// One attribute of a fixture: tag, VR code and the raw value bytes.
struct FixtureElement {
    std::uint16_t group;
    std::uint16_t element;
    std::string vr;
    std::string value;
};

// Describes a small DICOM image file for the tests to write.
struct DicomFixture {
    int rows = 4;
    int columns = 3;
    int frames = 1;
    int samplesPerPixel = 1;
    int bitsAllocated = 16;
    int bitsStored = 16;
    int highBit = 15;
    bool isSigned = false;
    int planarConfiguration = 0;
    std::string photometric = "MONOCHROME2";
    std::string transferSyntax = "1.2.840.10008.1.2.1";
    std::string pixelBytes;  // stored samples, little-endian, all frames
    std::vector<FixtureElement> elements;

    DicomFixture& With(std::uint16_t group, std::uint16_t element, const std::string& vr,
                       const std::string& value);
    // Monochrome 16-bit samples, row-major, frame after frame.
    DicomFixture& Samples16(const std::vector<std::uint16_t>& samples);
    DicomFixture& Samples8(const std::vector<std::uint8_t>& samples);
    // Interleaved 8-bit RGB: red, green, blue of each pixel.
    DicomFixture& Rgb8(const std::string& bytes);

    // A patient, series and instance attributes most tests need.
    static DicomFixture Basic(const std::string& patient = "Doe^Jane");
};

// Writes the fixture with GDCM, encoding the pixels for compressed transfer
// syntaxes. Throws std::runtime_error when GDCM cannot write it.
void WriteDicom(const std::string& path, const DicomFixture& fixture);

// Writes a dataset without preamble and file meta header (implicit VR little endian).
void WriteBareDataset(const std::string& path, const DicomFixture& fixture);

// One element in explicit VR little endian, as a sequence's item holds it
// (a fixture's sequences are written as their bytes).
std::string Explicit(std::uint16_t group, std::uint16_t element, const std::string& vr,
                     const std::string& value);
// An item of defined length holding elements.
std::string Item(const std::string& elements);
// A binary value's bytes.
template <typename T>
std::string Raw(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::vector<std::uint16_t> Ramp16(std::size_t count, std::uint16_t start = 0,
                                  std::uint16_t step = 1);

}  // namespace testing_support
