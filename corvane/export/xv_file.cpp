/*
 * Writes and reads one series as a fixed 8192-byte header followed by each image's columns × rows
 * 32-bit samples, and builds the file and folder names it is kept under. WriteXvFile fills a
 * zeroed header through the byte-offset helpers and then appends the borrowed image buffers.
 * ReadXvFile checks the signature, the fixed fields, the sizes and the total length before it
 * allocates any block. HasXvSignature tests only the leading signature, and it turns away DICOM
 * files. Integers and reals are copied in the host's byte order.
 */
#include "corvane/export/xv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/version/version_file.h"
#include "dcmreader/helper_protocol.h"

namespace corvane {
namespace {

constexpr std::size_t kNameOffset = 54;
constexpr std::size_t kNameSize = 255;
constexpr std::size_t kDobOffset = 309;
constexpr std::size_t kDobSize = 128;
constexpr std::size_t kRealsOffset = 1457;

// These copy the host's own representation through memcpy, which needs no alignment, so a file's
// numbers follow the byte order of the machine that wrote it.
void Put32(unsigned char* p, std::int32_t v) {
    std::memcpy(p, &v, 4);
}
void PutReal(unsigned char* p, double v) {
    std::memcpy(p, &v, 8);
}
std::int32_t Get32(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
double GetReal(const unsigned char* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// A text longer than its field is cut before a whole UTF-8 character.
void PutText(unsigned char* p, std::size_t size, const std::string& text) {
    // When the text must be cut, length starts at the field size and steps back while
    // text[length], the first byte left out, is a continuation byte (10xxxxxx). For "é" (C3 A9)
    // with A9 at the cut, the whole character is dropped. The field's remaining zeros end the text
    // for GetText, and a text that fills the field ends at the field's end.
    std::size_t length = std::min(size, text.size());
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(p, text.data(), length);
}

std::string GetText(const unsigned char* p, std::size_t size) {
    std::size_t length = 0;
    while (length < size && p[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

std::string XvFileName(int seriesIndex, int imageCount) {
    // Pads to at least four digits: index 3 with 128 images gives "0003_128.xv", while 12345 keeps
    // all five digits.
    std::string number = std::to_string(seriesIndex);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    return number + "_" + std::to_string(imageCount) + ".xv";
}

namespace {

constexpr const char* kNoName = "(no name)";

std::string SafeFolderName(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    std::string name =
        first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (name.empty() || name == ".") return "_";
    if (name == "..") return "__";
    // A name longer than 255 bytes is cut at 255, stepping back past continuation bytes so that no
    // UTF-8 character is split.
    if (name.size() > 255) {
        std::size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

}  // namespace

std::string XvFolderName(const std::string& patientName, const std::string& patientId) {
    // A blank name and blank ID give exactly "(no name)". An ID of "12345" gives "(no name)
    // 12345", which passes through SafeFolderName, so a "/" in the ID becomes "_".
    if (patientName.find_first_not_of(' ') == std::string::npos) {
        const bool noId = patientId.find_first_not_of(' ') == std::string::npos;
        return noId ? kNoName : SafeFolderName(kNoName + (" " + patientId));
    }
    std::string name = SafeFolderName(patientName);
    // A real name such as "(no name) X" becomes "_no name) X", so it can never equal a folder made
    // for a nameless patient.
    if (name.rfind(kNoName, 0) == 0) name[0] = '_';
    return name;
}

std::string WriteXvFile(const std::string& path, const XvSeries& series) {
    // The header is built whole in memory, all zero, before the file is opened. The values at
    // offsets 6, 10 and 50 are the fixed ones that ReadXvFile requires back.
    std::vector<unsigned char> header(kXvHeaderSize, 0);
    std::memcpy(header.data(), version::kSignature.data(), version::kSignature.size());
    Put32(&header[6], 1);
    Put32(&header[10], 1);
    Put32(&header[14], series.columns);
    Put32(&header[18], series.rows);
    Put32(&header[22], std::int32_t(series.images.size()));
    for (int i = 0; i < 3; ++i) PutReal(&header[26 + 8 * i], series.spacing[i]);
    Put32(&header[50], 32);
    PutText(&header[kNameOffset], kNameSize, series.patientName);
    PutText(&header[kDobOffset], kDobSize, series.patientDob);
    for (int entry : {0, 5, 11, 15}) PutReal(&header[kRealsOffset + 8 * entry], 1.0);

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot create " + path;
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    // Each non-null image is written as columns × rows × 4 bytes straight from its buffer; null
    // entries are passed over.
    const std::size_t imageBytes = std::size_t(series.columns) * std::size_t(series.rows) * 4;
    for (const std::uint32_t* image : series.images) {
        if (image) file.write(reinterpret_cast<const char*>(image), std::streamsize(imageBytes));
    }
    file.flush();
    if (!file) return "cannot write all of " + path + " (is the disk full?)";
    return std::string();
}

// Only a regular file can hold a local database: opening a pipe or a device
// for its signature could wait for ever.
bool HasXvSignature(const std::string& path) {
    // O_NONBLOCK stops the open from waiting on a FIFO with no writer, and fstat then rejects
    // anything that is not a regular file before a byte is read.
    const dcmreader::protocol::FileDescriptor file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    unsigned char bytes[6];
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::pread(file.get(), bytes, sizeof bytes, 0) != ssize_t(sizeof bytes) ||
        std::memcmp(bytes, version::kSignature.data(), sizeof bytes) != 0) {
        return false;
    }
    // A DICOM file's preamble may hold anything: "DICM" after it wins.
    char magic[4];
    // The result is true when bytes 128–131 cannot be read, as in a file under 132 bytes, or when
    // they are not "DICM".
    return ::pread(file.get(), magic, sizeof magic, 128) != ssize_t(sizeof magic) ||
           std::memcmp(magic, "DICM", sizeof magic) != 0;
}

std::string ReadXvFile(const std::string& path, XvContent& content) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return "Cannot open the local database file";
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> header(kXvHeaderSize);
    if (size < kXvHeaderSize ||
        !file.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()))) {
        return "The local database file is truncated";
    }
    if (std::memcmp(header.data(), version::kSignature.data(), 6) != 0 || Get32(&header[6]) != 1 ||
        Get32(&header[10]) != 1 || Get32(&header[50]) != 32) {
        return "Not a local database file";
    }
    XvContent read;
    read.columns = Get32(&header[14]);
    read.rows = Get32(&header[18]);
    read.images = Get32(&header[22]);
    if (read.columns < 1 || read.columns > 65535 || read.rows < 1 || read.rows > 65535 ||
        read.images < 1 || read.images > kXvMaxImages) {
        return "The local database file is damaged: its sizes or image count are out of range";
    }
    // This is computed in uintmax_t. The largest allowed product, 65535 × 65535 × 1024, times 4
    // still fits in 64 bits. For 512 × 512 × 128, the file must be exactly 8192 + 134217728 bytes.
    const std::uintmax_t samples =
        std::uintmax_t(read.columns) * std::uintmax_t(read.rows) * std::uintmax_t(read.images);
    if (size != kXvHeaderSize + samples * 4) {
        return "The local database file is damaged: its length does not match its header";
    }
    for (int i = 0; i < 3; ++i) {
        read.spacing[i] = GetReal(&header[26 + 8 * i]);
        if (!std::isfinite(read.spacing[i])) {
            return "The local database file is damaged: its pixel spacing is not a number";
        }
    }
    read.patientName = GetText(&header[kNameOffset], kNameSize);
    read.patientDob = GetText(&header[kDobOffset], kDobSize);
    const std::size_t pixels = std::size_t(read.columns) * std::size_t(read.rows);
    read.blocks.reserve(std::size_t(read.images));
    for (int i = 0; i < read.images; ++i) {
        // Blocks are allocated only after the length check, so a header claiming huge sizes cannot
        // make the reader allocate more than the file holds.
        dcmreader::PixelBlock& block = read.blocks.emplace_back(pixels);
        if (!file.read(reinterpret_cast<char*>(block.get()), std::streamsize(pixels * 4))) {
            return "The local database file is truncated";
        }
    }
    // The caller's content is replaced only here; every early return leaves it untouched.
    content = std::move(read);
    return std::string();
}

}  // namespace corvane
