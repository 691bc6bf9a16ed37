#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dcmreader {

// What a quick walk over a file's element headers found.
struct LengthCheck {
    bool fits = true;       // no element claims more bytes than the file holds
    std::string syntaxUid;  // transfer syntax of the file meta header, if any
    std::uint64_t fileBytes = 0;
    bool hasPixelData = false;    // a top-level Pixel Data element with a value
    bool hasFloatPixels = false;  // Float or Double Float Pixel Data with a value
    // The image as the header describes it (0 where it says nothing).
    std::uint32_t rows = 0, columns = 0, frames = 0, samplesPerPixel = 0, bitsAllocated = 0;
    std::string photometric;  // as the header gives it, blanks trimmed
    // The Pixel Data element's length: its defined length, or
    // 0xFFFFFFFF when it is encapsulated.
    std::uint32_t pixelDataLength = 0;
    // Encapsulated pixel data of a file that is not deflated: the offset in
    // the file and the length of every fragment after the offset table.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> fragments;
    // Top-level elements follow the Pixel Data element (other than the data
    // set's trailing padding and digital signatures).
    bool elementsAfterPixelData = false;
    // Where the data set ends in the file: its size, or where the zero
    // bytes that pad it begin (the size for deflated data sets).
    std::uint64_t dataSetEnd = 0;

    // Bytes of the decoded image the header describes: rows x columns x
    // frames x samples x whole bytes per sample (one frame and one sample
    // where the header names none).
    std::uint64_t ImageBytes() const;
};

// Walks the element structure of a DICOM file (mapped, read once) without
// reading values, so that a few hundred bytes that claim gigabytes are
// refused before anything is allocated for them. Deflated data sets are
// inflated and walked too.
LengthCheck CheckElementLengths(const std::string& path);

// Whether a file's pixel data can hold the image its header describes,
// judged from the structure the check found and, for compressed frames,
// the codestream headers at the start of their fragments: an error text
// when it cannot, before anything is decoded or allocated for the image.
std::string CheckDataHoldsImage(const std::string& path, const LengthCheck& check);

}  // namespace dcmreader
