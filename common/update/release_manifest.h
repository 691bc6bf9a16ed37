#pragma once

#include <cstdint>
#include <string>

#include "common/version/version_file.h"
#include "common/update/download_list.h"

namespace update {

// Where the signed release manifest and its signature sit beside the lists.
constexpr const char* kManifestPath = "/products/cv/doc/updates/latest/release.json";
constexpr const char* kSignatureSuffix = ".sig";

// A release as its publisher signed it: the version, until when the
// statement holds, the document to open after the install, and every file
// with its server path, size and SHA-256.
//
//   {"version": {"major": 1, "minor": 1, "build": 7},
//    "expires": "2027-01-31T00:00:00Z",
//    "document": "https://example.org/notes.html",
//    "files": [{"path": "/cv/1.1.7/Corvane", "size": 1234, "sha256": "<64 hex>"}]}
struct ReleaseManifest {
    version::Version version;
    std::int64_t expires = 0;  // seconds since 1970, UTC
    std::string document;
    std::vector<DownloadEntry> files;
};

// Reads a manifest; answers why it cannot be read, or empty. Files follow
// the download list's rules, each local name once.
std::string ParseReleaseManifest(const std::string& json, ReleaseManifest& manifest);

std::string FormatReleaseManifest(const ReleaseManifest& manifest);

// What Fennup accepts with a public key configured: a manifest whose
// signature verifies, that has not expired at now, whose version is the one
// the version list announces and not older than the installed one. Answers
// the sentence that tells the user why the update is refused, or empty.
std::string AcceptRelease(const std::string& publicKey, const std::string& json,
                          const std::string& signature, const version::Version& announced,
                          const version::Version& installed, std::int64_t now,
                          ReleaseManifest& manifest);

}  // namespace update
