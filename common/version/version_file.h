#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/prompts.h"

namespace version {

// The six bytes that open the version file (and Corvane's .xv files).
constexpr std::array<unsigned char, 6> kSignature = {0x4D, 0x08, 0x0F, 0x4D, 0x0B, 0x1D};
constexpr const char* kVersionFileName = "TVerSvr.dll";
constexpr const char* kCorruptMessage = "error: the version file may have been corrupted";

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    bool operator==(const Version& other) const {
        return major == other.major && minor == other.minor && build == other.build;
    }
    bool operator!=(const Version& other) const { return !(*this == other); }
};

std::string FormatVersion(const Version& version);  // "%d.%d.%d"

// The version a file holds, or nothing when it is missing, shorter than 18
// bytes or carries a wrong signature.
std::optional<Version> ParseVersionFile(const std::string& path);

// Reads the version file at path ("TVerSvr.dll" in the current directory
// unless given) into version; on failure tells the user and leaves version
// as it was.
void ReadVersionFile(Version& version, platform::Prompts& prompts,
                     const std::string& path = kVersionFileName);

}  // namespace version
