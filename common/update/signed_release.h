#pragma once

#include <atomic>
#include <string>

#include "common/update/release_manifest.h"
#include "common/update/update_settings.h"
#include "common/version/version_file.h"

namespace update {

// The release manifest of the update web server, fetched with its
// signature and checked against the settings' keys.
struct SignedRelease {
    std::string refusal;  // why it is not accepted, or empty
    ReleaseManifest manifest;
};

SignedRelease FetchSignedRelease(const UpdateSettings& settings, const version::Version& installed,
                                 const std::atomic<bool>* cancel);

}  // namespace update
