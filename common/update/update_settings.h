#pragma once

#include <string>

namespace update {

constexpr const char* kSettingsFile = "update.ini";
constexpr const char* kVersionListPath = "/products/cv/doc/updates/latest/verFennup.txt";
constexpr const char* kDownloadListPath = "/products/cv/doc/updates/latest/downloadFennup.txt";
constexpr const char* kBroadcastListPath = "/products/cv/doc/updates/latest/msgFennup.txt";

// Section [update] of update.ini. Missing keys fall back to the shipped host
// names and an anonymous login; no password is built in.
struct UpdateSettings {
    std::string webServer = "http://updates.corvane.example";
    std::string ftpServer = "ftp://files.corvane.example";
    std::string ftpUser;
    std::string ftpPassword;
    std::string publicKey;  // Ed25519, base64; when set, the download list must be signed
};

UpdateSettings LoadUpdateSettings(const std::string& path = kSettingsFile);

// The update.ini of an installation: beside the programs, else in the
// installed data folder. Never the current folder's.
std::string SettingsPath(const std::string& programFolder);

}  // namespace update
