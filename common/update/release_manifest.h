#pragma once

#include <cstdint>
#include <string>

#include "common/update/download_list.h"
#include "common/version/version_file.h"

namespace update {

// Where the signed release manifest and its signature sit beside the lists.
constexpr const char* kManifestPath = "/products/cv/doc/updates/latest/release.json";
constexpr const char* kSignatureSuffix = ".sig";
// The longest a signed release file may be valid for: it is refused past that.
constexpr long kLongestValidityDays = 90;

// A release as its publisher signed it: the version, until when the
// statement holds, the document to open after the install, the text shown
// to the user before it is installed, and every file
// with its server path, size and SHA-256.
//
//   {"version": {"major": 1, "minor": 1, "build": 7},
//    "expires": "2027-01-31T00:00:00Z",
//    "document": "https://example.org/notes.html",
//    "notes": "Corvane 1.1.7\nfaster scans",
//    "files": [{"path": "/cv/1.1.7/Corvane", "size": 1234, "sha256": "<64 hex>"}]}
struct ReleaseManifest {
    version::Version version;
    std::int64_t expires = 0;  // seconds since 1970, UTC
    std::string document;
    std::string notes;
    std::vector<DownloadEntry> files;
};

// Reads a manifest; answers why it cannot be read, or empty. Files follow
// the download list's rules, each local name once.
std::string ParseReleaseManifest(const std::string& json, ReleaseManifest& manifest);

std::string FormatReleaseManifest(const ReleaseManifest& manifest);

// What is accepted with release keys configured: a manifest whose signature
// verifies under one of the keys, that has not expired at now, of a version
// not older than the installed one (the same version is "up to date", and
// fresh: no list can hold an installation back for longer than a signed
// manifest lives). Answers the sentence that tells the user why the update
// is refused, or empty.
std::string AcceptRelease(const std::vector<std::string>& publicKeys, const std::string& json,
                          const std::string& signature, const version::Version& installed,
                          std::int64_t now, ReleaseManifest& manifest);

}  // namespace update
