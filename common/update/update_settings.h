#pragma once

#include <string>
#include <vector>

namespace update {

constexpr const char* kSettingsFile = "update.ini";
constexpr const char* kVersionListPath = "/products/cv/doc/updates/latest/verFennup.txt";
constexpr const char* kDownloadListPath = "/products/cv/doc/updates/latest/downloadFennup.txt";
constexpr const char* kBroadcastListPath = "/products/cv/doc/updates/latest/msgFennup.txt";

// The release keys this build was made with (Ed25519, base64): empty only
// for a build made without one.
std::vector<std::string> BuiltInReleaseKeys();

// Section [update] of update.ini. Missing keys fall back to the shipped host
// names and an anonymous login; no password is built in.
struct UpdateSettings {
    std::string webServer = "https://updates.corvane.org";
    std::string ftpServer = "https://downloads.corvane.org";  // where the files are downloaded
    std::string ftpUser;
    std::string ftpPassword;
    // The built-in keys and those update.ini adds (public_key, several
    // separated by blanks or commas). With any, an update installs only
    // with a release manifest signed by one of them.
    std::vector<std::string> publicKeys;
    std::string error;  // update.ini exists but cannot be read: nothing is checked
};

UpdateSettings LoadUpdateSettings(const std::string& path = kSettingsFile,
                                  std::vector<std::string> builtInKeys = BuiltInReleaseKeys());

// The update.ini of an installation: beside the programs, else in the
// installed data folder. Never the current folder's.
std::string SettingsPath(const std::string& programFolder);

}  // namespace update
