/*
 * Reads the three version numbers from the binary version file and formats a version as text.
 * ReadVersionFile wraps ParseVersionFile and tells the user when the file cannot be read.
 */
#include "common/version/version_file.h"

#include <cstdio>
#include <fstream>

namespace version {
namespace {

// Bytes 01 00 00 00 give 1. The unsigned value is cast, so values from 0x80000000 up come out
// negative.
std::int32_t LittleEndian32(const unsigned char* bytes) {
    const std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string FormatVersion(const Version& version) {
    char text[48];
    // 48 characters hold three int32 values of up to 11 characters each, plus the dots.
    std::snprintf(text, sizeof text, "%d.%d.%d", version.major, version.minor, version.build);
    return text;
}

std::optional<Version> ParseVersionFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[18];
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
    for (std::size_t i = 0; i < kSignature.size(); ++i) {
        if (bytes[i] != kSignature[i]) return std::nullopt;
    }
    // The three 32-bit fields follow the 6-byte signature at offsets 6, 10 and 14, which fills the
    // 18 bytes read.
    return Version{LittleEndian32(bytes + 6), LittleEndian32(bytes + 10),
                   LittleEndian32(bytes + 14)};
}

void ReadVersionFile(Version& version, platform::Prompts& prompts, const std::string& path) {
    if (const std::optional<Version> read = ParseVersionFile(path)) {
        version = *read;
    } else {
        prompts.Tell(kCorruptMessage);
    }
}

}  // namespace version
