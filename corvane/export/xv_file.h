#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dcmreader/pixel_block.h"

namespace corvane {

// One series in Corvane's local database format: an 8192-byte header
// (geometry, spacing, patient name and birth date) and the raw 32-bit
// samples of every image.
constexpr std::size_t kXvHeaderSize = 8192;
constexpr int kXvMaxImages = 1024;

struct XvSeries {
    int columns = 0;
    int rows = 0;
    double spacing[3] = {1.0, 1.0, 1.0};
    std::string patientName;
    std::string patientDob;
    std::vector<const std::uint32_t*> images;  // borrowed, columns x rows samples each
};

// The file name of series record index with count images: "0003_128.xv".
std::string XvFileName(int seriesIndex, int imageCount);

// A patient name as a folder name: blanks trimmed at both ends; "/", "\\"
// and control characters become "_"; "." and ".." become "_" and "__";
// longer than 255 bytes is cut at a character boundary. Other names, such
// as Doe^Jane, are kept as they are. A patient without a name gets
// "(no name)" and its Patient ID, made safe the same way; a name that
// begins like that has its "(" made "_", so that the two never meet.
std::string XvFolderName(const std::string& patientName, const std::string& patientId = {});

// Writes the file, replacing one of the same name. Answers an error text, or
// empty when every byte was written.
std::string WriteXvFile(const std::string& path, const XvSeries& series);

bool HasXvSignature(const std::string& path);

// A local database file read back: its header fields and samples.
struct XvContent {
    int columns = 0;
    int rows = 0;
    int images = 0;
    double spacing[3] = {1.0, 1.0, 1.0};
    std::string patientName;
    std::string patientDob;
    // One block of rows x columns samples per image, made only after the
    // header's sizes were checked against the file's length.
    std::vector<dcmreader::PixelBlock> blocks;
};

// Reads a file that is exactly in the format above (finite spacing
// included); anything else gives an error text and no content.
std::string ReadXvFile(const std::string& path, XvContent& content);

}  // namespace corvane
